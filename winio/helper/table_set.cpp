#include "table_set.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "helper_protocol.h"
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
  return RangesCover(ranges_, first, first + (size - 1));
}

bool TableSet::Touches(uint64_t first, uint64_t size) const {
  if (size == 0) return false;
  return RangesTouch(ranges_, first, size - 1 > UINT64_MAX - first ? UINT64_MAX : first + (size - 1));
}

namespace {

// The last address of size bytes from first, cut at the top of the address
// space; size at least 1.
uint64_t LastOf(uint64_t first, uint64_t size) {
  return size - 1 > UINT64_MAX - first ? UINT64_MAX : first + (size - 1);
}

bool TypeIs(const MemoryRange& r, std::string_view type) { return r.type == type; }

}  // namespace

MemoryKinds::MemoryKinds(const MemoryMap& map) : everything_(map.everything()) {
  if (map.devices()) devices_ = *map.devices();
  std::vector<MemoryRange> ram, firmware, reserved;
  firmware.push_back({kServedBiosAreaFirst, kServedBiosAreaLast, true, "BIOS area"});
  for (const MemoryRange& r : map.entries()) {
    if (r.first > r.last) continue;
    if (TypeIs(r, "System RAM")) {
      // The BIOS area is the firmware's whatever the map says.
      if (r.first < kServedBiosAreaFirst) ram.push_back({r.first, std::min(r.last, kServedBiosAreaFirst - 1), true, r.type});
      if (r.last > kServedBiosAreaLast) ram.push_back({std::max(r.first, kServedBiosAreaLast + 1), r.last, true, r.type});
    } else if (TypeIs(r, "ACPI Tables") || TypeIs(r, "ACPI Non-volatile Storage")) {
      firmware.push_back(r);
    } else if ((TypeIs(r, "Reserved") || TypeIs(r, "reserved")) && map.devices()) {
      // Only where the devices are known can reserved memory be told from a
      // device's.
      reserved.push_back(r);
    }
  }
  reserved.insert(reserved.end(), firmware.begin(), firmware.end());
  ram_ = MergeRanges(std::move(ram));
  firmware_ = MergeRanges(std::move(firmware));
  reserved_or_firmware_ = MergeRanges(std::move(reserved));
}

MemoryKind MemoryKinds::Of(uint64_t first, uint64_t size) const {
  const uint64_t last = LastOf(first, size);
  if (RangesTouch(devices_, first, last)) return MemoryKind::kDevice;
  if (everything_) return MemoryKind::kFirmware;
  if (RangesTouch(ram_, first, last)) return MemoryKind::kRam;
  if (RangesCover(firmware_, first, last)) return MemoryKind::kFirmware;
  if (RangesCover(reserved_or_firmware_, first, last)) return MemoryKind::kReserved;
  return MemoryKind::kOther;
}

std::vector<TableSet::Range> MemoryKinds::WithoutDevices(uint64_t first, uint64_t size) const {
  std::vector<TableSet::Range> parts;
  if (size == 0) return parts;
  const uint64_t last = LastOf(first, size);
  auto it = std::lower_bound(devices_.begin(), devices_.end(), first,
                             [](const MemoryRange& r, uint64_t a) { return r.last < a; });
  uint64_t from = first;
  for (; it != devices_.end() && it->first <= last; ++it) {
    if (it->first > from) parts.push_back({from, it->first - 1});
    if (it->last >= last) return parts;
    from = std::max(from, it->last + 1);
  }
  parts.push_back({from, last});
  return parts;
}

int RefusalFor(const MemoryKinds& kinds, uint64_t first, uint64_t size) {
  switch (kinds.Of(first, size)) {
    case MemoryKind::kDevice: return kRefusedDeviceMemory;
    case MemoryKind::kRam: return kRefusedSystemRam;
    default: return kRefusedOutsideTables;
  }
}

namespace {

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

namespace {

bool SignatureIs(const char* signature, const char* expected) { return std::memcmp(signature, expected, 4) == 0; }

// A table's signature and Length, as its first eight bytes give them.
struct Header {
  char signature[4];
  uint32_t length;
};

enum class Got {
  kRead,
  kFailed,     // memory refused it, or the walk's reads are spent
  kForbidden,  // the walk does not read there
};

// Reads for the walk.  It reads firmware and reserved memory, and RAM or
// other memory only where it has opened it (a table the boot log lists),
// never a device's: whole pages where the whole page is firmware memory (a
// few kept), exact reads of at most kMaxExactRead bytes elsewhere; at most
// kMaxWalkReads reads of the source.
class WalkReader {
 public:
  WalkReader(PageSource& memory, const MemoryKinds& kinds) : memory_(memory), kinds_(kinds) {}

