// The decoder against ACPICA's disassembler: for every integer and
// character field that iasl -d prints, the decoder has a row of the same
// offset and length with the same value.  Over ACPICA's own templates
// (iasl -T ALL, compiled with iasl), the sample machine's tables, and
// tables built with faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "decode.h"
#include "fault_tables.h"
#include "iasl_compare.h"

namespace norvane::decode::test {
namespace {

// Every table is told to be in ACPI Tables, so that only the faults
// built in give findings.
Context InAcpiTables() {
  Context c;
  c.region_of = [](uint64_t, uint64_t) { return RegionInfo{"in ACPI Tables", RegionKind::kAcpiTables}; };
  return c;
}

void ExpectSameAsIasl(const std::string& dir, const std::string& name, std::span<const uint8_t> bytes,
                      Layout layout = Layout::kAuto, int* compared = nullptr) {
  const Decoded d = DecodeTable(bytes, layout, InAcpiTables());
  const auto fields = Disassemble(dir, name, bytes);
  ASSERT_TRUE(fields) << "iasl -d gave nothing for " << name << ":\n" << ReadText(dir + "/run.log");
  const Comparison c = CompareWithIasl(d, bytes, *fields);
  for (const std::string& m : c.mismatches) ADD_FAILURE() << name << ": " << m;
  for (const std::string& s : c.skipped)
    if (s.find("not decoded") == std::string::npos) std::printf("skipped: %s\n", s.c_str());
  EXPECT_GT(c.compared, 0) << name;
  if (compared) *compared += c.compared;
}

TEST(IaslOutput, ParsesItsFieldLines) {
  const auto fields = ParseIaslOutput(
      "[000h 0000   4]                    Signature : \"FACP\"    [Fixed ACPI Description Table (FADT)]\n"
      "[02Dh 0045   1]                   PM Profile : 00 [Unspecified]\n"
      "                        WBINVD instruction is operational (V1) : 1\n"
      "[074h 0116  12]               Reset Register : [Generic Address Structure]\n"
      "[091h 0145  17]                     Namepath : \"\\\\_SB_.PCI0.DBGP\"\n"
      "[030h 0048   4]                 Start Method : 08 [Command Response Buffer with ACPI Start Method]\n"
      "[026h 0038  10]                     Reserved : 00 00 00 00 00 00 00 00 00 00\n");
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[0].offset, 0u);
  EXPECT_EQ(IaslCharacters(fields[0].value), "FACP");
  EXPECT_EQ(fields[1].offset, 45u);
  EXPECT_EQ(fields[1].name, "PM Profile");
  EXPECT_EQ(IaslInteger(fields[1].value), 0u);
  EXPECT_FALSE(IaslInteger(fields[2].value));
  EXPECT_FALSE(IaslCharacters(fields[2].value));
  EXPECT_EQ(fields[3].length, 17u);
  // iasl prints characters as they are, a backslash too.
  EXPECT_EQ(IaslCharacters(fields[3].value), "\\\\_SB_.PCI0.DBGP");
  EXPECT_EQ(IaslInteger(fields[4].value), 8u);
  EXPECT_FALSE(IaslInteger(fields[5].value));
}

TEST(IaslCompare, FindsAWrongValueAndAMissingRow) {
  std::vector<uint8_t> t = Madt();
  const Decoded d = DecodeTable(t, Layout::kAuto, InAcpiTables());
  const std::vector<IaslField> iasl = {
      {36, 4, "Local Apic Address", "FEE00000"},  // same
      {40, 4, "Flags", "00000003"},               // differs
      {37, 2, "Nothing", "0000"},                 // no row there
  };
  const Comparison c = CompareWithIasl(d, t, iasl);
  EXPECT_EQ(c.compared, 3);
  ASSERT_EQ(c.mismatches.size(), 2u);
  EXPECT_NE(c.mismatches[0].find("Flags: iasl 00000003, ours 0x00000001"), std::string::npos) << c.mismatches[0];
  EXPECT_NE(c.mismatches[1].find("(no such row)"), std::string::npos) << c.mismatches[1];
}

// ACPICA's templates of every table it knows, compiled and disassembled.
TEST(Acpica, Templates) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(RunIn(dir.path(), "iasl -T ALL")) << ReadText(dir.path() + "/run.log");
  std::set<std::string> seen;
  int compared = 0;
  std::vector<std::string> skipped;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().extension() != ".asl") continue;
    const std::string name = entry.path().stem().string();
    // The RSDP has no table header, and iasl -d does not take it alone.
    if (name == "rsdp") continue;
    ASSERT_TRUE(RunIn(dir.path(), "iasl -p 'out-" + name + "' '" + name + ".asl'")) << name;
    const std::vector<uint8_t> bytes = ReadFile(dir.path() + "/out-" + name + ".aml");
    ASSERT_GE(bytes.size(), 36u) << name;
    const Decoded d = DecodeTable(bytes, Layout::kAuto, InAcpiTables());
    const auto fields = Disassemble(dir.path(), "out-" + name, bytes);
    ASSERT_TRUE(fields) << name;
    const Comparison c = CompareWithIasl(d, bytes, *fields);
    for (const std::string& m : c.mismatches) ADD_FAILURE() << name << ": " << m;
    skipped.insert(skipped.end(), c.skipped.begin(), c.skipped.end());
    compared += c.compared;
    if (d.decoded) seen.insert(d.signature);
    // Each decoded type compared beyond its header.
    // (iasl prints MSDM's fields as one run of bytes.)
    if (d.decoded && d.signature != "FACS" && d.signature != "MSDM") {
      int beyond = 0;
      for (const IaslField& f : *fields) beyond += f.offset >= 36 && (IaslInteger(f.value) || IaslCharacters(f.value));
      EXPECT_GT(beyond, 0) << name << ": iasl printed nothing past the header";
    }
  }
  const std::set<std::string> expected = {"APIC", "BGRT", "BOOT", "DBG2", "DBGP", "DMAR", "ECDT", "FACP", "FACS",
                                          "FPDT", "HPET", "LPIT", "MCFG", "MSDM", "RSDT", "SBST", "SLIT", "SRAT",
                                          "TPM2", "UEFI", "WAET", "WSMT", "XSDT",
                                          // Arm
                                          "CSRT", "GTDT", "IORT", "PPTT", "SPCR"};
  EXPECT_EQ(seen, expected);
  EXPECT_GT(compared, 800);
  size_t undecoded = 0;
  for (const std::string& s : skipped) {
    if (s.find("not decoded") != std::string::npos)
      ++undecoded;
    else
      std::printf("skipped: %s\n", s.c_str());
  }
  std::printf("skipped %zu fields of tables and subtables that are not decoded\n", undecoded);
  std::printf("compared %d fields of %zu decoded templates\n", compared, seen.size());
}

