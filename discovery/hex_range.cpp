#include "hex_range.h"

#include <algorithm>
#include <cstdio>

namespace norvane {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// The bytes of first .. first + count - 1 that lie within a table of size bytes.
size_t EndOf(size_t size, size_t first, size_t count) {
  if (first >= size) return first;
  return first + std::min(count, size - first);
}

void AppendHex(std::string& out, uint8_t c, bool masked) {
  if (masked) {
    out += "**";
  } else {
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
  }
}

}  // namespace

bool IsMasked(std::span<const decode::ByteRange> masked, size_t offset) {
  // The last range that starts at or before offset.
  auto after = std::upper_bound(masked.begin(), masked.end(), offset,
                                [](size_t at, const decode::ByteRange& r) { return at < r.first; });
  if (after == masked.begin()) return false;
  const decode::ByteRange& r = *(after - 1);
  return offset - r.first < r.count;
}

std::string HexRangeText(std::span<const uint8_t> bytes, size_t first, size_t count,
                         std::span<const decode::ByteRange> masked) {
  const size_t end = EndOf(bytes.size(), first, count);
  std::string out;
  out.reserve((end - first) * 3 + 1);
  for (size_t at = first; at < end; ++at) {
    AppendHex(out, bytes[at], IsMasked(masked, at));
    out += (at - first) % 16 == 15 || at + 1 == end ? '\n' : ' ';
  }
  return out;
}

std::string DumpRangeText(std::span<const uint8_t> bytes, size_t first, size_t count,
                          std::span<const decode::ByteRange> masked) {
  const size_t end = EndOf(bytes.size(), first, count);
  std::string out;
  out.reserve((end - first) / 16 * 80 + 80);
  char offset[32];
  for (size_t line = first; line < end; line += 16) {
    std::snprintf(offset, sizeof offset, "%8.4zX: ", line);
    out += offset;
    for (size_t j = 0; j < 16; ++j) {
      if (line + j < end) {
        AppendHex(out, bytes[line + j], IsMasked(masked, line + j));
        out += ' ';
      } else {
        out += "   ";
      }
    }
    out += ' ';
    for (size_t j = 0; j < 16 && line + j < end; ++j) {
      const uint8_t c = bytes[line + j];
      out += IsMasked(masked, line + j) ? '*' : c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
    out += '\n';
  }
  return out;
}

std::optional<uint64_t> ParseOffset(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  else if (text.size() > 1 && (text.back() == 'h' || text.back() == 'H'))
    text.remove_suffix(1);
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(d);
  }
  return value;
}

}  // namespace norvane
