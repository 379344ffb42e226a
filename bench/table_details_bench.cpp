// The details of one table on request: DescribeTable and ReadTableBytes of
// a 1 MiB DSDT over physical memory held in a buffer, read through
// ReadBlock as the program's page reader serves it (a copy per call), and
// AcpidumpText of the same bytes.  Counters per run: block_reads (calls of
// ReadBlock) and bytes_read.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "block_memory.h"
#include "table_details.h"

namespace norvane::bench {
namespace {

constexpr uint64_t kBase = 0x7F000000;
constexpr uint32_t kDsdtLength = 1u << 20;
constexpr uint64_t kDsdt = kBase + 0x40;

// Memory from kBase on, as long as the buffer; reads elsewhere fail.
class BufferMemory : public BlockReadMemory {
 public:
  explicit BufferMemory(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool ReadBlock(uint64_t address, uint8_t* out, size_t n, int* error, uint64_t* failed_at) override {
    ++block_reads;
    if (address < kBase || address - kBase > bytes_.size() || n > bytes_.size() - (address - kBase)) {
      std::memset(out, 0, n);
      if (error) *error = EFAULT;
      if (failed_at) *failed_at = address;
      return false;
    }
    std::memcpy(out, bytes_.data() + (address - kBase), n);
    bytes_read += n;
    return true;
  }
  std::vector<MemoryRegion> MemoryRegions() override {
    return {{kBase, kBase + bytes_.size() - 1, "ACPI Tables"}};
  }

  uint64_t block_reads = 0;
  uint64_t bytes_read = 0;

 private:
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> Firmware() {
  std::vector<uint8_t> m(0x40 + kDsdtLength + 0x1000);
  uint8_t* d = m.data() + 0x40;
  std::memcpy(d, "DSDT", 4);
  std::memcpy(d + 4, &kDsdtLength, 4);
  d[8] = 2;
  std::memcpy(d + 10, "NVBNCH", 6);
  std::memcpy(d + 16, "NORVANE ", 8);
  for (uint32_t i = 36; i < kDsdtLength; ++i) d[i] = static_cast<uint8_t>(i * 13);
  unsigned sum = 0;
  for (uint32_t i = 0; i < kDsdtLength; ++i) sum += d[i];
  d[9] = static_cast<uint8_t>(0 - sum);
  // An SSDT after it, which the details look at for overlaps.
  uint8_t* s = d + kDsdtLength;
  std::memcpy(s, "SSDT", 4);
  const uint32_t ssdt_length = 0x100;
  std::memcpy(s + 4, &ssdt_length, 4);
  return m;
}

std::vector<ShownTable> Shown() {
  std::vector<ShownTable> all(2);
  all[0].kind = TableKind::kDsdt, all[0].signature = "DSDT", all[0].address = kDsdt;
  all[1].kind = TableKind::kEntry, all[1].signature = "SSDT", all[1].address = kDsdt + kDsdtLength;
  return all;
}

void Counters(benchmark::State& state, const BufferMemory& m) {
  state.counters["block_reads"] = benchmark::Counter(static_cast<double>(m.block_reads), benchmark::Counter::kAvgIterations);
  state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(m.bytes_read), benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDsdtLength);
}

void BM_DescribeTable_1MiB(benchmark::State& state) {
  BufferMemory m(Firmware());
  const std::vector<ShownTable> all = Shown();
  const std::vector<MemoryRegion> regions = m.MemoryRegions();
  for (auto _ : state) {
    std::string line = DescribeTable(m, all[0], all, regions);
    benchmark::DoNotOptimize(line);
  }
  Counters(state, m);
}
BENCHMARK(BM_DescribeTable_1MiB)->Unit(benchmark::kMillisecond);

void BM_ReadTableBytes_1MiB(benchmark::State& state) {
  BufferMemory m(Firmware());
  const std::vector<ShownTable> all = Shown();
  for (auto _ : state) {
    TableBytes bytes;
    std::string err;
    if (!ReadTableBytes(m, all[0], all, &bytes, &err)) state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(bytes.bytes.data());
  }
  Counters(state, m);
}
BENCHMARK(BM_ReadTableBytes_1MiB)->Unit(benchmark::kMillisecond);

void BM_AcpidumpText_1MiB(benchmark::State& state) {
  BufferMemory m(Firmware());
  const std::vector<ShownTable> all = Shown();
  TableBytes bytes;
  std::string err;
  if (!ReadTableBytes(m, all[0], all, &bytes, &err)) {
    state.SkipWithError(err.c_str());
    return;
  }
  for (auto _ : state) {
    std::string text = AcpidumpText("DSDT", kDsdt, bytes.bytes);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDsdtLength);
}
BENCHMARK(BM_AcpidumpText_1MiB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvane::bench

BENCHMARK_MAIN();
