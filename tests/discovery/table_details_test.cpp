// The details line of one table, its bytes, and the acpidump text.
#include "table_details.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "fake_memory.h"

namespace norvane {
namespace {

using test::FakeMemory;

// A table with a whole header; the checksum byte set so that the sum is
// sum_off (0: a right checksum).
std::vector<uint8_t> MakeTable(const std::string& signature, uint32_t length, uint8_t revision = 1,
                               uint8_t sum_off = 0, const std::string& oem = "BOCHS ",
                               const std::string& oem_table = "BXPCFACP") {
  std::vector<uint8_t> t(length);
  for (size_t i = 0; i < 4; ++i) t[i] = signature[i];
  for (int i = 0; i < 4; ++i) t[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  t[8] = revision;
  for (size_t i = 0; i < 6; ++i) t[10 + i] = oem[i];
  for (size_t i = 0; i < 8; ++i) t[16 + i] = oem_table[i];
  t[24] = 1;
  for (size_t i = 0; i < 4; ++i) t[28 + i] = "BXPC"[i];
  t[32] = 1;
  for (size_t i = 36; i < length; ++i) t[i] = static_cast<uint8_t>(i * 7);
  unsigned sum = 0;
  for (uint8_t b : t) sum += b;
  t[9] = static_cast<uint8_t>(sum_off - sum);
  return t;
}

std::vector<uint8_t> MakeFacs(uint32_t length = 64) {
  std::vector<uint8_t> t(length);
  for (size_t i = 0; i < 4; ++i) t[i] = "FACS"[i];
  for (int i = 0; i < 4; ++i) t[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  t[32] = 1;  // Version
  return t;
}

std::vector<uint8_t> MakeRsdp(uint8_t revision, uint8_t sum_off = 0, uint8_t extended_off = 0) {
  std::vector<uint8_t> r(revision >= 2 ? 36 : 20);
  const std::string head = "RSD PTR ";
  for (size_t i = 0; i < 8; ++i) r[i] = head[i];
  for (size_t i = 0; i < 6; ++i) r[9 + i] = "BOCHS "[i];
  r[15] = revision;
  r[16] = 0xA2, r[17] = 0x1F, r[18] = 0xFE, r[19] = 0x07;
  unsigned sum = 0;
  for (size_t i = 0; i < 20; ++i) sum += r[i];
  r[8] = static_cast<uint8_t>(sum_off - sum);
  if (revision >= 2) {
    r[20] = 36;
    r[24] = 0x00, r[25] = 0x20, r[26] = 0xFE, r[27] = 0x07;
    sum = 0;
    for (uint8_t b : r) sum += b;
    r[32] = static_cast<uint8_t>(extended_off - sum);
  }
  return r;
}

ShownTable Shown(TableKind kind, const std::string& signature, uint64_t address) {
  ShownTable t;
  t.kind = kind;
  t.signature = signature;
  t.address = address;
  return t;
}

std::vector<std::string> Parts(const std::string& line) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = line.find(", ", from)) != std::string::npos; from = at + 2)
    parts.push_back(line.substr(from, at - from));
  parts.push_back(line.substr(from));
  return parts;
}

constexpr uint64_t kFacp = 0x07FE1575;
constexpr uint64_t kDsdt = 0x07FDF040;
constexpr uint64_t kFacs = 0x07FDF000;
const std::vector<MemoryRegion> kQ35Map = {
    {0x0, 0x9FBFF, "System RAM"},
    {0xF0000, 0xFFFFF, "Reserved"},
    {0x100000, 0x07FDEFFF, "System RAM"},
    {0x07FDF000, 0x07FFFFFF, "Reserved"},
};

TEST(TableDetails, HeaderChecksumAndRegion) {
  struct Case {
    const char* name;
    uint8_t sum_off;
    const char* checksum;
  } cases[] = {
      {"right", 0, "checksum ok"},
      {"off by 0x10", 0x10, "checksum wrong (sum 0x10)"},
      {"off by 0xFF", 0xFF, "checksum wrong (sum 0xFF)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMemory m;
    m.PutBytes(kFacp, MakeTable("FACP", 116, 1, c.sum_off));
    const ShownTable t = Shown(TableKind::kEntry, "FACP", kFacp);
    EXPECT_EQ(DescribeTable(m, t, {t}, {{0x07FE0000, 0x07FEFFFF, "ACPI Tables"}}),
              std::string("FACP at 0x07FE1575, 116 bytes (0x74), revision 1, ") + c.checksum +
                  ", OEM \"BOCHS \" \"BXPCFACP\" revision 0x00000001, creator \"BXPC\" revision "
                  "0x00000001, in ACPI Tables");
  }
}

TEST(TableDetails, FacsHasVersionAndNoChecksum) {
  FakeMemory m;
  m.PutBytes(kFacs, MakeFacs());
  m.PutBytes(kDsdt, MakeTable("DSDT", 0x100));
  const ShownTable facs = Shown(TableKind::kFirmwareCtrl, "FACS", kFacs);
  const ShownTable dsdt = Shown(TableKind::kDsdt, "DSDT", kDsdt);
  EXPECT_EQ(DescribeTable(m, facs, {facs, dsdt}, kQ35Map),
            "FACS at 0x07FDF000, 64 bytes (0x40), version 1, no checksum, in Reserved");
  TableBytes bytes;
  std::string err;
  ASSERT_TRUE(ReadTableBytes(m, facs, {facs}, &bytes, &err)) << err;
  EXPECT_EQ(bytes.bytes, MakeFacs());

  // A FACS shorter than 64 bytes is refused; nothing past its 8 bytes is read.
  FakeMemory small;
  small.PutBytes(kFacs, MakeFacs(40));
  EXPECT_FALSE(ReadTableBytes(small, facs, {facs}, &bytes, &err));
  EXPECT_EQ(err, "FACS at 0x07FDF000: length 0x28 not readable (below the 64 bytes of a FACS)");
  EXPECT_EQ(small.byte_reads, 8u);
  EXPECT_EQ(DescribeTable(small, facs, {facs}, kQ35Map),
            "FACS at 0x07FDF000, length 0x28 not readable (below the 64 bytes of a FACS), no checksum, "
            "in Reserved");
}

// A FACS memory refuses, without the kernel's copy: the FACS has no
// checksum whether or not its bytes could be read.
TEST(TableDetails, RefusedFacsWithoutCopyHasNoChecksum) {
  FakeMemory m;
  m.PutBytes(kFacs, MakeFacs());
  m.Refuse(0x07FDF000, 0x07FDFFFF, EPERM);
  const ShownTable facs = Shown(TableKind::kFirmwareCtrl, "FACS", kFacs);
  EXPECT_EQ(DescribeTable(m, facs, {facs}, kQ35Map),
            "FACS at 0x07FDF000, no checksum, in Reserved, bytes 0x0-0x7 could not be read: refused by the "
            "kernel (ACPI memory is closed by CONFIG_IO_STRICT_DEVMEM; boot with iomem=relaxed to read it)");
}

TEST(TableDetails, Rsdp) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* details;
  } cases[] = {
      {"ACPI 1.0", MakeRsdp(0),
       "RSDP at 0x000F59E0, 20 bytes (0x14), revision 0, checksum ok, OEM \"BOCHS \", in Reserved"},
      {"ACPI 1.0, wrong", MakeRsdp(0, 0x22),
       "RSDP at 0x000F59E0, 20 bytes (0x14), revision 0, checksum wrong (sum 0x22), OEM \"BOCHS \", "
       "in Reserved"},
      {"ACPI 2.0", MakeRsdp(2),
       "RSDP at 0x000F59E0, 36 bytes (0x24), revision 2, checksum ok, extended checksum ok, "
       "OEM \"BOCHS \", in Reserved"},
      {"ACPI 2.0, extended wrong", MakeRsdp(2, 0, 0x01),
       "RSDP at 0x000F59E0, 36 bytes (0x24), revision 2, checksum ok, extended checksum wrong (sum 0x01), "
       "OEM \"BOCHS \", in Reserved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMemory m;
    m.PutBytes(0xF59E0, c.bytes);
    m.Put32(0xF59E0 + c.bytes.size(), 0xFFFFFFFF);  // what follows is not the RSDP's
    const ShownTable t = Shown(TableKind::kRsdp, "RSDP", 0xF59E0);
    EXPECT_EQ(DescribeTable(m, t, {t}, kQ35Map), c.details);
    TableBytes bytes;
    std::string err;
    ASSERT_TRUE(ReadTableBytes(m, t, {t}, &bytes, &err)) << err;
    EXPECT_EQ(bytes.bytes, c.bytes);
  }
}

// An RSDP placed by the kernel's record where memory holds another table:
// its bytes are not the RSDP's, and are not given as such (an export of
// them would read back as no RSDP).
TEST(TableDetails, AnRsdpWhereMemoryHoldsNoneHasNoBytes) {
  FakeMemory m;
  std::vector<uint8_t> facs(0x40, 0);  // revision byte 15 of an RSDP: 0, 20 bytes
  std::copy_n("FACS", 4, facs.begin());
  facs[4] = 0x40;
  m.PutBytes(0xF59E0, facs);
  const ShownTable t = Shown(TableKind::kRsdp, "RSDP", 0xF59E0);
  TableBytes bytes;
  std::string err;
  EXPECT_FALSE(ReadTableBytes(m, t, {t}, &bytes, &err));
  EXPECT_EQ(err, "RSDP at 0x000F59E0: the bytes there are not an RSDP (no \"RSD PTR \")");
}

TEST(TableDetails, RegionWords) {
  // The FACP spans 0x07FE1575-0x07FE15E8.
  struct Case {
    const char* name;
    std::vector<MemoryRegion> regions;
    const char* words;
  } cases[] = {
      {"no map", {}, "outside the memory map"},
      {"ACPI Tables", {{0x07FE0000, 0x07FEFFFF, "ACPI Tables"}}, "in ACPI Tables"},
      {"NVS", {{0x07FE1575, 0x07FE15E8, "ACPI Non-volatile Storage"}}, "in ACPI Non-volatile Storage"},
      {"System RAM", {{0x100000, 0x7FFFFFFF, "System RAM"}}, "in System RAM"},
      {"elsewhere only", {{0x0, 0x9FFFF, "System RAM"}, {0x07FE15E9, 0x07FFFFFF, "Reserved"}},
       "outside the memory map"},
      {"across two, listed backwards",
       {{0x07FE1580, 0x07FFFFFF, "Reserved"}, {0x07FE0000, 0x07FE157F, "ACPI Tables"}},
       "in ACPI Tables and Reserved"},
      {"across three",
       {{0x07FE0000, 0x07FE157F, "ACPI Tables"},
        {0x07FE1580, 0x07FE158F, "Reserved"},
        {0x07FE1590, 0x07FFFFFF, "ACPI Non-volatile Storage"}},
       "in ACPI Tables and Reserved and ACPI Non-volatile Storage"},
      {"a region that ends on its first byte", {{0x07FE0000, 0x07FE1575, "ACPI Tables"}},
       "partly in ACPI Tables and partly outside the memory map"},
      {"a region that starts on its last byte", {{0x07FE15E8, 0x07FFFFFF, "Reserved"}},
       "partly in Reserved and partly outside the memory map"},
      {"its end outside", {{0x07FE0000, 0x07FE15E7, "ACPI Tables"}},
       "partly in ACPI Tables and partly outside the memory map"},
      {"a hole inside", {{0x07FE0000, 0x07FE157F, "ACPI Tables"}, {0x07FE1590, 0x07FFFFFF, "ACPI Tables"}},
       "partly in ACPI Tables and partly outside the memory map"},
      {"to the top of the address space", {{0x07FE0000, UINT64_MAX, "Reserved"}}, "in Reserved"},
      {"a region with first above last", {{0x07FFFFFF, 0x07FE0000, "Reserved"}}, "outside the memory map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMemory m;
    m.PutBytes(kFacp, MakeTable("FACP", 116));
    const ShownTable t = Shown(TableKind::kEntry, "FACP", kFacp);
    const std::vector<std::string> parts = Parts(DescribeTable(m, t, {t}, c.regions));
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_EQ(parts[6], c.words);
  }
}

TEST(TableDetails, Overlaps) {
  FakeMemory m;
  m.PutBytes(0x0F00, MakeTable("HPET", 0x101));  // its last byte is the FACP's first
  m.PutBytes(0x1000, MakeTable("FACP", 116));
  m.PutBytes(0x1050, MakeTable("SSDT", 0x24));  // the FACP's last 36 bytes
  m.PutBytes(0x1074, MakeTable("APIC", 0x40));  // right after the FACP
  const ShownTable facp_rsdt = Shown(TableKind::kEntry, "FACP", 0x1000);
  const ShownTable facp_xsdt = Shown(TableKind::kEntry, "FACP", 0x1000);
  const ShownTable ssdt = Shown(TableKind::kEntry, "SSDT", 0x1050);
  const ShownTable ssdt_again = Shown(TableKind::kEntry, "SSDT", 0x1050);
  const ShownTable apic = Shown(TableKind::kEntry, "APIC", 0x1074);
  const ShownTable hpet = Shown(TableKind::kEntry, "HPET", 0x0F00);
  const std::vector<ShownTable> all = {facp_rsdt, ssdt, apic, hpet, facp_xsdt, ssdt_again};

  EXPECT_EQ(Parts(DescribeTable(m, facp_rsdt, all, {})).back(),
            "overlaps SSDT at 0x00001050 and HPET at 0x00000F00");
  EXPECT_EQ(Parts(DescribeTable(m, ssdt, all, {})).back(), "overlaps FACP at 0x00001000");
  EXPECT_EQ(Parts(DescribeTable(m, apic, all, {})).back(), "outside the memory map");
  // The FACP starts on the HPET's last byte.
  EXPECT_EQ(Parts(DescribeTable(m, hpet, all, {})).back(), "overlaps FACP at 0x00001000");
}

TEST(TableDetails, RefusedTableComesFromTheKernelsCopy) {
  FakeMemory m;
  const std::vector<uint8_t> dsdt = MakeTable("DSDT", 0x2535, 1, 0, "BOCHS ", "BXPCDSDT");
  m.PutBytes(kDsdt, dsdt);
  m.Refuse(0x07FDF000, 0x07FFFFFF, EPERM);
  m.kernel_copies[{"DSDT", 1}] = dsdt;
  ShownTable t = Shown(TableKind::kDsdt, "DSDT", kDsdt);

  EXPECT_EQ(DescribeTable(m, t, {t}, kQ35Map),
            "DSDT at 0x07FDF040, 9525 bytes (0x2535), revision 1, checksum ok, OEM \"BOCHS \" \"BXPCDSDT\" "
            "revision 0x00000001, creator \"BXPC\" revision 0x00000001, in Reserved, from the kernel's copy");
  TableBytes bytes;
  std::string err;
  ASSERT_TRUE(ReadTableBytes(m, t, {t}, &bytes, &err)) << err;
  EXPECT_TRUE(bytes.from_kernel_copy);
  EXPECT_EQ(bytes.bytes, dsdt);
}

TEST(TableDetails, RefusedTableWithoutCopyShowsTheRecord) {
  FakeMemory m;
  m.PutBytes(kDsdt, MakeTable("DSDT", 0x2535));
  m.Refuse(0x07FDF000, 0x07FFFFFF, EPERM);
  ShownTable t = Shown(TableKind::kDsdt, "DSDT", kDsdt);
  RecordTable record;
  record.signature = "DSDT";
  record.address = kDsdt;
  record.length = 0x2535;
  record.revision = 1;
  record.oem_id = "BOCHS ";
  record.oem_table_id = "BXPCDSDT";
  record.oem_revision = 1;
  record.creator_id = "BXPC";
  record.creator_revision = 1;
  t.record = record;

  const std::string refused =
      "refused by the kernel (ACPI memory is closed by CONFIG_IO_STRICT_DEVMEM; boot with iomem=relaxed "
      "to read it)";
  EXPECT_EQ(DescribeTable(m, t, {t}, kQ35Map),
            "DSDT at 0x07FDF040, 9525 bytes (0x2535), revision 1, checksum not known, OEM \"BOCHS \" "
            "\"BXPCDSDT\" revision 0x00000001, creator \"BXPC\" revision 0x00000001, in Reserved, "
            "bytes 0x0-0x23 could not be read: " + refused);
  TableBytes bytes;
  std::string err;
  EXPECT_FALSE(ReadTableBytes(m, t, {t}, &bytes, &err));
  EXPECT_EQ(err, "bytes 0x0-0x23 of DSDT at 0x07FDF040 could not be read: " + refused +
                     ", and no kernel's copy of DSDT 1");
  EXPECT_TRUE(bytes.bytes.empty());

  // Without a record either: the address and what failed.
  t.record.reset();
  EXPECT_EQ(DescribeTable(m, t, {t}, {}),
            "DSDT at 0x07FDF040, checksum not known, outside the memory map, bytes 0x0-0x23 could not be "
            "read: " + refused);
}

TEST(TableDetails, RefusedPagesAreNamedExactly) {
  // The header and the first page read; the second page of three refused.
  FakeMemory m;
  m.PutBytes(0x07FDF000, MakeTable("DSDT", 0x3000));
  m.Refuse(0x07FE0000, 0x07FE0FFF, EIO);
  const ShownTable t = Shown(TableKind::kDsdt, "DSDT", 0x07FDF000);
  TableBytes bytes;
  std::string err;
  EXPECT_FALSE(ReadTableBytes(m, t, {t}, &bytes, &err));
  EXPECT_EQ(err,
            "bytes 0x1000-0x1FFF of DSDT at 0x07FDF000 could not be read: failed with an I/O error "
            "(nothing answered at that address), and no kernel's copy of DSDT 1");
  const std::vector<std::string> parts = Parts(DescribeTable(m, t, {t}, {}));
  EXPECT_EQ(parts[3], "checksum not known");
  EXPECT_EQ(parts[1], "12288 bytes (0x3000)");  // from the header that was read
  EXPECT_EQ(parts.back(),
            "bytes 0x1000-0x1FFF could not be read: failed with an I/O error (nothing answered at that "
            "address)");
}

TEST(TableDetails, KernelsCopyIdenticalOrDiffers) {
  const std::vector<uint8_t> facp = MakeTable("FACP", 116);
  std::vector<uint8_t> changed = facp;
  changed[100] ^= 1;
  struct Case {
    const char* name;
    std::optional<std::vector<uint8_t>> copy;
    const char* last;
  } cases[] = {
      {"identical", facp, "the kernel's copy is identical"},
      {"one bit", changed, "the kernel's copy differs"},
      {"shorter", std::vector<uint8_t>(facp.begin(), facp.end() - 1), "the kernel's copy differs"},
      {"no copy", std::nullopt, "in Reserved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMemory m;
    m.PutBytes(kFacp, facp);
    if (c.copy) m.kernel_copies[{"FACP", 1}] = *c.copy;
    const ShownTable t = Shown(TableKind::kEntry, "FACP", kFacp);
    EXPECT_EQ(Parts(DescribeTable(m, t, {t}, kQ35Map)).back(), c.last);
    EXPECT_EQ(m.copy_reads, 1);
  }
}

TEST(TableDetails, KernelCopyInstanceCountsDistinctAddresses) {
  // RSDT: SSDT a, APIC, SSDT b; XSDT: the same SSDTs and a third.  b is the
  // second SSDT, c the third, whatever the APIC and the repeats.
  FakeMemory m;
  const uint64_t a = 0x1000, b = 0x2000, c = 0x3000, apic = 0x4000;
  std::vector<uint8_t> ssdt[4];
  for (int i = 1; i <= 3; ++i) {
    ssdt[i] = MakeTable("SSDT", 0x40, 1, 0, "BOCHS ", "SSDT" + std::string(4, static_cast<char>('0' + i)));
    m.kernel_copies[{"SSDT", i}] = ssdt[i];
  }
  m.kernel_copies[{"APIC", 1}] = MakeTable("APIC", 0x40);
  m.Refuse(0, 0xFFFFF, EPERM);
  const std::vector<ShownTable> all = {
      Shown(TableKind::kRsdt, "RSDT", 0x5000), Shown(TableKind::kEntry, "SSDT", a),
      Shown(TableKind::kEntry, "APIC", apic),  Shown(TableKind::kEntry, "SSDT", b),
      Shown(TableKind::kXsdt, "XSDT", 0x6000), Shown(TableKind::kEntry, "SSDT", a),
      Shown(TableKind::kEntry, "SSDT", b),     Shown(TableKind::kEntry, "SSDT", c),
  };
  struct Case {
    size_t index;
    int instance;
  } cases[] = {{1, 1}, {3, 2}, {5, 1}, {6, 2}, {7, 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.index);
    TableBytes bytes;
    std::string err;
    ASSERT_TRUE(ReadTableBytes(m, all[k.index], all, &bytes, &err)) << err;
    EXPECT_TRUE(bytes.from_kernel_copy);
    EXPECT_EQ(bytes.bytes, ssdt[k.instance]);
  }
}

TEST(TableDetails, LengthsThatAreNotRead) {
  struct Case {
    const char* name;
    uint64_t address;
    uint32_t length;
    const char* words;
  } cases[] = {
      {"above 16 MiB", kDsdt, (16u << 20) + 1, "length 0x1000001 not readable (above 16 MiB)"},
      {"below the header", kDsdt, 0x10, "length 0x10 not readable (below the 36-byte header)"},
      {"zero", kDsdt, 0, "length 0x0 not readable (below the 36-byte header)"},
      {"past the end of the address space", 0xFFFFFFFFFFFFFF00, 0x200,
       "length 0x200 not readable (it runs past the end of the address space)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMemory m;
    m.PutText(c.address, "DSDT");
    m.Put32(c.address + 4, c.length);
    const ShownTable t = Shown(TableKind::kDsdt, "DSDT", c.address);
    TableBytes bytes;
    std::string err;
    EXPECT_FALSE(ReadTableBytes(m, t, {t}, &bytes, &err));
    char address[24];
    std::snprintf(address, sizeof address, "0x%08llX", static_cast<unsigned long long>(c.address));
    EXPECT_EQ(err, std::string("DSDT at ") + address + ": " + c.words);
    EXPECT_LE(m.byte_reads, 36u);  // the header, and nothing of the body
    m.byte_reads = 0;
    const std::vector<std::string> parts = Parts(DescribeTable(m, t, {t}, {}));
    EXPECT_EQ(parts[1], c.words);
    EXPECT_EQ(parts[3], "checksum not known");
    EXPECT_LE(m.byte_reads, 36u);
  }
}

TEST(TableDetails, HeaderPastTheEndOfTheAddressSpace) {
  FakeMemory m;
  const ShownTable t = Shown(TableKind::kEntry, "SSDT", 0xFFFFFFFFFFFFFFF0);
  TableBytes bytes;
  std::string err;
  EXPECT_FALSE(ReadTableBytes(m, t, {t}, &bytes, &err));
  EXPECT_EQ(err,
            "SSDT at 0xFFFFFFFFFFFFFFF0 could not be read: its header runs past the end of the address space, "
            "and no kernel's copy of SSDT 1");
  EXPECT_EQ(m.byte_reads, 0u);
  EXPECT_EQ(DescribeTable(m, t, {t}, {{0xFFFFFFFFFFFF0000, UINT64_MAX, "Reserved"}}),
            "SSDT at 0xFFFFFFFFFFFFFFF0, checksum not known, in Reserved, its header runs past the end of the "
            "address space");
}

TEST(TableDetails, AddressNotKnown) {
  FakeMemory m;
  ShownTable t;
  t.signature = "SSDT";
  EXPECT_EQ(DescribeTable(m, t, {t}, {}), "SSDT, address not known");
  TableBytes bytes;
  std::string err;
  EXPECT_FALSE(ReadTableBytes(m, t, {t}, &bytes, &err));
  EXPECT_EQ(err, "the address of SSDT is not known");
}

TEST(AcpidumpText, Layout) {
  std::vector<uint8_t> bytes = {'D', 'S', 'D', 'T', 0x35, 0x25, 0, 0, 1, 0xE9, 'B', 'O', 'C', 'H', 'S', ' ',
                                'B', 'X', 0x7F, 0x80, 0x1F, '~'};
  EXPECT_EQ(AcpidumpText("DSDT", 0x07FDF040, bytes),
            "DSDT @ 0x0000000007FDF040\n"
            "    0000: 44 53 44 54 35 25 00 00 01 E9 42 4F 43 48 53 20  DSDT5%....BOCHS \n"
            "    0010: 42 58 7F 80 1F 7E                                BX...~\n"
            "\n");
  // Offsets past 0xFFFF take more digits; a whole last line.
  const std::string big = AcpidumpText("SSDT", 0x100000000, std::vector<uint8_t>(0x10010, 'A'));
  EXPECT_NE(big.find("\n    FFF0: 41 "), std::string::npos);
  EXPECT_NE(big.find("\n   10000: 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41 41  AAAAAAAAAAAAAAAA\n\n"),
            std::string::npos);
  EXPECT_EQ(big.substr(0, 26), "SSDT @ 0x0000000100000000\n");
  // A signature cannot break the line acpixtract looks for.
  EXPECT_EQ(AcpidumpText("A\nB", 0, {}), "A.B @ 0x0000000000000000\n\n");
}

}  // namespace
}  // namespace norvane
