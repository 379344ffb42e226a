// The ranges norvane-helper serves: WalkTables over machines laid out in
// memory, firmware that lies about its tables included, the kinds of memory
// it tells apart, and the set's own arithmetic.
#include "table_set.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace norvane::winio::helper {
namespace {

// A read the walk made: first to last inclusive, a page or exact bytes.
struct Read {
  uint64_t first, last;
  bool page;
};

// Sparse memory: bytes put at addresses, zeros elsewhere.  Pages may be
// refused; every read is kept.
class SparseSource : public PageSource {
 public:
  void Put(uint64_t address, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes_[address + i] = bytes[i];
  }
  void Put32(uint64_t address, uint32_t v) { Put(address, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
  void Put64(uint64_t address, uint64_t v) {
    Put32(address, static_cast<uint32_t>(v));
    Put32(address + 4, static_cast<uint32_t>(v >> 32));
  }
  void Refuse(uint64_t page) { refused_.push_back(page); }

  int ReadPage(uint64_t address, uint8_t* out) override {
    reads.push_back({address, address + kPageSize - 1, true});
    if (IsRefused(address)) return EPERM;
    for (size_t i = 0; i < kPageSize; ++i) out[i] = At(address + i);
    return 0;
  }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    reads.push_back({address, address + n - 1, false});
    if (IsRefused(address & ~uint64_t{kPageSize - 1})) return EPERM;
    for (size_t i = 0; i < n; ++i) out[i] = At(address + i);
    return 0;
  }
  std::string Name() const override { return "sparse"; }

  // Whether any read touched first..last.
  bool ReadAny(uint64_t first, uint64_t last) const {
    for (const Read& r : reads)
      if (r.first <= last && first <= r.last) return true;
    return false;
  }

  std::vector<Read> reads;

 private:
  bool IsRefused(uint64_t page) const {
    for (uint64_t r : refused_)
      if (r == page) return true;
    return false;
  }
  uint8_t At(uint64_t a) const {
    auto it = bytes_.find(a);
    return it == bytes_.end() ? 0 : it->second;
  }
  std::map<uint64_t, uint8_t> bytes_;
  std::vector<uint64_t> refused_;
};

// A machine like the ones QEMU gives, as the firmware's map and
// /proc/iomem tell it: RAM, ACPI tables, reserved memory that SeaBIOS puts
// tables in, and the HPET's and the local APIC's registers (reserved in the
// map, as real firmware marks them, and claimed by their devices).
constexpr uint64_t kRamFirst = 0x100000, kRamLast = 0x7fdffff;
constexpr uint64_t kAcpiFirst = 0x7fe0000, kAcpiLast = 0x7ffffff;
constexpr uint64_t kReservedFirst = 0x8000000, kReservedLast = 0x80fffff;
constexpr uint64_t kHpetRegs = 0xFED00000, kLapicRegs = 0xFEE00000;

MemoryMap Map() {
  MemoryMap map({{0x0, 0x9fbff, true, "System RAM"},
                 {0x9fc00, 0x9ffff, false, "Reserved"},
                 {0xf0000, 0xfffff, false, "Reserved"},
                 {kRamFirst, kRamLast, true, "System RAM"},
                 {kAcpiFirst, kAcpiLast, true, "ACPI Tables"},
                 {kReservedFirst, kReservedLast, false, "Reserved"},
                 {0x10000000, 0x1fffffff, true, "System RAM"},
                 {kHpetRegs, kHpetRegs + 0x3ff, false, "Reserved"},
                 {kLapicRegs, kLapicRegs + 0xfff, false, "Reserved"}});
  map.SetDevices(std::vector<MemoryRange>{{kHpetRegs, kHpetRegs + 0x3ff, false, "HPET 0"},
                                          {kLapicRegs, kLapicRegs + 0xfff, false, "Local APIC"}});
  return map;
}

void PutHeader(SparseSource& m, uint64_t at, const char* sig, uint32_t length) {
  m.Put(at, {uint8_t(sig[0]), uint8_t(sig[1]), uint8_t(sig[2]), uint8_t(sig[3])});
  m.Put32(at + 4, length);
}

void PutRsdp(SparseSource& m, uint64_t at, uint8_t revision, uint32_t rsdt, uint64_t xsdt) {
  m.Put(at, {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '});
  m.Put(at + 15, {revision});
  m.Put32(at + 16, rsdt);
  m.Put64(at + 24, xsdt);
}

void PutRoot(SparseSource& m, uint64_t at, const char* sig, uint32_t entry_size,
             const std::vector<uint64_t>& entries, uint32_t length = 0) {
  PutHeader(m, at, sig, length ? length : 36 + entry_size * static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entry_size == 8) m.Put64(at + 36 + 8 * i, entries[i]);
    else m.Put32(at + 36 + 4 * i, static_cast<uint32_t>(entries[i]));
  }
}

// A FACP (of 244 bytes, ACPI 2.0 on, unless length says) naming a FACS
// and a DSDT in its 32-bit fields, and others in its 64-bit ones.
void PutFacp(SparseSource& m, uint64_t at, uint32_t facs, uint32_t dsdt, uint64_t x_facs = 0, uint64_t x_dsdt = 0,
             uint32_t length = 244) {
  PutHeader(m, at, "FACP", length);
  m.Put32(at + 36, facs);
  m.Put32(at + 40, dsdt);
  m.Put64(at + 132, x_facs);
  m.Put64(at + 140, x_dsdt);
}

// Every page the walk read lies in firmware memory: the BIOS area or ACPI
// Tables.
void ExpectPagesOnlyInFirmwareMemory(const SparseSource& m) {
  for (const Read& r : m.reads) {
    if (!r.page) continue;
    EXPECT_TRUE((r.first >= 0xE0000 && r.last <= 0xFFFFF) || (r.first >= kAcpiFirst && r.last <= kAcpiLast))
        << "a page read at 0x" << std::hex << r.first;
  }
}

// The example machine: an ACPI 2.0 RSDP in the BIOS area, an RSDT and an
// XSDT in ACPI memory, a FACP naming a FACS and DSDT in its 32-bit fields
// and another DSDT in X_DSDT, an APIC table, and an entry that points at
// the HPET's registers.
constexpr uint64_t kRsdp = 0xF59E0, kRsdt = 0x7FE1000, kXsdt = 0x7FE1100, kFacp = 0x7FE1200,
                   kApic = 0x7FE1400, kFacs = 0x7FE2000, kDsdt = 0x7FE3000, kXDsdt = 0x7FE5000;

void BuildExample(SparseSource& m) {
  PutRsdp(m, kRsdp, 2, kRsdt, kXsdt);
  PutRoot(m, kRsdt, "RSDT", 4, {kFacp, kApic, kHpetRegs});
  PutRoot(m, kXsdt, "XSDT", 8, {kFacp, kApic});
  PutFacp(m, kFacp, kFacs, kDsdt, 0, kXDsdt);
  PutHeader(m, kApic, "APIC", 0x78);
  PutHeader(m, kFacs, "FACS", 64);
  PutHeader(m, kDsdt, "DSDT", 0x1800);
  PutHeader(m, kXDsdt, "DSDT", 0x200);
}

struct Case {
  const char* what;
  uint64_t first, size;
  bool allowed;
};

void ExpectCases(const TableSet& set, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(set.Allows(c.first, c.size), c.allowed) << c.what;
}

TEST(WalkTables, AllowsTheTablesAndNothingAroundThem) {
  const MemoryMap map = Map();
  SparseSource m;
  BuildExample(m);
  const WalkedTables walked = WalkTables(m, map, std::nullopt, std::nullopt);
  ExpectCases(walked.allowed, {
      {"the BIOS area", 0xE0000, 0x20000, true},
      {"below the BIOS area", 0xDFFFF, 1, false},
      {"the RSDP's 36 bytes", kRsdp, 36, true},
      {"the RSDT and its entries", kRsdt, 36 + 12, true},
      {"past the RSDT", kRsdt + 48, 1, false},
      {"the XSDT and its entries", kXsdt, 36 + 16, true},
      {"the whole FACP", kFacp, 244, true},
      {"past the FACP", kFacp + 244, 1, false},
      {"the whole APIC", kApic, 0x78, true},
      {"the FACS", kFacs, 64, true},
      {"the whole DSDT", kDsdt, 0x1800, true},
      {"past the DSDT", kDsdt + 0x1800, 1, false},
      {"X_DSDT, which the program does not take while DSDT is set", kXDsdt, 1, false},
      {"the HPET's registers an entry points at", kHpetRegs, 1, false},
      {"the local APIC", kLapicRegs, 4, false},
      {"System RAM", 0x1000000, 1, false},
      {"address 0", 0, 1, false},
      {"ACPI memory no table is in", 0x7FF0000, 1, false},
  });
  EXPECT_TRUE(walked.product_keys.ranges().empty());
  EXPECT_FALSE(m.ReadAny(kHpetRegs, kHpetRegs + 0x3ff)) << "the walk read the HPET's registers";
  ExpectPagesOnlyInFirmwareMemory(m);
}

TEST(WalkTables, TheFirmwaresRsdpAndTheBootLogsStandBesideTheBiosArea) {
  const MemoryMap map = Map();
  SparseSource m;
  // No RSDP in the BIOS area: a UEFI machine.
  PutRsdp(m, 0x7FE0014, 2, 0, kXsdt);
  PutRoot(m, kXsdt, "XSDT", 8, {kApic});
  PutHeader(m, kApic, "APIC", 0x78);
  // The boot log names an RSDP at 0xE0000, below the program's scan.
  PutRsdp(m, 0xE0000, 0, kRsdt, 0);
  PutRoot(m, kRsdt, "RSDT", 4, {kFacs});
  PutHeader(m, kFacs, "FACS", 64);
  const TableList list{"ACPI: RSDP 0x00000000000E0000 000014 (v00 BOCHS )\n", "the kernel's boot log"};

  const TableSet set = WalkTables(m, map, RsdpPointer{0x7FE0014, 1}, list).allowed;
  EXPECT_TRUE(set.Allows(0x7FE0014, 36));
  EXPECT_TRUE(set.Allows(kXsdt, 44));
  EXPECT_TRUE(set.Allows(kApic, 0x78));
  EXPECT_TRUE(set.Allows(0xE0000, 36));
  EXPECT_TRUE(set.Allows(kRsdt, 40));
  EXPECT_TRUE(set.Allows(kFacs, 64));

  // Without them, only the BIOS area.
  SparseSource bare;
  const TableSet none = WalkTables(bare, map, std::nullopt, std::nullopt).allowed;
  ASSERT_EQ(none.ranges().size(), 1u);
  EXPECT_EQ(none.ranges()[0].first, kServedBiosAreaFirst);
  EXPECT_EQ(none.ranges()[0].last, kServedBiosAreaLast);
}

TEST(WalkTables, WhereMemoryRefusesTheRootTheBootLogsTablesStandIn) {
  const MemoryMap map = Map();
  SparseSource m;
  BuildExample(m);
  m.Refuse(kRsdt & ~uint64_t{0xFFF});  // a strict kernel: ACPI memory closed
  const TableList list{
      "ACPI: RSDP 0x00000000000F59E0 000024 (v02 BOCHS )\n"
      "ACPI: RSDT 0x0000000007FE1000 000030 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: FACP 0x0000000007FE1200 0000F4 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: DSDT 0x0000000007FE3000 001800 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: FACS 0x0000000007FE2000 000040\n"
      "ACPI: SSDT 0x0000000007FE6000 0000CA (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: HPET 0x00000000FED00000 000038 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: Local APIC address 0xfee00000\n",
      "the kernel's boot log"};
  const WalkedTables walked = WalkTables(m, map, std::nullopt, list);
  const TableSet& set = walked.allowed;
  EXPECT_TRUE(set.Allows(kRsdt, 0x30));
  EXPECT_TRUE(set.Allows(kFacp, 0xF4));
  EXPECT_TRUE(set.Allows(kDsdt, 0x1800));
  EXPECT_TRUE(set.Allows(kFacs, 0x40));
  EXPECT_TRUE(set.Allows(0x7FE6000, 0xCA));
  EXPECT_FALSE(set.Allows(0x7FE6000 + 0xCA, 1));
  EXPECT_FALSE(set.Touches(kHpetRegs, kPageSize)) << "a device's registers, though the log lists a table there";
  EXPECT_FALSE(set.Touches(kLapicRegs, kPageSize)) << "not a table's line";
  EXPECT_FALSE(m.ReadAny(kHpetRegs, kHpetRegs + 0x3ff));

  // With memory open the list adds nothing the walk did not find.
  SparseSource open;
  BuildExample(open);
  const TableSet walked_open = WalkTables(open, map, std::nullopt, list).allowed;
  EXPECT_FALSE(walked_open.Touches(0x7FE6000, 0xCA));
}

// Firmware whose tables point into RAM: a table whose Length runs on into
// RAM, FIRMWARE_CTRL into RAM, a DSDT below 1 MiB.  Nothing of RAM is read
// or allowed, but for a table the boot log lists there, with the signature
// and the Length memory holds.
TEST(WalkTables, RamIsNeitherReadNorServedUnlessTheBootLogListsATableThere) {
  // RAM on both sides of the ACPI tables.
  MemoryMap map({{0x0, 0x9fbff, true, "System RAM"},
                 {kRamFirst, kRamLast, true, "System RAM"},
                 {kAcpiFirst, kAcpiLast, true, "ACPI Tables"},
                 {kAcpiLast + 1, 0x1fffffff, true, "System RAM"}});
  map.SetDevices(std::vector<MemoryRange>{});
  SparseSource m;
  constexpr uint64_t kLongApic = kAcpiLast + 1 - 0x100;  // its 1 MiB would run into RAM
  constexpr uint64_t kTableAtRamEnd = kRamLast + 1 - 0x40;  // 0x80 bytes into ACPI Tables
  constexpr uint64_t kListed = 0x1000000, kWrongLength = 0x1100000, kWrongSignature = 0x1200000,
                     kUnlisted = 0x1300000, kPlanted = 0x1000800;
  PutRsdp(m, kRsdp, 0, kRsdt, 0);
  PutRoot(m, kRsdt, "RSDT", 4, {kFacp, kLongApic, kTableAtRamEnd, kListed, kWrongLength, kWrongSignature});
  PutFacp(m, kFacp, /*facs=*/kUnlisted, /*dsdt=*/0x9000);
  PutHeader(m, kLongApic, "APIC", 1u << 20);
  PutHeader(m, kTableAtRamEnd, "SSDT", 0x80);
  PutHeader(m, kListed, "SSDT", 0x100);
  PutHeader(m, kWrongLength, "SSDT", 0x100000);
  PutHeader(m, kWrongSignature, "OEM1", 0x100);
  PutHeader(m, kUnlisted, "FACS", 64);
  PutHeader(m, 0x9000, "DSDT", 0x100);
  m.Put(kPlanted, {'s', 'e', 'c', 'r', 'e', 't'});
  const TableList list{
      "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
      "ACPI: SSDT 0x0000000001000000 000100 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: SSDT 0x0000000001100000 000100 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: SSDT 0x0000000001200000 000100 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n",
      "the kernel's boot log"};
  const TableSet set = WalkTables(m, map, std::nullopt, list).allowed;
  ExpectCases(set, {
      {"the APIC's header", kLongApic, 36, true},
      {"the APIC's Length, on into RAM", kLongApic + 36, 1, false},
      {"a table that starts in RAM", kTableAtRamEnd, 1, false},
      {"its part in ACPI Tables", kAcpiFirst, 0x40, false},
      {"the listed table in RAM, for its Length", kListed, 0x100, true},
      {"past it", kListed + 0x100, 1, false},
      {"a listed table whose Length memory does not hold", kWrongLength, 1, false},
      {"a listed table whose signature memory does not hold", kWrongSignature, 1, false},
      {"FIRMWARE_CTRL into RAM", kUnlisted, 1, false},
      {"a DSDT below 1 MiB", 0x9000, 1, false},
      {"what was planted in RAM", kPlanted, 6, false},
  });
  // Read: the headers of the tables the log lists, and the one that holds
  // what the log says (which the scan for product keys reads, as it is
  // served); nothing else of RAM.
  for (const Read& r : m.reads) {
    const bool ram = (r.first <= 0x9fbff) || (r.last >= kRamFirst && r.first <= kRamLast) ||
                     (r.last > kAcpiLast && r.first <= 0x1fffffff);
    if (!ram) continue;
    const bool header = (r.first >= kListed && r.last < kListed + 0x100) ||
                        (r.first >= kWrongLength && r.last < kWrongLength + 8) ||
                        (r.first >= kWrongSignature && r.last < kWrongSignature + 8);
    EXPECT_TRUE(header) << "a read of RAM at 0x" << std::hex << r.first;
    EXPECT_FALSE(r.page) << "a page of RAM at 0x" << std::hex << r.first;
  }
  EXPECT_FALSE(m.ReadAny(kPlanted, kPlanted + 5));
}

// Firmware whose tables point at device registers: entries at the HPET and
// the local APIC, a FACP whose DSDT is the HPET and whose X_FIRMWARE_CTRL
// is the local APIC, and a device's window in the BIOS area.  None of it is
// read or allowed.
TEST(WalkTables, DeviceMemoryIsNeverReadNorServed) {
  MemoryMap map = Map();
  std::vector<MemoryRange> devices = *map.devices();
  devices.push_back({0xE8000, 0xEBFFF, false, "PCI Bus 0000:00"});
  map.SetDevices(devices);
  SparseSource m;
  constexpr uint64_t kLyingFacp = 0x7FE1300;
  PutRsdp(m, kRsdp, 2, kRsdt, kXsdt);
  PutRoot(m, kRsdt, "RSDT", 4, {kFacp, kHpetRegs + 0x100});
  PutRoot(m, kXsdt, "XSDT", 8, {kLapicRegs, kLyingFacp});
  PutFacp(m, kFacp, kFacs, kDsdt);
  PutFacp(m, kLyingFacp, /*facs=*/0, /*dsdt=*/static_cast<uint32_t>(kHpetRegs), /*x_facs=*/kLapicRegs);
  PutHeader(m, kFacs, "FACS", 64);
  PutHeader(m, kDsdt, "DSDT", 0x100);
  PutHeader(m, kHpetRegs, "DSDT", 0x100);
  PutHeader(m, kHpetRegs + 0x100, "SSDT", 0x40);
  PutHeader(m, kLapicRegs, "FACS", 0x40);

  const TableSet set = WalkTables(m, map, std::nullopt, std::nullopt).allowed;
  ExpectCases(set, {
      {"the lying FACP", kLyingFacp, 244, true},
      {"the good FACP's FACS", kFacs, 64, true},
      {"the BIOS area but for the device's window", 0xE0000, 0x8000, true},
      {"the rest of the BIOS area", 0xEC000, 0x14000, true},
  });
  for (const auto& [first, last] : {std::pair<uint64_t, uint64_t>{kHpetRegs, kHpetRegs + 0x3ff},
                                    {kLapicRegs, kLapicRegs + 0xfff},
                                    {0xE8000, 0xEBFFF}}) {
    EXPECT_FALSE(set.Touches(first, last - first + 1)) << std::hex << first;
    EXPECT_FALSE(m.ReadAny(first, last)) << "the walk read a device at 0x" << std::hex << first;
  }
  ExpectPagesOnlyInFirmwareMemory(m);
}

// SeaBIOS puts its tables in memory the map calls Reserved: there a
// table's header is allowed, and its Length when its signature is the one
// the pointer to it names.
TEST(WalkTables, InReservedMemoryAHeaderThenItsLengthWhenTheSignatureIsTheOneLookedFor) {
  constexpr uint64_t kR = kReservedFirst;
  constexpr uint64_t rsdt = kR, facp = kR + 0x100, facs = kR + 0x300, dsdt = kR + 0x400, odd = kR + 0x800,
                     named = kR + 0x900;
  SparseSource m;
  PutRsdp(m, kRsdp, 0, static_cast<uint32_t>(rsdt), 0);
  PutRoot(m, rsdt, "RSDT", 4, {facp, odd, named});
  PutFacp(m, facp, static_cast<uint32_t>(facs), static_cast<uint32_t>(dsdt));
  PutHeader(m, facs, "XXXX", 64);  // not the FACS FIRMWARE_CTRL names
  PutHeader(m, dsdt, "DSDT", 0x300);
  PutHeader(m, odd, "\x01\xA2\x86\x80", 0x400);  // not a signature at all
  PutHeader(m, named, "WAET", 0x28);

  const MemoryMap map = Map();
  const TableSet set = WalkTables(m, map, std::nullopt, std::nullopt).allowed;
  ExpectCases(set, {
      {"the RSDT", rsdt, 48, true},
      {"the FACP", facp, 244, true},
      {"the FACS's header", facs, 36, true},
      {"past it, where the signature is not FACS", facs + 36, 1, false},
      {"the DSDT", dsdt, 0x300, true},
      {"a header without a signature", odd, 36, true},
      {"past it", odd + 36, 1, false},
      {"a table an entry leads to", named, 0x28, true},
  });
  for (const Read& r : m.reads) {
    if (r.first >= kR && r.last <= kReservedLast) {
      EXPECT_FALSE(r.page) << std::hex << r.first;
    }
  }

  // Where the devices are not known, reserved memory cannot be told from a
  // device's: nothing of it.
  MemoryMap unknown = Map();
  unknown.SetDevices(std::nullopt);
  SparseSource again;
  PutRsdp(again, kRsdp, 0, static_cast<uint32_t>(rsdt), 0);
  PutRoot(again, rsdt, "RSDT", 4, {facp});
  const TableSet none = WalkTables(again, unknown, std::nullopt, std::nullopt).allowed;
  EXPECT_FALSE(none.Touches(rsdt, 1));
  EXPECT_FALSE(again.ReadAny(rsdt, rsdt + 0xfff));
}

// A table that ends one byte into memory of another kind is no longer all
// firmware memory: its header alone is allowed.
TEST(WalkTables, ATableOneByteIntoOtherMemoryIsItsHeaderAlone) {
  MemoryMap map({{0xf0000, 0xfffff, false, "Reserved"},
                 {kRamFirst, kAcpiFirst - 1, true, "System RAM"},
                 {kAcpiFirst, kAcpiLast, true, "ACPI Tables"},
                 {kAcpiLast + 1, kAcpiLast + 0x10000, true, "System RAM"}});
  map.SetDevices(std::vector<MemoryRange>{});
  constexpr uint64_t kLast = kAcpiLast + 1 - 0x100;  // a page's last 0x100 bytes
  struct Length {
    uint32_t length;
    bool whole;
  };
  for (const Length& l : {Length{0x100, true}, Length{0x101, false}}) {
    SparseSource m;
    PutRsdp(m, kRsdp, 0, static_cast<uint32_t>(kAcpiFirst), 0);
    PutRoot(m, kAcpiFirst, "RSDT", 4, {kLast});
    PutHeader(m, kLast, "SSDT", l.length);
    const TableSet set = WalkTables(m, map, std::nullopt, std::nullopt).allowed;
    EXPECT_TRUE(set.Allows(kLast, 36));
    EXPECT_EQ(set.Allows(kLast, 0x100), l.whole) << l.length;
    EXPECT_FALSE(set.Touches(kAcpiLast + 1, kPageSize)) << l.length;
    EXPECT_FALSE(m.ReadAny(kAcpiLast + 1, kAcpiLast + kPageSize)) << l.length;
  }
}

// The bound on the walk's reads, reached: three RSDPs whose RSDT and XSDT
// list a hundred FACPs each in reserved memory (exact reads alone), every
// FACP naming a FACS and a DSDT of its own in its 64-bit fields, all of it
// end to end (a few ranges).  That is more reads than the walk may make.
TEST(WalkTables, IsBoundedInItsReads) {
  const MemoryMap map = Map();
  SparseSource m;
  constexpr uint64_t kRsdps[3] = {0xF0000, 0xE0000, 0xE1000};
  uint64_t next = kReservedFirst;
  for (const uint64_t rsdp : kRsdps) {
    const uint64_t rsdt = next, xsdt = next + 36 + 4 * 100;
    next = xsdt + 36 + 8 * 100;
    std::vector<uint64_t> entries[2];
    for (int i = 0; i < 200; ++i) {
      const uint64_t facp = next;
      next += 0x200;
      PutFacp(m, facp, 0, 0, facp + 0x100, facp + 0x140, 0x100);
      PutHeader(m, facp + 0x100, "FACS", 0x40);
      PutHeader(m, facp + 0x140, "DSDT", 0xC0);
      entries[i / 100].push_back(facp);
    }
    PutRsdp(m, rsdp, 2, static_cast<uint32_t>(rsdt), xsdt);
    PutRoot(m, rsdt, "RSDT", 4, entries[0]);
    PutRoot(m, xsdt, "XSDT", 8, entries[1]);
  }
  ASSERT_LT(next, kReservedLast);
  const TableList list{"ACPI: RSDP 0x00000000000E0000 000024 (v02 BOCHS )\n"
                       "ACPI: RSDP 0x00000000000E1000 000024 (v02 BOCHS )\n",
                       "the kernel's boot log"};
  const WalkedTables walked = WalkTables(m, map, std::nullopt, list);
  EXPECT_LT(walked.allowed.ranges().size(), TableSet::kMaxRanges);
  // The walk's reads, the scan's 32 pages of the served BIOS area
  // (0xE0000-0xFFFFF, for the product keys in it), and the bounded scan of
  // all that is allowed.
  EXPECT_GE(m.reads.size(), kMaxWalkReads) << "the bound on reads was not reached";
  EXPECT_LE(m.reads.size(), kMaxWalkReads + 32 + kMaxKeyScanReads) << "and the scan of what is allowed";
  EXPECT_TRUE(walked.allowed.Allows(kReservedFirst, 0x1000)) << "what came first";
  EXPECT_FALSE(walked.allowed.Touches(next - 0x200, 0x200)) << "what came last";
}

// The bound on the set's ranges, reached: a hundred FACPs listed by the
// RSDT and a hundred by the XSDT, each with a FACS and a DSDT apart from
// it.  And tables that claim more than the walk takes.
TEST(WalkTables, IsBoundedInWhatItAllows) {
  const MemoryMap map = Map();
  SparseSource m;
  std::vector<uint64_t> entries[2];
  for (uint64_t i = 0; i < 200; ++i) {
    const uint64_t facp = kAcpiFirst + 0x6000 + i * 0x200;
    PutFacp(m, facp, static_cast<uint32_t>(facp + 0x100), static_cast<uint32_t>(facp + 0x180));
    PutHeader(m, facp + 0x100, "FACS", 0x40);
    PutHeader(m, facp + 0x180, "DSDT", 0x40);
    entries[i / 100].push_back(facp);
  }
  PutRsdp(m, kRsdp, 2, kRsdt, kXsdt);
  PutRoot(m, kRsdt, "RSDT", 4, entries[0], 36 + 4 * 1000);  // claims a thousand
  PutRoot(m, kXsdt, "XSDT", 8, entries[1]);
  const TableSet set = WalkTables(m, map, std::nullopt, std::nullopt).allowed;
  EXPECT_EQ(set.ranges().size(), TableSet::kMaxRanges);
  EXPECT_TRUE(set.Allows(entries[0][0], 244));
  ASSERT_LT(entries[1][99] + 0x200, kAcpiLast);
  EXPECT_FALSE(set.Touches(entries[1][99] + 0x180, 0x40)) << "the last DSDT";

  // The 101st entry, and a DSDT of 64 MiB.
  SparseSource big;
  std::vector<uint64_t> hundred_and_one(101, 0);
  hundred_and_one[0] = kFacp;
  constexpr uint64_t kFar = kAcpiFirst + (32u << 20);
  hundred_and_one[100] = kFar;
  PutRsdp(big, kRsdp, 0, kRsdt, 0);
  PutRoot(big, kRsdt, "RSDT", 4, hundred_and_one);
  PutHeader(big, kFar, "APIC", 0x78);
  PutFacp(big, kFacp, 0, kAcpiFirst);
  PutHeader(big, kAcpiFirst, "DSDT", 64u << 20);
  MemoryMap wide({{kAcpiFirst, kAcpiFirst + (64u << 20), true, "ACPI Tables"}});
  wide.SetDevices(std::vector<MemoryRange>{});
  const TableSet dsdt = WalkTables(big, wide, std::nullopt, std::nullopt).allowed;
  EXPECT_TRUE(dsdt.Allows(kAcpiFirst, acpi::kMaxTableBytes));
  EXPECT_FALSE(dsdt.Allows(kAcpiFirst + acpi::kMaxTableBytes, 1));
  EXPECT_TRUE(dsdt.Allows(kRsdt, 36 + 4 * 101)) << "the RSDT up to its Length";
  EXPECT_FALSE(dsdt.Touches(kFar, 1)) << "the table of the 101st entry";
}

// The MSDM's and the SLIC's bytes past their header hold a product key:
// the walk says where they are, found in memory or, where memory refuses,
// in the boot log.
TEST(WalkTables, SaysWhereTheProductKeysLie) {
  const MemoryMap map = Map();
  constexpr uint64_t kMsdm = 0x7FE1500, kSlic = 0x7FE1700;
  SparseSource m;
  PutRsdp(m, kRsdp, 0, kRsdt, 0);
  PutRoot(m, kRsdt, "RSDT", 4, {kApic, kMsdm});
  PutHeader(m, kApic, "APIC", 0x78);
  PutHeader(m, kMsdm, "MSDM", 0x55);
  const WalkedTables walked = WalkTables(m, map, std::nullopt, std::nullopt);
  EXPECT_TRUE(walked.allowed.Allows(kMsdm, 0x55));
  ASSERT_EQ(walked.product_keys.ranges().size(), 1u);
  EXPECT_EQ(walked.product_keys.ranges()[0].first, kMsdm + 36);
  EXPECT_EQ(walked.product_keys.ranges()[0].last, kMsdm + 0x54);

  m.Refuse(kRsdt);  // a strict kernel: the boot log's tables stand in
  const TableList list{"ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
                       "ACPI: MSDM 0x0000000007FE1500 000055 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
                       "ACPI: SLIC 0x0000000007FE1700 000176 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n",
                       "the kernel's boot log"};
  const WalkedTables listed = WalkTables(m, map, std::nullopt, list);
  EXPECT_TRUE(listed.product_keys.Allows(kMsdm + 36, 0x55 - 36));
  EXPECT_TRUE(listed.product_keys.Allows(kSlic + 36, 0x176 - 36));
  EXPECT_FALSE(listed.product_keys.Touches(kMsdm, 36));
  EXPECT_FALSE(listed.product_keys.Touches(kSlic, 36));
}

// The BIOS area is served whole: a product key there is kept back whether
// a root table lists its table or not, at any offset, up to its Length.
TEST(WalkTables, KeepsBackTheProductKeysOfTheBiosAreaListedOrNot) {
  const MemoryMap map = Map();
  SparseSource m;
  PutRsdp(m, kRsdp, 0, kRsdt, 0);
  PutRoot(m, kRsdt, "RSDT", 4, {kApic});
  PutHeader(m, kApic, "APIC", 0x78);
  struct Key {
    uint64_t at;
    const char* signature;
    uint32_t length;
  } keys[] = {
      {0xF5000, "MSDM", 0x55},
      {0xE1233, "SLIC", 0x176},
      {0xFFFF0, "MSDM", 0x55},  // runs past the BIOS area
  };
  for (const Key& k : keys) PutHeader(m, k.at, k.signature, k.length);
  PutHeader(m, 0xF6000, "MSDM", 36);  // a header alone: no key
  const WalkedTables walked = WalkTables(m, map, std::nullopt, std::nullopt);
  EXPECT_TRUE(walked.allowed.Allows(0xE0000, 0x20000));
  for (const Key& k : keys) {
    SCOPED_TRACE(k.at);
    EXPECT_TRUE(walked.product_keys.Allows(k.at + 36, k.length - 36));
    EXPECT_FALSE(walked.product_keys.Touches(k.at, 36)) << "the header is read at start-up";
    EXPECT_FALSE(walked.product_keys.Touches(k.at + k.length, 1));
  }
  EXPECT_FALSE(walked.product_keys.Touches(0xF6000, 0x100));
  EXPECT_FALSE(walked.product_keys.Touches(kRsdp, 20));
  ExpectPagesOnlyInFirmwareMemory(m);
}

// Every range served, not only the BIOS area: an MSDM or SLIC that no
// root table lists, lying where a table's Length reaches (in ACPI Tables,
// in reserved memory, in RAM the boot log lists), has its key kept back;
// "MSDM" as a name in AML, its Length running out of the range, does not.
TEST(WalkTables, KeepsBackUnlistedProductKeysInEveryServedRange) {
  const MemoryMap map = Map();
  constexpr uint64_t kSsdt = 0x7FE4000, kReservedDsdt = kReservedFirst + 0x1000, kRamTable = 0x2000000;
  SparseSource m;
  PutRsdp(m, kRsdp, 0, kRsdt, 0);
  PutRoot(m, kRsdt, "RSDT", 4, {kFacp, kSsdt, kRamTable});
  PutFacp(m, kFacp, 0, static_cast<uint32_t>(kReservedDsdt));
  PutHeader(m, kSsdt, "SSDT", 0x2000);           // in ACPI Tables
  PutHeader(m, kReservedDsdt, "DSDT", 0x1000);   // in reserved memory, as SeaBIOS puts it
  PutHeader(m, kRamTable, "OEMR", 0x400);        // in RAM, as the boot log lists it
  struct Key {
    const char* what;
    uint64_t at;
    const char* signature;
    uint32_t length;
  } keys[] = {
      {"an MSDM inside the SSDT, on a page of its own", kSsdt + 0x1400, "MSDM", 0x55},
      {"a SLIC across the SSDT's pages", kSsdt + 0xFF0, "SLIC", 0x176},
      {"an MSDM inside the reserved DSDT", kReservedDsdt + 0x803, "MSDM", 0x55},
      {"an MSDM in the listed RAM table", kRamTable + 0x100, "MSDM", 0x60},
  };
  for (const Key& k : keys) {
    PutHeader(m, k.at, k.signature, k.length);
    m.Put(k.at + 0x40, {'K', 'E', 'Y'});
  }
  PutHeader(m, kSsdt + 0x1800, "MSDM", 0x1000);  // runs out of the SSDT: a name in AML
  PutHeader(m, kSsdt + 0x1900, "SLIC", 36);      // a header alone
  const TableList list{"ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
                       "ACPI: OEMR 0x0000000002000000 000400 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n",
                       "the kernel's boot log"};
  const WalkedTables walked = WalkTables(m, map, std::nullopt, list);
  for (const Key& k : keys) {
    SCOPED_TRACE(k.what);
    ASSERT_TRUE(walked.allowed.Allows(k.at, k.length)) << "served, so the scan matters";
    EXPECT_TRUE(walked.product_keys.Allows(k.at + 36, k.length - 36));
    EXPECT_FALSE(walked.product_keys.Touches(k.at, 36)) << "the header is read at start-up";
    EXPECT_FALSE(walked.product_keys.Touches(k.at + k.length, 1));
  }
  EXPECT_FALSE(walked.product_keys.Touches(kSsdt + 0x1800, 0x800)) << "no plausible header";
  EXPECT_FALSE(walked.product_keys.Touches(kSsdt, 0xFF0 + 36));
  EXPECT_FALSE(walked.product_keys.Touches(kReservedDsdt, 0x803 + 36));
  EXPECT_FALSE(m.ReadAny(kHpetRegs, kHpetRegs + 0x3ff));
  EXPECT_FALSE(m.ReadAny(kRamTable + 0x400, kRamTable + 0x1000)) << "RAM past the listed table";
  ExpectPagesOnlyInFirmwareMemory(m);
}

// The scan is bounded: a table of 16 MiB after the BIOS area spends its
// bytes; what it cannot scan is kept back, the rest is not.
TEST(WalkTables, KeepsBackWhatTheKeyScanCannotReach) {
  constexpr uint64_t kBig = 0x10000000, kSmall = 0x9000000;
  SparseSource m;
  PutRsdp(m, kRsdp, 0, kRsdt, 0);
  PutRoot(m, kRsdt, "RSDT", 4, {kSmall, kBig});
  PutHeader(m, kSmall, "APIC", 0x78);
  PutHeader(m, kBig, "DSDT", static_cast<uint32_t>(acpi::kMaxTableBytes));
  MemoryMap wide({{0x7FE0000, 0x7FFFFFF, true, "ACPI Tables"},
                  {kSmall, kSmall + 0xFFF, true, "ACPI Tables"},
                  {kBig, kBig + (32u << 20), true, "ACPI Tables"}});
  wide.SetDevices(std::vector<MemoryRange>{});
  const WalkedTables walked = WalkTables(m, wide, std::nullopt, std::nullopt);
  ASSERT_TRUE(walked.allowed.Allows(kBig, acpi::kMaxTableBytes));
  EXPECT_FALSE(walked.product_keys.Touches(0xE0000, 0x20000));
  EXPECT_FALSE(walked.product_keys.Touches(kSmall, 0x78));
  EXPECT_TRUE(walked.product_keys.Allows(kBig, acpi::kMaxTableBytes)) << "past the scan's 16 MiB";
  size_t pages = 0;
  for (const Read& r : m.reads) pages += r.page;
  EXPECT_LE(pages, kMaxWalkReads * 2 + kMaxKeyScanReads);
}

TEST(MemoryKinds, TellsMemoryApartByTheMapAndTheDevices) {
  const MemoryMap map = Map();
  const MemoryKinds kinds(map);
  struct KindCase {
    const char* what;
    uint64_t first, size;
    MemoryKind kind;
  } cases[] = {
      {"the BIOS area", 0xE0000, 0x20000, MemoryKind::kFirmware},
      {"RAM below it", 0x9f000, 1, MemoryKind::kRam},
      {"the EBDA", 0x9fc00, 0x400, MemoryKind::kReserved},
      {"ACPI Tables", kAcpiFirst, kAcpiLast - kAcpiFirst + 1, MemoryKind::kFirmware},
      {"ACPI Tables and reserved memory", kAcpiLast, 2, MemoryKind::kReserved},
      {"ACPI Tables and RAM", kAcpiFirst - 1, 2, MemoryKind::kRam},
      {"the HPET", kHpetRegs + 0x3ff, 1, MemoryKind::kDevice},
      {"reserved and a device", kHpetRegs - 1, 2, MemoryKind::kDevice},
      {"past the HPET: in no entry", kHpetRegs + 0x400, 1, MemoryKind::kOther},
      {"a hole in the map", 0x20000000, 1, MemoryKind::kOther},
  };
  for (const KindCase& c : cases) EXPECT_EQ(kinds.Of(c.first, c.size), c.kind) << c.what;
  EXPECT_EQ(RefusalFor(kinds, kHpetRegs, 4), kRefusedDeviceMemory);
  EXPECT_EQ(RefusalFor(kinds, 0x1000000, 4), kRefusedSystemRam);
  EXPECT_EQ(RefusalFor(kinds, 0x20000000, 4), kRefusedOutsideTables);

  // A memory image without a map is firmware memory, but for its devices.
  MemoryMap everything = MemoryMap::Everything();
  everything.SetDevices(std::vector<MemoryRange>{{kHpetRegs, kHpetRegs + 0x3ff, false, "HPET 0"}});
  const MemoryKinds image(everything);
  EXPECT_EQ(image.Of(0x1000000, 4), MemoryKind::kFirmware);
  EXPECT_EQ(image.Of(kHpetRegs, 4), MemoryKind::kDevice);
  const std::vector<TableSet::Range> parts = image.WithoutDevices(kHpetRegs - 0x10, 0x420);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].last, kHpetRegs - 1);
  EXPECT_EQ(parts[1].first, kHpetRegs + 0x400);
  EXPECT_EQ(parts[1].last, kHpetRegs + 0x40f);
}

TEST(TableSet, MergesAndAnswersAtTheEdges) {
  TableSet set;
  EXPECT_FALSE(set.Allows(0, 1));
  EXPECT_FALSE(set.Add(0x1000, 0));
  ASSERT_TRUE(set.Add(0x1000, 0x10));
  ASSERT_TRUE(set.Add(0x1010, 0x10));  // meets the first
  ASSERT_EQ(set.ranges().size(), 1u);
  EXPECT_TRUE(set.Allows(0x1000, 0x20));
  EXPECT_FALSE(set.Allows(0x1000, 0x21));
  EXPECT_FALSE(set.Allows(0xFFF, 2));
  EXPECT_TRUE(set.Touches(0x0, 0x1001));
  EXPECT_FALSE(set.Touches(0x0, 0x1000));
  EXPECT_FALSE(set.Touches(0x1020, 8));

  // At the top of the address space: cut there, never wrapped.
  ASSERT_TRUE(set.Add(UINT64_MAX - 3, 100));
  EXPECT_TRUE(set.Allows(UINT64_MAX - 3, 4));
  EXPECT_FALSE(set.Allows(UINT64_MAX - 3, 5));
  EXPECT_FALSE(set.Allows(0, 1));
  EXPECT_TRUE(set.Touches(UINT64_MAX, 8));

  // Full: no more ranges, the ones there stay.
  TableSet full;
  for (uint64_t i = 0; i < TableSet::kMaxRanges; ++i) ASSERT_TRUE(full.Add(i * 0x100, 0x10));
  EXPECT_FALSE(full.Add(0x100000, 1));
  EXPECT_FALSE(full.Allows(0x100000, 1));
  EXPECT_TRUE(full.Add(0x0, 0x20)) << "growing a range adds none";
}

}  // namespace
}  // namespace norvane::winio::helper
