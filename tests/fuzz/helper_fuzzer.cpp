// Runs norvane-helper's request loop over arbitrary input: the bytes a
// compromised or broken client could send.  Whatever they are, the loop
// must answer each well-formed request in order, stop at the first
// malformed one, never ask the source for a page not all of which it
// serves nor for exact bytes outside what it serves (refusing those with
// the errno for the kind of memory asked for), keep a product key back
// until the client ends its start-up (one that no root table lists among
// them, as the helper's scan of what it serves finds it), serve no more of the table list or
// of a table copy than there is, and write a bounded amount.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "helper_protocol.h"
#include "memory_map.h"
#include "serve.h"
#include "table_files.h"
#include "table_set.h"

namespace {

using norvane::winio::kMaxExactRead;
using norvane::winio::kPageSize;
using norvane::winio::MemoryMap;
namespace helper = norvane::winio::helper;

// ACPI tables at 0x100000-0x1fffff, but for one reserved page inside; the
// MiB after it reserved, then a MiB of RAM, and a device's registers.
const MemoryMap& FuzzMap() {
  static const MemoryMap map = [] {
    MemoryMap m({{0x100000, 0x1fffff, true, "ACPI Tables"},
                 {0x180000, 0x180fff, false, "Reserved"},
                 {0x200000, 0x2fffff, false, "Reserved"},
                 {0x300000, 0x3fffff, true, "System RAM"},
                 {0x400000, 0x400fff, false, "Reserved"}});
    m.SetDevices(std::vector<norvane::winio::MemoryRange>{{0x400000, 0x4003ff, false, "HPET 0"}});
    return m;
  }();
  return map;
}

// Why a read of first..last is refused, by this file's account of FuzzMap.
int Refusal(uint64_t first, uint64_t last) {
  if (first <= 0x4003ff && last >= 0x400000) return norvane::winio::kRefusedDeviceMemory;
  if (first <= 0x3fffff && last >= 0x300000) return norvane::winio::kRefusedSystemRam;
  return norvane::winio::kRefusedOutsideTables;
}

// The tables served: the BIOS area, a table across two pages of firmware
// memory, an MSDM of a page, a header in the reserved page inside it, and
// one across a page boundary in the reserved MiB (exact reads alone).
constexpr uint64_t kMsdm = 0x160000;
const norvane::winio::helper::TableSet& FuzzTables() {
  static const norvane::winio::helper::TableSet set = [] {
    norvane::winio::helper::TableSet s;
    s.Add(0xF0000, 0x10000);
    s.Add(0x150ff0, 0x1100);
    s.Add(kMsdm, kPageSize);
    s.Add(0x180800, 36);
    s.Add(0x200ff0, 36);
    return s;
  }();
  return set;
}

// An MSDM that no root table lists, inside the table across two pages.
constexpr uint64_t kUnlistedMsdm = 0x151100;
constexpr uint8_t kUnlistedHeader[8] = {'M', 'S', 'D', 'M', 0x80, 0, 0, 0};

// Some reads fail, to exercise the error paths.
bool PageFails(uint64_t address) { return (address >> 12) % 7 == 3; }
bool ExactFails(uint64_t address) { return address % 13 == 5; }

// What memory holds: bytes that say where they are (by their page for
// pages, by their address for exact reads), and the unlisted MSDM's header.
uint8_t Planted(uint64_t a, uint8_t otherwise) {
  return a >= kUnlistedMsdm && a < kUnlistedMsdm + sizeof kUnlistedHeader ? kUnlistedHeader[a - kUnlistedMsdm]
                                                                          : otherwise;
}
uint8_t PageByte(uint64_t page, size_t i) { return Planted(page + i, static_cast<uint8_t>((page >> 12) + i)); }
uint8_t ExactByte(uint64_t a) { return Planted(a, static_cast<uint8_t>(a)); }

// Bytes that say where they are; every read checked against what the loop
// may ask for.
class CheckedSource : public norvane::winio::PageSource {
 public:
  int ReadPage(uint64_t address, uint8_t* out) override {
    if (address % kPageSize != 0 || !FuzzTables().Allows(address, kPageSize)) std::abort();
    if (PageFails(address)) {
      std::memset(out, 0xEE, kPageSize);  // garbage that must not go out
      return EIO;
    }
    for (size_t i = 0; i < kPageSize; ++i) out[i] = PageByte(address, i);
    return 0;
  }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    if (n == 0 || n > kMaxExactRead || (address % kPageSize) + n > kPageSize ||
        !FuzzTables().Allows(address, n))
      std::abort();
    if (ExactFails(address)) {
      std::memset(out, 0xEE, n);
      return EPERM;
    }
    for (size_t i = 0; i < n; ++i) out[i] = ExactByte(address + i);
    return 0;
  }
  std::string Name() const override { return "checked"; }
};