// The sample machine's tables (resources/sample): the RSDT's, and the
// FACP's FACS and DSDT.
class SampleMachine {
 public:
  explicit SampleMachine(const std::string& pages_gz) {
    const std::string command = "gzip -dc '" + pages_gz + "'";
    std::FILE* in = ::popen(command.c_str(), "r");
    if (!in) return;
    char magic[8];
    if (std::fread(magic, 1, 8, in) == 8 && std::memcmp(magic, "NVPAGES1", 8) == 0) {
      uint8_t head[8];
      while (std::fread(head, 1, 8, in) == 8) {
        uint64_t address = 0;
        for (int i = 7; i >= 0; --i) address = address << 8 | head[i];
        std::vector<uint8_t> page(4096);
        if (std::fread(page.data(), 1, page.size(), in) != page.size()) break;
        pages_[address] = std::move(page);
      }
    }
    ::pclose(in);
  }
  std::vector<uint8_t> Read(uint64_t address, size_t n) const {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
      auto it = pages_.find((address + i) & ~uint64_t{4095});
      out[i] = it == pages_.end() ? 0 : it->second[(address + i) & 4095];
    }
    return out;
  }
  uint64_t Dword(uint64_t address) const {
    const auto b = Read(address, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | uint64_t{b[3]} << 24;
  }
  std::vector<uint8_t> Table(uint64_t address) const { return Read(address, Dword(address + 4)); }
  std::optional<uint64_t> Rsdp() const {
    for (uint64_t a = 0xE0000; a < 0x100000; a += 16)
      if (Read(a, 8) == std::vector<uint8_t>{'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '}) return a;
    return std::nullopt;
  }
  bool empty() const { return pages_.empty(); }

 private:
  std::map<uint64_t, std::vector<uint8_t>> pages_;
};

TEST(Acpica, SampleMachine) {
  const SampleMachine m(NORVANE_SAMPLE_PAGES);
  ASSERT_FALSE(m.empty());
  const auto rsdp = m.Rsdp();
  ASSERT_TRUE(rsdp);
  TempDir dir;
  const uint64_t rsdt = m.Dword(*rsdp + 16);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tables = {{"rsdt", m.Table(rsdt)}};
  const std::vector<uint8_t> root = tables[0].second;
  for (size_t i = 36; i + 4 <= root.size(); i += 4) {
    const uint64_t at = root[i] | root[i + 1] << 8 | root[i + 2] << 16 | uint64_t{root[i + 3]} << 24;
    std::vector<uint8_t> t = m.Table(at);
    const std::string sig(t.begin(), t.begin() + 4);
    if (sig == "FACP") {
      tables.emplace_back("facs", m.Table(m.Dword(at + 36)));
      tables.emplace_back("dsdt", m.Table(m.Dword(at + 40)));
    }
    tables.emplace_back(sig, std::move(t));
  }
  int compared = 0;
  std::set<std::string> names;
  for (const auto& [name, bytes] : tables) {
    names.insert(name);
    // iasl -d gives the AML of these, not fields.
    if (name == "dsdt" || name == "SSDT") continue;
    ExpectSameAsIasl(dir.path(), name, bytes, Layout::kAuto, &compared);
  }
  EXPECT_EQ(names, (std::set<std::string>{"rsdt", "FACP", "facs", "dsdt", "APIC", "HPET", "SRAT", "SLIT", "MCFG",
                                          "DMAR", "SSDT", "NFIT", "WAET"}));
  std::printf("compared %d fields of the sample machine's %zu tables\n", compared, tables.size());
}

