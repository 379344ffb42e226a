// The one interpreter: walks a table description (descriptions.h) over a
// table's bytes and yields the rows and the findings.
//
// Every read goes through Walker::Read, which checks it against the span
// (the smaller of the table's Length and the bytes given); a field that
// does not fit is a row "(past the end of the table)" and is not read.
// Record and entry walks advance by at least one byte a step and stop at
// the end of their span, and the rows are capped at kMaxRows, so the work
// is bounded by the table's length for any input.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "decode.h"
#include "descriptions.h"
#include "value_text.h"

namespace norvane::decode {
namespace {

using desc::Check;
using desc::Field;
using desc::Kind;
using desc::Ref;

constexpr char kPastTable[] = "(past the end of the table)";
constexpr char kPastSubtable[] = "(past the end of the subtable)";

// ACPI 6.5, 5.2.3.2 Generic Address Structure (GAS).
constexpr desc::Value kAddressSpaces[] = {
    {0x00, "System Memory space"},
    {0x01, "System I/O space"},
    {0x02, "PCI Configuration space"},
    {0x03, "Embedded Controller"},
    {0x04, "SMBus"},
    {0x05, "SystemCMOS"},
    {0x06, "PciBarTarget"},
    {0x07, "IPMI"},
    {0x08, "General PurposeIO"},
    {0x09, "GenericSerialBus"},
    {0x0A, "Platform Communications Channel (PCC)"},
    {0x0B, "Platform Runtime Mechanism (PRM)"},
    {0x7F, "Functional Fixed Hardware"},
};
constexpr desc::Value kAccessSizes[] = {
    {0, "Undefined (legacy reasons)"}, {1, "Byte access"}, {2, "Word access"}, {3, "Dword access"},
    {4, "QWord access"},
};
constexpr Field kGasFields[] = {
    desc::Enum(0, 1, "Address Space ID", kAddressSpaces),
    desc::Int(1, 1, "Register Bit Width"),
    desc::Int(2, 1, "Register Bit Offset"),
    desc::Enum(3, 1, "Access Size", kAccessSizes),
    desc::Int(4, 8, "Address"),
};

// The address spaces by the names ASL gives them, for a GAS's summary.
constexpr desc::Value kSpaceNames[] = {
    {0x00, "SystemMemory"},     {0x01, "SystemIO"},         {0x02, "PCI_Config"}, {0x03, "EmbeddedControl"},
    {0x04, "SMBus"},            {0x05, "SystemCMOS"},       {0x06, "PciBarTarget"}, {0x07, "IPMI"},
    {0x08, "GeneralPurposeIO"}, {0x09, "GenericSerialBus"}, {0x0A, "PCC"},        {0x0B, "PRM"},
    {0x7F, "FFixedHW"},
};

// "SystemIO 0xB2, 8 bits" (", from bit N" where it does not start at bit
// 0); "none" for a GAS of zeros, which gives no register.
std::string GasSummary(uint64_t space, uint64_t width, uint64_t bit_offset, uint64_t access, uint64_t address) {
  if (space == 0 && width == 0 && bit_offset == 0 && access == 0 && address == 0) return "none";
  std::string name = "space " + HexText(space, 2);
  for (const desc::Value& v : kSpaceNames)
    if (v.value == space) name = v.meaning;
  std::string text = name + " " + HexText(address, 2) + ", " + std::to_string(width) + " bits";
  if (bit_offset) text += " from bit " + std::to_string(bit_offset);
  return text;
}

// The names of a flags word's set bits: a bit range with its value
// ("Polarity 3"), a set bit that no name covers as "bit N".
std::string SetBitsText(std::span<const desc::Bit> bits, uint64_t number, uint64_t length) {
  const int width_bits = static_cast<int>(std::min<uint64_t>(64, 8 * length));
  std::string text;
  auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  uint64_t named = 0;
  for (const desc::Bit& bit : bits) {
    if (bit.first < 0 || bit.last < bit.first || bit.last >= width_bits) continue;
    const int width = bit.last - bit.first + 1;
    const uint64_t mask = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    named |= mask << bit.first;
    const uint64_t v = number >> bit.first & mask;
    if (v == 0) continue;
    add(width == 1 ? std::string(bit.name) : std::string(bit.name) + " " + std::to_string(v));
  }
  for (int b = 0; b < width_bits; ++b)
    if ((number >> b & 1) && !(named >> b & 1)) add("bit " + std::to_string(b));
  return text;
}

// UTF-16LE characters up to the first NUL character, in double quotes; a
// character outside 0x20-0x7E as \uNNNN.  Capped as other characters are:
// those of its first kMaxValueBytes bytes, then " ... (N bytes)".
std::string Utf16Text(std::span<const uint8_t> bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "\"";
  const size_t units = std::min(bytes.size(), kMaxValueBytes) / 2;
  for (size_t i = 0; i < units; ++i) {
    const unsigned c = bytes[2 * i] | bytes[2 * i + 1] << 8;
    if (c == 0) return out + "\"";
    if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[c >> shift & 0xF];
    }
  }
  return out + (units < bytes.size() / 2 ? "\" ... (" + std::to_string(bytes.size()) + " bytes)" : "\"");
}

// A finding's offset: "0x" and at least two upper-case hex digits.
std::string At(uint64_t offset) { return "at " + HexText(offset, 2) + ": "; }

class Walker {
 public:
  Walker(std::span<const uint8_t> bytes, uint32_t span, const Context& context, Decoded& out)
      : bytes_(bytes), span_(span), context_(context), out_(out) {
    // About a row for every four bytes of a table of small fields.
    out_.rows.reserve(std::min<size_t>(kMaxRows, span / 4 + 16));
  }

