// The kernel's record of the tables where memory is closed: the discovery
// run over a record of 100 entries, over a table list of 400 lines, and over
// huge logs (1 MiB and 16 MiB of text, the list at their start); then
// ParseKernelLog alone on large garbage, and TableListLines (libwinio's cut
// of a log down to its list) on huge logs.
//
// The discovery runs hand the log over by moving a copy made outside the
// timed part, so that the time is the discovery's own.  Counters per run:
// kernel_log_reads (1: the record is read once), table_copy_reads,
// log_bytes (the text handed over) and list_bytes (its table list at the
// start): the time follows list_bytes, not log_bytes.  The parser runs
// report bytes per second over sizes of 1, 4 and 16 MiB, and the fitted
// complexity (linear).
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "discovery.h"
#include "kernel_log.h"
#include "kernel_record.h"
#include "phys_memory.h"
#include "table_tree.h"

namespace norvane::bench {
namespace {

// Set when a run went wrong; the program then fails.
bool g_failed = false;

void Fail(benchmark::State& state, const char* why) {
  state.SkipWithError(why);
  g_failed = true;
}

constexpr uint64_t kXsdt = 0x7FEE3100;
constexpr uint64_t kFacp = 0x7FEE1800;
constexpr uint64_t kFacs = 0x7FEF0000;
constexpr uint64_t kDsdt = 0x7FEE0040;

std::string Line(const char* signature, uint64_t address, uint32_t length, const char* table_id) {
  char line[160];
  std::snprintf(line, sizeof line,
                "[    0.0%05u] ACPI: %s 0x%016llX %06X (v01 NVBNCH %s 00000001 NVBN 00000001)\n",
                static_cast<unsigned>(address % 100000), signature,
                static_cast<unsigned long long>(address), length, table_id);
  return line;
}

// The kernel's table list: RSDP, XSDT, FACP with its FACS and DSDT, then
// SSDTs up to `entries` entries of the XSDT, and the first line after it.
std::string TableList(uint32_t entries) {
  std::string log = "[    0.010000] ACPI: RSDP 0x00000000000F59D0 000024 (v02 NVBNCH)\n";
  log += Line("XSDT", kXsdt, 36 + 8 * entries, "NVBNCHXS");
  log += Line("FACP", kFacp, 276, "NVBNCHFA");
  log += Line("DSDT", kDsdt, 0x1700, "NVBNCHDS");
  log += "[    0.010000] ACPI: FACS 0x000000007FEF0000 000040\n";
  for (uint32_t i = 1; i < entries; ++i) log += Line("SSDT", 0x20000000 + i * 0x1000, 0x38, "NVBNCHSS");
  log += "[    0.020000] ACPI: Reserving FACP table memory at [mem 0x7fee1800-0x7fee1913]\n";
  return log;
}

// The list, then ordinary boot messages up to size bytes.
std::string HugeLog(uint32_t entries, size_t size) {
  std::string log = TableList(entries);
  log.reserve(size + 128);
  char line[128];
  for (unsigned i = 0; log.size() < size; ++i) {
    std::snprintf(line, sizeof line, "[%5u.%06u] pci 0000:00:%02x.0: [8086:29c0] type 00 class 0x060000\n",
                  i / 1000, i % 1000 * 997, i % 32);
    log += line;
  }
  return log;
}

// Memory that is closed (every read fails), with the kernel's record: the
// log given to it by Stage, moved out at the run's first need of it, and a
// FACP copy naming the FACS and DSDT.
class ClosedMemory : public PhysMemory {
 public:
  bool Init() override { return true; }
  void Shutdown() override {}
  uint8_t ReadByte(uint64_t address) override { return Fail(address), 0; }
  uint32_t ReadDword(uint64_t address) override { return Fail(address), 0; }
  ReadFailures Failures() const override { return failures_; }
  std::string MemoryClosed() const override { return "/dev/mem is closed by kernel lockdown (integrity)"; }
  std::optional<KernelLogText> KernelLog() override {
    ++kernel_log_reads;
    return KernelLogText{std::move(staged_), "the kernel's boot log"};
  }
  bool KernelTableCopy(const std::string& signature, int instance, size_t max, std::vector<uint8_t>* out,
                       std::string* err) override {
    ++table_copy_reads;
    if (signature != "FACP" || instance != 1 || max < 276) {
      if (err) *err = "no copy";
      return false;
    }
    out->assign(276, 0);
    std::memcpy(out->data(), "FACP", 4);
    const uint32_t length = 276, facs = kFacs, dsdt = kDsdt;
    std::memcpy(out->data() + 4, &length, 4);
    std::memcpy(out->data() + 36, &facs, 4);
    std::memcpy(out->data() + 40, &dsdt, 4);
    return true;
  }

  void Stage(const std::string& log) { staged_ = log; }

  uint64_t kernel_log_reads = 0, table_copy_reads = 0;

