// The copy format of rows and findings, and the value texts.
#include <algorithm>
#include <cstdio>

#include "decode.h"
#include "value_text.h"

namespace norvane::decode {

std::string HexText(uint64_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (int i = 15; i >= 0; --i) {
    const int d = static_cast<int>(value >> (4 * i) & 0xF);
    if (!out.empty() || d != 0 || i < digits) out += kDigits[d];
  }
  return "0x" + out;
}

std::string IntegerText(std::span<const uint8_t> bytes) {
  uint64_t v = 0;
  for (size_t i = bytes.size(); i-- > 0;) v = v << 8 | bytes[i];
  return HexText(v, static_cast<int>(2 * bytes.size()));
}

std::string CharsText(std::span<const uint8_t> bytes) {
  const size_t shown = std::min(bytes.size(), kMaxValueBytes);
  std::string out = "\"";
  out.reserve(4 * shown + 32);
  for (uint8_t b : bytes.first(shown)) {
    if (b >= 0x20 && b <= 0x7E) {
      out += static_cast<char>(b);
    } else {
      char esc[5];
      std::snprintf(esc, sizeof esc, "\\x%02X", b);
      out += esc;
    }
  }
  out += '"';
  if (shown < bytes.size()) out += " ... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

std::string BytesText(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  const size_t shown = std::min(bytes.size(), kMaxValueBytes);
  std::string out;
  out.reserve(shown * 3 + 4);
  for (size_t i = 0; i < shown; ++i) {
    if (i) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  if (shown < bytes.size()) out += " ...";
  return out;
}

std::string GuidText(std::span<const uint8_t> b) {
  if (b.size() != 16) return BytesText(b);
  char out[40];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2],
                b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

std::string ValueText(const Row& r, bool reveal_secrets, bool summarised) {
  std::string value = r.secret && !reveal_secrets && !r.past_end ? MaskedValue(r.value) : r.value;
  if (!summarised || r.summary.empty()) return value;
  return value.empty() ? r.summary : value + " (" + r.summary + ")";
}

std::string RowsText(const std::vector<Row>& rows, bool reveal_secrets, const std::vector<bool>& summarised) {
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    out.append(2 * static_cast<size_t>(std::max(r.depth, 0)), ' ');
    out += HexText(r.offset, 4);
    out += '\t';
    if (r.first_bit < 0)
      out += std::to_string(r.length);
    else if (r.first_bit == r.last_bit)
      out += "bit " + std::to_string(r.first_bit);
    else
      out += "bits " + std::to_string(r.first_bit) + "-" + std::to_string(r.last_bit);
    out += '\t';
    out += r.field;
    out += '\t';
    out += ValueText(r, reveal_secrets, i < summarised.size() && summarised[i]);
    if (!r.meaning.empty()) {
      out += '\t';
      out += r.meaning;
    }
    out += '\n';
  }
  return out;
}

std::string RowsText(const std::vector<Row>& rows, bool reveal_secrets) { return RowsText(rows, reveal_secrets, {}); }

std::string FindingsText(const std::vector<Finding>& findings) {
  if (findings.empty()) return "no findings\n";
  std::string out;
  for (const Finding& f : findings) out += f.text + "\n";
  return out;
}

// The characters of a quoted value are masked inside its quotes; an escape
// (\xNN) counts as one character.  Dashes stay, as in a product key's groups.
std::string MaskedValue(const std::string& value) {
  std::string inner = value;
  // A long value's quoted characters are followed by " ... (N bytes)".
  const size_t close = value.size() >= 2 && value.front() == '"' ? value.rfind('"') : std::string::npos;
  const bool quoted = close != std::string::npos && close > 0;
  const std::string tail = quoted ? value.substr(close + 1) : std::string();
  if (quoted) inner = value.substr(1, close - 1);
  std::vector<std::string> chars;
  for (size_t i = 0; i < inner.size();) {
    const size_t n = inner[i] == '\\' && i + 4 <= inner.size() && inner[i + 1] == 'x' ? 4 : 1;
    chars.push_back(inner.substr(i, n));
    i += n;
  }
  // A capped value ends long before its field does: all it shows is masked.
  const size_t n = tail.empty() ? chars.size() : SIZE_MAX;
  std::string out;
  for (size_t i = 0; i < chars.size(); ++i) out += MaskedCharacter(i, n, chars[i] == "-") ? "*" : chars[i];
  return quoted ? "\"" + out + "\"" + tail : out;
}

bool MaskedCharacter(size_t i, size_t n, bool dash) { return i + 5 < n && !dash; }

std::vector<ByteRange> MaskedBytes(const std::vector<Row>& rows, std::span<const uint8_t> bytes) {
  std::vector<ByteRange> out;
  for (const Row& r : rows) {
    if (!r.secret || r.past_end) continue;
    const uint64_t end = std::min<uint64_t>(uint64_t{r.offset} + r.length, bytes.size());
    for (uint64_t at = r.offset; at < end; ++at) {
      if (!MaskedCharacter(at - r.offset, r.length, bytes[at] == '-')) continue;
      if (!out.empty() && uint64_t{out.back().first} + out.back().count == at)
        ++out.back().count;
      else
        out.push_back(ByteRange{static_cast<uint32_t>(at), 1});
    }
  }
  return out;
}

std::optional<size_t> RowAt(const std::vector<Row>& rows, uint32_t offset) {
  std::optional<size_t> best;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& r = rows[i];
    if (r.first_bit >= 0 || r.past_end || r.length == 0) continue;
    if (offset < r.offset || offset - r.offset >= r.length) continue;
    if (!best || r.depth > rows[*best].depth) best = i;
  }
  return best;
}

}  // namespace norvane::decode