  void Open(uint64_t first, uint64_t size) {
    if (size == 0) return;
    opened_.push_back({first, LastOf(first, size), false, {}});
    opened_ = MergeRanges(std::move(opened_));
  }

  // n bytes at address.
  Got Read(uint64_t address, uint8_t* out, size_t n) {
    while (n > 0) {
      const uint64_t page = address & ~uint64_t{kPageSize - 1};
      const size_t offset = static_cast<size_t>(address - page);
      size_t part = std::min(n, kPageSize - offset);
      if (IsFirmwarePage(page)) {
        const uint8_t* data = Page(page);
        if (!data) return Got::kFailed;
        std::memcpy(out, data + offset, part);
      } else {
        part = std::min(part, kMaxExactRead);
        if (!Readable(address, part)) return Got::kForbidden;
        if (!Spend() || memory_.ReadExact(address, out, part) != 0) return Got::kFailed;
      }
      out += part;
      n -= part;
      if (n > 0 && address + part < address) return Got::kFailed;  // past the top of the address space
      address += part;
    }
    return Got::kRead;
  }

  // A little-endian value at address, as the target is.
  template <typename T>
  Got Value(uint64_t address, T* value) {
    uint8_t b[sizeof(T)];
    const Got got = Read(address, b, sizeof b);
    if (got == Got::kRead) std::memcpy(value, b, sizeof b);
    return got;
  }

 private:
  static constexpr size_t kKeptPages = 32;

  // Asked of the same page thousands of times by the scan.
  bool IsFirmwarePage(uint64_t page) {
    if (page != kind_page_) {
      kind_page_ = page;
      firmware_page_ = kinds_.Of(page, kPageSize) == MemoryKind::kFirmware;
    }
    return firmware_page_;
  }

  bool Readable(uint64_t address, size_t n) const {
    switch (kinds_.Of(address, n)) {
      case MemoryKind::kFirmware:
      case MemoryKind::kReserved:
        return true;
      case MemoryKind::kDevice:
        return false;
      default:
        return RangesCover(opened_, address, LastOf(address, n));
    }
  }

  bool Spend() {
    if (reads_ >= kMaxWalkReads) return false;
    ++reads_;
    return true;
  }

  const uint8_t* Page(uint64_t page) {
    if (page == last_page_) return last_data_;
    last_page_ = page;
    last_data_ = Fetch(page);
    return last_data_;
  }

  const uint8_t* Fetch(uint64_t page) {
    if (auto it = pages_.find(page); it != pages_.end()) return it->second.empty() ? nullptr : it->second.data();
    if (!Spend()) return nullptr;
    if (pages_.size() >= kKeptPages) pages_.clear();
    std::vector<uint8_t>& data = pages_[page];
    data.resize(kPageSize);
    if (memory_.ReadPage(page, data.data()) != 0) data.clear();  // failed: remembered as empty
    return data.empty() ? nullptr : data.data();
  }

  PageSource& memory_;
  const MemoryKinds& kinds_;
  std::vector<MemoryRange> opened_;
  uint64_t kind_page_ = 1;  // no page
  bool firmware_page_ = false;
  uint64_t last_page_ = 1;  // no page
  const uint8_t* last_data_ = nullptr;
  std::unordered_map<uint64_t, std::vector<uint8_t>> pages_;
  size_t reads_ = 0;
};

class Walk {
 public:
  Walk(PageSource& memory, const MemoryKinds& kinds, const std::vector<ListedTable>& listed)
      : read_(memory, kinds), kinds_(kinds), listed_(listed) {}

  WalkedTables out;
  // A read the walk needed failed: memory refuses part of the tables.
  bool refused = false;
  int rsdps = 0;

  void AllowBiosArea() { Allow(kServedBiosAreaFirst, kServedBiosAreaLast - kServedBiosAreaFirst + 1); }

