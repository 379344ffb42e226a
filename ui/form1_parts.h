// What the main window's source files share among themselves (not for
// other windows).
#pragma once

#include <QString>

#include "discovery.h"
#include "table_view.h"

namespace norvane::ui {

// The details line has room for this many lines from the start, so that
// the window keeps its height while the user goes through the tree; a
// longer text makes the window taller once.
inline constexpr int kDetailsLines = 3;

// The two panes' height when the window opens.
inline constexpr int kPaneHeight = 329;

// "DSDT at 0x07FDF040", as the details name a table.
inline QString TableName(const ShownTable& t) { return QString::fromStdString(TableTitle(t)); }

// "9525 bytes", "1 byte", as the status line counts what a save wrote.
inline QString ByteCount(size_t bytes) {
  return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
}

}  // namespace norvane::ui
