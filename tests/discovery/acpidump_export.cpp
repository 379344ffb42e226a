// Writes tables as Norvane exports them, for the round trip through the
// ACPICA tools (acpica-roundtrip):
//
//   acpidump_export tables DSDT.aml OUTDIR
//       a FACP, the DSDT compiled by iasl, and a large table with a wrong
//       checksum, laid out in the fake memory and read back with
//       ReadTableBytes
//   acpidump_export image IMAGE OUTDIR
//       every table of a raw memory image (byte A of the file is physical
//       address A): the RSDP in the BIOS area, the RSDT's and XSDT's tables,
//       the FACP's FACS and DSDT
//   acpidump_export describe IMAGE
//       the details line of each of those tables, one a line, on stdout
//   acpidump_export dump DUMP OUTDIR
//       the tables of DUMP (acpidump text, or a folder of binary tables) as
//       Norvane reads them, each into OUTDIR/NAME.dat as acpixtract -a
//       names it
//
// OUTDIR gets acpidump.txt (AcpidumpText of each table, in order) and
// expected/NAME.dat: each table's bytes under the name acpixtract -a
// gives it (lower-case signature; a number after it when the signature
// repeats).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "acpidump_file.h"
#include "discovery.h"
#include "fake_memory.h"
#include "table_details.h"

