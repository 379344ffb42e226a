#include "iasl_compare.h"

#include <fcntl.h>
#include <algorithm>
#include <tuple>
#include <cctype>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <map>
#include <sstream>

namespace norvane::decode::test {

namespace {

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

bool Continues(const std::string& value) { return value == "\\" || (value.size() >= 2 && value.ends_with(" \\")); }

}  // namespace

std::vector<IaslField> ParseIaslOutput(const std::string& dsl) {
  static const std::regex line(R"(^\[([0-9A-Fa-f]+)h +([0-9]+) +([0-9]+)\] *(.*?) : (.*)$)");
  static const std::regex bit(R"(^ +(\S.*?) : (.*)$)");
  std::vector<IaslField> out;
  std::istringstream in(dsl);
  std::string text;
  std::smatch m;
  bool under_field = false;  // bit lines follow a field line
  while (std::getline(in, text)) {
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (std::regex_match(text, m, line)) {
      IaslField f;
      f.offset = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
      f.length = static_cast<uint32_t>(std::stoul(m[3].str()));
      f.name = Trim(m[4].str());
      f.value = Trim(m[5].str());
      // A byte run goes on over lines that end with a backslash.
      if (Continues(f.value)) {
        std::string joined = Trim(f.value.substr(0, f.value.size() - 1));
        std::string more;
        while (std::getline(in, more)) {
          more = Trim(more);
          const bool again = !more.empty() && more.back() == '\\';
          if (again) more = Trim(more.substr(0, more.size() - 1));
          if (!more.empty()) joined += (joined.empty() ? "" : " ") + more;
          if (!again) break;
        }
        f.value = joined;
      }
      out.push_back(std::move(f));
      under_field = true;
      continue;
    }
    if (under_field && std::regex_match(text, m, bit)) {
      out.back().bits.push_back({Trim(m[1].str()), Trim(m[2].str())});
      continue;
    }
    under_field = false;
  }
  return out;
}

std::optional<uint64_t> IaslInteger(const std::string& value) {
  static const std::regex integer(R"(^([0-9A-F]{1,16})( +[\[<].*[\]>])?( */\*.*\*/)? *$)");
  std::smatch m;
  if (!std::regex_match(value, m, integer)) return std::nullopt;
  return std::stoull(m[1].str(), nullptr, 16);
}

std::optional<std::string> IaslCharacters(const std::string& value) {
  if (value.empty() || value[0] != '"') return std::nullopt;
  const size_t close = value.rfind('"');
  if (close == 0) return std::nullopt;
  return value.substr(1, close - 1);
}

std::optional<std::vector<uint8_t>> IaslGuid(const std::string& value) {
  static const std::regex guid(R"(^([0-9A-F]{8})-([0-9A-F]{4})-([0-9A-F]{4})-([0-9A-F]{4})-([0-9A-F]{12})$)");
  std::smatch m;
  if (!std::regex_match(value, m, guid)) return std::nullopt;
  std::vector<uint8_t> out;
  auto le = [&](const std::string& hex) {
    for (size_t i = hex.size(); i >= 2; i -= 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i - 2, 2), nullptr, 16)));
  };
  auto be = [&](const std::string& hex) {
    for (size_t i = 0; i < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  };
  le(m[1].str()), le(m[2].str()), le(m[3].str()), be(m[4].str()), be(m[5].str());
  return out;
}

std::optional<std::vector<uint8_t>> IaslBytes(const std::string& value) {
  static const std::regex bytes(R"(^[0-9A-F]{2}( [0-9A-F]{2})*$)");
  if (!std::regex_match(value, bytes)) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < value.size(); i += 3) out.push_back(static_cast<uint8_t>(std::stoul(value.substr(i, 2), nullptr, 16)));
  return out;
}

