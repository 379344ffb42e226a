// The hex pane's copies of a range, masked where a product key lies, and
// the offsets Go to Offset takes.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "hex_range.h"

namespace norvane {
namespace {

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0x3E});
  return bytes;
}

TEST(HexRange, HexSixteenALine) {
  const std::vector<uint8_t> bytes = Counting(64);
  EXPECT_EQ(HexRangeText(bytes, 2, 3, {}), "40 41 42\n");
  EXPECT_EQ(HexRangeText(bytes, 0, 17, {}),
            "3E 3F 40 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D\n4E\n");
  // Past the end: only what the table holds.
  EXPECT_EQ(HexRangeText(bytes, 62, 10, {}), "7C 7D\n");
  EXPECT_EQ(HexRangeText(bytes, 64, 1, {}), "");
}

TEST(HexRange, DumpAsAcpidumpPrintsIt) {
  const std::vector<uint8_t> bytes = Counting(64);
  EXPECT_EQ(DumpRangeText(bytes, 0x24, 18, {}),
            "    0024: 62 63 64 65 66 67 68 69 6A 6B 6C 6D 6E 6F 70 71  bcdefghijklmnopq\n"
            "    0034: 72 73                                            rs\n");
  std::vector<uint8_t> unprintable = {0x00, 0x7F, 0x20, 0x41};
  EXPECT_EQ(DumpRangeText(unprintable, 0, 4, {}),
            "    0000: 00 7F 20 41                                      .. A\n");
}

TEST(HexRange, MaskedBytesStayMasked) {
  const std::vector<uint8_t> bytes = Counting(32);
  const std::vector<decode::ByteRange> masked = {{3, 2}, {10, 1}};
  EXPECT_EQ(HexRangeText(bytes, 2, 10, masked), "40 ** ** 43 44 45 46 47 ** 49\n");
  EXPECT_EQ(DumpRangeText(bytes, 2, 10, masked),
            "    0002: 40 ** ** 43 44 45 46 47 ** 49                    @**CDEFG*I\n");
  for (size_t at = 0; at < 16; ++at) EXPECT_EQ(IsMasked(masked, at), at == 3 || at == 4 || at == 10) << at;
}

TEST(HexRange, OffsetsAsTyped) {
  const std::pair<const char*, std::optional<uint64_t>> cases[] = {
      {"24", 0x24},        {"0x24", 0x24},     {"0X2a", 0x2A}, {" 1F4 ", 0x1F4}, {"10h", 0x10},
      {"FFFFFFFFFFFFFFFF", ~uint64_t{0}},      {"0", 0},       {"", std::nullopt}, {"0x", std::nullopt},
      {"12G", std::nullopt}, {"1 2", std::nullopt}, {"-1", std::nullopt}, {"10000000000000000", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseOffset(text), value) << text;
}

}  // namespace
}  // namespace norvane
