// The discovery run over a memory image, through the same page reader that
// libwinio.so uses, for a typical firmware and for the worst that firmware
// memory can hold; the same layouts over the in-memory FakeMemory, and the
// BIOS-area scan without the page cache (one pread per read), for comparison.
// The image runs count all of an image as firmware memory, as the image build
// of libwinio.so does; the OutsideFirmware runs give the reader a memory map
// that puts the tables in reserved memory, as SeaBIOS does, so that every
// read of a table is an exact read of the device, uncached.
//
// Every iteration is one whole run the way the program makes it: open the
// image (cold cache), run the discovery, close it.  Counters per run: reads
// of the PhysMemory interface, and file_reads: reads of the image file (one
// per 4 KiB page through the cache, one per read without it, one per exact
// read outside firmware memory); the OutsideFirmware runs split them into
// page_reads and exact_reads.  The WithRecord runs have the kernel's record
// at hand and count how often it is asked for (kernel_log_reads,
// table_copy_reads): never, where memory answers; the program fails if it is.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "discovery.h"
#include "fake_memory.h"
#include "page_reader.h"
#include "phys_memory.h"
#include "table_tree.h"

namespace norvane::bench {
namespace {

// Bytes at addresses, written out as a sparse image file or put into a
// FakeMemory.
class Layout {
 public:
  void Put(uint64_t at, const void* bytes, size_t n) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    writes_.push_back({at, std::vector<uint8_t>(p, p + n)});
  }
  void Put32(uint64_t at, uint32_t v) { Put(at, &v, 4); }  // little-endian target
  void Put64(uint64_t at, uint64_t v) { Put(at, &v, 8); }
  void PutText(uint64_t at, const char* text) { Put(at, text, std::strlen(text)); }
  // The image file is at least this long (zeros).
  void MinimumSize(uint64_t size) { min_size_ = std::max(min_size_, size); }

  // Writes only the bytes put; everything else stays a hole.
  bool WriteImage(const std::string& path) const {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::ftruncate(fd, static_cast<off_t>(min_size_)) == 0;
    for (const Write& w : writes_) {
      ok = ok && ::pwrite(fd, w.bytes.data(), w.bytes.size(), static_cast<off_t>(w.at)) ==
                     static_cast<ssize_t>(w.bytes.size());
    }
    return ::close(fd) == 0 && ok;
  }

  void Fill(test::FakeMemory& memory) const {
    for (const Write& w : writes_)
      for (size_t i = 0; i < w.bytes.size(); ++i) memory.Put8(w.at + i, w.bytes[i]);
  }

