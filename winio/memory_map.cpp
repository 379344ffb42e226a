/*
 * Builds a map of physical address ranges and answers, page by page, whether an address counts as
 * firmware memory. The ranges come from sysfs entries or from text, each marked by its type as
 * firmware or other. The constructor merges the two kinds into separate sorted lists, and
 * IsFirmwareMemory tests a page against both. Ranges claimed by devices form a third list, set
 * after construction through SetDevices, and they overrule the others. Text is taken whole or
 * refused with a reason, while unusable sysfs entries are skipped.
 */
#include "memory_map.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>

#include "iomem.h"
#include "platform_info.h"

namespace norvane::winio {

namespace {

constexpr uint64_t kPageMask = 0xFFF;

// A hexadecimal number as the kernel writes it ("0x7fe0000\n").
std::optional<uint64_t> ParseHex(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  // A bare "0x" keeps its prefix here, and the digit check then refuses it at the 'x'.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
  // Sixteen digits fill 64 bits exactly, so strtoull cannot overflow.
  if (t.empty() || t.size() > 16) return std::nullopt;
  if (!std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return std::strtoull(t.c_str(), nullptr, 16);
}

// The text without the newlines and blanks at its end.
std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// "0x" and one to sixteen hexadecimal digits, the whole of text.
std::optional<uint64_t> ParsePrefixedHex(std::string_view text) {
  if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return std::nullopt;
  return ParseHexDigits(text.substr(2));
}

// One line of a map written as text; false with the reason in *err.
bool ParseRangeLine(std::string_view line, MemoryRange* out, std::string* err) {
  const size_t dash = line.find('-');
  const size_t space = line.find(' ');
  // The dash must come before the first blank, since a type may hold one too ("ACPI Non-volatile
  // Storage"). In "0x1000-0x1fff System RAM" the dash is at 6 and the blank at 13, so the end
  // address is the 6 characters from 7 on.
  if (dash == std::string_view::npos || space == std::string_view::npos || dash > space) {
    *err = "not \"0xSTART-0xEND TYPE\"";
    return false;
  }
  const auto first = ParsePrefixedHex(line.substr(0, dash));
  const auto last = ParsePrefixedHex(line.substr(dash + 1, space - dash - 1));
  if (!first || !last) {
    *err = "the addresses are not two hexadecimal numbers of up to 16 digits starting 0x";
    return false;
  }
  if (*first > *last) {
    *err = "the range ends before it starts";
    return false;
  }
  std::string_view type = line.substr(space + 1);
  while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
  if (type.empty()) {
    *err = "the range has no type";
    return false;
  }
  if (type.size() > MemoryMap::kMaxTypeBytes) {
    *err = "the type is longer than " + std::to_string(MemoryMap::kMaxTypeBytes) + " characters";
    return false;
  }
  for (const char c : type) {
    // Where char is signed, a byte from 0x80 up would compare below 0x20; as unsigned, such bytes
    // pass.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      *err = "the type holds a control character";
      return false;
    }
  }
  out->first = *first;
  out->last = *last;
  out->type = std::string(type);
  out->firmware = MemoryMap::IsFirmwareType(type);
  return true;
}

}  // namespace

std::optional<uint64_t> ParseHexDigits(std::string_view text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isxdigit(u)) return std::nullopt;
    // Each digit shifts in four bits: "1f" gives 1, then 0x1f.
    value = value << 4 | static_cast<uint64_t>(std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10);
  }
  return value;
}