  // The RSDP at address when "RSD PTR " stands there, and what it leads to.
  void Rsdp(uint64_t address) {
    if (!visited_.insert(address).second) return;
    uint8_t b[acpi::kRsdpBytes] = {};
    size_t have = sizeof b;
    const MemoryKind kind = kinds_.Of(address, sizeof b);
    if (kind == MemoryKind::kDevice) return;
    if (kind == MemoryKind::kRam || kind == MemoryKind::kOther) {
      // Only as far as the boot log's RSDP line goes, and only when memory
      // holds an RSDP there.
      const ListedTable* line = Find(address, "RSDP");
      if (!line || *line->length < sizeof acpi::kRsdpSignature) return;
      have = std::min<size_t>(*line->length, sizeof b);
      read_.Open(address, have);
    } else if (kind == MemoryKind::kFirmware) {
      Allow(address, sizeof b);
    }
    const Got got = read_.Read(address, b, have);
    if (got == Got::kFailed) refused = true;
    if (got != Got::kRead || std::memcmp(b, acpi::kRsdpSignature, sizeof acpi::kRsdpSignature) != 0) return;
    Allow(address, have);
    ++rsdps;
    uint32_t rsdt;
    uint64_t xsdt;
    std::memcpy(&rsdt, b + acpi::kRsdpRsdtOffset, sizeof rsdt);
    std::memcpy(&xsdt, b + acpi::kRsdpXsdtOffset, sizeof xsdt);
    if (rsdt != 0 && have >= acpi::kRsdpRsdtOffset + sizeof rsdt) Root(rsdt, acpi::kRsdt);
    if (have >= acpi::kRsdpXsdtOffset + sizeof xsdt && acpi::RsdpNamesXsdt(b[acpi::kRsdpRevisionOffset], xsdt))
      Root(xsdt, acpi::kXsdt);
  }

  // A table of the boot log's list, where memory refused the walk: as the
  // walk would have found it, with the log's signature and Length.
  void StandIn(const ListedTable& t) {
    const MemoryKind kind = kinds_.Of(t.address, acpi::kHeaderBytes);
    if (kind == MemoryKind::kDevice) return;
    if (kind == MemoryKind::kRam || kind == MemoryKind::kOther) {
      Listed(t.address, t.signature);
      return;
    }
    Allow(t.address, acpi::kHeaderBytes);
    Header h{};
    std::memcpy(h.signature, t.signature, sizeof h.signature);
    h.length = t.length.value_or(0);
    AllowBody(t.address, h, true);
  }

 private:
  // size bytes from first, but for any a device claims.
  void Allow(uint64_t first, uint64_t size) {
    for (const TableSet::Range& part : kinds_.WithoutDevices(first, size))
      out.allowed.Add(part.first, part.last - part.first + 1);
  }

  // All of a table whose header is allowed, up to its Length: where all of
  // it is firmware memory, or reserved memory when the signature is the
  // one that was looked for.
  void AllowBody(uint64_t address, const Header& h, bool matched) {
    const uint64_t length = std::min<uint64_t>(h.length, acpi::kMaxTableBytes);
    if (length <= acpi::kHeaderBytes) return;
    const MemoryKind kind = kinds_.Of(address, length);
    if (kind != MemoryKind::kFirmware && !(matched && kind == MemoryKind::kReserved)) return;
    // A product key's table is never allowed without its key kept back.
    if (HoldsProductKey(std::string_view(h.signature, sizeof h.signature)) &&
        !out.product_keys.Add(address + acpi::kHeaderBytes, length - acpi::kHeaderBytes))
      return;
    Allow(address, length);
  }

  // The boot log's line for a table at address (of signature, unless null)
  // that gives a Length.
  const ListedTable* Find(uint64_t address, const char* signature) const {
    for (const ListedTable& t : listed_) {
      if (t.address == address && t.length && (!signature || SignatureIs(t.signature, signature))) return &t;
    }
    return nullptr;
  }