  // The fields of a record (or the table) that starts at base and ends at
  // end (within the span).  revision >= 0 selects the fields of that
  // revision's layout (and of later revisions that the bytes hold); the
  // fields of a record have none unless the record has its own revision.
  void Fields(std::span<const Field> fields, uint64_t base, uint64_t end, int depth, int revision = -1) {
    const uint64_t revision_end = revision >= 0 ? base + LayoutEnd(fields, revision) : 0;
    // Later revisions' fields stop where a field placed by an offset
    // starts, and do not overlap one another.
    uint64_t later_limit = end, later_end = revision_end;
    if (revision >= 0)
      for (const Field& f : fields)
        if (f.offset_from.size)
          if (const auto v = Read(f.offset_from, base, end); v && *v && base + *v >= revision_end)
            later_limit = std::min(later_limit, base + *v);
    for (const Field& f : fields) {
      if (Full()) return;
      if (revision >= 0 && (f.min_rev > revision || f.max_rev < revision)) {
        // A later revision's field, where the table is longer than its
        // own revision needs.
        if (f.max_rev < revision || base + f.offset < later_end || f.length == desc::kRest ||
            base + f.offset + f.length > later_limit)
          continue;
        later_end = base + f.offset + f.length;
      }
      if (f.follows) {
        // Where the field before it ended.
        Field placed = f;
        placed.offset = static_cast<uint32_t>(std::min<uint64_t>(last_end_ - std::min(last_end_, base), end - base));
        OneField(placed, f.name, base, end, depth);
        continue;
      }
      OneField(f, f.name, base, end, depth);
    }
  }

  // The bytes the fixed fields of that revision's layout need.
  static uint32_t LayoutEnd(std::span<const Field> fields, int revision) {
    uint32_t need = 0;
    for (const Field& f : fields) {
      if (f.min_rev > revision || f.max_rev < revision || f.optional || f.length == desc::kRest ||
          f.offset_from.size || f.length_from.size)
        continue;
      need = std::max(need, f.offset + f.length);
    }
    return need;
  }

  bool Fits(uint64_t at, uint64_t length, uint64_t end) const { return at <= end && length <= end - at; }

  // A little-endian integer of 1 to 8 bytes; only within the span.
  std::optional<uint64_t> Read(uint64_t at, uint64_t length, uint64_t end) const {
    if (length == 0 || length > 8 || !Fits(at, length, std::min<uint64_t>(end, span_))) return std::nullopt;
    uint64_t v = 0;
    for (uint64_t i = length; i-- > 0;) v = v << 8 | bytes_[at + i];
    return v;
  }
  std::optional<uint64_t> Read(const Ref& ref, uint64_t base, uint64_t end) const {
    return Read(base + ref.offset, ref.size, end);
  }

  void AddFinding(uint64_t offset, std::string text, std::optional<size_t> row) {
    out_.findings.push_back(Finding{static_cast<uint32_t>(offset), std::move(text), row});
  }