// The listed MSDM's product key, and those the helper's scan of what it
// serves finds in memory: the unlisted MSDM's.
const norvane::winio::helper::TableSet& FuzzKeys() {
  static const norvane::winio::helper::TableSet set = [] {
    norvane::winio::helper::TableSet s;
    s.Add(kMsdm + 36, kPageSize - 36);
    CheckedSource memory;
    helper::KeepBackProductKeys(memory, helper::MemoryKinds(FuzzMap()), FuzzTables(), &s);
    if (!s.Allows(kUnlistedMsdm + 36, 0x80 - 36) || s.Touches(kUnlistedMsdm, 36) ||
        s.Touches(kUnlistedMsdm + 0x80, 1) || s.ranges().size() != 2)
      std::abort();
    return s;
  }();
  return set;
}

int MemoryFile(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

// A table list of two pages and a bit.
const std::string& ListText() {
  static const std::string text = [] {
    std::string t;
    while (t.size() < 2 * kPageSize + 100) t += "ACPI: SSDT 0x000000007FE10000 0000CA (v01 BOCHS )\n";
    return t;
  }();
  return text;
}

// The boot log's complaints: more than two pages of them.
const std::string& ComplaintText() {
  static const std::string text = [] {
    std::string t;
    for (int i = 1; t.size() < 2 * kPageSize + 100; ++i)
      t += std::to_string(i * 3) +
           "\tACPI Error: Aborting method \\_SB.PCI0.LPCB.EC0._REG due to previous error (AE_NOT_FOUND)\n";
    return t;
  }();
  return text;
}

// The copies: DSDT of 5000 bytes, SSDT1 of 3, dynamic SSDT2 of 0, an MSDM
// of 85.
struct Copy {
  const char* name;
  bool dynamic;
  size_t size;
};
constexpr Copy kCopies[] = {{"DSDT", false, 5000}, {"SSDT1", false, 3}, {"SSDT2", true, 0}, {"MSDM", false, 85}};
uint8_t CopyByte(size_t copy, uint64_t offset) { return static_cast<uint8_t>(copy * 31 + offset); }

const helper::TableFiles& Tables() {
  static const helper::TableFiles* tables = [] {
    auto* t = new helper::TableFiles;
    for (size_t c = 0; c < sizeof kCopies / sizeof kCopies[0]; ++c) {
      const int fd = MemoryFile(kCopies[c].name);
      std::vector<uint8_t> bytes(kCopies[c].size);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = CopyByte(c, i);
      if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
      if (!t->Add(kCopies[c].name, kCopies[c].dynamic, fd)) std::abort();
    }
    return t;
  }();
  return *tables;
}

// The copy a request names, as an index into kCopies, or -1.
int CopyFor(const helper::Request& r) {
  const std::string sig(r.signature, 4);
  if (sig == "DSDT" && r.instance == 1) return 0;
  if (sig == "SSDT" && r.instance == 1) return 1;
  if (sig == "SSDT" && r.instance == 2) return 2;
  if (sig == "MSDM" && r.instance == 1) return 3;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int in = MemoryFile("requests");
  const int out = MemoryFile("answers");
  if (size && ::write(in, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::lseek(in, 0, SEEK_SET);

  CheckedSource source;
  const norvane::winio::RsdpPointer rsdp{0xE0000, 1};
  // Memory closed for inputs that start with an even byte.
  const bool closed = size > 0 && data[0] % 2 == 0;
  helper::Served served;
  served.memory = closed ? nullptr : &source;
  served.memory_error = closed ? EPERM : 0;
  served.map = FuzzMap();
  served.allowed = FuzzTables();
  served.product_keys = FuzzKeys();
  served.rsdp = rsdp;
  // The table list: there (the usual case), read but rotated away, never
  // printed by the kernel, or not read at all, by the number of requests.
  enum class List { kThere, kRotated, kNeverPrinted, kNone };
  const List list = static_cast<List>((size / helper::kRequestSize) % 4);
  if (list == List::kThere || list == List::kRotated)
    served.table_list = norvane::winio::TableList{list == List::kThere ? ListText() : std::string(),
                                                  norvane::kBootLogSource};
  if (list == List::kNeverPrinted)
    served.table_list = norvane::winio::TableList{std::string(), norvane::kBootLogWithoutListSource};
  served.tables = &Tables();
  // The complaints: there but where the log was not read at all, from the
  // ring buffer or (for inputs whose size is odd) the journal.
  const bool journal = size % 2 == 1;
  if (list != List::kNone)
    served.complaints =
        norvane::winio::ComplaintLog{ComplaintText(), journal ? norvane::kJournalSource : norvane::kBootLogSource};
  std::string err;
  const bool ended_cleanly = helper::ServeRequests(in, out, served, &err);

  // What it must have answered: every request up to the first malformed or
  // cut-off one.
  const size_t whole = size / helper::kRequestSize;
  std::vector<helper::Request> answered;
  bool malformed = false;
  for (size_t i = 0; i < whole && !malformed; ++i) {
    const auto r = helper::FromBytes<helper::Request>(data + i * helper::kRequestSize);
    malformed = helper::RequestProblem(r) != nullptr;
    if (!malformed) answered.push_back(r);
  }
  const bool clean = !malformed && size % helper::kRequestSize == 0;
  if (ended_cleanly != clean || (!clean && err.empty())) std::abort();

  struct stat st {};
  if (::fstat(out, &st) != 0) std::abort();
  std::vector<uint8_t> written(static_cast<size_t>(st.st_size));
  if (!written.empty() && ::pread(out, written.data(), written.size(), 0) != st.st_size) std::abort();
  if (written.size() > answered.size() * helper::kMaxAnswerBytes) std::abort();

  size_t at = 0;
  bool startup_over = false;
  for (const helper::Request& r : answered) {
    if (written.size() - at < helper::kAnswerSize) std::abort();
    const auto a = helper::FromBytes<helper::Answer>(written.data() + at);
    at += helper::kAnswerSize;
    if (a.op != r.op || a.size != r.size) std::abort();
    if (r.op == helper::kOpFirmwareRsdp) {
      if (a.error != 0 || a.address != rsdp.address || a.rsdp_source != rsdp.source) std::abort();
      continue;
    }
    if (a.address != r.address) std::abort();
    if (r.op == helper::kOpEndStartup) {
      if (a.error != 0) std::abort();
      startup_over = true;
      continue;
    }
    if (r.op == helper::kOpAcpiComplaints) {
      // ENOENT where the log was not read; else the text, a page at a time.
      if (written.size() - at < kPageSize) std::abort();
      const uint8_t* chunk = written.data() + at;
      at += kPageSize;
      const bool none = list == List::kNone;
      if (a.error != (none ? ENOENT : 0)) std::abort();
      const uint64_t total = none ? 0 : ComplaintText().size();
      const uint64_t length = r.address < total ? std::min<uint64_t>(kPageSize, total - r.address) : 0;
      if (a.total != total || a.length != length) std::abort();
      const uint32_t from = none ? 0 : journal ? helper::kListFromJournal : helper::kListFromRingBuffer;
      if (a.list_source != from) std::abort();
      for (size_t i = 0; i < kPageSize; ++i)
        if (chunk[i] != (i < length ? static_cast<uint8_t>(ComplaintText()[r.address + i]) : 0)) std::abort();
      continue;
    }
    if (r.op == helper::kOpTableList || r.op == helper::kOpTableCopy) {
      // What the answer says and the page after it.
      if (written.size() - at < kPageSize) std::abort();
      const uint8_t* chunk = written.data() + at;
      at += kPageSize;
      int copy = r.op == helper::kOpTableCopy ? CopyFor(r) : -1;
      const bool no_list = r.op == helper::kOpTableList && list != List::kThere;
      // The product key's table, before the start-up is over.
      const bool held = r.op == helper::kOpTableCopy && !startup_over &&
                        helper::HoldsProductKey(std::string_view(r.signature, 4));
      if (held) {
        if (a.error != norvane::winio::kRefusedOutsideTables || a.length != 0 || a.total != 0) std::abort();
        copy = -1;
      } else if (no_list) {
        // ENODATA: read, but it holds no list (any more); ENOENT: not read.
        if (a.error != (list == List::kNone ? ENOENT : ENODATA) || a.length != 0 || a.total != 0) std::abort();
        if (a.list_source != (list == List::kNeverPrinted ? helper::kListNeverPrinted : 0u)) std::abort();
      } else if (r.op == helper::kOpTableCopy && copy < 0) {
        if (a.error != ENOENT || a.length != 0 || a.total != 0) std::abort();
      } else if (a.error != 0) {
        std::abort();
      } else if (r.op == helper::kOpTableList && a.list_source != helper::kListFromRingBuffer) {
        std::abort();
      }
      const uint64_t total = no_list || held               ? 0
                             : r.op == helper::kOpTableList ? ListText().size()
                             : copy >= 0                  ? kCopies[copy].size
                                                          : 0;
      if (a.total != total) std::abort();
      const uint64_t length = r.address < total ? std::min<uint64_t>(kPageSize, total - r.address) : 0;
      if (a.length != length) std::abort();
      for (size_t i = 0; i < kPageSize; ++i) {
        const uint8_t expected = i >= length                   ? 0
                                 : r.op == helper::kOpTableList ? static_cast<uint8_t>(ListText()[r.address + i])
                                                                : CopyByte(static_cast<size_t>(copy), r.address + i);
        if (chunk[i] != expected) std::abort();
      }
      continue;
    }
    const uint64_t size = r.op == helper::kOpReadExact ? r.size : kPageSize;
    const int refusal = !FuzzTables().Allows(r.address, size) ? Refusal(r.address, r.address + size - 1)
                        : !startup_over && FuzzKeys().Touches(r.address, size) ? norvane::winio::kRefusedOutsideTables
                                                                               : 0;
    if (r.op == helper::kOpReadExact) {
      const int error = closed                  ? EPERM
                        : refusal               ? refusal
                        : ExactFails(r.address) ? EPERM
                                                : 0;
      if (a.error != error) std::abort();
      for (size_t i = 0; i < sizeof a.bytes; ++i) {
        const uint8_t expected = a.error || i >= r.size ? 0 : ExactByte(r.address + i);
        if (a.bytes[i] != expected) std::abort();
      }
      continue;
    }
    // A page: served only when all of it is, zeros whenever it failed.
    if (written.size() - at < kPageSize) std::abort();
    const uint8_t* page = written.data() + at;
    at += kPageSize;
    const int error = closed                 ? EPERM
                      : refusal              ? refusal
                      : PageFails(r.address) ? EIO
                                             : 0;
    if (a.error != error) std::abort();
    for (size_t i = 0; i < kPageSize; ++i) {
      const uint8_t expected = a.error ? 0 : PageByte(r.address, i);
      if (page[i] != expected) std::abort();
    }
  }
  if (at != written.size()) std::abort();  // nothing after the last answer

  ::close(in);
  ::close(out);
  return 0;
}