  // A table in RAM or other memory: only one that the boot log lists, and
  // only when memory holds the signature and Length the log gives there.
  std::optional<Header> Listed(uint64_t address, const char* signature) {
    const ListedTable* line = Find(address, signature);
    if (!line) return std::nullopt;
    Header h{};
    read_.Open(address, sizeof h);
    uint8_t b[sizeof h];
    const Got got = read_.Read(address, b, sizeof b);
    if (got == Got::kFailed) refused = true;
    if (got != Got::kRead) return std::nullopt;
    std::memcpy(h.signature, b + acpi::kSignatureOffset, sizeof h.signature);
    std::memcpy(&h.length, b + acpi::kLengthOffset, sizeof h.length);
    if (!SignatureIs(h.signature, line->signature) || h.length != *line->length) return std::nullopt;
    const uint64_t length = std::min<uint64_t>(std::max<uint64_t>(h.length, acpi::kHeaderBytes), acpi::kMaxTableBytes);
    if (HoldsProductKey(std::string_view(h.signature, sizeof h.signature)) && length > acpi::kHeaderBytes &&
        !out.product_keys.Add(address + acpi::kHeaderBytes, length - acpi::kHeaderBytes))
      return std::nullopt;
    Allow(address, length);
    read_.Open(address, length);
    return h;
  }

  // The table a pointer leads to, of signature expected (null: a root
  // table's entry, any table's); its header when read.
  std::optional<Header> Table(uint64_t address, const char* expected) {
    if (!visited_.insert(address).second) return std::nullopt;
    const MemoryKind kind = kinds_.Of(address, acpi::kHeaderBytes);
    if (kind == MemoryKind::kDevice) return std::nullopt;
    if (kind == MemoryKind::kRam || kind == MemoryKind::kOther) return Listed(address, expected);
    Allow(address, acpi::kHeaderBytes);
    uint8_t b[sizeof(Header)];
    const Got got = read_.Read(address, b, sizeof b);
    if (got == Got::kFailed) refused = true;
    if (got != Got::kRead) return std::nullopt;
    Header h{};
    std::memcpy(h.signature, b + acpi::kSignatureOffset, sizeof h.signature);
    std::memcpy(&h.length, b + acpi::kLengthOffset, sizeof h.length);
    AllowBody(address, h,
              expected ? SignatureIs(h.signature, expected)
                       : IsTableSignature(std::string_view(h.signature, sizeof h.signature)));
    return h;
  }

  void Root(uint64_t address, const acpi::RootTable& root) {
    const std::optional<Header> h = Table(address, root.signature);
    if (!h) return;
    const uint32_t count = acpi::RootEntryCount(h->length, root.entry_bytes);
    if (count == 0) return;
    // Its entries, which the program reads, where the whole table is not
    // allowed (its Length runs into other memory).
    const uint64_t listed = acpi::kHeaderBytes + uint64_t{count} * root.entry_bytes;
    const MemoryKind kind = kinds_.Of(address, listed);
    if (kind == MemoryKind::kFirmware || (kind == MemoryKind::kReserved && SignatureIs(h->signature, root.signature)))
      Allow(address, listed);
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t slot = acpi::RootEntryAddress(address, i, root.entry_bytes);
      if (!out.allowed.Allows(slot, root.entry_bytes)) break;  // the program cannot read it either
      uint64_t entry = 0;
      const Got got = root.entry_bytes == 8 ? read_.Value<uint64_t>(slot, &entry) : ReadNarrow(slot, &entry);
      if (got == Got::kFailed) refused = true;
      if (got == Got::kRead && entry != 0) Entry(entry);
    }
  }

  Got ReadNarrow(uint64_t address, uint64_t* value) {
    uint32_t v = 0;
    const Got got = read_.Value<uint32_t>(address, &v);
    *value = v;
    return got;
  }

  void Entry(uint64_t address) {
    const std::optional<Header> h = Table(address, nullptr);
    if (h && SignatureIs(h->signature, acpi::kFadtSignature)) Facp(address, h->length);
  }

  // The FACS and the DSDT a FACP names, as the program finds them.
  void Facp(uint64_t address, uint32_t length) {
    for (const acpi::FadtPointer& p : acpi::kFadtPointers) {
      if (!out.allowed.Allows(address + p.narrow_offset, 4)) continue;
      uint64_t child = 0;
      Got got = ReadNarrow(address + p.narrow_offset, &child);
      if (got == Got::kRead && acpi::UsesWideField(child, length, p)) {
        if (!out.allowed.Allows(address + p.wide_offset, 8)) continue;
        got = read_.Value<uint64_t>(address + p.wide_offset, &child);
      }
      if (got == Got::kFailed) refused = true;
      if (got == Got::kRead && child != 0) Table(child, p.signature);
    }
  }