namespace {

std::string Hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

// A name as compared: without iasl's " (decoded below)" and "(V1)" marks,
// lower case, letters and digits only.
std::string Normal(std::string name) {
  static const std::regex marks(R"( *\((decoded below|V[0-9]+)\))");
  name = std::regex_replace(name, marks, "");
  std::string out;
  for (char ch : name)
    if (std::isalnum(static_cast<unsigned char>(ch))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The bytes a row's value shows: an integer (little-endian, the row's
// length), characters (\xNN undone), a GUID, or a byte run (as far as it is
// shown); nullopt for anything else.
std::optional<std::vector<uint8_t>> RowBytes(const Row& r) {
  const std::string& v = r.value;
  std::vector<uint8_t> out;
  if (v.size() > 2 && v.rfind("0x", 0) == 0 && r.length <= 8) {
    const uint64_t n = std::stoull(v.substr(2), nullptr, 16);
    for (uint32_t i = 0; i < r.length; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    return out;
  }
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    for (size_t i = 1; i + 1 < v.size(); ++i) {
      if (v[i] == '\\' && i + 3 < v.size() && v[i + 1] == 'x') {
        out.push_back(static_cast<uint8_t>(std::stoul(v.substr(i + 2, 2), nullptr, 16)));
        i += 3;
      } else {
        out.push_back(static_cast<uint8_t>(v[i]));
      }
    }
    return out;
  }
  if (const auto g = IaslGuid(v)) return g;
  std::string run = v;
  if (run.ends_with(" ...")) run.erase(run.size() - 4);
  return IaslBytes(run);
}

// Bytes offset..offset+length as the decoder's rows show them, each from
// the innermost row that holds it; nullopt where a byte has none.  With
// cut, the run ends at a row that runs past the end of the table.
std::optional<std::vector<uint8_t>> BytesOfRows(const std::vector<Row>& rows, uint32_t offset, uint32_t length,
                                                bool cut = false) {
  std::vector<std::optional<uint8_t>> got(length);
  std::vector<int> depth(length, -1);
  for (const Row& r : rows) {
    if (r.first_bit >= 0 || r.past_end || r.offset >= offset + length || r.offset + r.length <= offset) continue;
    const auto b = RowBytes(r);
    if (!b) continue;
    for (uint32_t i = 0; i < b->size(); ++i) {
      const uint64_t at = uint64_t{r.offset} + i;
      if (at < offset || at >= offset + length || r.depth <= depth[at - offset]) continue;
      got[at - offset] = (*b)[i];
      depth[at - offset] = r.depth;
    }
  }
  std::vector<uint8_t> out;
  for (uint32_t i = 0; i < length; ++i) {
    if (!got[i]) {
      const uint32_t at = offset + i;
      const bool past = std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
        return r.past_end && r.value == "(past the end of the table)" && r.offset <= at && at - r.offset < r.length;
      });
      if (cut && past && i > 0) return out;
      return std::nullopt;
    }
    out.push_back(*got[i]);
  }
  return out;
}

uint64_t LittleEndian(const std::vector<uint8_t>& b) {
  uint64_t v = 0;
  for (size_t i = std::min<size_t>(b.size(), 8); i-- > 0;) v = v << 8 | b[i];
  return v;
}

std::string HexBytes(const std::vector<uint8_t>& b) {
  std::string out;
  for (uint8_t x : b) {
    char h[4];
    std::snprintf(h, sizeof h, "%s%02X", out.empty() ? "" : " ", x);
    out += h;
  }
  return out;
}

// What iasl printed, as bytes or characters.
struct IaslValue {
  enum { kInteger, kChars, kGuid, kBytes } kind;
  uint64_t number = 0;
  std::string chars;
  std::vector<uint8_t> bytes;
};

std::optional<IaslValue> ValueOf(const IaslField& f) {
  IaslValue v;
  if (const auto n = IaslInteger(f.value); n && f.length <= 8) {
    v.kind = IaslValue::kInteger, v.number = *n;
  } else if (const auto c = IaslCharacters(f.value)) {
    v.kind = IaslValue::kChars, v.chars = *c;
  } else if (const auto g = IaslGuid(f.value)) {
    v.kind = IaslValue::kGuid, v.bytes = *g;
  } else if (const auto b = IaslBytes(f.value)) {
    v.kind = IaslValue::kBytes, v.bytes = *b;
  } else if (const auto p = IaslBytes(std::regex_replace(f.value, std::regex(","), " ")); p && p->size() == f.length) {
    // A PCI path: "device,function".
    v.kind = IaslValue::kBytes, v.bytes = *p;
  } else {
    return std::nullopt;
  }
  return v;
}

// Whether our bytes show iasl's value; the reason when not.
std::optional<std::string> ValueDiffers(const IaslValue& v, const std::vector<uint8_t>& ours) {
  switch (v.kind) {
    case IaslValue::kInteger:
      if (LittleEndian(ours) == v.number) return std::nullopt;
      return Hex(LittleEndian(ours));
    case IaslValue::kChars: {
      // iasl prints characters up to the first NUL.
      std::string s(ours.begin(), ours.end());
      s = s.substr(0, s.find('\0'));
      if (s == v.chars) return std::nullopt;
      return "\"" + s + "\"";
    }
    case IaslValue::kGuid:
    case IaslValue::kBytes: {
      // A long run shows its first bytes only.
      const bool same = ours.size() <= v.bytes.size() && !ours.empty() &&
                        std::equal(ours.begin(), ours.end(), v.bytes.begin()) &&
                        (ours.size() == v.bytes.size() || ours.size() == kMaxValueBytes);
      if (same) return std::nullopt;
      return HexBytes(ours);
    }
  }
  return "?";
}

bool SameName(const std::string& sig, const std::string& iasl_name, const std::string& our_name, Comparison& c) {
  // An entry of an array: its name without the index.
  static const std::regex iasl_index(R"( +[0-9]+$)"), our_index(R"(\[[0-9]+\])");
  static const std::regex marks(R"( *\((decoded below|V[0-9]+)\))");
  const std::string bare = std::regex_replace(std::regex_replace(iasl_name, marks, ""), iasl_index, "");
  const std::string ours = std::regex_replace(our_name, our_index, "");
  if (Normal(bare) == Normal(ours)) return true;
  const auto& names = ReviewedDifferences().names;
  for (const std::string& s : {sig, std::string("*")}) {
    const auto [a, b] = names.equal_range({s, bare});
    for (auto it = a; it != b; ++it)
      if (Normal(it->second) == Normal(ours)) {
        ++c.names_used[s + ": " + bare + " -> " + it->second];
        return true;
      }
  }
  return false;
}

// A field the decoder names for what it counts, at its offset.
bool NamedAt(const std::string& sig, const IaslField& f, const std::string& our_name, Comparison& c) {
  const auto& at = ReviewedDifferences().names_at;
  const auto it = at.find({sig, f.offset});
  if (it == at.end() || it->second != our_name) return false;
  ++c.names_used[sig + ": [" + Hex(f.offset) + "] " + f.name + " -> " + our_name];
  return true;
}

}  // namespace

