/*
 * Turns a listing of "START-END : NAME" lines into the address ranges that belong to devices.
 * ParseIomem has ParseLine check each line and keeps the entries flat, in text order, with depth
 * standing for the nesting. A second pass then cuts the memory nested in each device out of its
 * range. One bad line rejects the whole text, so a caller gets a complete list or nullopt.
 */
#include "iomem.h"

#include <algorithm>

#include "platform_info.h"

namespace norvane::winio {

namespace {

// The kernel names its entries so (kernel/resource.c, arch/x86/kernel/e820.c
// and setup.c): memory, and marks of memory.
constexpr std::string_view kMemoryNames[] = {
    "System RAM", "ACPI Tables", "ACPI Non-volatile Storage", "System ROM", "Video ROM",
    "Adapter ROM", "Extension ROM", "Kernel code", "Kernel rodata", "Kernel data", "Kernel bss",
    "Crash kernel", "Persistent Memory", "Persistent Memory (legacy)", "Soft Reserved",
};
// A marking yields no range of its own and cuts no hole in a device around it; devices nested in
// it are still reported.
constexpr std::string_view kMarkingNames[] = {
    "Reserved", "reserved", "RAM buffer", "Unknown E820 type", "Unusable memory",
};

// The kernel shows five levels; a few more are let pass.
constexpr size_t kMaxIomemDepth = 8;

// Both first and last belong to the range. An entry's descendants are the unbroken run of deeper
// entries right after it.
struct Entry {
  size_t depth;
  uint64_t first;
  uint64_t last;
  IomemName kind;
  std::string name;
};

// One line; false with the reason in *why.
bool ParseLine(std::string_view line, Entry* out, std::string* why) {
  size_t indent = 0;
  while (indent < line.size() && line[indent] == ' ') ++indent;
  if (indent % 2 != 0) {
    *why = "an indent of an odd number of blanks";
    return false;
  }
  const size_t dash = line.find('-', indent);
  const size_t colon = line.find(" : ", indent);
  // A missing dash is npos, which is never below colon, so it fails here; a missing colon passes
  // this test and is caught by the next one.
  const std::optional<uint64_t> first =
      dash < colon ? ParseHexDigits(line.substr(indent, dash - indent)) : std::nullopt;
  const std::optional<uint64_t> last =
      first && colon != std::string_view::npos ? ParseHexDigits(line.substr(dash + 1, colon - dash - 1)) : std::nullopt;
  if (!last) {
    *why = "not \"START-END : NAME\"";
    return false;
  }
  if (*first > *last) {
    *why = "the range ends before it starts";
    return false;
  }
  const std::string_view name = line.substr(colon + 3);
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      *why = "the name holds a control character";
      return false;
    }
  }
  out->depth = indent / 2;
  out->first = *first;
  out->last = *last;
  out->name = std::string(name);
  out->kind = ClassifyIomemName(name);
  return true;
}

}  // namespace

// Names match whole and by case; one in neither list counts as a device.
IomemName ClassifyIomemName(std::string_view name) {
  if (std::find(std::begin(kMemoryNames), std::end(kMemoryNames), name) != std::end(kMemoryNames))
    return IomemName::kMemory;
  if (std::find(std::begin(kMarkingNames), std::end(kMarkingNames), name) != std::end(kMarkingNames))
    return IomemName::kMarking;
  return IomemName::kDevice;
}

std::optional<std::vector<MemoryRange>> ParseIomem(std::string_view text, std::string* err) {
  std::vector<Entry> entries;
  bool any_address = false;
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (line.empty()) continue;
    if (entries.size() == kMaxIomemEntries) {
      if (err) *err = "more than " + std::to_string(kMaxIomemEntries) + " entries";
      return std::nullopt;
    }
    Entry e;
    std::string why;
    if (!ParseLine(line, &e, &why)) {
      if (err) *err = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    }
    // The first entry must have depth 0. After one indented by 2 blanks, 4 are accepted and 6 are
    // not, while a return to any shallower level is fine.
    if (e.depth > (entries.empty() ? 0 : entries.back().depth + 1) || e.depth > kMaxIomemDepth) {
      if (err) *err = "line " + std::to_string(number) + ": nested deeper than the line before allows";
      return std::nullopt;
    }
    any_address = any_address || e.last != 0;
    entries.push_back(std::move(e));
  }
  // Testing last is enough, since ParseLine ensures first <= last. Empty text is no error and
  // gives an empty list.
  if (!entries.empty() && !any_address) {
    if (err) *err = "every address is zero (only root sees them)";
    return std::nullopt;
  }

  // Each device's range, without the memory nested in it.
  std::vector<MemoryRange> devices;
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& d = entries[i];
    if (d.kind != IomemName::kDevice) continue;
    std::vector<MemoryRange> holes;
    // Memory counts at any depth below the device. Nested devices are not cut out, so the ranges
    // of parent and child can overlap.
    for (size_t j = i + 1; j < entries.size() && entries[j].depth > d.depth; ++j) {
      if (entries[j].kind == IomemName::kMemory) holes.push_back({entries[j].first, entries[j].last, false, {}});
    }
    holes = MergeRanges(std::move(holes));
    uint64_t from = d.first;
    bool done = false;
    // Needs ascending holes. A device at 0x1000-0x4fff with memory at 0x2000-0x2fff gives
    // 0x1000-0x1fff here, then 0x3000-0x4fff after the loop.
    for (const MemoryRange& h : holes) {
      if (h.last < from || h.first > d.last) continue;
      if (h.first > from) devices.push_back({from, h.first - 1, false, d.name});
      // Stopping here also keeps h.last + 1 from wrapping to 0 at the top of the address space.
      if (h.last >= d.last) {
        done = true;
        break;
      }
      from = h.last + 1;
    }
    if (!done) devices.push_back({from, d.last, false, d.name});
  }
  return devices;
}

std::optional<std::vector<MemoryRange>> LoadIomem(const std::string& path) {
  // The extra byte lets an oversized file be told from one that just fits, instead of parsing a
  // cut-off list.
  const std::optional<std::string> text = ReadBoundedFile(path, kMaxIomemBytes + 1);
  if (!text || text->size() > kMaxIomemBytes) return std::nullopt;
  return ParseIomem(*text, nullptr);
}

}  // namespace norvane::winio
