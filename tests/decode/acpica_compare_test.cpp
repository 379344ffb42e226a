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
  for (const std::string& s : c.skipped) std::printf("skipped: %s\n", s.c_str());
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

// ACPICA's templates of every table it knows, compiled and disassembled:
// every field iasl prints of a decoded type matches a row, and no type
// compares fewer fields than its checked-in minimum.
TEST(Acpica, Templates) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_TRUE(RunIn(dir.path(), "iasl -T ALL")) << ReadText(dir.path() + "/run.log");
  std::map<std::string, int> per_type;
  std::map<std::string, int> undecoded;
  std::map<std::string, int> differences;
  std::map<std::string, int> pending;
  int flag_patterns = 0;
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
    for (const auto& [text, n] : c.names_used) differences[text] += n;
    pending[d.signature] += c.pending;
    if (d.decoded)
      per_type[d.signature] += c.compared;
    else
      undecoded[d.signature] += static_cast<int>(c.skipped.size());
    // A decoded type's fields are all compared; none is left out.
    if (d.decoded) {
      EXPECT_TRUE(c.skipped.empty()) << name << ": " << c.skipped.front();
    }
    // The templates' flags are mostly zero: again with every flags word
    // set to patterns whose neighbouring bits, pairs and nibbles differ,
    // so that a bit in the wrong place shows.
    if (!d.decoded) continue;
    for (const uint8_t pattern : {0x55, 0x33, 0x0F}) {
      std::vector<uint8_t> v = bytes;
      for (size_t i = 0; i + 1 < d.rows.size(); ++i) {
        const Row& r = d.rows[i];
        if (r.first_bit >= 0 || d.rows[i + 1].first_bit < 0 || d.rows[i + 1].offset != r.offset) continue;
        for (uint32_t k = 0; k < r.length && r.offset + k < v.size(); ++k) v[r.offset + k] = pattern;
      }
      if (d.signature != "FACS") FixChecksum(v);
      const std::string variant = "out-" + name + "-" + std::to_string(pattern);
      const Decoded dv = DecodeTable(v, Layout::kAuto, InAcpiTables());
      const auto fv = Disassemble(dir.path(), variant, v);
      ASSERT_TRUE(fv) << variant;
      const Comparison cv = CompareWithIasl(dv, v, *fv);
      for (const std::string& m : cv.mismatches) ADD_FAILURE() << variant << ": " << m;
      flag_patterns += cv.compared;
    }
  }
  const auto& minimum = MinimumCompared();
  for (const auto& [sig, n] : per_type) {
    std::printf("compared %4d fields of %s\n", n, sig.c_str());
    const auto m = minimum.find(sig);
    if (m == minimum.end())
      ADD_FAILURE() << sig << " is decoded but has no minimum count (" << n << " compared)";
    else
      EXPECT_GE(n, m->second) << sig << ": fewer fields compared than before";
  }
  // A type of the minimum list no longer decoded (or whose template went).
  for (const auto& [sig, n] : minimum)
    if (!per_type.count(sig)) ADD_FAILURE() << sig << ": in the minimum list, but no template of it was decoded";
  // A subtable type listed as not yet decoded whose template fields all
  // found their rows: take it off the list.
  for (const auto& [sig, type] : PendingSubtables()) {
    if (per_type.count(sig) && pending[sig] == 0)
      ADD_FAILURE() << sig << " subtable type " << type << " is listed as not yet decoded, but is";
  }
  for (const auto& [sig, n] : pending)
    if (n) std::printf("not yet decoded: %d fields of %s subtables\n", n, sig.c_str());
  for (const auto& [sig, n] : undecoded) std::printf("not decoded: %s (%d fields iasl prints)\n", sig.c_str(), n);
  for (const auto& [text, n] : differences) std::printf("difference: %s (%d)\n", text.c_str(), n);
  int total = 0;
  for (const auto& [sig, n] : per_type) total += n;
  std::printf("compared %d fields of %zu decoded types, and %d more with their flags set\n", total, per_type.size(),
              flag_patterns);
}

// The comparison itself fails where it should: a wrong name, a wrong
// value, a wrong bit, and a field inside a subtable shown as not decoded.
TEST(IaslCompare, FailsOnNameValueBitAndUndecodedSubtable) {
  std::vector<uint8_t> t = Madt();
  const Decoded d = DecodeTable(t, Layout::kAuto, InAcpiTables());
  struct Case {
    IaslField field;
    const char* mismatch;  // empty: agrees
  };
  const std::vector<Case> cases = {
      {{36, 4, "Local Interrupt Controller Address", "FEE00000", {}}, ""},
      {{36, 4, "Local Interrupt Controller Address", "FEE00001", {}}, "iasl FEE00001, ours 0xFEE00000"},
      {{36, 4, "Something Else", "FEE00000", {}}, "iasl's name \"Something Else\""},
      {{40, 4, "Flags (decoded below)", "00000001", {{"PCAT_COMPAT", "1"}}}, ""},
      {{40, 4, "Flags (decoded below)", "00000001", {{"PCAT_COMPAT", "0"}}}, "PCAT_COMPAT: iasl 0, ours 1"},
      {{40, 4, "Flags (decoded below)", "00000001", {{"No Such Bit", "0"}}}, "(no such bit)"},
      {{37, 2, "Nothing", "0000", {}}, "(no such row)"},
      {{0, 4, "Signature", "\"APIC\"    [Multiple APIC Description Table (MADT)]", {}}, ""},
      {{0, 4, "Signature", "\"APIX\"", {}}, "iasl \"APIX\""},
      {{10, 6, "Oem ID", "4E 56 54 45 53 54", {}}, ""},
      {{10, 6, "Oem ID", "4E 56 54 45 53 55", {}}, "iasl 4E 56 54 45 53 55"},
      {{36, 4, "Local Apic Address", "what", {}}, "is of no kind compared"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field.name + " " + k.field.value);
    const Comparison c = CompareWithIasl(d, t, {k.field});
    EXPECT_EQ(c.compared, 1 + static_cast<int>(k.field.bits.size()));
    if (!*k.mismatch) {
      EXPECT_TRUE(c.mismatches.empty()) << c.mismatches.front();
    } else {
      ASSERT_EQ(c.mismatches.size(), 1u);
      EXPECT_NE(c.mismatches[0].find(k.mismatch), std::string::npos) << c.mismatches[0];
    }
  }
  // A subtable of a type the description does not know.
  std::vector<uint8_t> u = Madt();
  u[44] = 0x7E;
  FixChecksum(u);
  const Decoded du = DecodeTable(u, Layout::kAuto, InAcpiTables());
  const Comparison cu = CompareWithIasl(du, u, {{46, 1, "Processor ID", "00", {}}});
  ASSERT_EQ(cu.mismatches.size(), 1u);
  EXPECT_NE(cu.mismatches[0].find("\"not decoded\""), std::string::npos) << cu.mismatches[0];
}

// The sample machine's tables (resources/sample): the RSDT's, and the
// FACP's FACS and DSDT.
TEST(Acpica, SampleMachine) {
  const SamplePages m(NORVANE_SAMPLE_PAGES);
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