 private:
  struct Write {
    uint64_t at;
    std::vector<uint8_t> bytes;
  };
  std::vector<Write> writes_;
  uint64_t min_size_ = 0;
};

void Rsdp(Layout& l, uint64_t at, uint32_t rsdt, uint64_t xsdt) {
  l.PutText(at, "RSD PTR ");
  l.PutText(at + 9, "NVBNCH");
  const uint8_t revision = 2;
  l.Put(at + 15, &revision, 1);
  l.Put32(at + 16, rsdt);
  l.Put32(at + 20, 36);
  l.Put64(at + 24, xsdt);
}

void Header(Layout& l, uint64_t at, const char* signature, uint32_t length) {
  l.PutText(at, signature);
  l.Put32(at + 4, length);
}

void Rsdt(Layout& l, uint64_t at, const std::vector<uint32_t>& entries, uint32_t length) {
  Header(l, at, "RSDT", length);
  for (size_t i = 0; i < entries.size(); ++i) l.Put32(at + 36 + 4 * i, entries[i]);
}

void Xsdt(Layout& l, uint64_t at, const std::vector<uint32_t>& entries, uint32_t length) {
  Header(l, at, "XSDT", length);
  for (size_t i = 0; i < entries.size(); ++i) l.Put64(at + 36 + 8 * i, entries[i]);
}

void Fadt(Layout& l, uint64_t at, uint32_t facs, uint32_t dsdt) {
  Header(l, at, "FACP", 276);
  l.Put32(at + 36, facs);
  l.Put32(at + 40, dsdt);
}

uint32_t FullLength(size_t entries, uint32_t entry_size) {
  return 36 + entry_size * static_cast<uint32_t>(entries);
}

// "RSD " at every place of the BIOS area: each place costs the scan its
// second read, and none is the RSDP.
void Decoys(Layout& l) {
  std::vector<uint8_t> area(kBiosAreaEnd + 1 - kBiosAreaStart);
  for (size_t i = 0; i < area.size(); i += 4) std::memcpy(&area[i], "RSD ", 4);
  l.Put(kBiosAreaStart, area.data(), area.size());
}

struct Scenario {
  const char* name;
  Layout layout;
  DiscoveryStatus status;
  size_t nodes;  // in the tree after the run, root included
};

// A PC's firmware: the RSDP in the F segment, ten tables listed by both the
// RSDT and the XSDT near the top of 2 GiB, the FADT with a FACS and a DSDT.
Scenario Typical() {
  Scenario s{"typical", {}, DiscoveryStatus::kOk, 0};
  Layout& l = s.layout;
  const uint32_t base = 0x7FEE0000;
  const uint32_t facp = base + 0x1800, facs = base + 0x10000, dsdt = base + 0x40;
  const std::vector<uint32_t> tables = {facp,          base + 0x1A00, base + 0x1A78, base + 0x1AB0,
                                        base + 0x1AD8, base + 0x1B10, base + 0x2000, base + 0x2400,
                                        base + 0x2800, base + 0x2C00};
  const char* signatures[] = {"FACP", "APIC", "HPET", "WAET", "MCFG",
                              "SSDT", "SSDT", "BGRT", "FPDT", "DMAR"};
  Rsdp(l, 0xF59D0, base + 0x3000, base + 0x3100);
  Rsdt(l, base + 0x3000, tables, FullLength(tables.size(), 4));
  Xsdt(l, base + 0x3100, tables, FullLength(tables.size(), 8));
  Fadt(l, facp, facs, dsdt);
  for (size_t i = 1; i < tables.size(); ++i) Header(l, tables[i], signatures[i], 0x38);
  Header(l, facs, "FACS", 64);
  Header(l, dsdt, "DSDT", 0x1700);
  s.nodes = 1 + 1 + (1 + tables.size() + 2) * 2;
  return s;
}

// Nothing but zeros: every one of the 16,384 places is tried once.
Scenario NoRsdp() {
  Scenario s{"no_rsdp", {}, DiscoveryStatus::kRsdpNotFound, 1};
  s.layout.MinimumSize(kBiosAreaEnd + 1);
  return s;
}

// "RSD " everywhere and no "PTR ": two reads at every place.
Scenario NoRsdpDecoys() {
  Scenario s{"no_rsdp_decoys", {}, DiscoveryStatus::kRsdpNotFound, 1};
  Decoys(s.layout);
  return s;
}

// The worst a run can meet: decoys up to an RSDP at the very end of the
// area, an RSDT and an XSDT with wild Lengths (100 entries listed each), every
// entry an FADT in a page of its own, so that the page cache cannot hold them.
Scenario Worst() {
  Scenario s{"worst", {}, DiscoveryStatus::kOk, 0};
  Layout& l = s.layout;
  Decoys(l);
  std::vector<uint32_t> fadts;
  for (uint32_t i = 0; i < kMaxTableEntries; ++i) {
    const uint32_t fadt = 0x20000000 + i * 0x1000;
    Fadt(l, fadt, 0x30000000 + i * 0x2000, 0x30001000 + i * 0x2000);
    Header(l, 0x30000000 + i * 0x2000, "FACS", 64);
    Header(l, 0x30001000 + i * 0x2000, "DSDT", 36);
    fadts.push_back(fadt);
  }
  Rsdp(l, kBiosAreaEnd + 1 - kRsdpSize, 0x10000000, 0x10001000);
  Rsdt(l, 0x10000000, fadts, 0xFFFFFFFF);
  Xsdt(l, 0x10001000, fadts, 0xFFFFFFFF);
  s.nodes = 1 + 1 + (1 + kMaxTableEntries + 2) * 2;
  return s;
}

std::vector<Scenario>& Scenarios() {
  static std::vector<Scenario> all = [] {
    std::vector<Scenario> v;
    v.push_back(Typical());
    v.push_back(NoRsdp());
    v.push_back(NoRsdpDecoys());
    v.push_back(Worst());
    return v;
  }();
  return all;
}

// The image files, made once in a directory of their own.
std::string g_image_dir;

std::string ImagePath(const Scenario& s) { return g_image_dir + "/" + s.name + ".img"; }

// RAM up to 256 MiB; from there to 2 GiB reserved memory, where all the
// scenarios' tables lie.
winio::MemoryMap TablesInReservedMemory() {
  return winio::MemoryMap({{0x0, 0x9fbff, true, "System RAM"},
                           {0xf0000, 0xfffff, false, "Reserved"},
                           {0x100000, 0x0fffffff, true, "System RAM"},
                           {0x10000000, 0x7fffffff, false, "Reserved"}});
}

// An image read through a given memory map, counting page and exact reads.
class MappedImageSource : public winio::ImageSource {
 public:
  MappedImageSource(int fd, winio::MemoryMap map, uint64_t* pages, uint64_t* exact)
      : ImageSource(fd), map_(std::move(map)), pages_(pages), exact_(exact) {}
  int ReadPage(uint64_t address, uint8_t* out) override {
    ++*pages_;
    return ImageSource::ReadPage(address, out);
  }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    ++*exact_;
    return ImageSource::ReadExact(address, out, n);
  }
  winio::MemoryMap Map() override { return map_; }

