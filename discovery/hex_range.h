// What the table window's hex pane copies of a range of a table's bytes,
// and the offset its Go to Offset takes.  The bytes of a masked product
// key (decode::MaskedBytes) copy as "**" in hex and "*" in ASCII, as the
// pane shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "decode.h"

namespace norvane {

// Whether byte offset lies in one of the masked ranges (in order).
bool IsMasked(std::span<const decode::ByteRange> masked, size_t offset);

// Bytes first .. first + count - 1 (those within bytes) as hex: upper-case
// pairs parted by blanks, 16 a line, each line ending with "\n".
std::string HexRangeText(std::span<const uint8_t> bytes, size_t first, size_t count,
                         std::span<const decode::ByteRange> masked);

// The same bytes as acpidump prints a table: "    0024: 07 FD F0 00 ...
// ASCII", 16 bytes a line from the range's first, each line at the
// offset in the table of its first byte.
std::string DumpRangeText(std::span<const uint8_t> bytes, size_t first, size_t count,
                          std::span<const decode::ByteRange> masked);

// An offset as a person types it: hex digits, with or without "0x" (or an
// "h" after them), blanks around; nullopt for anything else or more than
// 16 digits.
std::optional<uint64_t> ParseOffset(std::string_view text);

}  // namespace norvane
