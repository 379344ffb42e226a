// Where the firmware's ACPI tables point to one another (ACPI 6.5, sections
// 5.2.5 to 5.2.10): the RSDP found in the BIOS area, the RSDT and XSDT it
// names, the tables they list, and the FADT's pointers to the FACS and the
// DSDT.  The program's discovery and norvane-helper's walk of the tables
// both follow this one description, so that the helper serves what the
// program reads.  Constants and arithmetic alone: no reads, no Linux, no
// other header of the project.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvane::acpi {

// Where the program looks for the RSDP: every kRsdpScanStep bytes from
// kBiosAreaFirst while below kBiosAreaLast (the last place tried is
// kBiosAreaLast - 3).
inline constexpr uint64_t kBiosAreaFirst = 0xF0000;
inline constexpr uint64_t kBiosAreaLast = 0xFFFFF;
inline constexpr uint64_t kRsdpScanStep = 4;

// The RSDP (5.2.5.3).  The program reads 36 bytes whatever its revision:
// an ACPI 1.0 RSDP is 20 bytes long.
inline constexpr char kRsdpSignature[8] = {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '};
inline constexpr size_t kRsdpBytes = 36;
inline constexpr size_t kRsdpRevisionOffset = 15;
inline constexpr size_t kRsdpRsdtOffset = 16;    // 32-bit RsdtAddress
inline constexpr size_t kRsdpLengthOffset = 20;  // ACPI 2.0 on
inline constexpr size_t kRsdpXsdtOffset = 24;    // 64-bit XsdtAddress, ACPI 2.0 on

// Whether an RSDP names an XSDT: from revision 2 on, when the address is
// not zero (an ACPI 1.0 RSDP's bytes there belong to whatever follows it).
inline constexpr bool RsdpNamesXsdt(uint8_t revision, uint64_t xsdt_address) {
  return revision >= 2 && xsdt_address != 0;
}

// Every table but the RSDP and the FACS starts with this header (5.2.6);
// the FACS has its signature and Length at the same offsets.
inline constexpr uint32_t kHeaderBytes = 36;
inline constexpr uint32_t kSignatureOffset = 0;
inline constexpr uint32_t kLengthOffset = 4;

// The most bytes of one table that are read, copied or served.
inline constexpr uint64_t kMaxTableBytes = uint64_t{16} << 20;

// The RSDT (5.2.7) lists 32-bit addresses, the XSDT (5.2.8) 64-bit ones,
// after the header.
struct RootTable {
  char signature[5];
  uint32_t entry_bytes;
};
inline constexpr RootTable kRsdt{"RSDT", 4};
inline constexpr RootTable kXsdt{"XSDT", 8};
// At most this many entries of one root table are followed.
inline constexpr uint32_t kMaxRootEntries = 100;

// Entries of a root table of this Length: none below a whole header, at
// most kMaxRootEntries.
inline constexpr uint32_t RootEntryCount(uint32_t length, uint32_t entry_bytes) {
  if (length < kHeaderBytes) return 0;
  const uint32_t count = (length - kHeaderBytes) / entry_bytes;
  return count < kMaxRootEntries ? count : kMaxRootEntries;
}
inline constexpr uint64_t RootEntryAddress(uint64_t table, uint32_t index, uint32_t entry_bytes) {
  return table + kHeaderBytes + uint64_t{entry_bytes} * index;
}

// The FADT (signature "FACP", 5.2.9) names the FACS in FIRMWARE_CTRL and
// X_FIRMWARE_CTRL, the DSDT in DSDT and X_DSDT: a 32-bit field, and from
// ACPI 2.0 on a 64-bit one.
struct FadtPointer {
  char signature[5];       // of the table it names
  uint32_t narrow_offset;  // the 32-bit field
  uint32_t wide_offset;    // the 64-bit field
};
inline constexpr char kFadtSignature[5] = "FACP";
inline constexpr FadtPointer kFadtPointers[2] = {{"FACS", 36, 132}, {"DSDT", 40, 140}};

// Firmware that fills in only the 64-bit field leaves the 32-bit one zero:
// the 64-bit field names the table when the 32-bit one is zero and the
// FADT (of this Length, or a copy of this size) holds it.
inline constexpr bool UsesWideField(uint64_t narrow, uint64_t fadt_length, const FadtPointer& pointer) {
  return narrow == 0 && fadt_length >= uint64_t{pointer.wide_offset} + 8;
}

}  // namespace norvane::acpi
