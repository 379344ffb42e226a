// The table window, on Qt's offscreen platform, over a machine in memory:
//  - from Enter on a table's node to its window painted (the fields and the
//    hex view each painted once), for a typical FACP, a 64 KiB MADT and a
//    64 KiB SRAT (fixed-format tables), and for a 16 MiB SSDT;
//  - the 16 MiB table's hex view scrolled from top to bottom, in steps of a
//    dragged scroll bar, each frame painted: the longest frame.
// Reads go through an in-memory PhysMemory that copies blocks, so the
// figures are the window's own work (reading, decoding, laying out and
// painting), not the memory library's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "Unit1.h"
#include "application.h"
#include "block_memory.h"
#include "main_window_bench.h"
#include "paint_counter.h"
#include "phys_memory.h"
#include "table_window.h"

namespace {

using Clock = std::chrono::steady_clock;
using norvane::bench::BlockMemory;
using norvane::bench::FixChecksum;
using norvane::bench::Put32;
using norvane::bench::Put64;

constexpr uint64_t kRsdp = 0xF6A10, kRsdt = 0x100000, kFacp = 0x101000, kFacs = 0x102000, kDsdt = 0x103000;
constexpr uint64_t kMadt = 0x110000, kSrat = 0x120000, kSsdt = 0x40000000;
constexpr size_t kSsdtSize = size_t{16} << 20;

std::vector<uint8_t>& Table(BlockMemory& m, uint64_t at, const char* signature, size_t length, uint8_t revision) {
  std::vector<uint8_t>& t = m.Block(at, length);
  std::memcpy(t.data(), signature, 4);
  Put32(t, 4, static_cast<uint32_t>(length));
  t[8] = revision;
  std::memcpy(t.data() + 10, "BENCH BENCHTBL", 14);
  return t;
}

// An ACPI 1.0 machine: the RSDT lists a FACP (revision 6, its FACS and a
// small DSDT), a MADT and an SRAT of nearly 64 KiB, and a 16 MiB SSDT.
void BuildMachine(BlockMemory& m) {
  norvane::bench::PutRsdp(m, kRsdp, kRsdt);
  const uint64_t entries[] = {kFacp, kMadt, kSrat, kSsdt};
  std::vector<uint8_t>& rsdt = Table(m, kRsdt, "RSDT", 36 + 4 * std::size(entries), 1);
  for (size_t i = 0; i < std::size(entries); ++i) Put32(rsdt, 36 + 4 * i, static_cast<uint32_t>(entries[i]));
  FixChecksum(rsdt);

  std::vector<uint8_t>& facp = Table(m, kFacp, "FACP", 276, 6);
  Put32(facp, 36, kFacs);
  Put32(facp, 40, kDsdt);
  Put32(facp, 112, 0x000084A5);  // Flags
  Put64(facp, 140, kDsdt);
  FixChecksum(facp);
  std::vector<uint8_t>& facs = m.Block(kFacs, 64);
  std::memcpy(facs.data(), "FACS", 4);
  Put32(facs, 4, 64);
  FixChecksum(Table(m, kDsdt, "DSDT", 36, 2));

  // Processor Local APICs after the Local Interrupt Controller Address and Flags.
  const size_t apics = (65536 - 44) / 8;
  std::vector<uint8_t>& madt = Table(m, kMadt, "APIC", 44 + 8 * apics, 5);
  Put32(madt, 36, 0xFEE00000);
  Put32(madt, 40, 1);
  for (size_t i = 0; i < apics; ++i) {
    uint8_t* e = madt.data() + 44 + 8 * i;
    e[0] = 0, e[1] = 8, e[2] = static_cast<uint8_t>(i), e[3] = static_cast<uint8_t>(i), e[4] = 1;
  }
  FixChecksum(madt);
  // Memory Affinity structures after the 12 reserved bytes.
  const size_t ranges = (65536 - 48) / 40;
  std::vector<uint8_t>& srat = Table(m, kSrat, "SRAT", 48 + 40 * ranges, 3);
  for (size_t i = 0; i < ranges; ++i) {
    std::vector<uint8_t> e(40);
    e[0] = 1, e[1] = 40;
    Put64(e, 8, (uint64_t{i} + 1) << 30);
    Put64(e, 16, uint64_t{1} << 30);
    e[28] = 1;
    std::copy(e.begin(), e.end(), srat.begin() + 48 + 40 * i);
  }
  FixChecksum(srat);
  std::vector<uint8_t>& ssdt = Table(m, kSsdt, "SSDT", kSsdtSize, 2);
  for (size_t i = 36; i < kSsdtSize; ++i) ssdt[i] = static_cast<uint8_t>(i * 131);
  FixChecksum(ssdt);
}

// The main window over the machine, shown (made in main).
norvane::ui::TForm1* g_form = nullptr;

norvane::ui::TForm1& Form() { return *g_form; }

QTreeWidgetItem* Node(const char* label) {
  QTreeWidget* tree = Form().TreeView1();
  return tree->findItems(QString::fromLatin1(label), Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

using norvane::bench::PaintCounter;

// Enter on the node to the window's fields and hex view painted, once.
double EnterToPainted(QTreeWidgetItem* node, norvane::ui::TableWindow** shown) {
  QTreeWidget* tree = Form().TreeView1();
  tree->setCurrentItem(node);  // its details are read here, before Enter
  tree->setFocus();
  QCoreApplication::processEvents();
  const Clock::time_point start = Clock::now();
  QTest::keyClick(tree, Qt::Key_Return);
  norvane::ui::TableWindow* window = Form().TableWindows().value(0);
  if (!window) return -1;
  PaintCounter fields, bytes;
  window->Fields1()->viewport()->installEventFilter(&fields);
  window->Bytes1()->viewport()->installEventFilter(&bytes);
  while (fields.paints == 0 || bytes.paints == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  window->Fields1()->viewport()->removeEventFilter(&fields);
  window->Bytes1()->viewport()->removeEventFilter(&bytes);
  *shown = window;
  return seconds;
}

void CloseAll() {
  for (norvane::ui::TableWindow* w : Form().TableWindows()) delete w;
  QCoreApplication::processEvents();
}

void BM_EnterToPaintedWindow(benchmark::State& state, const char* label) {
  QTreeWidgetItem* node = Node(label);
  if (!node) {
    state.SkipWithError("no such node");
    return;
  }
  size_t rows = 0, bytes = 0;
  for (auto _ : state) {
    norvane::ui::TableWindow* window = nullptr;
    const double seconds = EnterToPainted(node, &window);
    if (seconds < 0) {
      state.SkipWithError("no window opened");
      return;
    }
    state.SetIterationTime(seconds);
    rows = window->View().decoded.rows.size();
    bytes = window->View().bytes.size();
    CloseAll();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(BM_EnterToPaintedWindow, FACP, "FACP:00101000")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EnterToPaintedWindow, MADT_64KiB, "APIC:00110000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EnterToPaintedWindow, SRAT_64KiB, "SRAT:00120000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EnterToPaintedWindow, SSDT_16MiB, "SSDT:40000000")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The 16 MiB table's hex view from its first row to its last, as a
// dragged scroll bar moves it: each step's frame painted at once.
void BM_HexViewScrolledTopToBottom(benchmark::State& state) {
  constexpr int kSteps = 2000;
  norvane::ui::TableWindow* window = nullptr;
  if (EnterToPainted(Node("SSDT:40000000"), &window) < 0) {
    state.SkipWithError("no window opened");
    return;
  }
  norvane::ui::HexView* hex = window->Bytes1();
  QScrollBar* bar = hex->verticalScrollBar();
  double longest = 0, total = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    for (int step = 0; step <= kSteps; ++step) {
      const Clock::time_point frame = Clock::now();
      bar->setValue(static_cast<int>(int64_t{bar->maximum()} * step / kSteps));
      hex->viewport()->repaint();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - frame).count();
      longest = std::max(longest, ms);
      total += ms;
      ++frames;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    bar->setValue(0);
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["longest_frame_ms"] = longest;
  state.counters["mean_frame_ms"] = total / static_cast<double>(frames);
  state.counters["rows_painted_per_frame"] = hex->LastPaintedRows();
  CloseAll();
}
BENCHMARK(BM_HexViewScrolledTopToBottom)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // No display: Qt's offscreen platform, whatever the caller's.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  norvane::ui::Application app(argc, argv);
  BlockMemory memory;
  BuildMachine(memory);
  if (!norvane::bench::RunOnMainWindow(memory, argc, argv, g_form)) return 1;
  return 0;
}