  std::optional<size_t> AddRow(Row row) {
    if (Full()) return std::nullopt;
    if (out_.rows.size() + 1 >= kMaxRows) {
      truncated_at_ = row.offset;
      full_ = true;
      return std::nullopt;
    }
    out_.rows.push_back(std::move(row));
    return out_.rows.size() - 1;
  }
  bool Full() const { return full_; }
  // The last row, when the rows were cut at kMaxRows.
  void Finish() {
    ResolveLinks();
    // The findings in the order of the table's bytes.
    std::stable_sort(out_.findings.begin(), out_.findings.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    if (!full_) return;
    Row r;
    r.offset = truncated_at_;
    r.field = "...";
    r.value = "(the rows past this one are not shown: more than " + std::to_string(kMaxRows) + ")";
    out_.rows.push_back(std::move(r));
  }

  // Each reference to a structure of the table: "→ 0x0034 NAME" and the
  // row it goes to, or a finding where no structure starts there.
  void ResolveLinks() {
    if (links_.empty()) return;
    // The structures by offset (the outermost first where two share one).
    std::vector<std::pair<uint64_t, size_t>> by_offset;
    by_offset.reserve(structures_.size());
    for (size_t s : structures_) by_offset.emplace_back(out_.rows[s].offset, s);
    std::sort(by_offset.begin(), by_offset.end());
    // The records by the value of a key's field, for each key asked for.
    std::vector<std::pair<const desc::Key*, std::vector<std::pair<uint64_t, size_t>>>> by_key;
    for (const PendingLink& l : links_) {
      if (l.value == 0 && l.kind == desc::Link::kStructureOrNone) continue;
      if (l.kind == desc::Link::kKey && (!l.key || (l.key->has_none && l.value == l.key->none))) continue;
      Row& row = out_.rows[l.row];
      std::optional<size_t> to;
      if (l.kind == desc::Link::kKey) {
        auto known = std::find_if(by_key.begin(), by_key.end(), [&l](const auto& k) { return k.first == l.key; });
        if (known == by_key.end()) known = by_key.insert(by_key.end(), {l.key, KeyedStructures(*l.key)});
        const auto& ids = known->second;
        const auto it = std::lower_bound(ids.begin(), ids.end(), std::pair<uint64_t, size_t>{l.value, 0});
        if (it != ids.end() && it->first == l.value) to = it->second;
      } else {
        const auto it = std::lower_bound(by_offset.begin(), by_offset.end(), std::pair<uint64_t, size_t>{l.value, 0});
        if (it != by_offset.end() && it->first == l.value) to = it->second;
      }
      if (to) {
        row.link = *to;
        row.meaning = "→ " + HexText(out_.rows[*to].offset, 4) + " " + out_.rows[*to].field;
      } else if (l.kind == desc::Link::kKey) {
        AddFinding(row.offset, At(row.offset) + row.field + " " + HexText(l.value, 2) + " is not the " +
                                   l.key->field + " of " + l.key->what + " of the table",
                   l.row);
      } else {
        AddFinding(row.offset, At(row.offset) + row.field + " " + HexText(l.value, 2) +
                                   " is not the offset of a structure of the table",
                   l.row);
      }
    }
  }

  // The records a key can name, by the value of their key field, sorted
  // (the first in the table's order where two hold the same).
  std::vector<std::pair<uint64_t, size_t>> KeyedStructures(const desc::Key& key) const {
    std::vector<std::pair<uint64_t, size_t>> ids;
    for (size_t s : structures_) {
      const Row& record = out_.rows[s];
      if (*key.record && record.field != key.record) continue;
      for (size_t i = s + 1; i < out_.rows.size() && out_.rows[i].depth > record.depth; ++i) {
        const Row& r = out_.rows[i];
        if (r.depth != record.depth + 1 || r.first_bit >= 0 || r.past_end || r.field != key.field) continue;
        if (const auto v = Read(r.offset, r.length, span_)) ids.emplace_back(*v, s);
        break;
      }
    }
    std::stable_sort(ids.begin(), ids.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return ids;
  }

  // The row index of the field at offset with that length, among the rows
  // from first on.
  std::optional<size_t> RowOf(size_t first, uint64_t offset, uint64_t length) const {
    for (size_t i = first; i < out_.rows.size(); ++i)
      if (out_.rows[i].offset == offset && out_.rows[i].length == length && out_.rows[i].first_bit < 0) return i;
    return std::nullopt;
  }

  // One field of a record that starts at base and ends at end.
  void OneField(const Field& f, std::string_view name, uint64_t base, uint64_t end, int depth) {
    uint64_t at = base + f.offset;
    if (f.offset_from.size) {
      const auto v = Read(f.offset_from, base, end);
      if (!v || *v == 0) return;  // not there, or absent
      at = base + *v;
      if (base == 0 && at < fixed_end_) {
        // An offset into the table's own fields: what it places is read
        // after them, as iasl reads it.
        AddFinding(f.offset_from.offset,
                   At(f.offset_from.offset) + std::string(name) + ": offset " + HexText(*v, 2) +
                       " lies inside the table's own fields (they end at " + HexText(fixed_end_, 2) + ")",
                   RowOf(0, f.offset_from.offset, f.offset_from.size));
        at = fixed_end_;
      }
    }
    if (f.after_from.size) {
      const auto v = Read(f.after_from, base, end);
      if (!v) return;
      at = base + f.offset + *v;
    }
    uint64_t length = f.length;
    if (f.length_from.size) {
      const auto v = Read(f.length_from, base, end);
      if (!v) return;
      length = *v;
    } else if (f.length == desc::kRest) {
      length = at < end ? end - at : 0;
      if (f.end_from.size) {
        const auto v = Read(f.end_from, base, end);
        if (v && *v && base + *v > at && base + *v < end) length = base + *v - at;
      }
    }
    if (f.optional && at >= end) return;
    last_end_ = at;
    if (f.kind == Kind::kRecords) return RecordsAt(f, base, at, end, depth);
    if (f.kind == Kind::kArray) {
      // An array whose length another field gives ends there.
      const uint64_t array_end = f.length_from.size ? std::min(end, at + std::min<uint64_t>(length, end)) : end;
      return ArrayAt(f, base, at, std::max(at, array_end), depth);
    }
    last_end_ = at + length;
    if (length == 0 && (f.length == desc::kRest || f.length_from.size)) return;  // nothing left of it

    Row row;
    row.depth = depth;
    row.offset = Clamp(at);
    row.length = Clamp(length);
    row.field = name;
    row.secret = f.secret;
    if (!Fits(at, length, end)) {
      row.past_end = true;
      const bool past_table = at + length > span_ || at > span_;
      row.value = past_table ? kPastTable : kPastSubtable;
      const auto index = AddRow(std::move(row));
      // A fixed field past the end is told by the Length finding; one that
      // another field places or sizes is told here.
      if (index && (f.offset_from.size || f.length_from.size))
        AddFinding(at, At(at) + std::string(name) + (past_table ? " runs past the end of the table" : " runs past the end of the subtable"),
                   index);
      return;
    }
    const std::span<const uint8_t> v = bytes_.subspan(at, length);
    size_t rest = 0;  // a string's bytes past its NUL
    // The value of a field of 1 to 8 bytes.
    const bool numeric = length >= 1 && length <= 8;
    uint64_t number = 0;
    for (size_t i = numeric ? v.size() : 0; i-- > 0;) number = number << 8 | v[i];
    switch (f.kind) {
      case Kind::kInteger:
      case Kind::kReserved:
        row.value = numeric ? IntegerText(v) : BytesText(v);
        break;
      case Kind::kEnum:
        row.value = numeric ? IntegerText(v) : BytesText(v);
        if (numeric) row.meaning = Meaning(f, number);
        break;
      case Kind::kFlags:
        row.value = numeric ? IntegerText(v) : BytesText(v);
        break;
      case Kind::kChars:
        row.value = CharsText(v);
        break;
      case Kind::kString: {
        // Through its first NUL, as iasl shows it; the bytes after it are
        // a row of their own.
        const size_t through = std::min<size_t>(v.size(), std::find(v.begin(), v.end(), 0) - v.begin() + 1);
        row.length = Clamp(through);
        row.value = CharsText(v.first(through));
        rest = v.size() - through;
        break;
      }
      case Kind::kGuid:
        row.value = GuidText(v);
        break;
      case Kind::kUtf16:
        row.value = Utf16Text(v);
        break;
      case Kind::kImage: {
        uint8_t sum = 0;
        for (uint8_t b : v) sum = static_cast<uint8_t>(sum + b);
        row.value = std::to_string(v.size()) + " bytes, sum " + HexText(sum, 2);
        row.meaning = sum == 0 ? "checksum right" : "checksum wrong";
        break;
      }
      case Kind::kBytes:
        row.value = BytesText(v);
        break;
      case Kind::kTablePointer:
      case Kind::kAddress:
        row.value = numeric ? IntegerText(v) : BytesText(v);
        break;
      case Kind::kGas:
      case Kind::kStruct:
      case Kind::kRecords:
      case Kind::kArray:
        break;
    }
    const auto index = AddRow(std::move(row));
    if (!index) return;
    if (rest) {
      Row padding;
      padding.depth = depth;
      padding.offset = Clamp(at + length - rest);
      padding.length = Clamp(rest);
      padding.field = "Padding";
      padding.value = BytesText(v.last(rest));
      AddRow(std::move(padding));
    }
    if (f.link != desc::Link::kNone && numeric) links_.push_back({*index, number, f.link, f.key});

    if (f.kind == Kind::kReserved && std::any_of(v.begin(), v.end(), [](uint8_t b) { return b != 0; }))
      AddFinding(at, At(at) + "reserved field is not zero", index);
    if (f.kind == Kind::kFlags && numeric) {
      for (const desc::Bit& bit : f.bits) {
        if (bit.last >= static_cast<int>(8 * length)) continue;
        const int width = bit.last - bit.first + 1;
        const uint64_t mask = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
        Row b;
        b.depth = depth + 1;
        b.offset = Clamp(at);
        b.length = Clamp(length);
        b.first_bit = bit.first;
        b.last_bit = bit.last;
        b.field = bit.name;
        b.value = std::to_string(number >> bit.first & mask);
        if (!AddRow(std::move(b))) return;
      }
      out_.rows[*index].summary = SetBitsText(f.bits, number, length);
    }
    if ((f.kind == Kind::kTablePointer || f.kind == Kind::kAddress) && numeric && number != 0)
      Pointer(*index, f.kind == Kind::kTablePointer, f.check, number);
    if (f.kind == Kind::kGas) Gas(*index, f.check, at, depth + 1);
    if (f.kind == Kind::kStruct) {
      Fields(f.fields, at, at + length, depth + 1);
      Summarise(*index, f.summary);
    }
    last_end_ = at + length;
  }

  // The summary of rows[index] from its children, by the parts its
  // description gives.
  void Summarise(size_t index, std::span<const desc::Part> parts) {
    if (parts.empty() || index >= out_.rows.size()) return;
    const int depth = out_.rows[index].depth;
    std::string text;
    for (const desc::Part& part : parts) {
      const Row* child = nullptr;
      for (size_t i = index + 1; i < out_.rows.size() && out_.rows[i].depth > depth && !child; ++i) {
        const Row& r = out_.rows[i];
        if (r.depth == depth + 1 && r.first_bit < 0 && r.field == part.field) child = &r;
      }
      // A product key is never summarised: it shows masked in its own row.
      if (!child || child->past_end || child->secret) continue;
      std::string said;
      switch (part.show) {
        case desc::Show::kValue:
          said = child->value.empty() ? child->summary : child->value;
          if (!said.empty() && *part.label) said = std::string(part.label) + " " + said;
          break;
        case desc::Show::kJoin:
          said = child->value.rfind("0x", 0) == 0 ? child->value.substr(2) : child->value;
          break;
        case desc::Show::kMeaning:
          said = child->meaning.empty() ? child->value : child->meaning;
          break;
        case desc::Show::kBits:
          said = child->summary;
          break;
        case desc::Show::kBit:
          if (const auto v = Read(child->offset, child->length, span_); v && part.bit >= 0 && part.bit < 64)
            said = (*v >> part.bit & 1) ? part.set : part.clear;
          break;
      }
      if (said.empty()) continue;
      if (!text.empty()) text += part.sep;
      text += said;
    }
    out_.rows[index].summary = std::move(text);
  }

  // The meaning of an enumerated value.
  static std::string Meaning(const Field& f, uint64_t value) {
    for (const desc::Value& v : f.values)
      if (v.value == value) return v.meaning;
    return f.other;
  }

  // "→ SIG" for a table of the tree, else the region; the finding its
  // check asks for.
  void Pointer(size_t index, bool table, Check check, uint64_t address) {
    if (table && context_.table_at) {
      if (auto sig = context_.table_at(address)) {
        out_.rows[index].meaning = "→ " + *sig;
        out_.rows[index].target = address;
      }
    }
    if (!table && check == Check::kNone && !context_.region_of) return;
    RegionInfo region;
    region.words = "outside the memory map";
    if (context_.region_of) region = context_.region_of(address, address);
    if (out_.rows[index].meaning.empty()) out_.rows[index].meaning = region.words;
    // Without a memory map nothing is known of where the address lies:
    // words as the details line gives them, but no finding.
    const bool ram = region.kind == RegionKind::kSystemRam, outside = region.kind == RegionKind::kOutside;
    const bool finding = context_.region_of &&
                         ((check == Check::kTable && (ram || outside)) || (check == Check::kDevice && ram) ||
                          (check == Check::kImage && outside));
    if (finding)
      AddFinding(out_.rows[index].offset,
                 At(out_.rows[index].offset) + out_.rows[index].field +
                     (ram ? " points into System RAM" : " points outside the memory map"),
                 index);
  }

  // The five fields of a Generic Address Structure (rows[gas] its row) and
  // its summary; its Address is judged by check where it lies in system
  // memory.
  void Gas(size_t gas, Check check, uint64_t at, int depth) {
    const size_t first = out_.rows.size();
    Fields(kGasFields, at, at + 12, depth);
    const auto space = Read(at, 1, span_);
    const auto address = Read(at + 4, 8, span_);
    const auto width = Read(at + 1, 1, span_), bit_offset = Read(at + 2, 1, span_), access = Read(at + 3, 1, span_);
    if (space && address && width && bit_offset && access)
      out_.rows[gas].summary = GasSummary(*space, *width, *bit_offset, *access, *address);
    if (check == Check::kNone || !space || *space != 0 || !address || *address == 0) return;
    if (auto index = RowOf(first, at + 4, 8)) Pointer(*index, false, check, *address);
  }

  // A run of records from at to end (or count_from of them).
  void RecordsAt(const Field& f, uint64_t base, uint64_t at, uint64_t end, int depth) {
    const desc::Records& list = *f.records;
    std::optional<uint64_t> count;
    if (f.count_from.size) {
      count = Read(f.count_from, base, end);
      if (!count || *count == 0) return;
    }
    const uint64_t head = std::max<uint64_t>(list.type.offset + list.type.size, list.length.offset + list.length.size);
    uint64_t p = at;
    for (uint64_t n = 0; !Full() && (count ? n < *count : p < end); ++n) {
      if (!Fits(p, head, end)) {
        AddFinding(p, At(p) + PastText(p + head), std::nullopt);
        return;
      }
      const uint64_t type = list.type.size ? *Read(list.type, p, end) : 0;
      const desc::RecordType* kind = nullptr;
      for (const desc::Records* l = &list; l && !kind; l = l->more)
        for (const desc::RecordType& t : l->types)
          if (list.type.size == 0 || t.type == type) {
            kind = &t;
            break;
          }
      uint64_t length = 0;
      if (list.length.size) {
        length = *Read(list.length, p, end);
      } else if (kind) {
        // The size its type gives, with its entries.
        length = kind->size;
        if (kind->count.size)
          if (const auto entries = Read(kind->count, p, end)) length += *entries * kind->entry_size;
        if (kind->count2.size)
          if (const auto entries = Read(kind->count2, p, end)) length += *entries * kind->entry_size2;
      } else {
        // Of a type not known, where the next record starts is not known.
        length = end - p;
      }
      const std::span<const Field> fields = kind ? kind->fields : list.other;
      Row row;
      row.depth = depth;
      row.offset = Clamp(p);
      row.length = Clamp(std::min(std::max(length, head), end - p));
      row.field = kind ? kind->name : "Subtable";
      if (!kind) row.meaning = "not decoded";
      const auto index = AddRow(std::move(row));
      if (!index) return;
      structures_.push_back(*index);
      if (!kind && Reserved(list, type))
        AddFinding(p, At(p) + "reserved subtable type " + HexText(type, 2), index);
      const uint32_t need = std::max<uint32_t>(Walker::LayoutEnd(fields, 0), static_cast<uint32_t>(head));
      const std::string short_text = At(p) + "Length " + HexText(length, 2) + " is shorter than " +
                                     out_.rows[*index].field + " needs (" + HexText(need, 2) + ")";
      if (length < head) {
        // Only its type and length; where the next record would start is
        // not known.
        for (const Field& g : fields)
          if (g.length != desc::kRest && g.offset + g.length <= head) OneField(g, g.name, p, p + head, depth + 1);
        AddFinding(p, length == 0 ? At(p) + "subtable length 0" : short_text, index);
        return;
      }
      const bool past = length > end - p;
      const uint64_t record_end = past ? end : p + length;
      // A record with a revision of its own is laid out as that revision
      // says.
      const auto own_revision = list.revision.size ? Read(list.revision, p, record_end) : std::nullopt;
      Fields(fields, p, record_end, depth + 1, own_revision ? static_cast<int>(std::min<uint64_t>(*own_revision, 255)) : -1);
      if (kind) Summarise(*index, kind->summary);
      if (length < need) AddFinding(p, short_text, index);
      if (const uint32_t defined = kind && list.length.size ? DefinedEnd(fields) : 0;
          defined && length > defined && !past) {
        // Walked by its Length all the same; the bytes past the defined
        // fields are shown and told.  (A record sized by its type has no
        // Length to be longer.)
        Field extra;
        extra.offset = defined;
        extra.length = static_cast<uint32_t>(std::min<uint64_t>(length - defined, desc::kRest - 1));
        extra.kind = Kind::kBytes;
        OneField(extra, "Undefined bytes", p, record_end, depth + 1);
        AddFinding(p,
                   At(p) + "Length " + HexText(length, 2) + " is longer than " + out_.rows[*index].field +
                       " defines (" + HexText(defined, 2) + ")",
                   index);
      }
      if (past) {
        AddFinding(p, At(p) + PastText(p + length), index);
        return;
      }
      p += length;
    }
    last_end_ = p;
  }

  // Whether a type that no description has is reserved.
  static bool Reserved(const desc::Records& list, uint64_t type) {
    if (list.type.size == 0 || type >= list.oem_first) return false;
    for (const desc::Records* l = &list; l; l = l->more)
      for (const desc::Value& v : l->defined)
        if (v.value == type) return false;
    return true;
  }

  // The end of a record's fields where they all have a fixed place and
  // length; 0 where any is placed, sized or counted by another field.
  static uint32_t DefinedEnd(std::span<const Field> fields) {
    uint32_t end = 0;
    for (const Field& f : fields) {
      if (f.length == desc::kRest || f.offset_from.size || f.after_from.size || f.length_from.size ||
          f.count_from.size || f.kind == Kind::kRecords || f.kind == Kind::kArray)
        return 0;
      end = std::max(end, f.offset + f.length);
    }
    return end;
  }

  void SetFixedEnd(uint64_t end) { fixed_end_ = end; }

  // "subtable runs past the end of the table", or of the subtable that
  // holds it.
  std::string PastText(uint64_t record_end) const {
    return record_end > span_ ? "subtable runs past the end of the table"
                              : "subtable runs past the end of the subtable that holds it";
  }

  // Repeated entries from at to end (or count_from of them).
  void ArrayAt(const Field& f, uint64_t base, uint64_t at, uint64_t end, int depth) {
    const desc::Array& a = *f.array;
    uint64_t size = a.size;
    if (a.size_from.size) {
      const auto v = Read(a.size_from, base, end);
      if (!v) return;
      size = *v;
    }
    if (size == 0) return;
    std::optional<uint64_t> count;
    if (f.count_from.size) {
      count = Read(f.count_from, base, end);
      if (!count) return;
    }
    Field entry;
    entry.length = static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max() - 1));
    entry.kind = a.kind;
    entry.fields = a.fields;
    entry.summary = a.summary;
    entry.check = a.check;
    entry.link = a.link;
    entry.key = a.key;
    for (uint64_t i = 0; !Full() && (count ? i < *count : at + i * size < end); ++i) {
      const uint64_t e = at + i * size;
      const std::string name = std::string(a.name) + "[" + std::to_string(i) + "]";
      if (!Fits(e, size, end)) {
        Row row;
        row.depth = depth;
        row.offset = Clamp(e);
        row.length = Clamp(size);
        row.field = name;
        row.past_end = true;
        row.value = e + size > span_ || e > span_ ? kPastTable : kPastSubtable;
        const auto index = AddRow(std::move(row));
        if (count && index) AddFinding(e, At(e) + name + " runs past the end of the table", index);
        return;
      }
      if (a.matrix) {
        Field row_field = entry;
        row_field.kind = Kind::kBytes;
        OneField(row_field, name, e, e + size, depth);
        for (uint64_t j = 0; j < size && !Full(); ++j) {
          Field cell;
          cell.offset = static_cast<uint32_t>(j);
          cell.length = 1;
          OneField(cell, name + "[" + std::to_string(j) + "]", e, e + size, depth + 1);
        }
        last_end_ = e + size;
        continue;
      }
      OneField(entry, name, e, e + size, depth);
      last_end_ = e + size;
    }
  }

