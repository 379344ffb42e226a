// Runs the discovery over arbitrary memory: the input repeated across the
// whole address space (the byte at address a is data[a % size]), so every
// address the firmware names lands in fuzzed bytes.  The run must finish,
// within a fixed number of reads, whatever memory holds; and the tables it
// found round-trip through the export (export_round_trip.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "discovery.h"
#include "export_round_trip.h"
#include "tree_export.h"

namespace {

class RepeatedMemory : public norvane::PhysMemory {
 public:
  RepeatedMemory(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Init() override { return true; }
  void Shutdown() override {}
  uint8_t ReadByte(uint64_t a) override {
    ++reads;
    return data_[a % size_];
  }
  uint32_t ReadDword(uint64_t a) override {
    ++reads;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[(a + i) % size_];
    return v;
  }
  uint64_t reads = 0;

 private:
  const uint8_t* data_;
  size_t size_;
};

// The scan reads at most twice per place; each root table at most its
// Length, then per entry (up to 8 bytes) and signature, then two FADT
// fields with their signatures.
constexpr uint64_t kPlaces = (norvane::kBiosAreaEnd - norvane::kBiosAreaStart + 3) / 4;
constexpr uint64_t kTableReads = 1 + norvane::kMaxTableEntries * 3 + 2 * 2;
constexpr uint64_t kMaxReads = 2 * kPlaces + norvane::kRsdpSize + 2 * kTableReads;
constexpr size_t kMaxNodes = 1 + 1 + 2 * (1 + norvane::kMaxTableEntries + 2);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  RepeatedMemory memory(data, size);
  norvane::PlainTableTree tree;
  norvane::PlainSummary summary;
  const norvane::DiscoveryReport report = norvane::RunDiscovery(memory, tree, summary);
  if (memory.reads > kMaxReads || tree.size() > kMaxNodes) std::abort();
  if (report.status == norvane::DiscoveryStatus::kOk && summary.lines.size() != 8) std::abort();
  (void)norvane::FormatTree(tree);
  norvane::fuzz::CheckExportRoundTrip(memory, report.tables, 4096, 16);
  return 0;
}
