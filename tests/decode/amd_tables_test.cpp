// AMD's CRAT, CDIT and VFCT, which iasl does not know: tables built from
// the layouts of the Linux amdkfd (kfd_crat.h) and amdgpu (amdgpu_bios.c)
// drivers, with each field set to a value of its own, and the rows that
// must show them.
#include <gtest/gtest.h>

#include <tuple>

#include "decode.h"
#include "expect_rows.h"
#include "fault_tables.h"

namespace norvane::decode::test {
namespace {

std::vector<uint8_t> Crat() {
  // Header (48 bytes), a compute unit (40), a memory (40), a cache (64)
  // and an I/O link (64) affinity structure.
  std::vector<uint8_t> t = Table("CRAT", 48 + 40 + 40 + 64 + 64, 1);
  Put(t, 36, 4, 4);  // total_entries
  Put(t, 40, 2, 2);  // num_domains
  size_t p = 48;
  t[p] = 0, t[p + 1] = 40;
  Put(t, p + 4, 0x5, 4);    // enabled, CPU present
  Put(t, p + 8, 1, 4);      // proximity_domain
  Put(t, p + 12, 0x10, 4);  // processor_id_low
  Put(t, p + 16, 8, 2);     // num_cpu_cores
  Put(t, p + 28, 64, 1);    // wave_front_size
  p += 40;
  t[p] = 1, t[p + 1] = 40;
  Put(t, p + 4, 1, 4);
  Put(t, p + 8, 1, 4);
  Put(t, p + 12, 0x80000000, 4);  // base_addr_low
  Put(t, p + 16, 0x1, 4);         // base_addr_high
  Put(t, p + 20, 0x40000000, 4);  // length_low
  Put(t, p + 28, 64, 4);          // width
  p += 40;
  t[p] = 2, t[p + 1] = 64;
  Put(t, p + 4, 0xB, 4);     // enabled, data cache, CPU cache
  Put(t, p + 44, 512, 4);    // cache_size
  t[p + 48] = 2;             // cache_level
  Put(t, p + 50, 64, 2);     // cache_line_size
  t[p + 52] = 8;             // associativity
  p += 64;
  t[p] = 5, t[p + 1] = 64;
  Put(t, p + 4, 3, 4);
  Put(t, p + 8, 0, 4);       // proximity_domain_from
  Put(t, p + 12, 1, 4);      // proximity_domain_to
  t[p + 16] = 2;             // io_interface_type: PCI Express
  Put(t, p + 32, 16000, 4);  // maximum_bandwidth_mbs
  FixChecksum(t);
  return t;
}

TEST(Amd, CratAffinityStructures) {
  const Decoded d = DecodeTable(Crat(), Layout::kAuto, {});
  EXPECT_TRUE(d.decoded);
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
  ExpectRows(d, {
                    {36, 4, "total_entries", "0x00000004"},
                    {40, 2, "num_domains", "0x0002"},
                    {48, 40, "Compute Unit Affinity", ""},
                    {52, 4, "flags", "0x00000005"},
                    {56, 4, "proximity_domain", "0x00000001"},
                    {60, 4, "processor_id_low", "0x00000010"},
                    {64, 2, "num_cpu_cores", "0x0008"},
                    {76, 1, "wave_front_size", "0x40"},
                    {88, 40, "Memory Affinity", ""},
                    {100, 4, "base_addr_low", "0x80000000"},
                    {104, 4, "base_addr_high", "0x00000001"},
                    {108, 4, "length_low", "0x40000000"},
                    {116, 4, "width", "0x00000040"},
                    {128, 64, "Cache Affinity", ""},
                    {172, 4, "cache_size", "0x00000200"},
                    {176, 1, "cache_level", "0x02"},
                    {178, 2, "cache_line_size", "0x0040"},
                    {180, 1, "associativity", "0x08"},
                    {192, 64, "IO Link Affinity", ""},
                    {204, 4, "proximity_domain_to", "0x00000001"},
                    {208, 1, "io_interface_type", "0x02"},
                    {224, 4, "maximum_bandwidth_mbs", "0x00003E80"},
                });
  // The flags' bits by name.
  const auto cpu = std::find_if(d.rows.begin(), d.rows.end(),
                                [](const Row& r) { return r.field == "CPU Present" && r.offset == 52; });
  ASSERT_NE(cpu, d.rows.end());
  EXPECT_EQ(cpu->value, "1");
  const auto pcie = std::find_if(d.rows.begin(), d.rows.end(), [](const Row& r) { return r.offset == 208; });
  EXPECT_EQ(pcie->meaning, "PCI Express");
  // total_entries is the count: with 3, the I/O link is not walked.
  std::vector<uint8_t> three = Crat();
  Put(three, 36, 3, 4);
  FixChecksum(three);
  const Decoded d3 = DecodeTable(three, Layout::kAuto, {});
  EXPECT_TRUE(std::none_of(d3.rows.begin(), d3.rows.end(), [](const Row& r) { return r.offset >= 192; }));
}

TEST(Amd, CditMatrix) {
  std::vector<uint8_t> t = Table("CDIT", 42 + 4, 1);
  Put(t, 36, 4, 4);
  Put(t, 40, 2, 2);
  t[42] = 10, t[43] = 20, t[44] = 21, t[45] = 11;
  FixChecksum(t);
  const Decoded d = DecodeTable(t, Layout::kAuto, {});
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
  ExpectRows(d, {
                    {40, 2, "num_domains", "0x0002"},
                    {42, 2, "entry[0]", "0A 14"},
                    {43, 1, "entry[0][1]", "0x14"},
                    {44, 2, "entry[1]", "15 0B"},
                    {44, 1, "entry[1][0]", "0x15"},
                });
}

TEST(Amd, VfctImagesByLengthAndSum) {
  // The table header, two image headers of 28 bytes, images of 512 and
  // 16 bytes; the first sums to zero, the second does not.
  std::vector<uint8_t> t = Table("VFCT", 76 + 28 + 512 + 28 + 16, 1);
  Put(t, 52, 76, 4);  // VBIOSImageOffset
  size_t p = 76;
  Put(t, p + 0, 3, 4);        // PCIBus
  Put(t, p + 12, 0x1002, 2);  // VendorID
  Put(t, p + 14, 0x15BF, 2);  // DeviceID
  Put(t, p + 24, 512, 4);     // ImageLength
  t[p + 28] = 0x55, t[p + 29] = 0xAA;
  t[p + 28 + 511] = static_cast<uint8_t>(-(0x55 + 0xAA));
  p += 28 + 512;
  Put(t, p + 12, 0x1002, 2);
  Put(t, p + 24, 16, 4);
  t[p + 28] = 7;
  FixChecksum(t);
  const Decoded d = DecodeTable(t, Layout::kAuto, {});
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
  ExpectRows(d, {
                    {52, 4, "VBIOSImageOffset", "0x0000004C"},
                    {76, 540, "GOP_VBIOS_CONTENT", ""},
                    {76, 4, "PCIBus", "0x00000003"},
                    {88, 2, "VendorID", "0x1002"},
                    {90, 2, "DeviceID", "0x15BF"},
                    {100, 4, "ImageLength", "0x00000200"},
                    {104, 512, "VbiosContent", "512 bytes, sum 0x00"},
                    {616, 44, "GOP_VBIOS_CONTENT", ""},
                    {644, 16, "VbiosContent", "16 bytes, sum 0x07"},
                });
  const auto images = std::count_if(d.rows.begin(), d.rows.end(), [](const Row& r) { return r.field == "VbiosContent"; });
  EXPECT_EQ(images, 2);
  for (const Row& r : d.rows) {
    if (r.field != "VbiosContent") continue;
    EXPECT_EQ(r.meaning, r.offset == 104 ? "checksum right" : "checksum wrong");
    // The image's bytes are never shown.
    EXPECT_EQ(r.value.find("55 AA"), std::string::npos);
  }
}

}  // namespace
}  // namespace norvane::decode::test