 private:
  winio::MemoryMap map_;
  uint64_t* pages_;
  uint64_t* exact_;
};

// PhysMemory over libwinio's page reader and an image file, counting reads.
// With a map, the reader pages only through what the map calls firmware
// memory.
class ImageMemory : public PhysMemory {
 public:
  explicit ImageMemory(std::string path, std::optional<winio::MemoryMap> map = std::nullopt)
      : path_(std::move(path)), map_(std::move(map)) {}

  bool Init() override {
    const int fd = winio::OpenForReading(path_);
    if (fd < 0) return false;
    std::unique_ptr<winio::PageSource> source;
    if (map_)
      source = std::make_unique<MappedImageSource>(fd, *map_, &mapped_page_reads, &exact_reads);
    else
      source = std::make_unique<winio::ImageSource>(fd);
    reader_ = std::make_unique<winio::PageReader>(std::move(source));
    return true;
  }
  void Shutdown() override {
    page_reads += reader_->source_reads();
    reader_.reset();
  }
  uint8_t ReadByte(uint64_t address) override {
    ++byte_reads;
    uint8_t v;
    reader_->Read(address, &v, 1);
    return v;
  }
  uint32_t ReadDword(uint64_t address) override {
    ++dword_reads;
    uint8_t b[4];
    reader_->Read(address, b, 4);
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }

  uint64_t byte_reads = 0, dword_reads = 0, page_reads = 0;
  uint64_t mapped_page_reads = 0, exact_reads = 0;  // with a map only

 private:
  std::string path_;
  std::optional<winio::MemoryMap> map_;
  std::unique_ptr<winio::PageReader> reader_;
};

// The same with the kernel's record at hand, counting how often the
// discovery asks for it: where memory answers, it never should.
class ImageMemoryWithRecord : public ImageMemory {
 public:
  ImageMemoryWithRecord(std::string path, std::string log) : ImageMemory(std::move(path)), log_(std::move(log)) {}
  std::optional<KernelLogText> KernelLog() override {
    ++kernel_log_reads;
    return KernelLogText{log_, "the kernel's boot log"};
  }
  bool KernelTableCopy(const std::string&, int, size_t, std::vector<uint8_t>*,
                       std::string* err) override {
    ++table_copy_reads;
    if (err) *err = "no copy in the benchmark";
    return false;
  }

  uint64_t kernel_log_reads = 0, table_copy_reads = 0;

 private:
  std::string log_;
};

// PhysMemory with one pread of the image per read: what the scan would cost
// without the page cache.
class UncachedImageMemory : public PhysMemory {
 public:
  explicit UncachedImageMemory(std::string path) : path_(std::move(path)) {}

  bool Init() override { return (fd_ = winio::OpenForReading(path_)) >= 0; }
  void Shutdown() override { ::close(fd_); }
  uint8_t ReadByte(uint64_t address) override {
    ++byte_reads;
    uint8_t v = 0;
    Pread(address, &v, 1);
    return v;
  }
  uint32_t ReadDword(uint64_t address) override {
    ++dword_reads;
    uint8_t b[4] = {};
    Pread(address, b, 4);
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }

