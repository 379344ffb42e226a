// Decoding tables as the table window does: a typical FADT (revision 6,
// 276 bytes) and MADT (32 processors), and 64 KiB tables of many
// subtables (a MADT of Local APICs, an SRAT of Memory Affinity
// structures), with a context that looks addresses up in a small memory
// map and tree; and the Ctrl+C text of the 64 KiB MADT.  The tables of
// Arm and RISC-V machines: an IORT, the PPTT of 64 cores (its references
// resolved), a GTDT, the MADT of 128 GICCs, an RHCT; and a 16 MiB ECDT
// whose EC_ID runs to its end.  Counter: rows.
// Then a typical table of every other decoded type: ACPICA's template of
// it (iasl -T ALL, when iasl is there), else the fuzzer's seed of it
// (tests/fuzz/decode_seeds), and a VFCT holding a 64 KiB video BIOS.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "decode.h"
#include "arm_tables.h"
#include "fault_tables.h"

namespace norvane::bench {
namespace {

using namespace norvane::decode;
using norvane::decode::test::FixChecksum;
using norvane::decode::test::Put;

// A memory map of a few entries and a tree of a few tables, as the window
// hands them over.
Context MachineContext() {
  struct Range {
    uint64_t first, last;
    RegionKind kind;
    const char* words;
  };
  static const std::vector<Range> map = {
      {0x0, 0x9FFFF, RegionKind::kSystemRam, "in System RAM"},
      {0x100000, 0x7FDDFFF, RegionKind::kSystemRam, "in System RAM"},
      {0x7FDE000, 0x7FFFFFF, RegionKind::kAcpiTables, "in ACPI Tables"},
      {0xB0000000, 0xBFFFFFFF, RegionKind::kReserved, "in Reserved"},
      {0xFEC00000, 0xFEE00FFF, RegionKind::kReserved, "in Reserved"},
  };
  static const std::vector<std::pair<uint64_t, const char*>> tree = {
      {0x7FDF000, "FACS"}, {0x7FDF040, "DSDT"}, {0x7FE1575, "FACP"}, {0x7FE1669, "APIC"}};
  Context c;
  c.region_of = [](uint64_t first, uint64_t) {
    for (const Range& r : map)
      if (first >= r.first && first <= r.last) return RegionInfo{r.words, r.kind};
    return RegionInfo{"outside the memory map", RegionKind::kOutside};
  };
  c.table_at = [](uint64_t a) -> std::optional<std::string> {
    for (const auto& [at, sig] : tree)
      if (at == a) return sig;
    return std::nullopt;
  };
  return c;
}

std::vector<uint8_t> MadtOf(size_t size, size_t cpus) {
  std::vector<uint8_t> t = test::Table("APIC", size, 5);
  Put(t, 36, 0xFEE00000, 4);
  Put(t, 40, 1, 4);
  size_t p = 44;
  for (size_t i = 0; i < cpus && p + 8 <= size; ++i, p += 8) {
    const uint8_t lapic[] = {0, 8, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1, 0, 0, 0};
    std::copy(lapic, lapic + 8, t.begin() + p);
  }
  const uint8_t rest[] = {1, 12, 0, 0, 0, 0, 0xC0, 0xFE, 0, 0, 0, 0,  // I/O APIC
                          2, 10, 0, 0, 2, 0, 0, 0, 0, 0,            // ISO IRQ0 -> 2
                          2, 10, 0, 9, 9, 0, 0, 0, 0x0D, 0,         // ISO IRQ9
                          4, 6, 0xFF, 0, 0, 1};                     // Local APIC NMI
  if (p + sizeof rest <= size) {
    std::copy(rest, rest + sizeof rest, t.begin() + p);
    p += sizeof rest;
  }
  Put(t, 4, p, 4);
  t.resize(p);
  FixChecksum(t);
  return t;
}

std::vector<uint8_t> Srat64K() {
  const size_t n = (65536 - 48) / 40;
  std::vector<uint8_t> t = test::Table("SRAT", 48 + 40 * n, 3);
  Put(t, 36, 1, 4);
  for (size_t i = 0; i < n; ++i) {
    const size_t p = 48 + 40 * i;
    t[p] = 1;
    t[p + 1] = 40;
    Put(t, p + 2, i % 8, 4);
    Put(t, p + 8, i << 30, 4);
    Put(t, p + 12, i >> 2, 4);
    Put(t, p + 16, 1u << 30, 4);
    Put(t, p + 28, 1, 4);
  }
  FixChecksum(t);
  return t;
}

void Decode(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  const Context context = MachineContext();
  size_t rows = 0;
  for (auto _ : state) {
    Decoded d = DecodeTable(bytes, Layout::kAuto, context);
    rows = d.rows.size();
    benchmark::DoNotOptimize(d);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void BM_DecodeFacp(benchmark::State& state) { Decode(state, test::Fadt(6, 276)); }
BENCHMARK(BM_DecodeFacp);

void BM_DecodeMadt(benchmark::State& state) { Decode(state, MadtOf(4096, 32)); }
BENCHMARK(BM_DecodeMadt);

void BM_DecodeMadt64KiB(benchmark::State& state) { Decode(state, MadtOf(65536, 65536)); }
BENCHMARK(BM_DecodeMadt64KiB)->Unit(benchmark::kMillisecond);

void BM_DecodeSrat64KiB(benchmark::State& state) { Decode(state, Srat64K()); }
BENCHMARK(BM_DecodeSrat64KiB)->Unit(benchmark::kMillisecond);

void BM_DecodeIort(benchmark::State& state) { Decode(state, test::Iort()); }
BENCHMARK(BM_DecodeIort);

void BM_DecodePptt64Cores(benchmark::State& state) { Decode(state, test::Pptt(2, 8, 4)); }
BENCHMARK(BM_DecodePptt64Cores);

void BM_DecodeGtdt(benchmark::State& state) { Decode(state, test::Gtdt()); }
BENCHMARK(BM_DecodeGtdt);

void BM_DecodeMadt128Gicc(benchmark::State& state) { Decode(state, test::MadtArm(128)); }
BENCHMARK(BM_DecodeMadt128Gicc);

void BM_DecodeRhct(benchmark::State& state) { Decode(state, test::Rhct()); }
BENCHMARK(BM_DecodeRhct);

std::vector<uint8_t> Ecdt16MiB() {
  std::vector<uint8_t> t = test::Table("ECDT", size_t{16} << 20, 1);
  std::fill(t.begin() + 65, t.end(), 'A');
  FixChecksum(t);
  return t;
}
void BM_DecodeEcdt16MiBName(benchmark::State& state) { Decode(state, Ecdt16MiB()); }
BENCHMARK(BM_DecodeEcdt16MiBName)->Unit(benchmark::kMillisecond);

void BM_RowsTextMadt64KiB(benchmark::State& state) {
  const Decoded d = DecodeTable(MadtOf(65536, 65536), Layout::kAuto, MachineContext());
  for (auto _ : state) benchmark::DoNotOptimize(RowsText(d.rows, false));
  state.counters["rows"] = static_cast<double>(d.rows.size());
}
BENCHMARK(BM_RowsTextMadt64KiB)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A VFCT whose one image is a 64 KiB video BIOS.
std::vector<uint8_t> Vfct64KiB() {
  const size_t image = 65536;
  std::vector<uint8_t> t = test::Table("VFCT", 76 + 28 + image, 1);
  Put(t, 52, 76, 4);
  Put(t, 76 + 12, 0x1002, 2);
  Put(t, 76 + 24, image, 4);
  for (size_t i = 0; i < image; ++i) t[104 + i] = static_cast<uint8_t>(i * 7);
  FixChecksum(t);
  return t;
}

// Typical tables by signature: the templates, then the seeds.
std::map<std::string, std::vector<uint8_t>> TypicalTables() {
  std::map<std::string, std::vector<uint8_t>> out;
  char dir[] = "/tmp/norvane-decode-bench-XXXXXX";
  if (::mkdtemp(dir)) {
    const std::string run = std::string("cd '") + dir +
                            "' && iasl -T ALL >/dev/null 2>&1 && for f in *.asl; do iasl \"$f\" >/dev/null 2>&1; done";
    if (std::system(run.c_str()) == 0) {
      for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().extension() != ".aml") continue;
        std::vector<uint8_t> t = ReadAll(e.path());
        if (t.size() >= 36) out.emplace(std::string(t.begin(), t.begin() + 4), std::move(t));
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(NORVANE_DECODE_SEEDS, ec)) {
    std::vector<uint8_t> t = ReadAll(e.path());
    if (t.size() < 37) continue;
    t.erase(t.begin());  // the fuzzer's selector byte
    out.emplace(std::string(t.begin(), t.begin() + 4), std::move(t));
  }
  out["VFCT"] = Vfct64KiB();
  return out;
}

// The types decoded since the benchmarks above were written.
constexpr const char* kTypical[] = {
    "BERT", "HEST", "ERST", "EINJ", "ASF!", "IVRS", "TCPA", "WDAT", "WDRT", "WDDT", "WPBT", "SLIC", "SPMI", "MCHI",
    "PCCT", "PDTT", "RASF", "SDEV", "HMAT", "NFIT", "PHAT", "CEDT", "PRMT", "NHLT", "CRAT", "CDIT", "VFCT", "MSDM",
    "MPST", "CSRT", "SPCR",
};

}  // namespace
}  // namespace norvane::bench

int main(int argc, char** argv) {
  static const auto tables = norvane::bench::TypicalTables();
  for (const char* sig : norvane::bench::kTypical) {
    const auto it = tables.find(sig);
    if (it == tables.end()) {
      std::fprintf(stderr, "decode_bench: no typical %s table\n", sig);
      return 1;
    }
    benchmark::RegisterBenchmark((std::string("BM_DecodeTypical/") + sig).c_str(),
                                 [&bytes = it->second](benchmark::State& state) {
                                   norvane::bench::Decode(state, bytes);
                                 })
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