namespace {

using norvane::PhysMemory;
using norvane::ShownTable;
using norvane::TableKind;

// A raw memory image as physical memory; reads past its end fail.
class ImageMemory : public PhysMemory {
 public:
  explicit ImageMemory(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ImageMemory() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Init() override { return fd_ >= 0; }
  void Shutdown() override {}
  uint8_t ReadByte(uint64_t address) override {
    uint8_t b = 0;
    Read(address, &b, 1);
    return b;
  }
  uint32_t ReadDword(uint64_t address) override {
    uint8_t b[4] = {};
    Read(address, b, 4);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  }
  bool ReadBlock(uint64_t address, uint8_t* out, size_t n, int* error, uint64_t* failed_at) override {
    if (Read(address, out, n)) return true;
    if (error) *error = EIO;
    if (failed_at) *failed_at = address;
    return false;
  }
  norvane::ReadFailures Failures() const override { return failures_; }

 private:
  bool Read(uint64_t address, uint8_t* out, size_t n) {
    if (address <= INT64_MAX - n &&
        ::pread(fd_, out, n, static_cast<off_t>(address)) == static_cast<ssize_t>(n))
      return true;
    std::memset(out, 0, n);
    if (failures_.count++ == 0) failures_.first_address = address, failures_.first_error = EIO;
    failures_.last_error = EIO;
    return false;
  }
  int fd_;
  norvane::ReadFailures failures_;
};

bool Fail(const std::string& what) {
  std::fprintf(stderr, "acpidump_export: %s\n", what.c_str());
  return false;
}

ShownTable Shown(TableKind kind, const std::string& signature, uint64_t address) {
  ShownTable t;
  t.kind = kind;
  t.signature = signature;
  t.address = address;
  return t;
}

bool WriteFile(const std::string& path, const void* data, size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  return out.good() || Fail("cannot write " + path);
}

// Writes each table into dir under the name acpixtract -a gives it.
bool WriteDatFiles(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, const std::string& dir) {
  std::map<std::string, int> count, seen;
  for (const auto& file : files) ++count[file.first];
  for (const auto& [signature, bytes] : files) {
    std::string name;
    for (char c : signature) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (count[signature] > 1) name += std::to_string(++seen[signature]);
    if (!WriteFile(dir + "/" + name + ".dat", bytes.data(), bytes.size())) return false;
  }
  return true;
}

// Writes the dump and the expected files of the tables, each address once.
bool Export(PhysMemory& memory, const std::vector<ShownTable>& tables, const std::string& outdir) {
  ::mkdir((outdir + "/expected").c_str(), 0755);
  std::string dump;
  std::vector<uint64_t> done;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (const ShownTable& t : tables) {
    if (std::find(done.begin(), done.end(), *t.address) != done.end()) continue;
    done.push_back(*t.address);
    norvane::TableBytes bytes;
    std::string err;
    if (!norvane::ReadTableBytes(memory, t, tables, &bytes, &err)) return Fail(err);
    dump += norvane::AcpidumpText(t.signature, *t.address, bytes.bytes);
    files.emplace_back(t.signature, std::move(bytes.bytes));
  }
  return WriteDatFiles(files, outdir + "/expected") && WriteFile(outdir + "/acpidump.txt", dump.data(), dump.size());
}

// The tables of a dump as Norvane reads them, as acpixtract -a would write them.
bool Extract(const std::string& path, const std::string& outdir) {
  norvane::AcpiDump dump;
  std::string err;
  if (!norvane::ReadAcpiDump(path, &dump, &err)) return Fail(err);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  for (norvane::DumpTable& t : dump.tables) files.emplace_back(t.signature, std::move(t.bytes));
  ::mkdir(outdir.c_str(), 0755);
  return WriteDatFiles(files, outdir);
}

void Checksum(std::vector<uint8_t>& t, uint8_t sum_off) {
  t[9] = 0;
  unsigned sum = 0;
  for (uint8_t b : t) sum += b;
  t[9] = static_cast<uint8_t>(sum_off - sum);
}

std::vector<uint8_t> Header(const char* signature, uint32_t length, uint8_t revision) {
  std::vector<uint8_t> t(length);
  std::memcpy(t.data(), signature, 4);
  std::memcpy(t.data() + 4, &length, 4);
  t[8] = revision;
  std::memcpy(t.data() + 10, "NVTEST", 6);
  std::memcpy(t.data() + 16, "NORVANE ", 8);
  t[24] = 1;
  std::memcpy(t.data() + 28, "NVRN", 4);
  t[32] = 1;
  return t;
}

bool Tables(const std::string& aml_path, const std::string& outdir) {
  std::ifstream in(aml_path, std::ios::binary);
  std::vector<uint8_t> dsdt((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (dsdt.size() < 36 || std::memcmp(dsdt.data(), "DSDT", 4) != 0) return Fail(aml_path + " is not a DSDT");

  const uint32_t facp_at = 0x7FE1575, dsdt_at = 0x7FDF040, facs_at = 0x7FDF000, oem_at = 0x7FC0001;
  // An ACPI 1.0 FADT of 116 bytes: FIRMWARE_CTRL, DSDT, the PM1a blocks.
  std::vector<uint8_t> facp = Header("FACP", 116, 1);
  std::memcpy(facp.data() + 36, &facs_at, 4);
  std::memcpy(facp.data() + 40, &dsdt_at, 4);
  const uint32_t pm1a_evt = 0x600, pm1a_cnt = 0x604, pm_tmr = 0x608;
  std::memcpy(facp.data() + 56, &pm1a_evt, 4);
  std::memcpy(facp.data() + 64, &pm1a_cnt, 4);
  std::memcpy(facp.data() + 76, &pm_tmr, 4);
  facp[88] = 4, facp[89] = 2, facp[91] = 4;  // PM1_EVT_LEN, PM1_CNT_LEN, PM_TMR_LEN
  Checksum(facp, 0);
  // Past 0xFFFF bytes, so that the offsets take five digits; every byte value.
  std::vector<uint8_t> oem = Header("OEMX", 0x10123, 1);
  for (size_t i = 36; i < oem.size(); ++i) oem[i] = static_cast<uint8_t>(i * 31 + 7);
  Checksum(oem, 0x5A);
  std::vector<uint8_t> facs(64);
  std::memcpy(facs.data(), "FACS", 4);
  facs[4] = 64;
  facs[32] = 1;

  norvane::test::FakeMemory memory;
  memory.PutBytes(facp_at, facp);
  memory.PutBytes(dsdt_at, dsdt);
  memory.PutBytes(facs_at, facs);
  memory.PutBytes(oem_at, oem);
  const std::vector<ShownTable> tables = {
      Shown(TableKind::kEntry, "FACP", facp_at), Shown(TableKind::kFirmwareCtrl, "FACS", facs_at),
      Shown(TableKind::kDsdt, "DSDT", dsdt_at), Shown(TableKind::kEntry, "OEMX", oem_at)};
  return Export(memory, tables, outdir);
}

// The tables the tree shows for a memory image, found the way the discovery
// finds them; the details lines instead of the export when outdir is empty.
bool Image(const std::string& path, const std::string& outdir) {
  ImageMemory memory(path);
  if (!memory.Init()) return Fail("cannot open " + path);
  const auto rsdp = norvane::FindSignature(memory, norvane::kBiosAreaStart, norvane::kBiosAreaEnd,
                                           norvane::kRsdpSignature);
  if (!rsdp) return Fail(path + " has no RSDP in the BIOS area");
  std::vector<ShownTable> tables = {Shown(TableKind::kRsdp, "RSDP", *rsdp)};
  const uint8_t revision = memory.ReadByte(*rsdp + 15);
  auto walk = [&](uint64_t root, TableKind kind, uint32_t entry_size) {
    if (root == 0) return;
    tables.push_back(Shown(kind, norvane::SignatureText(memory.ReadDword(root)), root));
    const uint32_t n = norvane::TableEntryCount(memory.ReadDword(root + 4), entry_size);
    for (uint32_t i = 0; i < n; ++i) {
      const uint64_t slot = root + 36 + uint64_t{entry_size} * i;
      uint64_t entry = memory.ReadDword(slot);
      if (entry_size == 8) entry |= uint64_t{memory.ReadDword(slot + 4)} << 32;
      const std::string signature = norvane::SignatureText(memory.ReadDword(entry));
      tables.push_back(Shown(TableKind::kEntry, signature, entry));
      if (signature != "FACP") continue;
      if (const uint32_t facs = memory.ReadDword(entry + 36))
        tables.push_back(Shown(TableKind::kFirmwareCtrl, norvane::SignatureText(memory.ReadDword(facs)), facs));
      if (const uint32_t dsdt = memory.ReadDword(entry + 40))
        tables.push_back(Shown(TableKind::kDsdt, norvane::SignatureText(memory.ReadDword(dsdt)), dsdt));
    }
  };
  walk(memory.ReadDword(*rsdp + 16), TableKind::kRsdt, 4);
  if (revision >= 2)
    walk(memory.ReadDword(*rsdp + 24) | uint64_t{memory.ReadDword(*rsdp + 28)} << 32, TableKind::kXsdt, 8);
  if (memory.Failures().count != 0) return Fail("reads of " + path + " failed");
  if (!outdir.empty()) return Export(memory, tables, outdir);
  for (const ShownTable& t : tables) std::printf("%s\n", norvane::DescribeTable(memory, t, tables, {}).c_str());
  return memory.Failures().count == 0 || Fail("reads of " + path + " failed");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "describe" && argc == 3) return Image(argv[2], "") ? 0 : 1;
  if (argc != 4) {
    std::fprintf(stderr, "usage: acpidump_export tables DSDT.aml OUTDIR | image IMAGE OUTDIR | describe IMAGE"
                         " | dump DUMP OUTDIR\n");
    return 2;
  }
  if (mode == "tables") return Tables(argv[2], argv[3]) ? 0 : 1;
  if (mode == "dump") return Extract(argv[2], argv[3]) ? 0 : 1;
  if (mode == "image") return Image(argv[2], argv[3]) ? 0 : 1;
  return Fail("unknown mode " + mode) ? 0 : 2;
}