  static uint32_t Clamp(uint64_t v) {
    return static_cast<uint32_t>(std::min<uint64_t>(v, std::numeric_limits<uint32_t>::max()));
  }

 private:
  std::span<const uint8_t> bytes_;
  uint64_t span_;
  const Context& context_;
  Decoded& out_;
  bool full_ = false;
  uint32_t truncated_at_ = 0;
  uint64_t fixed_end_ = 0;            // where the table's own fields end (its revision's layout)
  std::vector<size_t> structures_;    // the rows of records (subtables)
  struct PendingLink {
    size_t row;
    uint64_t value;
    desc::Link kind;
    const desc::Key* key;
  };
  std::vector<PendingLink> links_;
  uint64_t last_end_ = 0;  // where the last field walked ended (for Field::follows)
};

uint64_t Le(std::span<const uint8_t> bytes, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;)
    if (at + i < bytes.size()) v = v << 8 | bytes[at + i];
  return v;
}

// The table's span: the smaller of its declared length and the bytes
// given, but never less than the bytes that say the length (when given).
uint32_t Span(std::span<const uint8_t> bytes, uint64_t declared, uint64_t floor) {
  const uint64_t size = bytes.size();
  return static_cast<uint32_t>(std::min<uint64_t>(
      std::max(std::min(declared, size), std::min(floor, size)), std::numeric_limits<uint32_t>::max()));
}

