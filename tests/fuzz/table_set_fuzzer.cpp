// Runs norvane-helper's walk of the tables (WalkTables) over arbitrary
// memory and an arbitrary boot-log list: firmware tables that lie.  Every
// address reads as input bytes, so that any pointer leads somewhere.
// Whatever they hold, the walk must never read a whole page outside
// firmware memory nor more than kMaxExactRead bytes across a page
// elsewhere, must stay within its bounds of reads and ranges, and must
// allow the BIOS area.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "memory_map.h"
#include "table_set.h"

namespace {

using norvane::winio::kMaxExactRead;
using norvane::winio::kPageSize;
using norvane::winio::MemoryMap;
namespace helper = norvane::winio::helper;

const MemoryMap& FuzzMap() {
  static const MemoryMap map({{0x100000, 0x7ffffff, true, "System RAM"},
                              {0x7fe0000, 0x7ffffff, true, "ACPI Tables"},
                              {0x7ff0000, 0x7ff0fff, false, "Reserved"}});
  return map;
}

class InputSource : public norvane::winio::PageSource {
 public:
  InputSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int ReadPage(uint64_t address, uint8_t* out) override {
    if (address % kPageSize != 0 || !FuzzMap().IsFirmwareMemory(address)) std::abort();
    if (++reads > 2 * helper::kMaxWalkReads) std::abort();  // the BIOS area's scan has a budget of its own
    if ((address >> 12) % 11 == 7) return EPERM;
    for (size_t i = 0; i < kPageSize; ++i) out[i] = At(address + i);
    return 0;
  }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    if (n == 0 || n > kMaxExactRead || (address % kPageSize) + n > kPageSize) std::abort();
    if (++reads > 2 * helper::kMaxWalkReads) std::abort();
    if (address % 17 == 3) return EIO;
    for (size_t i = 0; i < n; ++i) out[i] = At(address + i);
    return 0;
  }
  std::string Name() const override { return "input"; }
  size_t reads = 0;

 private:
  uint8_t At(uint64_t a) const { return size_ ? data_[a % size_] : 0; }
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputSource source(data, size);
  const norvane::winio::TableList list{std::string(reinterpret_cast<const char*>(data), size),
                                       "the kernel's boot log"};
  uint64_t rsdp = 0;
  for (size_t i = 0; i < 8 && i < size; ++i) rsdp = rsdp << 8 | data[i];
  const helper::TableSet set =
      helper::WalkTables(source, FuzzMap(), norvane::winio::RsdpPointer{rsdp, 1}, list);
  if (set.ranges().size() > helper::TableSet::kMaxRanges) std::abort();
  if (!set.Allows(helper::kBiosAreaFirst, helper::kBiosAreaSize)) std::abort();
  for (size_t i = 1; i < set.ranges().size(); ++i) {
    if (set.ranges()[i].first <= set.ranges()[i - 1].last + 1) std::abort();  // sorted and merged
  }
  return 0;
}
