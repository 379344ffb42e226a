// Tables iasl 20200925 does not know (PHAT, CEDT, PRMT, NHLT), built
// from their defining documents with each field set to a value of its
// own, and the rows that must show them.
#include <gtest/gtest.h>

#include "decode.h"
#include "expect_rows.h"
#include "fault_tables.h"

namespace norvane::decode::test {
namespace {

using test::ExpectRows;

// The table decodes with no findings, and shows the expected rows.
void ExpectRows(const std::vector<uint8_t>& t, const std::vector<Expected>& expected) {
  const Decoded d = DecodeTable(t, Layout::kAuto, {});
  EXPECT_TRUE(d.decoded);
  EXPECT_EQ(FindingsText(d.findings), "no findings\n") << RowsText(d.rows, true);
  ExpectRows(d, expected);
}

TEST(MoreTables, PhatVersionAndHealthRecords) {
  // A version record with one element (12 + 28 bytes), a health record
  // with the device path "A\0" and 2 bytes of device data.
  std::vector<uint8_t> t = Table("PHAT", 36 + 40 + 36, 1);
  size_t p = 36;
  Put(t, p, 0, 2), Put(t, p + 2, 40, 2), t[p + 4] = 1;
  Put(t, p + 8, 1, 4);
  Put(t, p + 12, 0x11223344, 4);    // Component ID's first bytes
  Put(t, p + 28, 0x0102030405, 8);  // Version Value
  std::memcpy(t.data() + p + 36, "INTC", 4);
  p += 40;
  Put(t, p, 1, 2), Put(t, p + 2, 36, 2), t[p + 4] = 1;
  t[p + 7] = 1;           // AmHealthy: no errors found
  Put(t, p + 24, 32, 4);  // Device-specific Data Offset
  t[p + 28] = 'A';
  t[p + 32] = 0xAB, t[p + 33] = 0xCD;
  FixChecksum(t);
  ExpectRows(t, {
                    {36, 40, "Firmware Version Data Record", ""},
                    {44, 4, "Record Count", "0x00000001"},
                    {48, 28, "Firmware Version Element[0]", ""},
                    {48, 16, "Component ID", "11223344-0000-0000-0000-000000000000"},
                    {64, 8, "Version Value", "0x0000000102030405"},
                    {72, 4, "Producer ID", "\"INTC\""},
                    {76, 36, "Firmware Health Data Record", ""},
                    {83, 1, "AmHealthy", "0x01"},
                    {100, 4, "Device-specific Data Offset", "0x00000020"},
                    {104, 8, "Device Path", "\"A\""},
                    {108, 4, "Device-specific Data", "AB CD 00 00"},
                });
}

TEST(MoreTables, CedtHostBridgeAndWindow) {
  // Two host bridges (UIDs 7 and 8) and a window interleaved over both.
  std::vector<uint8_t> t = Table("CEDT", 36 + 32 + 32 + 44, 1);
  size_t p = 36;
  for (uint32_t uid : {7u, 8u}) {
    t[p] = 0, Put(t, p + 2, 32, 2);
    Put(t, p + 4, uid, 4);                           // UID
    Put(t, p + 8, 1, 4);                             // CXL Version: CXL 2.0
    Put(t, p + 16, 0xFED00000 + (uid - 7) * 0x10000, 8);  // Base
    Put(t, p + 24, 0x10000, 8);                      // Length
    p += 32;
  }
  t[p] = 1, Put(t, p + 2, 44, 2);
  Put(t, p + 8, 0x1000000000, 8);  // Base HPA
  Put(t, p + 16, 0x40000000, 8);   // Window Size
  t[p + 24] = 1;                   // ENIW: 2 ways
  Put(t, p + 32, 0x6, 2);          // Host-only Coherent, Volatile
  Put(t, p + 36, 7, 4), Put(t, p + 40, 8, 4);
  FixChecksum(t);
  ExpectRows(t, {
                    {36, 32, "CXL Host Bridge Structure (CHBS)", ""},
                    {40, 4, "UID", "0x00000007"},
                    {52, 8, "Base", "0x00000000FED00000"},
                    {60, 8, "Length", "0x0000000000010000"},
                    {72, 4, "UID", "0x00000008"},
                    {100, 44, "CXL Fixed Memory Window Structure (CFMWS)", ""},
                    {108, 8, "Base HPA", "0x0000001000000000"},
                    {124, 1, "Encoded Number of Interleave Ways (ENIW)", "0x01"},
                    {132, 2, "Window Restrictions", "0x0006"},
                    {136, 4, "Interleave Target List[0]", "0x00000007"},
                    {140, 4, "Interleave Target List[1]", "0x00000008"},
                });
}

TEST(MoreTables, PrmtModuleWithItsHandler) {
  // The header (60), a module of 38 bytes and its handler (44): the
  // module's Structure Length holds its handlers.
  std::vector<uint8_t> t = Table("PRMT", 60 + 38 + 44, 0);
  Put(t, 52, 60, 4);  // Module Info Offset
  Put(t, 56, 1, 4);   // Module Info Count
  size_t p = 60;
  Put(t, p, 1, 2), Put(t, p + 2, 38 + 44, 2);
  Put(t, p + 20, 3, 2);   // Major Revision
  Put(t, p + 24, 1, 2);   // Handler Info Count
  Put(t, p + 26, 38, 4);  // Handler Info Offset, from the module's start
  p += 38;
  Put(t, p, 1, 2), Put(t, p + 2, 44, 2);
  Put(t, p + 20, 0x7F001000, 8);  // Handler Address
  FixChecksum(t);
  ExpectRows(t, {
                    {60, 82, "PRM Module Information Structure", ""},
                    {80, 2, "Major Revision", "0x0003"},
                    {84, 2, "Handler Info Count", "0x0001"},
                    {98, 44, "PRM Handler Information Structure", ""},
                    {118, 8, "Handler Address", "0x000000007F001000"},
                });
}

TEST(MoreTables, NhltEndpointWithItsFormat) {
  // One endpoint: 23 bytes, 2 bytes of capabilities, a format count, one
  // format (40 + 4 + 1 capability byte); then 4 OED bytes.
  const size_t endpoint = 23 + 2 + 1 + 45;
  std::vector<uint8_t> t = Table("NHLT", 37 + endpoint + 4, 0);
  t[36] = 1;
  size_t p = 37;
  Put(t, p, endpoint, 4);
  t[p + 4] = 2;                  // Link Type: PDM
  Put(t, p + 6, 0x8086, 2);      // Vendor ID
  Put(t, p + 8, 0xAE20, 2);      // Device ID
  t[p + 17] = 1;                 // Direction: capture
  Put(t, p + 19, 2, 4);          // Capabilities Size
  t[p + 23] = 0x11, t[p + 24] = 0x22;
  t[p + 25] = 1;                 // Formats Count
  const size_t f = p + 26;
  Put(t, f, 0xFFFE, 2);          // wFormatTag: extensible
  Put(t, f + 2, 2, 2);           // nChannels
  Put(t, f + 4, 48000, 4);       // nSamplesPerSec
  Put(t, f + 14, 32, 2);         // wBitsPerSample
  Put(t, f + 40, 1, 4);          // its Capabilities Size
  t[f + 44] = 0x33;
  Put(t, p + endpoint, 0x44332211, 4);
  FixChecksum(t);
  ExpectRows(t, {
                    {36, 1, "Endpoint Descriptor Count", "0x01"},
                    {37, static_cast<uint32_t>(endpoint), "Endpoint Descriptor", ""},
                    {41, 1, "Link Type", "0x02"},
                    {43, 2, "Vendor ID", "0x8086"},
                    {60, 2, "Capabilities", "11 22"},
                    {62, 1, "Formats Count", "0x01"},
                    {63, 45, "Format Configuration", ""},
                    {63, 40, "Format", ""},
                    {65, 2, "nChannels", "0x0002"},
                    {67, 4, "nSamplesPerSec", "0x0000BB80"},
                    {107, 1, "Capabilities", "33"},
                    {108, 4, "OED Configuration", "11 22 33 44"},
                });
}

}  // namespace
}  // namespace norvane::decode::test
