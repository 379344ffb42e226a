// The texts of values in the copy format (text.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace norvane::decode {

// "0x" and upper-case hex digits, at least `digits` of them.
std::string HexText(uint64_t value, int digits);
// A little-endian integer of 1 to 8 bytes: "0x" and two digits a byte.
std::string IntegerText(std::span<const uint8_t> bytes);
// In double quotes; a byte outside 0x20-0x7E as \xNN; at most
// kMaxValueBytes of them, then " ... (N bytes)" with the whole length.
std::string CharsText(std::span<const uint8_t> bytes);
// Hex bytes separated by blanks; at most kMaxValueBytes of them, then " ...".
std::string BytesText(std::span<const uint8_t> bytes);
// 8868E871-E4F1-11D3-BC22-0080C73C8881 (16 bytes; other lengths as bytes).
std::string GuidText(std::span<const uint8_t> bytes);

}  // namespace norvane::decode
