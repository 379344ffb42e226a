// The details of a table as the window gets them when it reads through
// norvane-helper: the helper's request loop (helper::ServeRequests) runs in
// a thread of this process over memory held in buffers, and the client,
// HelperSource, talks to it over a pair of pipes inside the same PageReader
// the library uses, behind a PhysMemory whose reads go through
// PageReader::Read.  The machine is a proper one: RSDP in the BIOS area,
// RSDT and XSDT listing a FACP and an APIC, the FACP naming a FACS and a
// 1 MiB DSDT, all in what the memory map calls ACPI Tables.
//
// The discovery is run once first, as the window does at start; each
// iteration is then what the window does on selecting a node (DescribeTable)
// or asking for the table's bytes (ReadTableBytes), over the one connection
// the program keeps.  Counters per run: helper_requests (pages and exact
// reads asked of the helper) and bytes_read (through ReadBlock).  Times are
// wall-clock: the helper's thread works while the client waits.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "block_memory.h"
#include "discovery.h"
#include "helper_client.h"
#include "page_reader.h"
#include "phys_memory.h"
#include "serve.h"
#include "table_details.h"
#include "table_tree.h"

namespace norvane::bench {
namespace {

bool g_failed = false;

void Fail(benchmark::State& state, const std::string& why) {
  state.SkipWithError(why.c_str());
  g_failed = true;
}

constexpr uint64_t kRsdp = 0xF5A00;
constexpr uint64_t kBase = 0x7F000000;   // ACPI Tables from here
constexpr uint64_t kAcpiSize = 0x200000;
constexpr uint64_t kRsdt = kBase;
constexpr uint64_t kXsdt = kBase + 0x80;
constexpr uint64_t kFacp = kBase + 0x100;
constexpr uint64_t kApic = kBase + 0x300;
constexpr uint64_t kFacs = kBase + 0x1000;
constexpr uint64_t kDsdt = kBase + 0x2000;
constexpr uint32_t kDsdtLength = 1u << 20;
constexpr uint32_t kApicLength = 0x78;

winio::MemoryMap Map() {
  return winio::MemoryMap({{0x0, 0x9fbff, true, "System RAM"},
                           {0xf0000, 0xfffff, false, "Reserved"},
                           {0x100000, kBase - 1, true, "System RAM"},
                           {kBase, kBase + kAcpiSize - 1, true, "ACPI Tables"}});
}

// The first MiB and the ACPI Tables region, in buffers; zeros elsewhere.
class MachineSource : public winio::PageSource {
 public:
  MachineSource() : low_(0x100000), acpi_(kAcpiSize) { Build(); }

  int ReadPage(uint64_t address, uint8_t* out) override {
    Copy(address, out, winio::kPageSize);
    return 0;
  }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    Copy(address, out, n);
    return 0;
  }
  std::string Name() const override { return "the benchmark's machine"; }
  winio::MemoryMap Map() override { return bench::Map(); }

 private:
  uint8_t* At(uint64_t address) {
    if (address < low_.size()) return &low_[address];
    return &acpi_[address - kBase];
  }
  void Copy(uint64_t address, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const uint64_t a = address + i;
      out[i] = a < low_.size() ? low_[a] : (a >= kBase && a - kBase < acpi_.size()) ? acpi_[a - kBase] : 0;
    }
  }
  void Put(uint64_t address, const void* bytes, size_t n) { std::memcpy(At(address), bytes, n); }
  void Put32(uint64_t address, uint32_t v) { Put(address, &v, 4); }
  void Put64(uint64_t address, uint64_t v) { Put(address, &v, 8); }
  uint8_t Sum(uint64_t address, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += At(address)[i];
    return static_cast<uint8_t>(sum);
  }
  void Header(uint64_t at, const char* signature, uint32_t length, uint8_t revision) {
    Put(at, signature, 4);
    Put32(at + 4, length);
    At(at)[8] = revision;
    Put(at + 10, "NVBNCH", 6);
    Put(at + 16, "NORVANE ", 8);
    Put32(at + 24, 1);
    Put(at + 28, "NVBN", 4);
    Put32(at + 32, 1);
  }
  void Checksum(uint64_t at, uint32_t length) { At(at)[9] = static_cast<uint8_t>(0 - Sum(at, length)); }