 private:
  void Fail(uint64_t address) {
    if (failures_.count++ == 0) failures_.first_address = address, failures_.first_error = EPERM;
    failures_.last_error = EPERM;
  }
  ReadFailures failures_;
  std::string staged_;
};

// One discovery run per iteration over closed memory and log; the run must
// give the tree the record holds: root, RSDP, RSDT (unknown), XSDT with
// min(entries, 100) entries, FACS and DSDT under the FACP.
void RunClosed(benchmark::State& state, const std::string& log, uint32_t entries) {
  ClosedMemory memory;
  const uint32_t shown = std::min(entries, kMaxTableEntries);
  const size_t nodes = 1 + 1 + 1 + 1 + shown + 2;
  const size_t list_bytes = TableList(entries).size();
  for (auto _ : state) {
    state.PauseTiming();
    memory.Stage(log);
    PlainTableTree tree;
    PlainSummary summary;
    state.ResumeTiming();
    const DiscoveryReport report = RunDiscovery(memory, tree, summary);
    benchmark::DoNotOptimize(summary.lines.data());
    if (report.status != DiscoveryStatus::kOk || tree.size() != nodes ||
        report.record.xsdt_entries != shown ||
        report.record.facp_fields != FacpFieldsFrom::kKernelCopy) {
      Fail(state, "the run did not give the tree of the record");
      return;
    }
  }
  const auto per_run = benchmark::Counter::kAvgIterations;
  state.counters["kernel_log_reads"] = benchmark::Counter(static_cast<double>(memory.kernel_log_reads), per_run);
  state.counters["table_copy_reads"] = benchmark::Counter(static_cast<double>(memory.table_copy_reads), per_run);
  state.counters["log_bytes"] = static_cast<double>(log.size());
  state.counters["list_bytes"] = static_cast<double>(list_bytes);
}

void BM_ClosedRecord100(benchmark::State& state) { RunClosed(state, TableList(100), 100); }
BENCHMARK(BM_ClosedRecord100)->Unit(benchmark::kMicrosecond);

void BM_ClosedList400Lines(benchmark::State& state) {
  // RSDP, XSDT, FACP, DSDT, FACS and 395 SSDTs: 400 lines.
  RunClosed(state, TableList(396), 396);
}
BENCHMARK(BM_ClosedList400Lines)->Unit(benchmark::kMicrosecond);

// A log of state.range(0) MiB, the 400-line list at its start.
void BM_ClosedHugeLog(benchmark::State& state) {
  RunClosed(state, HugeLog(396, static_cast<size_t>(state.range(0)) << 20), 396);
}
BENCHMARK(BM_ClosedHugeLog)->ArgName("MiB")->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);

// Garbage of a given kind, size bytes.
enum Garbage { kRandom, kRsdpLines, kNoNewline, kAcpicaAfterList, kOverridesAfterList };

std::string MakeGarbage(Garbage kind, size_t size) {
  std::string text;
  text.reserve(size + 2048);
  uint64_t x = 0x9E3779B97F4A7C15;
  auto next = [&x] {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
  };
  switch (kind) {
    case kRandom:
      // Any bytes, a newline about every 80.
      while (text.size() < size) {
        const uint64_t r = next();
        text += r % 80 == 0 ? '\n' : static_cast<char>(r >> 8);
      }
      break;
    case kRsdpLines: {
      // RSDP lines just under the line bound, all escapes, none parses.
      std::string line = "ACPI: RSDP ";
      while (line.size() < 1000) line += "\\x41";
      line += '\n';
      while (text.size() < size) text += line;
      break;
    }
    case kNoNewline:
      text.assign(size, 'A');
      break;
    case kAcpicaAfterList:
    case kOverridesAfterList:
      // The list goes on for as long as the text: lines it passes over.
      text = "ACPI: RSDP 0x00000000000F59D0 000024 (v02 NVBNCH)\n";
      text += Line("XSDT", kXsdt, 36 + 8, "NVBNCHXS");
      while (text.size() < size) {
        text += kind == kAcpicaAfterList
                    ? "ACPI Warning: Incorrect checksum in table [SSDT] - 0x5A, should be 0x5B (20220331/tbprint-174)\n"
                    : "ACPI: Table Upgrade: override [SSDT-NVBNCH-NVBNCHSS]\n";
      }
      break;
  }
  return text;
}

void BM_ParseKernelLogGarbage(benchmark::State& state, Garbage kind) {
  const std::string text = MakeGarbage(kind, static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    std::optional<KernelRecord> record = ParseKernelLog(text);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.SetComplexityN(static_cast<int64_t>(text.size()));
}
#define GARBAGE_SIZES ArgName("MiB")->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN)
BENCHMARK_CAPTURE(BM_ParseKernelLogGarbage, random, kRandom)->GARBAGE_SIZES;
BENCHMARK_CAPTURE(BM_ParseKernelLogGarbage, rsdp_lines, kRsdpLines)->GARBAGE_SIZES;
BENCHMARK_CAPTURE(BM_ParseKernelLogGarbage, no_newline, kNoNewline)->GARBAGE_SIZES;
BENCHMARK_CAPTURE(BM_ParseKernelLogGarbage, acpica_after_list, kAcpicaAfterList)->GARBAGE_SIZES;
BENCHMARK_CAPTURE(BM_ParseKernelLogGarbage, overrides_after_list, kOverridesAfterList)->GARBAGE_SIZES;

// libwinio's cut of a whole log to its list: bounded when the list comes
// first, one pass when the log holds none.
void BM_TableListLines(benchmark::State& state, bool list_first) {
  const size_t size = static_cast<size_t>(state.range(0)) << 20;
  const std::string log = list_first ? HugeLog(396, size) : MakeGarbage(kRandom, size);
  size_t kept = 0;
  for (auto _ : state) {
    const std::string lines = winio::TableListLines(log);
    kept = lines.size();
    benchmark::DoNotOptimize(lines.data());
  }
  if (list_first && kept == 0) Fail(state, "the list was not found");
  state.counters["log_bytes"] = static_cast<double>(log.size());
  state.counters["kept_bytes"] = static_cast<double>(kept);
}
BENCHMARK_CAPTURE(BM_TableListLines, list_first, true)->ArgName("MiB")->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TableListLines, no_list, false)->ArgName("MiB")->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvane::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return norvane::bench::g_failed ? 1 : 0;
}
