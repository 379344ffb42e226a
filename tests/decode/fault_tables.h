// Tables built byte by byte for the tests: a common header with a right
// checksum, and the fields set where a test needs them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norvane::decode::test {

inline void Put(std::vector<uint8_t>& t, size_t at, uint64_t value, size_t n) {
  for (size_t i = 0; i < n; ++i) t.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

// Sets the checksum byte so that the first Length bytes sum to zero.
inline void FixChecksum(std::vector<uint8_t>& t) {
  if (t.size() < 10) return;
  uint32_t length = 0;
  std::memcpy(&length, t.data() + 4, 4);
  t[9] = 0;
  uint8_t sum = 0;
  for (size_t i = 0; i < length && i < t.size(); ++i) sum = static_cast<uint8_t>(sum + t[i]);
  t[9] = static_cast<uint8_t>(-sum);
}

// A table of size bytes whose header says length (size when 0).
inline std::vector<uint8_t> Table(const char* signature, size_t size, uint8_t revision, uint32_t length = 0) {
  std::vector<uint8_t> t(size);
  std::memcpy(t.data(), signature, 4);
  Put(t, 4, length ? length : size, 4);
  t[8] = revision;
  std::memcpy(t.data() + 10, "NVTEST", 6);
  std::memcpy(t.data() + 16, "DECODER ", 8);
  Put(t, 24, 1, 4);
  std::memcpy(t.data() + 28, "NVRN", 4);
  Put(t, 32, 0x20260101, 4);
  FixChecksum(t);
  return t;
}

constexpr uint64_t kFacsAt = 0x7FDF000, kDsdtAt = 0x7FDF040;

// A FADT of that revision and Length (276 bytes for revision 6) with the
// FACS and DSDT in both their 32- and 64-bit fields.
inline std::vector<uint8_t> Fadt(uint8_t revision, uint32_t length) {
  std::vector<uint8_t> t = Table("FACP", length, revision);
  Put(t, 36, kFacsAt, 4);
  Put(t, 40, kDsdtAt, 4);
  t[45] = 2;                   // Preferred_PM_Profile: Mobile
  Put(t, 46, 9, 2);            // SCI_INT
  Put(t, 48, 0xB2, 4);         // SMI_CMD
  t[52] = 0xF1, t[53] = 0xF0;  // ACPI_ENABLE, ACPI_DISABLE
  Put(t, 56, 0x1800, 4);       // PM1a_EVT_BLK
  Put(t, 64, 0x1804, 4);       // PM1a_CNT_BLK
  Put(t, 76, 0x1808, 4);       // PM_TMR_BLK
  Put(t, 80, 0x1820, 4);       // GPE0_BLK
  t[88] = 4, t[89] = 2, t[91] = 4, t[92] = 0x20;
  Put(t, 96, 101, 2);
  Put(t, 98, 1001, 2);
  t[108] = 0x32;                   // CENTURY
  if (length >= 116) Put(t, 112, 0x000384A5, 4);  // Flags
  if (length >= 129 && revision >= 2) {
    Put(t, 109, 0x0003, 2);        // IAPC_BOOT_ARCH
    t[116] = 1, t[117] = 8, t[119] = 1;
    Put(t, 120, 0xCF9, 8);         // RESET_REG
    t[128] = 6;
  }
  if (length >= 132 && revision >= 5) t[131] = 0x13;  // FADT Minor Version 3, errata 1
  if (length >= 148 && revision >= 3) {
    Put(t, 132, kFacsAt, 8);
    Put(t, 140, kDsdtAt, 8);
    t[148] = 1, t[149] = 32, t[151] = 3;
    Put(t, 152, 0x1800, 8);        // X_PM1a_EVT_BLK
  }
  if (length >= 276 && revision >= 6) Put(t, 268, 0x4D564B4D564B4D56, 8);  // Hypervisor Vendor Identity
  FixChecksum(t);
  return t;
}

// A MADT with two Processor Local APICs and an I/O APIC.
inline std::vector<uint8_t> Madt() {
  std::vector<uint8_t> t = Table("APIC", 44 + 8 + 8 + 12, 5);
  Put(t, 36, 0xFEE00000, 4);
  Put(t, 40, 1, 4);
  const uint8_t lapic0[] = {0, 8, 0, 0, 1, 0, 0, 0}, lapic1[] = {0, 8, 1, 2, 3, 0, 0, 0};
  const uint8_t ioapic[] = {1, 12, 4, 0, 0, 0, 0xC0, 0xFE, 0, 0, 0, 0};
  std::memcpy(t.data() + 44, lapic0, 8);
  std::memcpy(t.data() + 52, lapic1, 8);
  std::memcpy(t.data() + 60, ioapic, 12);
  FixChecksum(t);
  return t;
}

}  // namespace norvane::decode::test