  uint64_t byte_reads = 0, dword_reads = 0;
  uint64_t file_reads = 0;

 private:
  void Pread(uint64_t address, uint8_t* out, size_t n) {
    ++file_reads;
    if (::pread(fd_, out, n, static_cast<off_t>(address)) != static_cast<ssize_t>(n))
      std::memset(out, 0, n);
  }

  std::string path_;
  int fd_ = -1;
};

// Set when a run went wrong; the program then fails.
bool g_failed = false;

// One whole run; false (and the benchmark skipped) when it did not give what
// the scenario holds.
bool Run(benchmark::State& state, PhysMemory& memory, const Scenario& s) {
  if (!memory.Init()) {
    state.SkipWithError("cannot open the memory");
    g_failed = true;
    return false;
  }
  PlainTableTree tree;
  PlainSummary summary;
  const DiscoveryStatus status = RunDiscovery(memory, tree, summary).status;
  memory.Shutdown();
  benchmark::DoNotOptimize(summary.lines.data());
  if (status != s.status || tree.size() != s.nodes) {
    state.SkipWithError("the run did not find what the memory holds");
    g_failed = true;
    return false;
  }
  return true;
}

void SetCounters(benchmark::State& state, uint64_t bytes, uint64_t dwords, uint64_t pages) {
  const auto per_run = benchmark::Counter::kAvgIterations;
  state.counters["reads"] = benchmark::Counter(static_cast<double>(bytes + dwords), per_run);
  state.counters["byte_reads"] = benchmark::Counter(static_cast<double>(bytes), per_run);
  state.counters["dword_reads"] = benchmark::Counter(static_cast<double>(dwords), per_run);
  state.counters["file_reads"] = benchmark::Counter(static_cast<double>(pages), per_run);
}

void BM_DiscoveryImage(benchmark::State& state, const Scenario* s) {
  ImageMemory memory(ImagePath(*s));
  for (auto _ : state)
    if (!Run(state, memory, *s)) break;
  SetCounters(state, memory.byte_reads, memory.dword_reads, memory.page_reads);
}

// Tables outside firmware memory: exact reads of the device, uncached.
void BM_DiscoveryImageOutsideFirmware(benchmark::State& state, const Scenario* s) {
  ImageMemory memory(ImagePath(*s), TablesInReservedMemory());
  for (auto _ : state)
    if (!Run(state, memory, *s)) break;
  SetCounters(state, memory.byte_reads, memory.dword_reads, memory.page_reads);
  const auto per_run = benchmark::Counter::kAvgIterations;
  state.counters["page_reads"] =
      benchmark::Counter(static_cast<double>(memory.mapped_page_reads), per_run);
  state.counters["exact_reads"] = benchmark::Counter(static_cast<double>(memory.exact_reads), per_run);
}

// A table list of the kernel's for the scenario's tables: RSDP, XSDT, 100 more.
std::string RecordFor() {
  std::string log = "ACPI: RSDP 0x00000000000F59D0 000024 (v02 NVBNCH)\n"
                    "ACPI: XSDT 0x000000007FEE3100 00005E (v01 NVBNCH NVBNCHXS 00000001 NVBN 00000001)\n";
  char line[128];
  for (uint32_t i = 0; i < kMaxTableEntries; ++i) {
    std::snprintf(line, sizeof line,
                  "ACPI: SSDT 0x%016X 000038 (v01 NVBNCH NVBNCHSS 00000001 NVBN 00000001)\n",
                  0x20000000u + i * 0x1000u);
    log += line;
  }
  return log;
}

// As BM_DiscoveryImage, with the record available: it must cost nothing
// where memory answers (kernel_log_reads and table_copy_reads 0).
void BM_DiscoveryImageWithRecord(benchmark::State& state, const Scenario* s) {
  ImageMemoryWithRecord memory(ImagePath(*s), RecordFor());
  for (auto _ : state)
    if (!Run(state, memory, *s)) break;
  SetCounters(state, memory.byte_reads, memory.dword_reads, memory.page_reads);
  const auto per_run = benchmark::Counter::kAvgIterations;
  state.counters["kernel_log_reads"] =
      benchmark::Counter(static_cast<double>(memory.kernel_log_reads), per_run);
  state.counters["table_copy_reads"] =
      benchmark::Counter(static_cast<double>(memory.table_copy_reads), per_run);
  if (memory.kernel_log_reads != 0 || memory.table_copy_reads != 0) {
    state.SkipWithError("the record was read although memory answered");
    g_failed = true;
  }
}

