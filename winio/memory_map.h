// Which physical memory is the firmware's memory map says is plain memory
// (RAM, ACPI tables, ACPI NVS), where reading a whole 4 KiB page around the
// bytes asked for is harmless.  Anywhere else (device registers, reserved
// ranges, holes) even a read can have side effects, so libwinio reads only
// the bytes the program asked for.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::winio {

// One entry of the firmware's map: the addresses first to last, inclusive.
struct MemoryRange {
  uint64_t first = 0;
  uint64_t last = 0;
  bool firmware = false;  // "System RAM", "ACPI Tables" or "ACPI Non-volatile Storage"
  std::string type;       // as the map names it: "System RAM", "Reserved", ...
};

// Ranges with first and last (inclusive), sorted by first, disjoint and not
// adjacent (as MergeRanges leaves them): whether they cover every address
// of first..last, and whether they hold any of them.
template <typename Range>
bool RangesCover(const std::vector<Range>& sorted, uint64_t first, uint64_t last) {
  auto it = std::upper_bound(sorted.begin(), sorted.end(), first,
                             [](uint64_t a, const Range& r) { return a < r.first; });
  return it != sorted.begin() && std::prev(it)->last >= last;
}
template <typename Range>
bool RangesTouch(const std::vector<Range>& sorted, uint64_t first, uint64_t last) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), first,
                             [](const Range& r, uint64_t a) { return r.last < a; });
  return it != sorted.end() && it->first <= last;
}
// Sorts ranges and merges those that overlap or meet (the first's fields
// stand for the merged range).
std::vector<MemoryRange> MergeRanges(std::vector<MemoryRange> ranges);

// One to sixteen hexadecimal digits, the whole of text, without "0x".
std::optional<uint64_t> ParseHexDigits(std::string_view text);

class MemoryMap {
 public:
  // At most this many entries are read or kept; the rest count as not
  // firmware memory.
  static constexpr size_t kMaxEntries = 1024;
  // The most bytes of a range's type that are kept.
  static constexpr size_t kMaxTypeBytes = 64;
  // Below this address everything is firmware memory (real-mode memory, the
  // BIOS area), whatever the map says.
  static constexpr uint64_t kLowMemoryEnd = 0x100000;

  // The map <sysroot>/firmware/memmap/<n>/{start,end,type}, the firmware's
  // own (E820) map as the kernel got it.  When it cannot be read, the map
  // holds the first MiB alone.
  static MemoryMap Load(const std::string& sysroot = "/sys");
  // A map written as text, one range a line: "0xSTART-0xEND TYPE", the end
  // inclusive, TYPE the rest of the line as the kernel's map names it
  // ("System RAM", "ACPI Tables", "Reserved", ...).  Blank lines are
  // ignored.  nullopt with *err naming the line when a line is malformed,
  // or when there are more than kMaxEntries ranges.
  static std::optional<MemoryMap> Parse(std::string_view text, std::string* err);
  // Every page is firmware memory: for memory images, where reads have no
  // side effects.
  static MemoryMap Everything();
  static bool IsFirmwareType(std::string_view type);

  // The first MiB alone.
  MemoryMap() = default;
  // From entries in any order, overlapping or not; only the first
  // kMaxEntries are kept.
  explicit MemoryMap(std::vector<MemoryRange> entries);

  // This machine's: Load() with the devices of /proc/iomem (iomem.h).
  static MemoryMap LoadMachine();

  // True when the whole 4 KiB page that holds page_address is firmware
  // memory: below 1 MiB, or covered by firmware entries and touched by no
  // other entry; and no device claims any of it.
  bool IsFirmwareMemory(uint64_t page_address) const;

  // The ranges that devices claim (ParseIomem), or nullopt when they are
  // not known; kept sorted and merged.
  void SetDevices(std::optional<std::vector<MemoryRange>> devices);
  const std::optional<std::vector<MemoryRange>>& devices() const { return devices_; }
  // Whether a device claims any address of first..last.
  bool TouchesDevice(uint64_t first, uint64_t last) const {
    return devices_ && RangesTouch(*devices_, first, last);
  }

  // The entries as given (to pass the map on), and whether this is
  // Everything().
  const std::vector<MemoryRange>& entries() const { return entries_; }
  bool everything() const { return everything_; }

 private:
  bool everything_ = false;
  std::vector<MemoryRange> entries_;
  // Sorted and merged: the firmware entries, and all others.
  std::vector<MemoryRange> firmware_;
  std::vector<MemoryRange> other_;
  std::optional<std::vector<MemoryRange>> devices_;
};

}  // namespace norvane::winio
