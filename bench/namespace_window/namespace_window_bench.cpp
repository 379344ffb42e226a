// The namespace window, on Qt's offscreen platform, over a machine in
// memory whose RSDT lists the laptop's 18 SSDTs and whose FACP names its
// DSDT (bench/aml_laptop.h, compiled by iasl at bench time): from
// Ctrl+Shift+N in the main window to the window's tree painted, the tables
// read, their namespace read and its rows made.  Counter: rows.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "Unit1.h"
#include "aml_laptop.h"
#include "block_memory.h"
#include "application.h"
#include "main_window_bench.h"
#include "namespace_window.h"
#include "paint_counter.h"
#include "phys_memory.h"

namespace {

using Clock = std::chrono::steady_clock;
using norvane::bench::BlockMemory;
using norvane::bench::FixChecksum;
using norvane::bench::Put32;

constexpr uint64_t kRsdp = 0xF6A10, kRsdt = 0x100000, kFacp = 0x101000, kFacs = 0x102000;
constexpr uint64_t kDsdt = 0x200000, kSsdts = 0x400000;

bool BuildMachine(BlockMemory& m, const norvane::bench::LaptopTables& laptop) {
  if (laptop.tables.size() != 19) return false;
  norvane::bench::PutRsdp(m, kRsdp, kRsdt);
  std::vector<uint64_t> entries = {kFacp};
  for (size_t i = 1; i < laptop.tables.size(); ++i) {
    const uint64_t at = kSsdts + (i << 16);
    m.Block(at, laptop.tables[i].size()) = laptop.tables[i];
    entries.push_back(at);
  }
  std::vector<uint8_t>& rsdt = m.Block(kRsdt, 36 + 4 * entries.size());
  std::memcpy(rsdt.data(), "RSDT", 4);
  Put32(rsdt, 4, static_cast<uint32_t>(rsdt.size()));
  rsdt[8] = 1;
  for (size_t i = 0; i < entries.size(); ++i) Put32(rsdt, 36 + 4 * i, static_cast<uint32_t>(entries[i]));
  FixChecksum(rsdt);
  std::vector<uint8_t>& facp = m.Block(kFacp, 116);
  std::memcpy(facp.data(), "FACP", 4);
  Put32(facp, 4, 116);
  facp[8] = 1;
  Put32(facp, 36, kFacs);
  Put32(facp, 40, kDsdt);
  FixChecksum(facp);
  std::vector<uint8_t>& facs = m.Block(kFacs, 64);
  std::memcpy(facs.data(), "FACS", 4);
  Put32(facs, 4, 64);
  m.Block(kDsdt, laptop.tables[0].size()) = laptop.tables[0];
  return true;
}

norvane::ui::TForm1* g_form = nullptr;

void BM_CtrlShiftNToPaintedWindow(benchmark::State& state) {
  norvane::ui::TForm1& form = *g_form;
  size_t rows = 0;
  for (auto _ : state) {
    form.activateWindow();
    form.TreeView1()->setFocus();
    QCoreApplication::processEvents();
    const Clock::time_point start = Clock::now();
    QTest::keyClick(form.TreeView1(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    auto* window = form.findChild<norvane::ui::NamespaceWindow*>();
    if (!window) {
      state.SkipWithError("no namespace window opened");
      return;
    }
    norvane::bench::PaintCounter tree;
    window->Tree1()->viewport()->installEventFilter(&tree);
    while (tree.paints == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    window->Tree1()->viewport()->removeEventFilter(&tree);
    rows = window->Machine().ns.objects.size();
    delete window;
    QCoreApplication::processEvents();
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CtrlShiftNToPaintedWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  // No display: Qt's offscreen platform, whatever the caller's.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  norvane::ui::Application app(argc, argv);
  const norvane::bench::LaptopTables laptop = norvane::bench::MakeLaptop();
  BlockMemory memory;
  if (!BuildMachine(memory, laptop)) {
    norvane::bench::RemoveLaptop(laptop);
    return 1;
  }
  if (!norvane::bench::RunOnMainWindow(memory, argc, argv, g_form)) return 1;
  norvane::bench::RemoveLaptop(laptop);
  return 0;
}
