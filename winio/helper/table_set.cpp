#include "table_set.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "table_line.h"

namespace norvane::winio::helper {

bool TableSet::Add(uint64_t first, uint64_t size) {
  if (size == 0) return false;
  const uint64_t last = size - 1 > UINT64_MAX - first ? UINT64_MAX : first + (size - 1);
  std::vector<Range> merged = ranges_;
  merged.push_back({first, last});
  std::sort(merged.begin(), merged.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
  std::vector<Range> out;
  for (const Range& r : merged) {
    if (!out.empty() && (out.back().last == UINT64_MAX || r.first <= out.back().last + 1)) {
      out.back().last = std::max(out.back().last, r.last);
    } else {
      out.push_back(r);
    }
  }
  if (out.size() > kMaxRanges) return false;
  ranges_ = std::move(out);
  return true;
}

bool TableSet::Allows(uint64_t first, uint64_t size) const {
  if (size == 0 || size - 1 > UINT64_MAX - first) return false;
  const uint64_t last = first + (size - 1);
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), first,
                             [](uint64_t a, const Range& r) { return a < r.first; });
  if (it == ranges_.begin()) return false;
  --it;
  return it->first <= first && it->last >= last;
}

bool TableSet::Touches(uint64_t first, uint64_t size) const {
  if (size == 0) return false;
  const uint64_t last = size - 1 > UINT64_MAX - first ? UINT64_MAX : first + (size - 1);
  for (const Range& r : ranges_) {
    if (r.first > last) break;
    if (r.last >= first) return true;
  }
  return false;
}

namespace {

constexpr uint32_t kFirmwareCtrlOffset = 36;
constexpr uint32_t kDsdtOffset = 40;
constexpr uint32_t kXFirmwareCtrlOffset = 132;
constexpr uint32_t kXDsdtOffset = 140;

// Reads for the walk: whole pages in firmware memory (a few kept), exact
// reads of at most kMaxExactRead bytes elsewhere; at most kMaxWalkReads
// reads of the source in all.
class WalkReader {
 public:
  WalkReader(PageSource& memory, const MemoryMap& map) : memory_(memory), map_(map) {}

  // n bytes at address; false when any of them could not be read.
  bool Read(uint64_t address, uint8_t* out, size_t n) {
    while (n > 0) {
      const uint64_t page = address & ~uint64_t{kPageSize - 1};
      const size_t offset = static_cast<size_t>(address - page);
      size_t part = std::min(n, kPageSize - offset);
      if (map_.IsFirmwareMemory(page)) {
        const uint8_t* data = Page(page);
        if (!data) return false;
        std::memcpy(out, data + offset, part);
      } else {
        part = std::min(part, kMaxExactRead);
        if (!Spend() || memory_.ReadExact(address, out, part) != 0) return false;
      }
      out += part;
      n -= part;
      if (n > 0 && address + part < address) return false;  // past the top of the address space
      address += part;
    }
    return true;
  }

  // A little-endian value at address, as the target is.
  template <typename T>
  std::optional<T> Value(uint64_t address) {
    uint8_t b[sizeof(T)];
    if (!Read(address, b, sizeof b)) return std::nullopt;
    T v;
    std::memcpy(&v, b, sizeof v);
    return v;
  }
  std::optional<uint32_t> Dword(uint64_t address) { return Value<uint32_t>(address); }
  std::optional<uint64_t> Qword(uint64_t address) { return Value<uint64_t>(address); }

 private:
  static constexpr size_t kKeptPages = 32;

  bool Spend() {
    if (reads_ >= kMaxWalkReads) return false;
    ++reads_;
    return true;
  }

  const uint8_t* Page(uint64_t page) {
    if (auto it = pages_.find(page); it != pages_.end()) return it->second.empty() ? nullptr : it->second.data();
    if (pages_.size() >= kKeptPages) pages_.clear();
    std::vector<uint8_t>& data = pages_[page];
    if (!Spend()) {
      pages_.erase(page);
      return nullptr;
    }
    data.resize(kPageSize);
    if (memory_.ReadPage(page, data.data()) != 0) data.clear();  // failed: remembered as empty
    return data.empty() ? nullptr : data.data();
  }

