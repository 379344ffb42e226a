// Counts the paints of a widget, for the benchmarks that time a window to
// its first paint.
#pragma once

#include <QEvent>
#include <QObject>

namespace norvane::bench {

class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace norvane::bench