uint8_t Sum(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return sum;
}

std::string Printable(std::span<const uint8_t> bytes) {
  std::string out;
  for (uint8_t b : bytes) out += b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
  return out;
}

void ShortFinding(Walker& w, uint64_t declared, uint32_t need, int revision, const std::string& sig,
                  uint32_t length_offset, uint32_t length_size) {
  if (declared >= need) return;
  w.AddFinding(length_offset,
               At(length_offset) + "Length " + HexText(declared, 2) + " is shorter than revision " +
                   std::to_string(revision) + " of " + sig + " needs (" + HexText(need, 2) + ")",
               w.RowOf(0, length_offset, length_size));
}

void ChecksumFinding(Walker& w, std::span<const uint8_t> bytes, uint32_t offset, const char* what) {
  const uint8_t sum = Sum(bytes);
  if (sum != 0) w.AddFinding(offset, std::string(what) + " wrong (sum " + HexText(sum, 2) + ")", w.RowOf(0, offset, 1));
}

Decoded DecodeRsdp(std::span<const uint8_t> bytes, const Context& context) {
  Decoded out;
  out.signature = "RSDP";
  out.decoded = true;
  const desc::Table& t = desc::RsdpTable();
  const int revision = bytes.size() > 15 ? bytes[15] : 0;
  const uint64_t declared = revision >= 2 ? Le(bytes, 20, 4) : 20;
  const uint32_t span = Span(bytes, declared, revision >= 2 ? 24 : 20);
  Walker w(bytes, span, context, out);
  w.Fields(t.fields, 0, span, 0, revision);
  if (bytes.size() >= 20) ChecksumFinding(w, bytes.first(20), 8, "checksum");
  if (revision >= 2 && bytes.size() >= 24) {
    ShortFinding(w, declared, Walker::LayoutEnd(t.fields, revision), revision, "RSDP", 20, 4);
    if (declared >= 33 && declared <= bytes.size())
      ChecksumFinding(w, bytes.first(declared), 32, "extended checksum");
  }
  w.Finish();
  return out;
}

