// Runs the benchmarks over the main window shown on a machine's memory, on
// the platform the caller set (the window benchmarks use Qt's offscreen).
#pragma once

#include <benchmark/benchmark.h>

#include <QTest>

#include "Unit1.h"
#include "phys_memory.h"

namespace norvane::bench {

// shown points at the window while the benchmarks run; false when the
// window was never exposed (nothing was run).
inline bool RunOnMainWindow(PhysMemory& memory, int& argc, char** argv, ui::TForm1*& shown) {
  ui::TForm1 form(memory);
  form.show();
  if (!QTest::qWaitForWindowExposed(&form)) return false;
  shown = &form;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  shown = nullptr;
  return true;
}

}  // namespace norvane::bench