  PageSource& memory_;
  const MemoryMap& map_;
  std::unordered_map<uint64_t, std::vector<uint8_t>> pages_;
  size_t reads_ = 0;
};

class Walk {
 public:
  Walk(PageSource& memory, const MemoryMap& map) : read_(memory, map), map_(map) {}

  TableSet set;
  // A read the walk needed failed: memory refuses part of the tables.
  bool refused = false;

  // Whether every page of length bytes from address is firmware memory.
  bool InFirmwareMemory(uint64_t address, uint64_t length) const {
    if (length == 0 || length - 1 > UINT64_MAX - address) return false;
    const uint64_t last = address + (length - 1);
    for (uint64_t page = address & ~uint64_t{kPageSize - 1};; page += kPageSize) {
      if (!map_.IsFirmwareMemory(page)) return false;
      if (last - page < kPageSize) return true;
    }
  }

  // A table's header, and all of it where it lies in firmware memory.
  void AddTable(uint64_t address, uint64_t length) {
    set.Add(address, kHeaderBytes);
    length = std::min(length, kMaxTableBytes);
    if (length > kHeaderBytes && InFirmwareMemory(address, length)) set.Add(address, length);
  }

  // The RSDP at address when "RSD PTR " stands there, and what it leads to.
  void Rsdp(uint64_t address) {
    set.Add(address, kRsdpBytes);
    if (!visited_.insert(address).second) return;
    uint8_t b[kRsdpBytes];
    if (!read_.Read(address, b, sizeof b)) {
      refused = true;
      return;
    }
    if (std::memcmp(b, "RSD PTR ", 8) != 0) return;
    ++rsdps;
    uint32_t rsdt;
    uint64_t xsdt;
    std::memcpy(&rsdt, b + 16, 4);
    std::memcpy(&xsdt, b + 24, 8);
    if (rsdt != 0) Root(rsdt, 4);
    if (b[15] >= 2 && xsdt != 0) Root(xsdt, 8);
  }

  int rsdps = 0;

 private:
  void Root(uint64_t address, uint32_t entry_size) {
    if (!visited_.insert(address).second) return;
    set.Add(address, kHeaderBytes);
    const std::optional<uint32_t> length = read_.Dword(address + 4);
    if (!length) {
      refused = true;
      return;
    }
    const uint32_t count =
        *length < kHeaderBytes ? 0 : std::min((*length - kHeaderBytes) / entry_size, kMaxRootEntries);
    set.Add(address, kHeaderBytes + uint64_t{count} * entry_size);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t slot = address + kHeaderBytes + uint64_t{entry_size} * i;
      const std::optional<uint64_t> entry =
          entry_size == 8 ? read_.Qword(slot) : std::optional<uint64_t>(read_.Dword(slot));
      if (!entry) {
        refused = true;
        continue;
      }
      if (*entry != 0) Entry(*entry);
    }
  }

  void Entry(uint64_t address) {
    if (!visited_.insert(address).second) return;
    set.Add(address, kHeaderBytes);
    const std::optional<uint32_t> signature = read_.Dword(address);
    const std::optional<uint32_t> length = read_.Dword(address + 4);
    if (!signature || !length) {
      refused = true;
      return;
    }
    AddTable(address, *length);
    if (std::memcmp(&*signature, "FACP", 4) == 0) Facp(address, *length);
  }