Decoded DecodeFacs(std::span<const uint8_t> bytes, const Context& context) {
  Decoded out;
  out.signature = "FACS";
  out.decoded = true;
  const desc::Table& t = desc::FacsTable();
  const uint64_t declared = Le(bytes, 4, 4);
  const uint32_t span = Span(bytes, declared, 8);
  const int revision = span > 32 ? bytes[32] : 0;
  Walker w(bytes, span, context, out);
  w.Fields(t.fields, 0, span, 0, revision);
  if (bytes.size() >= 8) ShortFinding(w, declared, Walker::LayoutEnd(t.fields, revision), revision, "FACS", 4, 4);
  w.Finish();
  return out;
}

Decoded DecodeWithHeader(std::span<const uint8_t> bytes, const Context& context) {
  Decoded out;
  out.signature = Printable(bytes.first(std::min<size_t>(4, bytes.size())));
  const desc::Table* t = desc::FindDescription(out.signature);
  out.decoded = t != nullptr;
  const uint64_t declared = Le(bytes, 4, 4);
  const uint32_t span = Span(bytes, declared, 8);
  const int revision = span > 8 ? bytes[8] : 0;
  Walker w(bytes, span, context, out);
  w.Fields(desc::HeaderFields(), 0, span, 0);
  if (!out.rows.empty() && !out.rows[0].past_end) out.rows[0].meaning = TableName(out.signature);
  uint32_t need = 36;
  if (t) {
    need = std::max(need, Walker::LayoutEnd(t->fields, revision));
    w.SetFixedEnd(need);
    w.Fields(t->fields, 0, span, 0, revision);
  }
  if (bytes.size() >= 8) ShortFinding(w, declared, need, revision, out.signature, 4, 4);
  if (declared >= 10 && declared <= bytes.size()) ChecksumFinding(w, bytes.first(declared), 9, "checksum");
  if (t) {
    for (const desc::Agree& a : t->agree) {
      const auto narrow = w.Read(a.offset32, 4, span), wide = w.Read(a.offset64, 8, span);
      if (narrow && wide && *narrow && *wide && *narrow != *wide)
        w.AddFinding(a.offset64, At(a.offset64) + a.text, w.RowOf(0, a.offset64, 8));
    }
  }
  w.Finish();
  return out;
}

}  // namespace

