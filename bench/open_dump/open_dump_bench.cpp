// Another machine's dump opened in the main window, on Qt's offscreen
// platform: from File > Open…'s paths accepted (OpenDumpFiles) to the tree
// painted, for a typical dump (27 tables, about 600 KiB of text) with its
// boot log, and for a 64 MiB dump with its log (bench/dump_files.h).  The
// window shows a small machine of its own first; each run opens the dump
// anew in its place.  Counters: the tree's nodes, the dump's text bytes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <chrono>
#include <cstdlib>

#include "Unit1.h"
#include "application.h"
#include "main_window_bench.h"
#include "paint_counter.h"
#include "dump_files.h"
#include "fake_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

norvane::ui::TForm1* g_form = nullptr;
bool g_failed = false;

using norvane::bench::PaintCounter;

void OpenToPaintedTree(benchmark::State& state, const norvane::bench::Files& files, int want_nodes = 4 + 27) {
  QTreeWidget* tree = g_form->TreeView1();
  const QString dump = QFile::decodeName(QByteArray::fromStdString(files.dump));
  const QString log = QFile::decodeName(QByteArray::fromStdString(files.log));
  int nodes = 0;
  for (auto _ : state) {
    QCoreApplication::processEvents();
    PaintCounter painted;
    tree->viewport()->installEventFilter(&painted);
    const Clock::time_point start = Clock::now();
    if (!g_form->OpenDumpFiles(dump, log)) {
      state.SkipWithError("the dump did not open");
      g_failed = true;
      return;
    }
    while (painted.paints == 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    tree->viewport()->removeEventFilter(&painted);
    nodes = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) ++nodes;
  }
  // The root, RSDP, RSDT and XSDT, and the tables.
  if (nodes != want_nodes) {
    state.SkipWithError("the tree is not the machine's");
    g_failed = true;
  }
  state.counters["nodes"] = nodes;
  state.counters["text_bytes"] = static_cast<double>(files.text_bytes);
}

void BM_TypicalDumpWithBootLog(benchmark::State& state) {
  static const norvane::bench::Files files = norvane::bench::WriteTypicalDump();
  OpenToPaintedTree(state, files);
}
BENCHMARK(BM_TypicalDumpWithBootLog)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Dump64MiBWithBootLog(benchmark::State& state) {
  static const norvane::bench::Files files = norvane::bench::Write64MiBDump();
  OpenToPaintedTree(state, files);
}
BENCHMARK(BM_Dump64MiBWithBootLog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A folder of 300 binary tables, without a boot log: the tree lists the
// first 100 under the XSDT, the FACS and DSDT under the FACP.
void BM_FolderOf300Tables(benchmark::State& state) {
  static const std::vector<norvane::bench::Table> tables = norvane::bench::FolderMachine();
  static const norvane::bench::Files files{norvane::bench::WriteFolder("folder", tables), "", 0, 0};
  OpenToPaintedTree(state, files, 4 + 100 + 2);
}
BENCHMARK(BM_FolderOf300Tables)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // No display: Qt's offscreen platform, whatever the caller's.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  norvane::ui::Application app(argc, argv);
  norvane::test::FakeMemory memory;
  norvane::test::BuildExampleMachine(memory);
  if (!norvane::bench::RunOnMainWindow(memory, argc, argv, g_form)) return 1;
  for (const char* name : {"typical", "64mib"}) norvane::bench::Remove(norvane::bench::FilesNamed(name));
  norvane::bench::RemoveFolder("folder", norvane::bench::FolderMachine());
  return g_failed ? 1 : 0;
}