// Tables with faults: what iasl prints of them still agrees, and the
// findings are exactly these.
struct FaultCase {
  const char* name;
  std::vector<uint8_t> bytes;
  Context context;
  std::string findings;
};

std::vector<FaultCase> FaultCases() {
  std::vector<FaultCase> cases;
  // A revision 6 FADT cut to the 244 bytes of revision 3 to 4.
  cases.push_back({"short-facp", Fadt(6, 244), InAcpiTables(),
                   "at 0x04: Length 0xF4 is shorter than revision 6 of FACP needs (0x114)\n"});
  {
    std::vector<uint8_t> t = Fadt(6, 276);
    Put(t, 132, 0x7FDE000, 8);  // X_FIRMWARE_CTRL
    Put(t, 140, 0x7FDF080, 8);  // X_DSDT
    FixChecksum(t);
    cases.push_back({"disagreeing-facp", t, InAcpiTables(),
                     "at 0x84: FIRMWARE_CTRL and X_FIRMWARE_CTRL disagree\nat 0x8C: DSDT and X_DSDT disagree\n"});
  }
  {
    std::vector<uint8_t> t = Madt();
    t[61] = 0;  // the I/O APIC's Length
    FixChecksum(t);
    cases.push_back({"madt-length-0", t, InAcpiTables(), "at 0x3C: subtable length 0\n"});
  }
  {
    std::vector<uint8_t> t = Madt();
    t.resize(t.size() - 6);  // the I/O APIC's last 6 bytes cut off
    Put(t, 4, t.size(), 4);
    FixChecksum(t);
    cases.push_back({"madt-past-end", t, InAcpiTables(), "at 0x3C: subtable runs past the end of the table\n"});
  }
  {
    std::vector<uint8_t> t = Madt();
    t[63] = 0x5A;  // the I/O APIC's Reserved byte
    FixChecksum(t);
    cases.push_back({"madt-reserved", t, InAcpiTables(), "at 0x3F: reserved field is not zero\n"});
  }
  {
    std::vector<uint8_t> t = Fadt(6, 276);
    t[111] = 1;
    t[130] = 0x80;  // ARM_BOOT_ARCH's high byte: no reserved field
    FixChecksum(t);
    cases.push_back({"facp-reserved", t, InAcpiTables(), "at 0x6F: reserved field is not zero\n"});
  }
  {
    std::vector<uint8_t> t = Fadt(4, 244);
    t[129] = 1;  // reserved in revisions 2 to 4
    FixChecksum(t);
    t[9] += 3;  // and a wrong checksum
    Context c = InAcpiTables();
    // The FACS in System RAM.
    c.region_of = [](uint64_t first, uint64_t) {
      return first == kFacsAt ? RegionInfo{"in System RAM", RegionKind::kSystemRam}
                              : RegionInfo{"in ACPI Tables", RegionKind::kAcpiTables};
    };
    cases.push_back({"facs-in-ram", t, c,
                     "checksum wrong (sum 0x03)\n"
                     "at 0x24: FIRMWARE_CTRL points into System RAM\n"
                     "at 0x81: reserved field is not zero\n"
                     "at 0x84: X_FIRMWARE_CTRL points into System RAM\n"});
  }
  return cases;
}

TEST(Acpica, FaultTables) {
  TempDir dir;
  for (FaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.name);
    const Decoded d = DecodeTable(c.bytes, Layout::kAuto, c.context);
    EXPECT_EQ(FindingsText(d.findings), c.findings);
    for (const Finding& f : d.findings) {
      // Each finding's row is the field it is about.
      if (f.text.rfind("checksum", 0) == 0) continue;
      ASSERT_TRUE(f.row) << f.text;
      EXPECT_EQ(d.rows[*f.row].offset, f.offset) << f.text;
    }
    ExpectSameAsIasl(dir.path(), c.name, c.bytes);
  }
}

}  // namespace
}  // namespace norvane::decode::test