Decoded DecodeTable(std::span<const uint8_t> bytes, Layout layout, const Context& context) {
  if (layout == Layout::kAuto) {
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), "RSD PTR ", 8) == 0)
      layout = Layout::kRsdp;
    else if (bytes.size() >= 4 && std::memcmp(bytes.data(), "FACS", 4) == 0)
      layout = Layout::kFacs;
    else
      layout = Layout::kTable;
  }
  switch (layout) {
    case Layout::kRsdp:
      return DecodeRsdp(bytes, context);
    case Layout::kFacs:
      return DecodeFacs(bytes, context);
    default:
      return DecodeWithHeader(bytes, context);
  }
}

std::string TableName(const std::string& signature) {
  if (signature == "RSDP") return desc::RsdpTable().name;
  if (signature == "FACS") return desc::FacsTable().name;
  if (const desc::Table* t = desc::FindDescription(signature)) return t->name;
  if (signature == "DSDT") return "Differentiated System Description Table";
  if (signature == "SSDT") return "Secondary System Description Table";
  return "";
}

bool IsDecoded(const std::string& signature) {
  return signature == "RSDP" || signature == "FACS" || desc::FindDescription(signature) != nullptr;
}

namespace desc {
std::span<const std::span<const Table* const>> AllTableLists() {
  static const std::span<const Table* const> lists[] = {
      CoreTables(), MoreTables(), RasTables(), X86Tables(), PlatformTables(), AmdTables(), ArmTables(), RiscvTables(),
  };
  return lists;
}

const Table* FindDescription(std::string_view signature) {
  for (auto list : AllTableLists())
    for (const Table* t : list)
      if (signature == t->signature) return t;
  return nullptr;
}
}  // namespace desc

}  // namespace norvane::decode
