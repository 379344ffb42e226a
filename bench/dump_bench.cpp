// Opening another machine's dump with its boot log, through to the
// discovery's finished tree: a typical dump (27 tables, 11 of them SSDTs,
// about 600 KiB of acpidump text, every address 0, no RSDP, RSDT or XSDT,
// as most dumps are) with a typical dmesg, and a 64 MiB dump.  The files are
// written once, before the timed runs.
//
// Counters per run: text_bytes (the dump's file), table_bytes (the tables'
// own bytes), peak_bytes (the most heap bytes held at once while opening
// and walking, over what was held before) and peak_per_table_byte, which
// must stay at or under 2: the run fails above it.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "discovery.h"
#include "dump_files.h"
#include "dump_memory.h"
#include "table_details.h"
#include "table_tree.h"

// Heap bytes held, and the most held at once since the last Mark().
namespace {
std::atomic<size_t> g_held{0};
std::atomic<size_t> g_peak{0};

void* Counted(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  const size_t now = g_held += malloc_usable_size(p);
  for (size_t peak = g_peak.load(); now > peak && !g_peak.compare_exchange_weak(peak, now);) {
  }
  return p;
}

void Uncounted(void* p) {
  if (!p) return;
  g_held -= malloc_usable_size(p);
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return Counted(n); }
void* operator new[](size_t n) { return Counted(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return Counted(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return Counted(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }

namespace norvane::bench {
namespace {

bool g_failed = false;

void OpenAndWalk(benchmark::State& state, const Files& files) {
  size_t peak = 0, nodes = 0;
  for (auto _ : state) {
    const size_t before = g_held.load();
    g_peak = before;
    std::string err;
    std::unique_ptr<DumpMemory> memory = OpenDump(files.dump, files.log, &err);
    if (!memory) {
      state.SkipWithError(err.c_str());
      g_failed = true;
      return;
    }
    PlainTableTree tree;
    PlainSummary summary;
    const DiscoveryReport report = RunDiscovery(*memory, tree, summary);
    benchmark::DoNotOptimize(StatusLine(memory->SourceName(), report));
    nodes = tree.size();
    peak = std::max(peak, g_peak.load() - before);
    if (!memory->UsesBootLog() || nodes != 1 + 3 + 27 - 2 + 2) {
      state.SkipWithError("the dump did not give the machine's tree");
      g_failed = true;
      return;
    }
  }
  state.counters["text_bytes"] = static_cast<double>(files.text_bytes);
  state.counters["table_bytes"] = static_cast<double>(files.table_bytes);
  state.counters["peak_bytes"] = static_cast<double>(peak);
  state.counters["peak_per_table_byte"] = static_cast<double>(peak) / static_cast<double>(files.table_bytes);
  state.counters["nodes"] = static_cast<double>(nodes);
  if (peak > 2 * files.table_bytes) {
    state.SkipWithError("more than twice the tables' bytes held at once");
    g_failed = true;
  }
}

void BM_TypicalDumpWithBootLog(benchmark::State& state) {
  static const Files files = WriteTypicalDump();
  OpenAndWalk(state, files);
}
BENCHMARK(BM_TypicalDumpWithBootLog)->Unit(benchmark::kMillisecond);

void BM_Dump64MiBWithBootLog(benchmark::State& state) {
  static const Files files = Write64MiBDump();
  OpenAndWalk(state, files);
}
BENCHMARK(BM_Dump64MiBWithBootLog)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace norvane::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  for (const char* name : {"typical", "64mib"}) norvane::bench::Remove(norvane::bench::FilesNamed(name));
  return norvane::bench::g_failed ? 1 : 0;
}