void BM_DiscoveryFakeMemory(benchmark::State& state, const Scenario* s) {
  test::FakeMemory memory;
  s->layout.Fill(memory);
  for (auto _ : state)
    if (!Run(state, memory, *s)) break;
  SetCounters(state, memory.byte_reads, memory.dword_reads, 0);
}

void BM_DiscoveryUncachedPread(benchmark::State& state, const Scenario* s) {
  UncachedImageMemory memory(ImagePath(*s));
  for (auto _ : state)
    if (!Run(state, memory, *s)) break;
  SetCounters(state, memory.byte_reads, memory.dword_reads, memory.file_reads);
}

// The scan of 0xF0000-0xFFFFF alone, over a fresh page cache each time:
// how many pages the reader asks the file for.
void BM_FullScanPageReads(benchmark::State& state) {
  const Scenario& s = Scenarios()[1];  // no RSDP: every place is tried
  uint64_t page_reads = 0;
  for (auto _ : state) {
    const int fd = winio::OpenForReading(ImagePath(s));
    winio::PageReader reader(std::make_unique<winio::ImageSource>(fd));
    for (uint64_t a = kBiosAreaStart; a < kBiosAreaEnd; a += 4) {
      uint8_t b[4];
      reader.Read(a, b, 4);
      benchmark::DoNotOptimize(b);
    }
    page_reads += reader.source_reads();
  }
  state.counters["file_reads"] =
      benchmark::Counter(static_cast<double>(page_reads), benchmark::Counter::kAvgIterations);
}

bool MakeImages() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "norvane-bench-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) return false;
  g_image_dir = tmpl;
  for (const Scenario& s : Scenarios()) {
    if (!s.layout.WriteImage(ImagePath(s))) {
      std::fprintf(stderr, "cannot write %s\n", ImagePath(s).c_str());
      return false;
    }
  }
  return true;
}

void RegisterAll() {
  for (const Scenario& s : Scenarios()) {
    benchmark::RegisterBenchmark((std::string("BM_DiscoveryImage/") + s.name).c_str(),
                                 BM_DiscoveryImage, &s);
  }
  for (const Scenario& s : Scenarios()) {
    if (std::string(s.name) != "typical" && std::string(s.name) != "worst") continue;
    benchmark::RegisterBenchmark((std::string("BM_DiscoveryImageWithRecord/") + s.name).c_str(),
                                 BM_DiscoveryImageWithRecord, &s);
  }
  for (const Scenario& s : Scenarios()) {
    if (std::string(s.name) != "typical" && std::string(s.name) != "worst") continue;
    benchmark::RegisterBenchmark((std::string("BM_DiscoveryImageOutsideFirmware/") + s.name).c_str(),
                                 BM_DiscoveryImageOutsideFirmware, &s);
  }
  for (const Scenario& s : Scenarios()) {
    benchmark::RegisterBenchmark((std::string("BM_DiscoveryFakeMemory/") + s.name).c_str(),
                                 BM_DiscoveryFakeMemory, &s);
  }
  benchmark::RegisterBenchmark("BM_DiscoveryUncachedPread/no_rsdp", BM_DiscoveryUncachedPread,
                               &Scenarios()[1]);
  benchmark::RegisterBenchmark("BM_FullScanPageReads", BM_FullScanPageReads);
}

}  // namespace
}  // namespace norvane::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int rc = 0;
  if (norvane::bench::MakeImages()) {
    norvane::bench::RegisterAll();
    benchmark::RunSpecifiedBenchmarks();
    if (norvane::bench::g_failed) rc = 1;
  } else {
    rc = 1;
  }
  if (!norvane::bench::g_image_dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(norvane::bench::g_image_dir, ec);
  }
  benchmark::Shutdown();
  return rc;
}
