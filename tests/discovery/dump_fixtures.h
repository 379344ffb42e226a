// Another machine's tables for the tests of opened dumps: whole tables with
// right checksums, the machine they make up, its acpidump text in the forms
// of the tools that print it, and its boot log as the kernel prints it.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "table_details.h"

namespace norvane::test {

inline void PutLe(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void FixSum(std::vector<uint8_t>& b, size_t at, size_t n) {
  b[at] = 0;
  unsigned sum = 0;
  for (size_t i = 0; i < n; ++i) sum += b[i];
  b[at] = static_cast<uint8_t>(-sum);
}

// A table: OEM "NVDUMP" "NVDMPTBL" revision 1, creator "NVDC" revision 1,
// its body filled with `fill` and its offsets; the checksum right.
inline std::vector<uint8_t> Table(const std::string& signature, uint32_t length, uint8_t revision = 1,
                                  uint8_t fill = 0) {
  std::vector<uint8_t> t(length);
  std::memcpy(t.data(), signature.data(), 4);
  PutLe(t, 4, length, 4);
  t[8] = revision;
  std::memcpy(t.data() + 10, "NVDUMP", 6);
  std::memcpy(t.data() + 16, "NVDMPTBL", 8);
  t[24] = 1;
  std::memcpy(t.data() + 28, "NVDC", 4);
  t[32] = 1;
  for (size_t i = 36; i < length; ++i) t[i] = static_cast<uint8_t>(i + fill);
  FixSum(t, 9, length);
  return t;
}

inline std::vector<uint8_t> Facs() {
  std::vector<uint8_t> t(64);
  std::memcpy(t.data(), "FACS", 4);
  t[4] = 64;
  t[32] = 2;
  return t;
}

inline std::vector<uint8_t> Rsdp(uint8_t revision, uint32_t rsdt, uint64_t xsdt) {
  std::vector<uint8_t> r(revision >= 2 ? 36 : 20);
  std::memcpy(r.data(), "RSD PTR ", 8);
  std::memcpy(r.data() + 9, "NVDUMP", 6);
  r[15] = revision;
  PutLe(r, 16, rsdt, 4);
  if (revision >= 2) {
    PutLe(r, 20, 36, 4);
    PutLe(r, 24, xsdt, 8);
    FixSum(r, 32, 36);
  }
  FixSum(r, 8, 20);
  return r;
}

inline std::vector<uint8_t> Root(const char* signature, const std::vector<uint64_t>& entries, size_t entry_size) {
  std::vector<uint8_t> t = Table(signature, static_cast<uint32_t>(36 + entry_size * entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) PutLe(t, 36 + entry_size * i, entries[i], entry_size);
  FixSum(t, 9, t.size());
  return t;
}

// An FADT of revision 5: FIRMWARE_CTRL and DSDT, and their 64-bit forms.
inline std::vector<uint8_t> Facp(uint32_t facs, uint32_t dsdt, uint64_t x_facs = 0, uint64_t x_dsdt = 0) {
  std::vector<uint8_t> t = Table("FACP", 268, 5);
  PutLe(t, 36, facs, 4);
  PutLe(t, 40, dsdt, 4);
  PutLe(t, 132, x_facs, 8);
  PutLe(t, 140, x_dsdt, 8);
  FixSum(t, 9, t.size());
  return t;
}

struct MachineTable {
  std::string signature;
  uint64_t address;
  std::vector<uint8_t> bytes;
};

// The test machine, in the order a boot log lists it: an ACPI 2.0 RSDP, its
// XSDT, the FACP with its DSDT and FACS, an APIC, three SSDTs (their
// lengths differ) and an HPET.
inline std::vector<MachineTable> TestMachine() {
  const uint64_t facp = 0x7FEE0200, apic = 0x7FEE0390, hpet = 0x7FEE0400, dsdt = 0x7FEE4000, facs = 0x7FEF0000;
  const uint64_t ssdt[3] = {0x7FEE1000, 0x7FEE2000, 0x7FEE3000};
  return {
      {"RSDP", 0xF6A10, Rsdp(2, 0, 0x7FEE0100)},
      {"XSDT", 0x7FEE0100, Root("XSDT", {facp, apic, ssdt[0], ssdt[1], ssdt[2], hpet}, 8)},
      {"FACP", facp, Facp(facs, dsdt)},
      {"DSDT", dsdt, Table("DSDT", 0x1234, 2)},
      {"FACS", facs, Facs()},
      {"APIC", apic, Table("APIC", 0x6C, 3)},
      {"SSDT", ssdt[0], Table("SSDT", 0x100, 2, 1)},
      {"SSDT", ssdt[1], Table("SSDT", 0x200, 2, 2)},
      {"SSDT", ssdt[2], Table("SSDT", 0x300, 2, 3)},
      {"HPET", hpet, Table("HPET", 0x38)},
  };
}

// The test machine's tree, as the discovery shows it from memory.
inline const char kTestMachineTree[] =
    "ACPI Tables\n"
    "  RSDP:000f6a10\n"
    "  RSDT:00000000\n"
    "  XSDT:000000007fee0100\n"
    "    FACP:000000007fee0200\n"
    "      FACS:000000007fef0000\n"
    "      DSDT:000000007fee4000\n"
    "    APIC:000000007fee0390\n"
    "    SSDT:000000007fee1000\n"
    "    SSDT:000000007fee2000\n"
    "    SSDT:000000007fee3000\n"
    "    HPET:000000007fee0400\n";

// acpidump text of tables, as ACPICA's acpidump prints it (the program's
// own AcpidumpText); with every address 0 where zero_addresses.
inline std::string DumpText(const std::vector<MachineTable>& tables, bool zero_addresses = false) {
  std::string text;
  for (const MachineTable& t : tables) text += AcpidumpText(t.signature, zero_addresses ? 0 : t.address, t.bytes);
  return text;
}

// The same as the older pmtools acpidump printed it: lower-case hex, two
// blanks before the offset, "RSD PTR" for the RSDP.
inline std::string PmtoolsText(const std::vector<MachineTable>& tables) {
  std::string text;
  char buf[96];
  for (const MachineTable& t : tables) {
    std::snprintf(buf, sizeof buf, "%s @ 0x%" PRIx64 "\n", t.signature == "RSDP" ? "RSD PTR" : t.signature.c_str(),
                  t.address);
    text += buf;
    for (size_t line = 0; line < t.bytes.size(); line += 16) {
      std::string row;
      std::snprintf(buf, sizeof buf, "  %04zx:", line);
      row = buf;
      size_t i = 0;
      for (; i < 16 && line + i < t.bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, " %02x", t.bytes[line + i]);
        row += buf;
      }
      for (; i <= 16; ++i) row += "   ";
      row.pop_back();
      for (i = 0; i < 16 && line + i < t.bytes.size(); ++i) {
        const uint8_t c = t.bytes[line + i];
        row += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
      }
      text += row + "\n";
    }
    text += "\n";
  }
  return text;
}

// The boot log's table list as the kernel prints it, time stamps first,
// from the RSDP line to the first "Reserving" line.
inline std::string BootLogText(const std::vector<MachineTable>& tables, const std::string& before = "",
                               const std::string& after = "") {
  std::string log = before;
  char buf[200];
  for (const MachineTable& t : tables) {
    const std::vector<uint8_t>& b = t.bytes;
    if (t.signature == "RSDP") {
      std::snprintf(buf, sizeof buf, "[    0.004604] ACPI: RSDP 0x%016" PRIX64 " %06zX (v%02u %.6s)\n", t.address,
                    b.size(), b[15], reinterpret_cast<const char*>(b.data() + 9));
    } else if (t.signature == "FACS") {
      std::snprintf(buf, sizeof buf, "[    0.004627] ACPI: FACS 0x%016" PRIX64 " %06zX\n", t.address, b.size());
    } else {
      uint32_t oem_revision, creator_revision;
      std::memcpy(&oem_revision, b.data() + 24, 4);
      std::memcpy(&creator_revision, b.data() + 32, 4);
      std::snprintf(buf, sizeof buf, "[    0.004610] ACPI: %s 0x%016" PRIX64 " %06zX (v%02u %.6s %.8s %08X %.4s %08X)\n",
                    t.signature.c_str(), t.address, b.size(), b[8], reinterpret_cast<const char*>(b.data() + 10),
                    reinterpret_cast<const char*>(b.data() + 16), oem_revision,
                    reinterpret_cast<const char*>(b.data() + 28), creator_revision);
    }
    log += buf;
  }
  log += "[    0.004700] ACPI: Reserving FACP table memory at [mem 0x7fee0200-0x7fee030b]\n" + after;
  return log;
}

// Its firmware memory map, as the kernel prints it at boot: the tables lie
// in ACPI data, the FACS in ACPI NVS.
inline const char kTestMachineE820[] =
    "[    0.000000] BIOS-provided physical RAM map:\n"
    "[    0.000000] BIOS-e820: [mem 0x0000000000000000-0x000000000009fbff] usable\n"
    "[    0.000000] BIOS-e820: [mem 0x00000000000f0000-0x00000000000fffff] reserved\n"
    "[    0.000000] BIOS-e820: [mem 0x0000000000100000-0x000000007fedffff] usable\n"
    "[    0.000000] BIOS-e820: [mem 0x000000007fee0000-0x000000007feeffff] ACPI data\n"
    "[    0.000000] BIOS-e820: [mem 0x000000007fef0000-0x000000007fefffff] ACPI NVS\n";

}  // namespace norvane::test