  WalkReader read_;
  const MemoryKinds& kinds_;
  const std::vector<ListedTable>& listed_;
  std::unordered_set<uint64_t> visited_;
};

// The product keys in the served BIOS area, which is allowed whole: the
// bytes after the header of every MSDM and SLIC whose signature stands
// there at any offset, listed by a root table or not, up to its Length.
// A page a device claims a part of is not read whole, and the rest of it
// is kept back as well.  More than kMaxBiosKeys ranges are kept back as
// one, from the first to the end of the last.
constexpr size_t kMaxBiosKeys = 32;

void KeysInBiosArea(WalkReader& scan, const MemoryKinds& kinds, TableSet* keys) {
  constexpr uint64_t kSize = kServedBiosAreaLast - kServedBiosAreaFirst + 1;
  std::vector<uint8_t> area(kSize);
  std::vector<bool> read(kSize / kPageSize);
  std::vector<MemoryRange> found;
  for (uint64_t page = 0; page < kSize; page += kPageSize) {
    const Got got = scan.Read(kServedBiosAreaFirst + page, area.data() + page, kPageSize);
    read[page / kPageSize] = got == Got::kRead;
    if (got == Got::kForbidden)
      for (const TableSet::Range& part : kinds.WithoutDevices(kServedBiosAreaFirst + page, kPageSize))
        found.push_back({part.first, part.last, false, "unread"});
  }
  const std::string_view text(reinterpret_cast<const char*>(area.data()), area.size());
  // The signatures HoldsProductKey names.
  for (const std::string_view signature : {std::string_view("MSDM"), std::string_view("SLIC")}) {
    for (size_t i = text.find(signature); i != std::string_view::npos; i = text.find(signature, i + 1)) {
      const size_t at_length = i + acpi::kLengthOffset;
      if (at_length + sizeof(uint32_t) > kSize || !read[i / kPageSize] || !read[(at_length + 3) / kPageSize])
        continue;
      uint32_t length;
      std::memcpy(&length, area.data() + at_length, sizeof length);
      const uint64_t n = std::min<uint64_t>(length, acpi::kMaxTableBytes);
      if (n <= acpi::kHeaderBytes) continue;
      const uint64_t first = kServedBiosAreaFirst + i + acpi::kHeaderBytes;
      found.push_back({first, first + (n - acpi::kHeaderBytes - 1), false, "product key"});
    }
  }
  found = MergeRanges(std::move(found));
  if (found.size() > kMaxBiosKeys) {
    uint64_t last = 0;
    for (const MemoryRange& r : found) last = std::max(last, r.last);
    found = {{found.front().first, last, false, "product key"}};
  }
  for (const MemoryRange& r : found) keys->Add(r.first, r.last - r.first + 1);
}

}  // namespace

