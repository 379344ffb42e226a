// Runs norvane-helper's walk of the tables (WalkTables) over arbitrary
// memory and an arbitrary boot-log list: firmware tables that lie, over a
// machine with RAM, ACPI memory, reserved memory, holes and devices.  Every
// address reads as input bytes, so that any pointer leads somewhere.
// Whatever they hold, after the walk every allowed byte must lie in an
// allowed kind of memory (this file's own account of the rules, apart
// from the helper's):
//   - no device's byte, ever;
//   - firmware memory (the BIOS area, ACPI Tables and NVS) or reserved
//     memory;
//   - RAM, or memory the map does not name, only inside a table the input's
//     log lines list, where memory holds the line's signature and Length.
// And the walk must never read a device's byte, nor RAM or unnamed memory
// but where the log lists a table, read a whole page only in firmware
// memory and never more than kMaxExactRead bytes across a page elsewhere,
// stay within its bounds of reads and ranges, and allow the BIOS area but
// for its device.  Every MSDM and SLIC that an allowed range holds with a
// Length over 36 that ends within it, whose signature and Length were
// read, has the bytes after its header kept back, listed or not.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "memory_map.h"
#include "table_set.h"

namespace {

using norvane::winio::kMaxExactRead;
using norvane::winio::kPageSize;
using norvane::winio::MemoryMap;
using norvane::winio::MemoryRange;
namespace helper = norvane::winio::helper;

struct Span {
  uint64_t first, last;  // inclusive
};

constexpr Span kRam[] = {{0x0, 0x9FFFF}, {0x100000, 0x3FFFFFFF}};
constexpr Span kFirmware[] = {{0xE0000, 0xFFFFF}, {0x40000000, 0x4FFFFFFF}, {0x50000000, 0x5FFFFFFF}};
constexpr Span kReserved[] = {{0xE0000, 0xFFFFF}, {0x60000000, 0x7FFFFFFF}, {0xC0000000, 0xFFFFFFFF}};
constexpr Span kDevices[] = {{0xA0000, 0xBFFFF},           {0xE8000, 0xEBFFF},
                             {0x4F000000, 0x4F000FFF},     {0x70000000, 0x70FFFFFF},
                             {0xC0000000, 0xFFFFFFFF}};

const MemoryMap& FuzzMap() {
  static const MemoryMap map = [] {
    MemoryMap m({{0x0, 0x9FFFF, true, "System RAM"},
                 {0xE0000, 0xFFFFF, false, "Reserved"},
                 {0x100000, 0x3FFFFFFF, true, "System RAM"},
                 {0x40000000, 0x4FFFFFFF, true, "ACPI Tables"},
                 {0x50000000, 0x5FFFFFFF, true, "ACPI Non-volatile Storage"},
                 {0x60000000, 0x7FFFFFFF, false, "Reserved"},
                 {0xC0000000, 0xFFFFFFFF, false, "Reserved"}});
    std::vector<MemoryRange> devices;
    for (const Span& d : kDevices) devices.push_back({d.first, d.last, false, "device"});
    m.SetDevices(devices);
    return m;
  }();
  return map;
}

template <size_t N>
bool In(const Span (&spans)[N], uint64_t a) {
  for (const Span& s : spans)
    if (s.first <= a && a <= s.last) return true;
  return false;
}

enum class Kind { kDevice, kRam, kFirmware, kReserved, kOther };

Kind KindAt(uint64_t a) {
  if (In(kDevices, a)) return Kind::kDevice;
  if (In(kFirmware, a)) return Kind::kFirmware;
  if (In(kRam, a)) return Kind::kRam;
  if (In(kReserved, a)) return Kind::kReserved;
  return Kind::kOther;
}

// The next address after a where the kind may change; 0 past the top.
uint64_t NextBoundary(uint64_t a) {
  uint64_t next = 0;
  auto consider = [&](const Span& s) {
    for (const uint64_t b : {s.first, s.last == UINT64_MAX ? 0 : s.last + 1})
      if (b > a && (next == 0 || b < next)) next = b;
  };
  for (const Span& s : kRam) consider(s);
  for (const Span& s : kFirmware) consider(s);
  for (const Span& s : kReserved) consider(s);
  for (const Span& s : kDevices) consider(s);
  return next;
}

// Sorted, merged spans, and whether they cover first..last.
std::vector<Span> Merged(std::vector<Span> spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& x, const Span& y) { return x.first < y.first; });
  std::vector<Span> out;
  for (const Span& s : spans) {
    if (!out.empty() && (out.back().last == UINT64_MAX || s.first <= out.back().last + 1))
      out.back().last = std::max(out.back().last, s.last);
    else
      out.push_back(s);
  }
  return out;
}
bool Covers(const std::vector<Span>& merged, uint64_t first, uint64_t last) {
  for (const Span& s : merged)
    if (s.first <= first && last <= s.last) return true;
  return false;
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t At(uint64_t a) const { return size_ ? data_[a % size_] : 0; }
  uint32_t Dword(uint64_t a) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | At(a + static_cast<uint64_t>(i));
    return v;
  }
  bool Holds(uint64_t a, std::string_view text) const {
    for (size_t i = 0; i < text.size(); ++i)
      if (At(a + i) != static_cast<uint8_t>(text[i])) return false;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

// This file's reading of the log's table lines, looser than the helper's:
// "ACPI: " and a signature (its "\xNN" escapes undone), then an address and
// a length in hex in any of the kernel's forms, whatever follows them:
//   SIGN 0xADDRESS LENGTH       3.15 on
//   SIGN ADDRESS LENGTH         3.x
//   SIGN ADDRESS, LENGTH        2.6.22 to 3.x
//   SIGN @ 0xADDRESS/0xLENGTH   2.6.21
// What may be read (the headers the lines name) and allowed (the tables
// memory agrees with), RAM included.
struct LogOracle {
  std::vector<Span> readable;
  std::vector<Span> allowed;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

uint64_t HexAt(std::string_view line, size_t* p, size_t* digits) {
  uint64_t v = 0;
  *digits = 0;
  for (; *p < line.size() && *digits < 16 && HexDigit(line[*p]) >= 0; ++*p, ++*digits)
    v = v << 4 | static_cast<uint64_t>(HexDigit(line[*p]));
  return v;
}

std::string Unescaped(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && HexDigit(s[i + 2]) >= 0 && HexDigit(s[i + 3]) >= 0) {
      out += static_cast<char>(HexDigit(s[i + 2]) * 16 + HexDigit(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool Eat(std::string_view line, size_t* p, std::string_view word) {
  if (line.substr(*p, word.size()) != word) return false;
  *p += word.size();
  return true;
}

LogOracle ReadLog(std::string_view text, const Input& memory) {
  LogOracle o;
  constexpr uint64_t kMax = norvane::acpi::kMaxTableBytes;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (raw.substr(0, 6) != "ACPI: ") continue;
    const std::string unescaped = Unescaped(raw.substr(6));
    const std::string_view line = unescaped;
    if (line.size() < 5) continue;
    const std::string_view sig = line.substr(0, 4);
    size_t p = 4, digits;
    Eat(line, &p, " @");
    if (!Eat(line, &p, " ")) continue;
    Eat(line, &p, "0x");
    const uint64_t address = HexAt(line, &p, &digits);
    if (digits == 0 || !(Eat(line, &p, "/0x") || Eat(line, &p, ", ") || Eat(line, &p, " "))) continue;
    const uint64_t length = HexAt(line, &p, &digits);
    if (digits == 0) continue;
    const uint64_t last_readable = address > UINT64_MAX - 35 ? UINT64_MAX : address + 35;
    o.readable.push_back({address, last_readable});
    const bool rsdp = sig == "RSDP";
    const bool agrees = rsdp ? memory.Holds(address, "RSD PTR ")
                             : memory.Holds(address, sig) && memory.Dword(address + 4) == length;
    if (!agrees) continue;
    const uint64_t n = rsdp ? std::min<uint64_t>(length, 36) : std::min(std::max<uint64_t>(length, 36), kMax);
    if (n == 0) continue;
    const uint64_t last = address > UINT64_MAX - (n - 1) ? UINT64_MAX : address + (n - 1);
    o.allowed.push_back({address, last});
    o.readable.push_back({address, last});
  }
  o.readable = Merged(std::move(o.readable));
  o.allowed = Merged(std::move(o.allowed));
  return o;
}

// Whether every byte of first..last is firmware or reserved memory, or,
// where it is RAM or unnamed memory, inside extra; never a device's.
bool Permitted(uint64_t first, uint64_t last, const std::vector<Span>& extra) {
  for (uint64_t a = first;;) {
    uint64_t next = NextBoundary(a);
    const uint64_t piece_last = next == 0 || next - 1 > last ? last : next - 1;
    switch (KindAt(a)) {
      case Kind::kDevice:
        return false;
      case Kind::kFirmware:
      case Kind::kReserved:
        break;
      default:
        if (!Covers(extra, a, piece_last)) return false;
    }
    if (piece_last == last) return true;
    a = piece_last + 1;
  }
}

bool AllFirmware(uint64_t first, uint64_t last) {
  for (uint64_t a = first;;) {
    const uint64_t next = NextBoundary(a);
    const uint64_t piece_last = next == 0 || next - 1 > last ? last : next - 1;
    if (KindAt(a) != Kind::kFirmware) return false;
    if (piece_last == last) return true;
    a = piece_last + 1;
  }
}

bool PageFails(uint64_t page) { return (page >> 12) % 11 == 7; }
bool ExactFails(uint64_t address) { return address % 17 == 3; }

// Whether the scan of the allowed range r read byte a: by its page where
// r holds all of it in firmware memory, else by the exact read of 8 bytes
// from the start of r or of its page that holds it.
bool ScanRead(const norvane::winio::helper::TableSet::Range& r, uint64_t a) {
  const uint64_t page = a & ~uint64_t{kPageSize - 1};
  if (r.first <= page && page + (kPageSize - 1) <= r.last && AllFirmware(page, page + kPageSize - 1))
    return !PageFails(page);
  const uint64_t from = std::max(r.first, page);
  return !ExactFails(from + (a - from) / kMaxExactRead * kMaxExactRead);
}

class InputSource : public norvane::winio::PageSource {
 public:
  InputSource(const Input& memory, const LogOracle& log) : memory_(memory), log_(log) {}
  int ReadPage(uint64_t address, uint8_t* out) override {
    if (address % kPageSize != 0 || !AllFirmware(address, address + kPageSize - 1)) std::abort();
    // The scan of the BIOS area, and that of all that is allowed, have
    // budgets of their own.
    if (++reads > 2 * helper::kMaxWalkReads + helper::kMaxKeyScanReads) std::abort();
    if (PageFails(address)) return EPERM;
    for (size_t i = 0; i < kPageSize; ++i) out[i] = memory_.At(address + i);
    return 0;
  }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    if (n == 0 || n > kMaxExactRead || (address % kPageSize) + n > kPageSize) std::abort();
    if (!Permitted(address, address + n - 1, log_.readable)) std::abort();
    if (++reads > 2 * helper::kMaxWalkReads + helper::kMaxKeyScanReads) std::abort();
    if (ExactFails(address)) return EIO;
    for (size_t i = 0; i < n; ++i) out[i] = memory_.At(address + i);
    return 0;
  }
  std::string Name() const override { return "input"; }
  size_t reads = 0;

 private:
  const Input& memory_;
  const LogOracle& log_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input memory(data, size);
  const std::string text(reinterpret_cast<const char*>(data), size);
  const LogOracle log = ReadLog(text, memory);
  InputSource source(memory, log);
  const norvane::winio::TableList list{text, "the kernel's boot log"};
  uint64_t rsdp = 0;
  for (size_t i = 0; i < 8 && i < size; ++i) rsdp = rsdp << 8 | data[i];
  const helper::WalkedTables walked =
      helper::WalkTables(source, FuzzMap(), norvane::winio::RsdpPointer{rsdp, 1}, list);

  for (const helper::TableSet* set : {&walked.allowed, &walked.product_keys}) {
    if (set->ranges().size() > helper::TableSet::kMaxRanges) std::abort();
    for (size_t i = 1; i < set->ranges().size(); ++i) {
      if (set->ranges()[i].first <= set->ranges()[i - 1].last + 1) std::abort();  // sorted and merged
    }
  }
  for (const helper::TableSet::Range& r : walked.allowed.ranges()) {
    if (!Permitted(r.first, r.last, log.allowed)) std::abort();
  }
  // The product keys of every allowed range (of the first MiB of ranges
  // that are not larger, to keep this quick).
  uint64_t looked = 0;
  for (const helper::TableSet::Range& r : walked.allowed.ranges()) {
    if (r.last - r.first >= (uint64_t{1} << 20) - looked) continue;
    looked += r.last - r.first + 1;
    for (uint64_t a = r.first; a <= r.last && r.last - a >= 7; ++a) {
      if (!memory.Holds(a, "MSDM") && !memory.Holds(a, "SLIC")) continue;
      const uint32_t length = memory.Dword(a + 4);
      if (length <= 36 || length - 1 > r.last - a) continue;
      bool read = true;
      for (uint64_t b = a; b < a + 8; ++b) read = read && ScanRead(r, b);
      if (read && !walked.product_keys.Allows(a + 36, length - 36)) std::abort();
    }
  }

  // The BIOS area, but for the device's window in it.
  if (!walked.allowed.Allows(0xE0000, 0x8000) || !walked.allowed.Allows(0xEC000, 0x14000) ||
      walked.allowed.Touches(0xE8000, 0x4000))
    std::abort();
  return 0;
}