  void Facp(uint64_t address, uint32_t length) {
    // Its fields, which the walk and the program read, wherever it lies.
    if (length >= kDsdtOffset + 4) set.Add(address + kFirmwareCtrlOffset, 8);
    if (length >= kXFirmwareCtrlOffset + 8) set.Add(address + kXFirmwareCtrlOffset, 8);
    if (length >= kXDsdtOffset + 8) set.Add(address + kXDsdtOffset, 8);
    std::optional<uint64_t> facs[2], dsdt[2];
    if (length >= kDsdtOffset + 4) {
      facs[0] = read_.Dword(address + kFirmwareCtrlOffset);
      dsdt[0] = read_.Dword(address + kDsdtOffset);
      if (!facs[0] || !dsdt[0]) refused = true;
    }
    if (length >= kXFirmwareCtrlOffset + 8) facs[1] = read_.Qword(address + kXFirmwareCtrlOffset);
    if (length >= kXDsdtOffset + 8) dsdt[1] = read_.Qword(address + kXDsdtOffset);
    for (const auto& child : {facs[0], facs[1], dsdt[0], dsdt[1]}) {
      if (child && *child != 0) Child(*child);
    }
  }

  // A FACS or DSDT: its Length at offset 4, as every table's.
  void Child(uint64_t address) {
    if (!visited_.insert(address).second) return;
    set.Add(address, kHeaderBytes);
    const std::optional<uint32_t> length = read_.Dword(address + 4);
    if (!length) {
      refused = true;
      return;
    }
    AddTable(address, *length);
  }

  WalkReader read_;
  const MemoryMap& map_;
  std::unordered_set<uint64_t> visited_;
};

struct ListedTable {
  char signature[4];
  uint64_t address;
  std::optional<uint32_t> length;
};

// The table a line of the list names, read by the program's one parser of
// the list's lines (table_line.h): whole table lines only.  An override
// line names the firmware's table, its length unknown.
std::optional<ListedTable> ParseLine(std::string_view line) {
  const std::optional<TableLine> parsed = ParseTableLine(line);
  if (!parsed) return std::nullopt;
  ListedTable t{};
  std::memcpy(t.signature, parsed->signature.data(), 4);
  t.address = parsed->address;
  if (!parsed->replaced_by) t.length = parsed->length;
  return t;
}

std::vector<ListedTable> ListedTables(const std::optional<TableList>& list) {
  std::vector<ListedTable> tables;
  if (!list) return tables;
  std::string_view text = list->lines;
  for (size_t lines = 0; !text.empty() && lines < kMaxTableListLines; ++lines) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (std::optional<ListedTable> t = ParseLine(line)) tables.push_back(*t);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return tables;
}

}  // namespace

TableSet WalkTables(PageSource& memory, const MemoryMap& map, const std::optional<RsdpPointer>& rsdp,
                    const std::optional<TableList>& list) {
  Walk walk(memory, map);
  walk.set.Add(kBiosAreaFirst, kBiosAreaSize);

  // The first "RSD PTR " at a 4-byte step of the BIOS area, as the program
  // looks for it.
  WalkReader scan(memory, map);
  for (uint64_t a = kBiosAreaFirst; a < kBiosAreaFirst + kBiosAreaSize; a += 4) {
    uint8_t b[8];
    if (!scan.Read(a, b, sizeof b)) continue;
    if (std::memcmp(b, "RSD PTR ", 8) == 0) {
      walk.Rsdp(a);
      break;
    }
  }
  if (rsdp && rsdp->address != 0) walk.Rsdp(rsdp->address);
  const std::vector<ListedTable> listed = ListedTables(list);
  for (const ListedTable& t : listed) {
    if (std::memcmp(t.signature, "RSDP", 4) == 0 && t.address != 0) walk.Rsdp(t.address);
  }

  // Memory refused what the walk needed: the tables as the kernel listed
  // them stand in.
  if (walk.refused || walk.rsdps == 0) {
    for (const ListedTable& t : listed) {
      if (t.address == 0 || std::memcmp(t.signature, "RSDP", 4) == 0) continue;
      walk.AddTable(t.address, t.length.value_or(0));
    }
  }
  return walk.set;
}

}  // namespace norvane::winio::helper