// The product keys in every range the walk allows, whatever led there: the
// bytes after the header of each MSDM and SLIC whose signature stands in
// it with a plausible header (a Length of at least 36 that ends within the
// range).  Only allowed bytes are read: pages allowed whole in firmware
// memory, exact reads elsewhere, at most kMaxKeyScanReads reads and
// kMaxKeyScanBytes bytes; what is left unscanned past that is kept back
// too.  A read that fails is not kept back (it fails when served as well).
void KeepBackProductKeys(PageSource& memory, const MemoryKinds& kinds, const TableSet& allowed, TableSet* keys) {
  std::vector<MemoryRange> found;
  size_t reads = 0, bytes = 0;
  std::vector<uint8_t> range;
  std::vector<bool> read;
  uint8_t page[kPageSize];
  for (const TableSet::Range& r : allowed.ranges()) {
    const uint64_t size = r.last - r.first + 1;
    if (reads >= kMaxKeyScanReads || r.last - r.first >= kMaxKeyScanBytes - bytes) {
      // Past the budget: kept back unscanned.
      found.push_back({r.first, r.last, false, "unscanned"});
      continue;
    }
    range.assign(size, 0);
    read.assign(size, false);
    for (uint64_t at = r.first;;) {
      const uint64_t page_first = at & ~uint64_t{kPageSize - 1};
      const uint64_t part_last = std::min(r.last, page_first + (kPageSize - 1));
      const size_t part = static_cast<size_t>(part_last - at + 1);
      const size_t offset = static_cast<size_t>(at - r.first);
      if (part == kPageSize && kinds.Of(page_first, kPageSize) == MemoryKind::kFirmware) {
        if (reads >= kMaxKeyScanReads) {
          found.push_back({at, r.last, false, "unscanned"});
          break;
        }
        ++reads;
        if (memory.ReadPage(page_first, page) == 0) {
          std::memcpy(range.data() + offset, page + (at - page_first), part);
          std::fill_n(read.begin() + static_cast<ptrdiff_t>(offset), part, true);
        }
      } else {
        for (size_t done = 0; done < part; done += kMaxExactRead) {
          if (reads >= kMaxKeyScanReads) {
            found.push_back({at + done, r.last, false, "unscanned"});
            break;
          }
          const size_t n = std::min(kMaxExactRead, part - done);
          ++reads;
          if (memory.ReadExact(at + done, range.data() + offset + done, n) == 0)
            std::fill_n(read.begin() + static_cast<ptrdiff_t>(offset + done), n, true);
        }
      }
      if (part_last == r.last || reads >= kMaxKeyScanReads) break;
      at = part_last + 1;
    }
    bytes += size;
    const std::string_view text(reinterpret_cast<const char*>(range.data()), range.size());
    for (const std::string_view signature : {std::string_view("MSDM"), std::string_view("SLIC")}) {
      for (size_t i = text.find(signature); i != std::string_view::npos; i = text.find(signature, i + 1)) {
        const size_t at_length = i + acpi::kLengthOffset;
        if (at_length + sizeof(uint32_t) > size) continue;
        bool whole = true;
        for (size_t b = i; b < at_length + sizeof(uint32_t); ++b) whole = whole && read[b];
        if (!whole) continue;
        uint32_t length;
        std::memcpy(&length, range.data() + at_length, sizeof length);
        if (length <= acpi::kHeaderBytes || length > size - i) continue;
        const uint64_t first = r.first + i + acpi::kHeaderBytes;
        found.push_back({first, r.first + i + (length - 1), false, "product key"});
      }
    }
  }
  found = MergeRanges(std::move(found));
  if (found.size() > kMaxBiosKeys) {
    uint64_t last = 0;
    for (const MemoryRange& r : found) last = std::max(last, r.last);
    found = {{found.front().first, last, false, "product key"}};
  }
  for (const MemoryRange& r : found) {
    if (keys->Add(r.first, r.last - r.first + 1)) continue;
    // The set is full: one range from the first key kept back to the last.
    const uint64_t first = std::min(keys->ranges().front().first, found.front().first);
    uint64_t last = keys->ranges().back().last;
    for (const MemoryRange& f : found) last = std::max(last, f.last);
    keys->Add(first, last - first + 1);
    break;
  }
}

WalkedTables WalkTables(PageSource& memory, const MemoryMap& map, const std::optional<RsdpPointer>& rsdp,
                        const std::optional<TableList>& list) {
  const MemoryKinds kinds(map);
  const std::vector<ListedTable> listed = ListedTables(list);
  Walk walk(memory, kinds, listed);
  walk.AllowBiosArea();

  WalkReader scan(memory, kinds);
  KeysInBiosArea(scan, kinds, &walk.out.product_keys);

  // The first "RSD PTR " of the program's scan of the BIOS area.
  for (uint64_t a = acpi::kBiosAreaFirst; a < acpi::kBiosAreaLast; a += acpi::kRsdpScanStep) {
    uint8_t b[sizeof acpi::kRsdpSignature];
    if (scan.Read(a, b, sizeof b) != Got::kRead) continue;
    if (std::memcmp(b, acpi::kRsdpSignature, sizeof b) == 0) {
      walk.Rsdp(a);
      break;
    }
  }
  if (rsdp && rsdp->address != 0) walk.Rsdp(rsdp->address);
  for (const ListedTable& t : listed) {
    if (SignatureIs(t.signature, "RSDP") && t.address != 0) walk.Rsdp(t.address);
  }

  // Memory refused what the walk needed: the tables as the kernel listed
  // them stand in.
  if (walk.refused || walk.rsdps == 0) {
    for (const ListedTable& t : listed) {
      if (t.address == 0 || SignatureIs(t.signature, "RSDP")) continue;
      walk.StandIn(t);
    }
  }

  // Keys that no root table names, wherever the walk's ranges hold them.
  KeepBackProductKeys(memory, kinds, walk.out.allowed, &walk.out.product_keys);
  return walk.out;
}

}  // namespace norvane::winio::helper
