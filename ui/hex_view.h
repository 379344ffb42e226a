// The bytes of a table as a hex view: the offset, 16 bytes a row and their
// printable ASCII.  It paints only the rows in view, so a 16 MiB table
// scrolls as a small one does; the bytes are the window's, not copied.
// Shift with the arrows or the mouse selects a range; Ctrl+C copies it as
// hex, Ctrl+Shift+C as acpidump prints it (without a range: the marked
// field's bytes).  Masked bytes (a product key's) show and copy as "**"
// and "*".
#pragma once

#include <QAbstractScrollArea>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decode.h"

namespace norvane::ui {

class HexView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kBytesPerRow = 16;

  explicit HexView(QWidget* parent = nullptr);

  // The bytes shown; they must stay while the view shows them.
  void SetBytes(std::span<const uint8_t> bytes);
  std::span<const uint8_t> Bytes() const { return bytes_; }

  // Marks count bytes from first (none when count is 0) and scrolls the
  // first of them into view.
  void Highlight(size_t first, size_t count);
  size_t HighlightFirst() const { return highlight_first_; }
  size_t HighlightCount() const { return highlight_count_; }

  // The byte the keyboard moves (arrows, Page Up/Down, Ctrl+Home/End).
  size_t Cursor() const { return cursor_; }
  // Moves the cursor; extend keeps the range's other end where it is
  // (Shift), else the range is dropped.
  void SetCursor(size_t offset, bool extend = false);

  // The range selected, from its first byte: none (count 0) until Shift
  // or the mouse makes one.
  size_t SelectionFirst() const;
  size_t SelectionCount() const;
  void SetSelection(size_t first, size_t count);

  // The bytes shown as "**" (the core says which: decode::MaskedBytes),
  // in order; none to show every byte.
  void SetMasked(std::vector<decode::ByteRange> masked);
  const std::vector<decode::ByteRange>& Masked() const { return masked_; }

  // What Ctrl+C (as hex) and Ctrl+Shift+C (acpidump's lines) copy: the
  // range, else the marked bytes, else the byte at the cursor.
  std::string CopyText(bool dump) const;

  // The byte under a point of the viewport, in its hex or its ASCII column.
  std::optional<size_t> ByteAt(QPoint point) const;
  // Where byte offset is drawn in the hex column, in viewport coordinates.
  QRect ByteRect(size_t offset) const;
  // A row as it is drawn: "00000010  2F 00 ...  |...|".
  QString RowText(size_t row) const;
  size_t RowCount() const;
  size_t FirstVisibleRow() const;
  int RowHeight() const { return row_height_; }

  // The rows the last paint drew, and all rows drawn since the bytes were set.
  int LastPaintedRows() const { return last_painted_rows_; }
  uint64_t PaintedRows() const { return painted_rows_; }

  QSize sizeHint() const override;

 signals:
  // A byte was chosen: clicked, or the cursor moved onto it.
  void ByteChosen(size_t offset);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void changeEvent(QEvent* event) override;

 private:
  void UpdateMetrics();
  void UpdateScrollBars();
  int VisibleRows() const;
  void EnsureVisible(size_t offset);
  // x of character column column, in viewport coordinates.
  int ColumnX(int column) const;
  // The width of count characters.
  int Columns(int count) const;

  std::span<const uint8_t> bytes_;
  size_t highlight_first_ = 0;
  size_t highlight_count_ = 0;
  size_t cursor_ = 0;
  std::optional<size_t> anchor_;  // the range's other end, while there is one
  std::vector<decode::ByteRange> masked_;
  qreal char_width_ = 8;  // the font's advance, which need not be whole pixels
  int row_height_ = 16;
  int ascent_ = 12;
  int last_painted_rows_ = 0;
  uint64_t painted_rows_ = 0;
};

}  // namespace norvane::ui