  void Build() {
    Put(kRsdp, "RSD PTR ", 8);
    Put(kRsdp + 9, "NVBNCH", 6);
    At(kRsdp)[15] = 2;
    Put32(kRsdp + 16, static_cast<uint32_t>(kRsdt));
    Put32(kRsdp + 20, 36);
    Put64(kRsdp + 24, kXsdt);
    At(kRsdp)[8] = static_cast<uint8_t>(0 - Sum(kRsdp, 20));
    At(kRsdp)[32] = static_cast<uint8_t>(0 - Sum(kRsdp, 36));

    Header(kRsdt, "RSDT", 36 + 8, 1);
    Put32(kRsdt + 36, static_cast<uint32_t>(kFacp));
    Put32(kRsdt + 40, static_cast<uint32_t>(kApic));
    Checksum(kRsdt, 36 + 8);
    Header(kXsdt, "XSDT", 36 + 16, 1);
    Put64(kXsdt + 36, kFacp);
    Put64(kXsdt + 44, kApic);
    Checksum(kXsdt, 36 + 16);

    Header(kFacp, "FACP", 276, 6);
    Put32(kFacp + 36, static_cast<uint32_t>(kFacs));
    Put32(kFacp + 40, static_cast<uint32_t>(kDsdt));
    Put64(kFacp + 132, kFacs);
    Put64(kFacp + 140, kDsdt);
    Checksum(kFacp, 276);

    Header(kApic, "APIC", kApicLength, 5);
    for (uint32_t i = 44; i < kApicLength; ++i) At(kApic)[i] = static_cast<uint8_t>(i);
    Checksum(kApic, kApicLength);

    Put(kFacs, "FACS", 4);
    Put32(kFacs + 4, 64);

    Header(kDsdt, "DSDT", kDsdtLength, 2);
    for (uint32_t i = 36; i < kDsdtLength; ++i) At(kDsdt)[i] = static_cast<uint8_t>(i * 13);
    Checksum(kDsdt, kDsdtLength);
  }

  std::vector<uint8_t> low_, acpi_;
};

// Made once: the helper in every connection serves it.
MachineSource& Machine() {
  static MachineSource machine;
  return machine;
}

// The client with the memory map the helper serves: what it reads from
// sysfs on the machine the helper runs on.
class MappedHelperSource : public winio::HelperSource {
 public:
  using HelperSource::HelperSource;
  winio::MemoryMap Map() override { return bench::Map(); }
};

// PhysMemory over the page reader, as the library's ReadPhysBlock serves it.
class ReaderMemory : public BlockReadMemory {
 public:
  explicit ReaderMemory(std::unique_ptr<winio::PageSource> source) : reader_(std::move(source)) {}
  bool ReadBlock(uint64_t address, uint8_t* out, size_t n, int* error, uint64_t* failed_at) override {
    int e = 0;
    uint64_t at = 0;
    bytes_read += n;
    if (reader_.Read(address, out, n, &e, &at)) return true;
    if (failures_.count++ == 0) failures_.first_address = at, failures_.first_error = e;
    failures_.last_error = e;
    if (error) *error = e;
    if (failed_at) *failed_at = at;
    return false;
  }
  ReadFailures Failures() const override { return failures_; }
  std::optional<FirmwareRsdp> FirmwareRsdpAddress() override { return std::nullopt; }
  std::vector<MemoryRegion> MemoryRegions() override {
    std::vector<MemoryRegion> regions;
    for (const winio::MemoryRange& r : reader_.map().entries()) regions.push_back({r.first, r.last, r.type});
    return regions;
  }

  uint64_t helper_requests() const { return reader_.source_reads(); }
  uint64_t bytes_read = 0;

 private:
  winio::PageReader reader_;
  ReadFailures failures_;
};

// The helper's loop in a thread, the client on the other ends of its pipes,
// and the tree of one discovery run.
class Connection {
 public:
  Connection() {
    MachineSource& machine = Machine();
    ::signal(SIGPIPE, SIG_IGN);
    int requests[2], answers[2];
    if (::pipe2(requests, O_CLOEXEC) != 0 || ::pipe2(answers, O_CLOEXEC) != 0) {
      error = std::string("pipe: ") + std::strerror(errno);
      return;
    }
    server_ = std::thread([&machine, in = requests[0], out = answers[1]] {
      std::string err;
      winio::helper::ServeRequests(in, out, machine, bench::Map(), std::nullopt, &err);
      ::close(in);
      ::close(out);
    });
    memory = std::make_unique<ReaderMemory>(std::make_unique<MappedHelperSource>(answers[0], requests[1]));
    PlainTableTree tree;
    PlainSummary summary;
    const DiscoveryReport report = RunDiscovery(*memory, tree, summary);
    if (report.status != DiscoveryStatus::kOk || report.failures.count != 0) {
      error = "the discovery through the helper failed";
      return;
    }
    tables = report.tables;
  }
  ~Connection() {
    memory.reset();  // closes the helper's input: its loop ends
    if (server_.joinable()) server_.join();
  }

