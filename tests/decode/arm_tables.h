// Tables of Arm and RISC-V machines built byte by byte from their defining
// documents, for the tests and the benchmarks: each field set to a value
// of its own so that a misplaced field shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fault_tables.h"

namespace norvane::decode::test {

// Appends n bytes of value (little-endian; zeros past its eighth) to t.
inline void Add(std::vector<uint8_t>& t, uint64_t value, size_t n) {
  for (size_t i = 0; i < n; ++i) t.push_back(i < 8 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
}
inline void AddText(std::vector<uint8_t>& t, const std::string& text) { t.insert(t.end(), text.begin(), text.end()); }
// Sets Length to the bytes' size and the checksum.
inline std::vector<uint8_t> Done(std::vector<uint8_t> t) {
  Put(t, 4, t.size(), 4);
  FixChecksum(t);
  return t;
}

// A PPTT (revision 3) of packages, each with clusters of cores; each
// core has a private L1 cache whose next level is the cluster's L2.
inline std::vector<uint8_t> Pptt(int packages, int clusters, int cores) {
  std::vector<uint8_t> t = Table("PPTT", 36, 3);
  uint32_t uid = 0;
  for (int p = 0; p < packages; ++p) {
    const uint32_t package = static_cast<uint32_t>(t.size());
    Add(t, 0, 1), Add(t, 20, 1), Add(t, 0, 2), Add(t, 0x3, 4), Add(t, 0, 4), Add(t, p, 4), Add(t, 0, 4);
    for (int c = 0; c < clusters; ++c) {
      const uint32_t l2 = static_cast<uint32_t>(t.size());
      // Cache Type: flags 0xFF, no next level, 1 MiB, 1024 sets, 16 ways,
      // unified write-back, 64-byte lines, Cache ID.
      Add(t, 1, 1), Add(t, 28, 1), Add(t, 0, 2), Add(t, 0xFF, 4), Add(t, 0, 4), Add(t, 1 << 20, 4), Add(t, 1024, 4);
      Add(t, 16, 1), Add(t, 0x0A, 1), Add(t, 64, 2), Add(t, 0x100 + c, 4);
      const uint32_t cluster = static_cast<uint32_t>(t.size());
      Add(t, 0, 1), Add(t, 24, 1), Add(t, 0, 2), Add(t, 0x0, 4), Add(t, package, 4), Add(t, c, 4), Add(t, 1, 4);
      Add(t, l2, 4);
      for (int k = 0; k < cores; ++k) {
        const uint32_t l1 = static_cast<uint32_t>(t.size());
        Add(t, 1, 1), Add(t, 28, 1), Add(t, 0, 2), Add(t, 0xFF, 4), Add(t, l2, 4), Add(t, 64 << 10, 4), Add(t, 256, 4);
        Add(t, 4, 1), Add(t, 0x02, 1), Add(t, 64, 2), Add(t, uid + 1, 4);
        // A leaf with a valid ACPI Processor ID, its L1 its private resource.
        Add(t, 0, 1), Add(t, 24, 1), Add(t, 0, 2), Add(t, 0xA, 4), Add(t, cluster, 4), Add(t, uid++, 4), Add(t, 1, 4);
        Add(t, l1, 4);
      }
    }
  }
  return Done(t);
}

// An IORT (revision 5, E.e) of an ITS group, a root complex and a named
// component mapped to an SMMUv3, which maps to the ITS group; a PMCG of
// the SMMUv3; an RMR of the named component.  Offsets: ITS group 0x30,
// SMMUv3 0x48, root complex 0xA4, named component 0xE0, PMCG 0x128, RMR
// 0x150.
inline std::vector<uint8_t> Iort() {
  std::vector<uint8_t> t = Table("IORT", 36, 5);
  Add(t, 6, 4), Add(t, 0x30, 4), Add(t, 0, 4);
  auto mapping = [&t](uint32_t in, uint32_t n, uint32_t out, uint32_t to, uint32_t flags) {
    Add(t, in, 4), Add(t, n, 4), Add(t, out, 4), Add(t, to, 4), Add(t, flags, 4);
  };
  // 0x30 ITS group: one ITS, ID 7.
  Add(t, 0, 1), Add(t, 24, 2), Add(t, 1, 1), Add(t, 0x10, 4), Add(t, 0, 4), Add(t, 0, 4), Add(t, 1, 4), Add(t, 7, 4);
  // 0x48 SMMUv3 with one mapping (at 0x44 of the node) to the ITS group.
  Add(t, 4, 1), Add(t, 92, 2), Add(t, 4, 1), Add(t, 0x11, 4), Add(t, 1, 4), Add(t, 72, 4);
  Add(t, 0x2B400000, 8), Add(t, 0x9, 4), Add(t, 0, 4), Add(t, 0, 8), Add(t, 0, 4);
  Add(t, 0x20, 4), Add(t, 0x21, 4), Add(t, 0x22, 4), Add(t, 0x23, 4), Add(t, 2, 4), Add(t, 0, 4);
  Add(t, 0, 4);  // to the mapping at node offset 72
  mapping(0, 0x10000, 0, 0x30, 0);
  // 0xA4 root complex (revision 4), one mapping to the SMMUv3.
  Add(t, 2, 1), Add(t, 60, 2), Add(t, 4, 1), Add(t, 0x12, 4), Add(t, 1, 4), Add(t, 40, 4);
  Add(t, 1, 4), Add(t, 0, 1), Add(t, 0, 2), Add(t, 0x3, 1), Add(t, 0x7, 4), Add(t, 0, 4), Add(t, 48, 1), Add(t, 20, 2);
  Add(t, 0, 1), Add(t, 0, 4);
  mapping(0, 0x10000, 0, 0x48, 0);
  // 0xE0 named component "\_SB.ETH0", one mapping to the SMMUv3.
  Add(t, 1, 1), Add(t, 72, 2), Add(t, 4, 1), Add(t, 0x13, 4), Add(t, 1, 4), Add(t, 52, 4);
  Add(t, 0, 4), Add(t, 1, 4), Add(t, 0, 1), Add(t, 0, 2), Add(t, 0x1, 1), Add(t, 44, 1);
  AddText(t, std::string("\\_SB.ETH0") + '\0');
  Add(t, 0, 52 - 39);
  mapping(0x100, 1, 0x200, 0x48, 1);
  // 0x128 PMCG of the SMMUv3.
  Add(t, 5, 1), Add(t, 40, 2), Add(t, 2, 1), Add(t, 0x14, 4), Add(t, 0, 4), Add(t, 0, 4);
  Add(t, 0x2B420000, 8), Add(t, 0x40, 4), Add(t, 0x48, 4), Add(t, 0x2B430000, 8);
  // 0x150 RMR: one range, mapped for the named component's stream.
  Add(t, 6, 1), Add(t, 68, 2), Add(t, 3, 1), Add(t, 0x15, 4), Add(t, 1, 4), Add(t, 48, 4);
  Add(t, 0x1, 4), Add(t, 1, 4), Add(t, 28, 4);
  Add(t, 0x80000000, 8), Add(t, 0x100000, 8), Add(t, 0, 4);
  mapping(0x200, 1, 0x200, 0x48, 1);
  return Done(t);
}

// A GTDT (revision 3): the timers of a core, a GT block of two frames, a
// watchdog; Platform Timer Offset as given.
inline std::vector<uint8_t> Gtdt(uint32_t timer_offset = 0x68) {
  std::vector<uint8_t> t = Table("GTDT", 36, 3);
  Add(t, 0xFFFFFFFFFFFFFFFF, 8), Add(t, 0, 4);
  Add(t, 29, 4), Add(t, 0x4, 4), Add(t, 30, 4), Add(t, 0x4, 4), Add(t, 27, 4), Add(t, 0x4, 4), Add(t, 26, 4);
  Add(t, 0x4, 4), Add(t, 0xFFFFFFFFFFFFFFFF, 8), Add(t, 2, 4), Add(t, timer_offset, 4), Add(t, 28, 4), Add(t, 0x4, 4);
  while (t.size() < timer_offset) t.push_back(0);
  Add(t, 0, 1), Add(t, 20 + 2 * 40, 2), Add(t, 0, 1), Add(t, 0x2A810000, 8), Add(t, 2, 4), Add(t, 20, 4);
  for (uint32_t frame = 0; frame < 2; ++frame) {
    Add(t, frame, 1), Add(t, 0, 3), Add(t, 0x2A830000 + frame * 0x20000, 8), Add(t, 0xFFFFFFFFFFFFFFFF, 8);
    Add(t, 57 + frame, 4), Add(t, 0, 4), Add(t, 0, 4), Add(t, 0, 4), Add(t, 0x2, 4);
  }
  Add(t, 1, 1), Add(t, 28, 2), Add(t, 0, 1), Add(t, 0x2A450000, 8), Add(t, 0x2A440000, 8), Add(t, 93, 4);
  Add(t, 0x4, 4);
  return Done(t);
}

// A MADT (revision 7) of an Arm machine: cpus GICCs of ACPI 6.5 (82
// bytes), a GICD, a GICR range, an ITS and an MSI frame.
inline std::vector<uint8_t> MadtArm(int cpus) {
  std::vector<uint8_t> t = Table("APIC", 36, 7);
  Add(t, 0, 4), Add(t, 0, 4);
  for (int i = 0; i < cpus; ++i) {
    Add(t, 11, 1), Add(t, 82, 1), Add(t, 0, 2), Add(t, i, 4), Add(t, i, 4), Add(t, 0x9, 4), Add(t, 0, 4), Add(t, 23, 4);
    Add(t, 0, 8), Add(t, 0x2C000000, 8), Add(t, 0x2C020000, 8), Add(t, 0x2C010000, 8), Add(t, 25, 4);
    Add(t, 0x2F100000 + 0x20000 * i, 8), Add(t, (i / 4) << 8 | (i % 4), 8), Add(t, 1, 1), Add(t, 0, 1), Add(t, 21, 2);
    Add(t, 0, 2);
  }
  Add(t, 12, 1), Add(t, 24, 1), Add(t, 0, 2), Add(t, 0, 4), Add(t, 0x2F000000, 8), Add(t, 0, 4), Add(t, 3, 1);
  Add(t, 0, 3);
  Add(t, 14, 1), Add(t, 16, 1), Add(t, 0, 2), Add(t, 0x2F100000, 8), Add(t, 0x200000, 4);
  Add(t, 15, 1), Add(t, 20, 1), Add(t, 0, 2), Add(t, 0, 4), Add(t, 0x2F020000, 8), Add(t, 0, 4);
  Add(t, 13, 1), Add(t, 24, 1), Add(t, 0, 2), Add(t, 1, 4), Add(t, 0x2C1C0000, 8), Add(t, 1, 4), Add(t, 64, 2);
  Add(t, 224, 2);
  return Done(t);
}

// An RHCT: an ISA string node, a CMO node, an MMU node and a hart info
// node that names the three.  Offsets: ISA 0x38, CMO 0x4C, MMU 0x56,
// hart info 0x5E.
inline std::vector<uint8_t> Rhct() {
  std::vector<uint8_t> t = Table("RHCT", 36, 1);
  Add(t, 1, 4), Add(t, 10000000, 8), Add(t, 4, 4), Add(t, 0x38, 4);
  Add(t, 0, 2), Add(t, 20, 2), Add(t, 1, 2), Add(t, 11, 2);
  AddText(t, std::string("rv64imafdc") + '\0');
  Add(t, 0, 1);
  Add(t, 1, 2), Add(t, 10, 2), Add(t, 1, 2), Add(t, 0, 1), Add(t, 6, 1), Add(t, 6, 1), Add(t, 6, 1);
  Add(t, 2, 2), Add(t, 8, 2), Add(t, 1, 2), Add(t, 0, 1), Add(t, 1, 1);
  Add(t, 0xFFFF, 2), Add(t, 24, 2), Add(t, 1, 2), Add(t, 3, 2), Add(t, 0, 4), Add(t, 0x38, 4), Add(t, 0x4C, 4);
  Add(t, 0x56, 4);
  return Done(t);
}

// A MADT (revision 7) of a RISC-V machine, ACPI 6.6: a RINTC, an IMSIC, an
// APLIC, a PLIC and a multiprocessor wakeup structure of mailbox version
// 1.  Offsets: 0x2C, 0x50, 0x60, 0x84, 0xA8.
inline std::vector<uint8_t> MadtRiscv() {
  std::vector<uint8_t> t = Table("APIC", 36, 7);
  Add(t, 0, 4), Add(t, 0, 4);
  Add(t, 24, 1), Add(t, 36, 1), Add(t, 1, 1), Add(t, 0, 1), Add(t, 1, 4), Add(t, 0x8000000000000002, 8), Add(t, 5, 4);
  Add(t, 0x01000000, 4), Add(t, 0x28000000, 8), Add(t, 0x1000, 4);
  Add(t, 25, 1), Add(t, 16, 1), Add(t, 1, 1), Add(t, 0, 1), Add(t, 0, 4), Add(t, 255, 2), Add(t, 63, 2), Add(t, 0, 1);
  Add(t, 3, 1), Add(t, 2, 1), Add(t, 24, 1);
  Add(t, 26, 1), Add(t, 36, 1), Add(t, 1, 1), Add(t, 4, 1), Add(t, 0, 4);
  AddText(t, "APLIC001");
  Add(t, 0, 2), Add(t, 96, 2), Add(t, 64, 4), Add(t, 0x0D000000, 8), Add(t, 0x8000, 4);
  Add(t, 27, 1), Add(t, 36, 1), Add(t, 1, 1), Add(t, 9, 1);
  AddText(t, "PLIC0009");
  Add(t, 127, 2), Add(t, 7, 2), Add(t, 0, 4), Add(t, 0x4000000, 4), Add(t, 0x0C000000, 8), Add(t, 160, 4);
  Add(t, 16, 1), Add(t, 24, 1), Add(t, 1, 2), Add(t, 0, 4), Add(t, 0x7FE0000, 8), Add(t, 0x7FE1000, 8);
  return Done(t);
}

// An SRAT (revision 3) of one RINTC Affinity Structure (ACPI 6.6).
inline std::vector<uint8_t> SratRiscv() {
  std::vector<uint8_t> t = Table("SRAT", 36, 3);
  Add(t, 1, 4), Add(t, 0, 8);
  Add(t, 7, 1), Add(t, 20, 1), Add(t, 0, 2), Add(t, 2, 4), Add(t, 5, 4), Add(t, 1, 4), Add(t, 9, 4);
  return Done(t);
}

}  // namespace norvane::decode::test
