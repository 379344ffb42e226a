// The namespace of a typical laptop (bench/aml_laptop.h): reading its DSDT
// and 18 SSDTs, with the heap bytes the result holds and the most held
// while reading (a counting allocator).  Counters: objects, references,
// strings, KiB of AML; heap_MiB and peak_MiB.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "aml_laptop.h"
#include "namespace.h"

namespace {

std::atomic<size_t> g_live{0}, g_peak{0};

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n + 16);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  size_t live = g_live += n;
  size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(p) + 16;
}
// The memory came from malloc in operator new above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  char* base = static_cast<char*>(p) - 16;
  g_live -= *reinterpret_cast<size_t*>(base);
  std::free(base);
}
#pragma GCC diagnostic pop
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace norvane::bench {
namespace {

const LaptopTables& Laptop() {
  static const LaptopTables t = MakeLaptop();
  return t;
}

void BM_LaptopNamespace(benchmark::State& state) {
  const LaptopTables& t = Laptop();
  if (t.tables.size() != 19) {
    state.SkipWithError("iasl could not compile the laptop's tables");
    return;
  }
  std::vector<aml::TableInput> in;
  size_t bytes = 0;
  for (size_t i = 0; i < t.tables.size(); ++i) {
    in.push_back({i ? "SSDT" : "DSDT", "LAPTOP", i ? "SSDT" + std::to_string(i) : "DSDT", t.tables[i]});
    bytes += t.tables[i].size();
  }
  aml::Namespace ns;
  for (auto _ : state) {
    ns = aml::Namespace();
    ns = aml::ReadNamespace(in);
    benchmark::DoNotOptimize(ns.objects.data());
  }
  // The heap the result holds, and the most held while reading.
  ns = aml::Namespace();
  const size_t before = g_live.load();
  g_peak = before;
  ns = aml::ReadNamespace(in);
  const size_t held = g_live.load() - before, peak = g_peak.load() - before;
  state.counters["objects"] = double(ns.objects.size());
  state.counters["references"] = double(ns.references.size());
  state.counters["strings"] = double(ns.strings.size());
  state.counters["skipped"] = double(ns.skipped);
  state.counters["AML_KiB"] = double(bytes) / 1024;
  state.counters["DSDT_KiB"] = double(t.tables[0].size()) / 1024;
  state.counters["heap_MiB"] = double(held) / (1 << 20);
  state.counters["peak_MiB"] = double(peak) / (1 << 20);
}
BENCHMARK(BM_LaptopNamespace)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace norvane::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  norvane::bench::RemoveLaptop(norvane::bench::Laptop());
  return 0;
}