  std::string error;
  std::unique_ptr<ReaderMemory> memory;
  std::vector<ShownTable> tables;

 private:
  std::thread server_;
};

void Counters(benchmark::State& state, const ReaderMemory& m, uint64_t requests_before,
              uint64_t bytes_before) {
  const auto per_run = benchmark::Counter::kAvgIterations;
  state.counters["helper_requests"] =
      benchmark::Counter(static_cast<double>(m.helper_requests() - requests_before), per_run);
  state.counters["bytes_read"] = benchmark::Counter(static_cast<double>(m.bytes_read - bytes_before), per_run);
}

// The node the benchmark is about: the DSDT under the XSDT's FACP, or the APIC.
const ShownTable* Node(Connection& c, bool dsdt) {
  const ShownTable* found = nullptr;
  for (const ShownTable& t : c.tables) {  // the last: the XSDT's, added after the RSDT's
    if (dsdt ? (t.kind == TableKind::kDsdt) : (t.kind == TableKind::kEntry && t.signature == "APIC")) found = &t;
  }
  return found;
}

void BM_DescribeTableThroughHelper(benchmark::State& state, bool dsdt) {
  Connection c;
  const ShownTable* t = c.error.empty() ? Node(c, dsdt) : nullptr;
  if (!t) return Fail(state, c.error.empty() ? "no such node in the tree" : c.error);
  const std::vector<MemoryRegion> regions = c.memory->MemoryRegions();
  const std::string length = std::to_string(dsdt ? kDsdtLength : kApicLength) + " bytes";
  const uint64_t requests = c.memory->helper_requests(), bytes = c.memory->bytes_read;
  std::string line;
  for (auto _ : state) {
    line = DescribeTable(*c.memory, *t, c.tables, regions);
    benchmark::DoNotOptimize(line.data());
  }
  Counters(state, *c.memory, requests, bytes);
  if (line.find(length) == std::string::npos || line.find("checksum ok") == std::string::npos ||
      line.find("ACPI Tables") == std::string::npos || c.memory->Failures().count != 0)
    Fail(state, "details not as the memory holds them: " + line);
}
BENCHMARK_CAPTURE(BM_DescribeTableThroughHelper, dsdt_1MiB, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DescribeTableThroughHelper, apic_120B, false)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReadTableBytesThroughHelper(benchmark::State& state, bool dsdt) {
  Connection c;
  const ShownTable* t = c.error.empty() ? Node(c, dsdt) : nullptr;
  if (!t) return Fail(state, c.error.empty() ? "no such node in the tree" : c.error);
  const uint64_t requests = c.memory->helper_requests(), bytes_before = c.memory->bytes_read;
  const uint32_t length = dsdt ? kDsdtLength : kApicLength;
  for (auto _ : state) {
    TableBytes bytes;
    std::string err;
    if (!ReadTableBytes(*c.memory, *t, c.tables, &bytes, &err)) return Fail(state, err);
    if (bytes.bytes.size() != length || bytes.from_kernel_copy)
      return Fail(state, "the bytes read are not the table");
    benchmark::DoNotOptimize(bytes.bytes.data());
  }
  Counters(state, *c.memory, requests, bytes_before);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
}
BENCHMARK_CAPTURE(BM_ReadTableBytesThroughHelper, dsdt_1MiB, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadTableBytesThroughHelper, apic_120B, false)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The start-up's discovery through the helper, for scale: a fresh connection
// (cold page cache) each run.
void BM_DiscoveryThroughHelper(benchmark::State& state) {
  for (auto _ : state) {
    Connection c;
    if (!c.error.empty()) return Fail(state, c.error);
    benchmark::DoNotOptimize(c.tables.data());
  }
}
BENCHMARK(BM_DiscoveryThroughHelper)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace norvane::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return norvane::bench::g_failed ? 1 : 0;
}
