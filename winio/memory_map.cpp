#include "memory_map.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "platform_info.h"

namespace norvane::winio {

namespace {

constexpr uint64_t kPageMask = 0xFFF;

// Sorts and merges overlapping or adjacent ranges.
std::vector<MemoryRange> Merged(std::vector<MemoryRange> ranges) {
  std::sort(ranges.begin(), ranges.end(),
            [](const MemoryRange& a, const MemoryRange& b) { return a.first < b.first; });
  std::vector<MemoryRange> out;
  for (const MemoryRange& r : ranges) {
    if (!out.empty() && (out.back().last == UINT64_MAX || r.first <= out.back().last + 1)) {
      out.back().last = std::max(out.back().last, r.last);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

// A hexadecimal number as the kernel writes it ("0x7fe0000\n").
std::optional<uint64_t> ParseHex(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
  if (t.empty() || t.size() > 16) return std::nullopt;
  if (!std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  return std::strtoull(t.c_str(), nullptr, 16);
}

}  // namespace

bool MemoryMap::IsFirmwareType(std::string_view type) {
  while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.remove_suffix(1);
  return type == "System RAM" || type == "ACPI Tables" || type == "ACPI Non-volatile Storage";
}

MemoryMap MemoryMap::Everything() {
  MemoryMap map;
  map.everything_ = true;
  return map;
}

MemoryMap::MemoryMap(std::vector<MemoryRange> entries) {
  if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
  std::vector<MemoryRange> firmware, other;
  for (const MemoryRange& e : entries) {
    if (e.first > e.last) continue;
    (e.firmware ? firmware : other).push_back(e);
  }
  entries_ = std::move(entries);
  firmware_ = Merged(std::move(firmware));
  other_ = Merged(std::move(other));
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
    if (e->d_name[0] == '.') continue;
    const std::string base = dir + "/" + e->d_name + "/";
    const auto start = ReadBoundedFile(base + "start", 64);
    const auto end = ReadBoundedFile(base + "end", 64);
    const auto type = ReadBoundedFile(base + "type", 64);
    if (!start || !end || !type) continue;
    const auto first = ParseHex(*start), last = ParseHex(*end);
    if (!first || !last || *first > *last) continue;
    entries.push_back({*first, *last, IsFirmwareType(*type)});
  }
  return MemoryMap(std::move(entries));
}

bool MemoryMap::IsFirmwareMemory(uint64_t page_address) const {
  if (everything_) return true;
  const uint64_t first = page_address & ~kPageMask;
  const uint64_t last = first | kPageMask;
  if (last < kLowMemoryEnd) return true;

  // The firmware range that starts at or before the page must reach its end.
  auto f = std::upper_bound(firmware_.begin(), firmware_.end(), first,
                            [](uint64_t a, const MemoryRange& r) { return a < r.first; });
  if (f == firmware_.begin() || std::prev(f)->last < last) return false;
  // And nothing else may touch it: the first other range ending at or after
  // the page must start after it.
  auto o = std::lower_bound(other_.begin(), other_.end(), first,
                            [](const MemoryRange& r, uint64_t a) { return r.last < a; });
  return o == other_.end() || o->first > last;
}

}  // namespace norvane::winio