// Sorts by start, then folds each range that overlaps or directly follows the last one kept into
// it: 0x1000-0x17ff and 0x1800-0x1fff become 0x1000-0x1fff. A merged range keeps the type of its
// first part, so callers should merge only ranges of one kind.
std::vector<MemoryRange> MergeRanges(std::vector<MemoryRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const MemoryRange& a, const MemoryRange& b) { return a.first < b.first; });
  std::vector<MemoryRange> out;
  for (MemoryRange& r : ranges) {
    // last + 1 would wrap to 0 for a range that ends at the top of the address space, so that case
    // is tested first.
    if (!out.empty() && (out.back().last == UINT64_MAX || r.first <= out.back().last + 1)) {
      out.back().last = std::max(out.back().last, r.last);
    } else {
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::optional<MemoryMap> MemoryMap::Parse(std::string_view text, std::string* err) {
  std::vector<MemoryRange> entries;
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = TrimEnd(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Blank lines count too, so that an error names the line as an editor shows it.
    ++number;
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    // Tested only when another range is due, so exactly kMaxEntries ranges, with blank lines after
    // them, still parse.
    if (entries.size() == kMaxEntries) {
      if (err) *err = "the memory map has more than " + std::to_string(kMaxEntries) + " ranges";
      return std::nullopt;
    }
    MemoryRange range;
    std::string why;
    if (!ParseRangeLine(line, &range, &why)) {
      if (err) *err = "line " + std::to_string(number) + " of the memory map: " + why;
      return std::nullopt;
    }
    entries.push_back(std::move(range));
  }
  return MemoryMap(std::move(entries));
}

bool MemoryMap::IsFirmwareType(std::string_view type) {
  type = TrimEnd(type);
  return type == "System RAM" || type == "ACPI Tables" || type == "ACPI Non-volatile Storage";
}

MemoryMap MemoryMap::Everything() {
  MemoryMap map;
  map.everything_ = true;
  return map;
}

// entries_ keeps the ranges as given, up to the cap; the lookup lists get copies, without those
// that end before they start.
MemoryMap::MemoryMap(std::vector<MemoryRange> entries) {
  if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
  std::vector<MemoryRange> firmware, other;
  for (const MemoryRange& e : entries) {
    if (e.first > e.last) continue;
    (e.firmware ? firmware : other).push_back(e);
  }
  entries_ = std::move(entries);
  firmware_ = MergeRanges(std::move(firmware));
  other_ = MergeRanges(std::move(other));
}

MemoryMap MemoryMap::Load(const std::string& sysroot) {
  const std::string dir = sysroot + "/firmware/memmap";
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return MemoryMap();
  std::vector<MemoryRange> entries;
  // Bounded even when the folder holds junk besides the entries.
  for (size_t seen = 0; seen < 4 * kMaxEntries && entries.size() < kMaxEntries; ++seen) {
    const dirent* e = ::readdir(d.get());
    if (!e) break;
    // Skips "." and ".."; they still count towards the loop's bound.
    if (e->d_name[0] == '.') continue;
    const std::string base = dir + "/" + e->d_name + "/";
    const auto start = ReadBoundedFile(base + "start", 64);
    const auto end = ReadBoundedFile(base + "end", 64);
    const auto type = ReadBoundedFile(base + "type", kMaxTypeBytes + 1);
    if (!start || !end || !type) continue;
    const auto first = ParseHex(*start), last = ParseHex(*end);
    if (!first || !last || *first > *last) continue;
    // A type longer than the bound is cut, and is no firmware type whatever
    // it starts with.
    std::string_view name = *type;
    // The newline goes before the length is tested, so a type of exactly kMaxTypeBytes is not
    // taken for a cut one.
    if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
    const bool cut = name.size() > kMaxTypeBytes;
    name = TrimEnd(name.substr(0, kMaxTypeBytes));
    entries.push_back({*first, *last, !cut && IsFirmwareType(name), std::string(name)});
  }
  return MemoryMap(std::move(entries));
}

// Judges the whole 4 KiB page around the address: 0x12345 stands for 0x12000-0x12fff.
bool MemoryMap::IsFirmwareMemory(uint64_t page_address) const {
  const uint64_t first = page_address & ~kPageMask;
  const uint64_t last = first | kPageMask;
  // Comes first so that a device's claim also holds in low memory and in a map made by Everything.
  if (TouchesDevice(first, last)) return false;
  if (everything_ || last < kLowMemoryEnd) return true;
  // Covered by firmware ranges, and touched by no other.
  return RangesCover(firmware_, first, last) && !RangesTouch(other_, first, last);
}

// nullopt is stored as it is, which keeps an unknown device list distinct from an empty one.
void MemoryMap::SetDevices(std::optional<std::vector<MemoryRange>> devices) {
  if (devices) devices = MergeRanges(std::move(*devices));
  devices_ = std::move(devices);
}

MemoryMap MemoryMap::LoadMachine() {
  MemoryMap map = Load();
  map.SetDevices(LoadIomem());
  return map;
}

}  // namespace norvane::winio