Comparison CompareWithIasl(const Decoded& decoded, std::span<const uint8_t> bytes,
                           const std::vector<IaslField>& fields) {
  Comparison c;
  const std::string& sig = decoded.signature;
  const auto& bit_differences = ReviewedDifferences().bits;
  // The subtable iasl is printing: from its "Subtable Type" line to the next.
  std::vector<uint32_t> subtable_starts;
  for (const IaslField& f : fields)
    if (f.name == "Subtable Type") subtable_starts.push_back(f.offset);
  uint32_t subtable_start = 0, subtable_end = static_cast<uint32_t>(bytes.size());
  std::set<size_t> used;  // rows matched to a misprinted offset
  for (const IaslField& f : fields) {
    if (f.name == "Subtable Type") {
      subtable_start = f.offset;
      const auto next = std::upper_bound(subtable_starts.begin(), subtable_starts.end(), f.offset);
      subtable_end = next == subtable_starts.end() ? static_cast<uint32_t>(bytes.size()) : *next;
    }
    const auto value = ValueOf(f);
    const std::string where = sig + " [" + Hex(f.offset) + " " + std::to_string(f.length) + "] " + f.name;
    if (!value) {
      // A structure's title ("[Generic Address Structure]") has no value.
      if (!f.value.empty() && f.value.front() == '[') continue;
      ++c.compared;
      c.mismatches.push_back(where + ": iasl's value \"" + f.value + "\" is of no kind compared");
      continue;
    }
    if (const char* why = NotShown(sig, bytes, f)) {
      // Bytes the document gives no field: no row may claim them.
      ++c.compared;
      ++c.names_used[sig + ": [" + Hex(f.offset) + "] " + f.name + ": " + why];
      for (const Row& r : decoded.rows)
        if (r.first_bit < 0 && !r.past_end && r.offset < f.offset + f.length &&
            f.offset < r.offset + r.length && !r.value.empty())
          c.mismatches.push_back(where + ": (" + why + ") but row " + r.field + " holds its bytes");
      continue;
    }
    if (const char* why = LayoutDiffers(sig, bytes, f)) {
      auto ours = BytesOfRows(decoded.rows, f.offset, f.length, true);
      ++c.compared;
      // A field of ours that runs past the end of the table: iasl's
      // bytes as far as our rows go.
      IaslValue held = *value;
      if (ours && held.kind == IaslValue::kBytes && ours->size() < held.bytes.size()) held.bytes.resize(ours->size());
      ++c.names_used[sig + ": [" + Hex(f.offset) + "] " + f.name + ": " + why];
      if (!ours)
        c.mismatches.push_back(where + ": (" + why + ") no rows hold its bytes");
      else if (const auto d = ValueDiffers(held, *ours))
        c.mismatches.push_back(where + ": (" + why + ") iasl " + f.value + ", the rows that hold it " + *d);
      continue;
    }
    if (const char* why = OffsetMisprinted(sig, f)) {
      ++c.compared;
      ++c.names_used[sig + ": " + f.name + ": " + why];
      std::optional<size_t> found;
      for (size_t i = 0; i < decoded.rows.size() && !found; ++i) {
        const Row& r = decoded.rows[i];
        if (!used.count(i) && r.first_bit < 0 && !r.past_end && r.length == f.length && r.offset >= subtable_start &&
            r.offset < subtable_end && SameName(sig, f.name, r.field, c))
          found = i;
      }
      if (!found) {
        c.mismatches.push_back(where + ": (" + why + ") no row of that name and length in its subtable");
        continue;
      }
      used.insert(*found);
      const auto ours = RowBytes(decoded.rows[*found]);
      if (!ours)
        c.mismatches.push_back(where + ": (" + why + ") ours " + decoded.rows[*found].value + " (not a value)");
      else if (const auto d = ValueDiffers(*value, *ours))
        c.mismatches.push_back(where + ": (" + why + ") iasl " + f.value + ", ours " + *d);
      continue;
    }
    std::vector<size_t> candidates;
    bool in_undecoded = false, pending = false;
    for (size_t i = 0; i < decoded.rows.size(); ++i) {
      const Row& r = decoded.rows[i];
      if (r.offset == f.offset && r.length == f.length && r.first_bit < 0 && !r.past_end) candidates.push_back(i);
      if (r.meaning == "not decoded" && f.offset >= r.offset && f.offset - r.offset < r.length) {
        in_undecoded = true;
        pending = r.offset < bytes.size() && PendingSubtables().count({sig, bytes[r.offset]});
      }
    }
    if (candidates.empty() && pending) {
      ++c.pending;
      continue;
    }
    // Of a table that is not decoded, only its common header.
    static const std::set<std::tuple<uint32_t, uint32_t, std::string>> header = {
        {0, 4, "Signature"},     {4, 4, "Table Length"},    {8, 1, "Revision"},
        {9, 1, "Checksum"},      {10, 6, "Oem ID"},         {16, 8, "Oem Table ID"},
        {24, 4, "Oem Revision"}, {28, 4, "Asl Compiler ID"}, {32, 4, "Asl Compiler Revision"}};
    if (!decoded.decoded && !header.count({f.offset, f.length, f.name})) {
      c.skipped.push_back(where + ": not decoded (the table)");
      continue;
    }
    ++c.compared;
    if (candidates.empty()) {
      c.mismatches.push_back(where + ": iasl " + f.value +
                             (in_undecoded ? ", ours: its subtable is \"not decoded\"" : ", ours: (no such row)"));
      continue;
    }
    std::optional<size_t> match;
    std::string names;
    for (size_t i : candidates) {
      names += (names.empty() ? "" : " or ") + decoded.rows[i].field;
      if (SameName(sig, f.name, decoded.rows[i].field, c) || NamedAt(sig, f, decoded.rows[i].field, c)) {
        match = i;
        break;
      }
    }
    if (!match) {
      c.mismatches.push_back(where + ": iasl's name \"" + f.name + "\", ours \"" + names + "\"");
      continue;
    }
    const Row& row = decoded.rows[*match];
    // A group's bytes are those of the rows under it.
    const auto ours = row.value.empty() ? BytesOfRows(decoded.rows, row.offset, row.length) : RowBytes(row);
    if (!ours) {
      c.mismatches.push_back(where + ": iasl " + f.value + ", ours " + row.value + " (not a value)");
      continue;
    }
    if (const auto d = ValueDiffers(*value, *ours)) {
      c.mismatches.push_back(where + ": iasl " + f.value + ", ours " + *d);
      continue;
    }
    // The bits iasl decodes under it: each against our bit row of that
    // name, or where the document defines the bits otherwise, against
    // the bits of the word.
    const uint64_t word = LittleEndian(*ours);
    for (const IaslBit& b : f.bits) {
      const std::string bit_where = where + " / " + b.name;
      ++c.compared;
      const auto iasl_bit = IaslInteger(b.value);
      if (!iasl_bit) {
        c.mismatches.push_back(bit_where + ": iasl's value \"" + b.value + "\" is no number");
        continue;
      }
      const auto listed = bit_differences.find({sig, Normal(f.name), b.name});
      std::optional<size_t> bit_row;
      for (size_t j = listed != bit_differences.end() ? decoded.rows.size() : *match + 1; j < decoded.rows.size() && decoded.rows[j].depth > row.depth; ++j) {
        const Row& r = decoded.rows[j];
        if (r.depth == row.depth + 1 && r.first_bit >= 0 && SameName(sig, b.name, r.field, c)) {
          bit_row = j;
          break;
        }
      }
      if (bit_row) {
        const Row& r = decoded.rows[*bit_row];
        if (std::to_string(*iasl_bit) != r.value && Hex(*iasl_bit) != r.value)
          c.mismatches.push_back(bit_where + ": iasl " + b.value + ", ours " + r.value);
        continue;
      }
      if (listed == bit_differences.end()) {
        c.mismatches.push_back(bit_where + ": iasl " + b.value + ", ours: (no such bit)");
        continue;
      }
      const auto [first, last] = listed->second;
      const uint64_t mask = (uint64_t{1} << (last - first + 1)) - 1;
      ++c.names_used[sig + ": " + f.name + " / " + b.name + " is bits " + std::to_string(first) + "-" + std::to_string(last)];
      if ((word >> first & mask) != *iasl_bit)
        c.mismatches.push_back(bit_where + ": iasl " + b.value + ", ours (bits " + std::to_string(first) + "-" +
                               std::to_string(last) + " of the word) " + std::to_string(word >> first & mask));
    }
  }
  return c;
}

std::optional<std::vector<IaslField>> Disassemble(const std::string& dir, const std::string& name,
                                                  std::span<const uint8_t> bytes) {
  if (!WriteFile(dir + "/" + name + ".dat", bytes)) return std::nullopt;
  RunIn(dir, "iasl -d " + name + ".dat");
  const std::string dsl = ReadText(dir + "/" + name + ".dsl");
  if (dsl.empty()) return std::nullopt;
  return ParseIaslOutput(dsl);
}

}  // namespace norvane::decode::test
