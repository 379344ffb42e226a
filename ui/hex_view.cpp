#include "hex_view.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QtMath>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <array>
#include <cstdio>

#include "hex_range.h"

namespace norvane::ui {
namespace {

// A row's columns, in characters: the offset, two blanks, the 16 bytes in
// two groups of eight, two blanks, the ASCII.
constexpr int kOffsetDigits = 8;
constexpr int kHexColumn = kOffsetDigits + 2;
constexpr int kAsciiColumn = kHexColumn + 3 * HexView::kBytesPerRow + 1 + 1;
constexpr int kRowColumns = kAsciiColumn + HexView::kBytesPerRow;
// Blank pixels left of the first column.
constexpr int kMargin = 4;

int HexColumn(int byte_in_row) { return kHexColumn + 3 * byte_in_row + (byte_in_row >= 8 ? 1 : 0); }

char Printable(uint8_t c) { return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.'; }

// "00" to "FF", made once.
const QString& HexPair(uint8_t c) {
  static const std::array<QString, 256> pairs = [] {
    std::array<QString, 256> made;
    for (int i = 0; i < 256; ++i) made[static_cast<size_t>(i)] = QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
    return made;
  }();
  return pairs[c];
}

}  // namespace

HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  setFont(font);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  UpdateMetrics();
}

void HexView::SetBytes(std::span<const uint8_t> bytes) {
  bytes_ = bytes;
  highlight_first_ = highlight_count_ = 0;
  cursor_ = 0;
  anchor_.reset();
  painted_rows_ = 0;
  verticalScrollBar()->setValue(0);
  UpdateScrollBars();
  viewport()->update();
}

size_t HexView::RowCount() const { return (bytes_.size() + kBytesPerRow - 1) / kBytesPerRow; }

size_t HexView::FirstVisibleRow() const { return static_cast<size_t>(verticalScrollBar()->value()); }

int HexView::VisibleRows() const { return std::max(1, viewport()->height() / row_height_); }

int HexView::ColumnX(int column) const {
  return kMargin + qRound(column * char_width_) - horizontalScrollBar()->value();
}

int HexView::Columns(int count) const { return qRound(count * char_width_); }

QSize HexView::sizeHint() const {
  const int frame = 2 * frameWidth();
  return {2 * kMargin + Columns(kRowColumns) + frame + verticalScrollBar()->sizeHint().width(),
          24 * row_height_ + frame};
}

void HexView::UpdateMetrics() {
  const QFontMetricsF metrics(font());
  char_width_ = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('0')));
  row_height_ = std::max(1, qCeil(metrics.height()));
  ascent_ = qRound(metrics.ascent());
  UpdateScrollBars();
}

void HexView::UpdateScrollBars() {
  // The vertical bar counts rows: a 16 MiB table's million rows fit an int.
  const int rows = static_cast<int>(std::min<size_t>(RowCount(), INT32_MAX));
  const int visible = VisibleRows();
  verticalScrollBar()->setRange(0, std::max(0, rows - visible));
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(1);
  const int width = 2 * kMargin + Columns(kRowColumns);
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
  horizontalScrollBar()->setSingleStep(Columns(1));
}

QString HexView::RowText(size_t row) const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char line[kRowColumns + 1];
  std::fill(line, line + kRowColumns, ' ');
  line[kRowColumns] = '\0';
  const size_t start = row * kBytesPerRow;
  char offset[kOffsetDigits + 1];
  std::snprintf(offset, sizeof offset, "%08zX", start);
  std::copy(offset, offset + kOffsetDigits, line);
  int ascii_end = kAsciiColumn;
  for (int i = 0; i < kBytesPerRow && start + i < bytes_.size(); ++i) {
    const uint8_t c = bytes_[start + i];
    const bool masked = IsMasked(masked_, start + i);
    line[HexColumn(i)] = masked ? '*' : kDigits[c >> 4];
    line[HexColumn(i) + 1] = masked ? '*' : kDigits[c & 0xF];
    line[kAsciiColumn + i] = masked ? '*' : Printable(c);
    ascii_end = kAsciiColumn + i + 1;
  }
  return QString::fromLatin1(line, ascii_end);
}

QRect HexView::ByteRect(size_t offset) const {
  const size_t row = offset / kBytesPerRow;
  const int y = static_cast<int>(static_cast<int64_t>(row) - static_cast<int64_t>(FirstVisibleRow())) * row_height_;
  const int column = HexColumn(static_cast<int>(offset % kBytesPerRow));
  return {ColumnX(column), y, ColumnX(column + 2) - ColumnX(column), row_height_};
}

std::optional<size_t> HexView::ByteAt(QPoint point) const {
  if (point.y() < 0) return std::nullopt;
  const size_t row = FirstVisibleRow() + static_cast<size_t>(point.y() / row_height_);
  const qreal x = point.x() + horizontalScrollBar()->value() - kMargin;
  if (x < 0) return std::nullopt;
  const int column = static_cast<int>(x / char_width_);
  int in_row = -1;
  if (column >= kAsciiColumn && column < kAsciiColumn + kBytesPerRow) {
    in_row = column - kAsciiColumn;
  } else {
    for (int i = 0; i < kBytesPerRow; ++i)
      if (column >= HexColumn(i) && column < HexColumn(i) + 2) in_row = i;
  }
  if (in_row < 0) return std::nullopt;
  const size_t offset = row * kBytesPerRow + static_cast<size_t>(in_row);
  if (offset >= bytes_.size()) return std::nullopt;
  return offset;
}

void HexView::Highlight(size_t first, size_t count) {
  if (first >= bytes_.size()) count = 0;
  highlight_first_ = count ? first : 0;
  highlight_count_ = count ? std::min(count, bytes_.size() - first) : 0;
  // The cursor goes to the marked bytes' first unless it is on one of them
  // (moving it inside a field must not throw it back to the field's start).
  if (highlight_count_ && (cursor_ < highlight_first_ || cursor_ - highlight_first_ >= highlight_count_)) {
    cursor_ = highlight_first_;
    anchor_.reset();
    EnsureVisible(highlight_first_);
  }
  viewport()->update();
}

void HexView::SetCursor(size_t offset, bool extend) {
  if (bytes_.empty()) return;
  if (extend && !anchor_) anchor_ = cursor_;
  if (!extend) anchor_.reset();
  cursor_ = std::min(offset, bytes_.size() - 1);
  EnsureVisible(cursor_);
  viewport()->update();
}

size_t HexView::SelectionFirst() const { return anchor_ ? std::min(*anchor_, cursor_) : 0; }

size_t HexView::SelectionCount() const {
  return anchor_ ? std::max(*anchor_, cursor_) - std::min(*anchor_, cursor_) + 1 : 0;
}

void HexView::SetSelection(size_t first, size_t count) {
  if (count == 0 || first >= bytes_.size()) {
    anchor_.reset();
  } else {
    anchor_ = first;
    cursor_ = std::min(first + count, bytes_.size()) - 1;
    EnsureVisible(cursor_);
  }
  viewport()->update();
}

void HexView::SetMasked(std::vector<decode::ByteRange> masked) {
  masked_ = std::move(masked);
  viewport()->update();
}

std::string HexView::CopyText(bool dump) const {
  if (bytes_.empty()) return {};
  size_t first = cursor_, count = 1;
  if (anchor_) {
    first = SelectionFirst();
    count = SelectionCount();
  } else if (highlight_count_) {
    first = highlight_first_;
    count = highlight_count_;
  }
  return dump ? DumpRangeText(bytes_, first, count, masked_) : HexRangeText(bytes_, first, count, masked_);
}

void HexView::EnsureVisible(size_t offset) {
  const size_t row = offset / kBytesPerRow;
  const size_t first = FirstVisibleRow();
  const size_t visible = static_cast<size_t>(VisibleRows());
  if (row < first) verticalScrollBar()->setValue(static_cast<int>(row));
  else if (row >= first + visible) verticalScrollBar()->setValue(static_cast<int>(row - visible + 1));
}

void HexView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setFont(font());
  const QPalette& colours = palette();
  painter.fillRect(viewport()->rect(), colours.base());
  QColor marked = colours.highlight().color();
  marked.setAlpha(90);
  const size_t first = FirstVisibleRow();
  const size_t end = std::min(RowCount(), first + static_cast<size_t>(VisibleRows()) + 1);
  const size_t mark_end = highlight_first_ + highlight_count_;
  int painted = 0;
  for (size_t row = first; row < end; ++row, ++painted) {
    const int y = static_cast<int>(row - first) * row_height_;
    const size_t start = row * kBytesPerRow;
    // The marked bytes: their hex digits (and the blank between two of
    // them) and their ASCII.
    if (highlight_count_ && start < mark_end && start + kBytesPerRow > highlight_first_) {
      const int from = static_cast<int>(std::max(start, highlight_first_) - start);
      const int to = static_cast<int>(std::min(start + kBytesPerRow, mark_end) - start);  // exclusive
      const int hex_left = ColumnX(HexColumn(from));
      const int hex_right = ColumnX(HexColumn(to - 1) + 2);
      painter.fillRect(QRect(hex_left, y, hex_right - hex_left, row_height_), marked);
      painter.fillRect(QRect(ColumnX(kAsciiColumn + from), y, ColumnX(kAsciiColumn + to) - ColumnX(kAsciiColumn + from),
                             row_height_),
                       marked);
    }
    // The range selected, over the marked bytes.
    const size_t select_first = SelectionFirst(), select_end = select_first + SelectionCount();
    if (anchor_ && start < select_end && start + kBytesPerRow > select_first) {
      const int from = static_cast<int>(std::max(start, select_first) - start);
      const int to = static_cast<int>(std::min(start + kBytesPerRow, select_end) - start);
      const int hex_left = ColumnX(HexColumn(from));
      const int hex_right = ColumnX(HexColumn(to - 1) + 2);
      painter.fillRect(QRect(hex_left, y, hex_right - hex_left, row_height_), colours.highlight());
      painter.fillRect(QRect(ColumnX(kAsciiColumn + from), y, ColumnX(kAsciiColumn + to) - ColumnX(kAsciiColumn + from),
                             row_height_),
                       colours.highlight());
    }
    if (hasFocus() && cursor_ / kBytesPerRow == row) {
      const int in_row = static_cast<int>(cursor_ % kBytesPerRow);
      painter.setPen(colours.text().color());
      painter.drawRect(QRect(ColumnX(HexColumn(in_row)), y, Columns(2), row_height_ - 1));
      painter.drawRect(QRect(ColumnX(kAsciiColumn + in_row), y, Columns(1), row_height_ - 1));
    }
    // Each cell at its own column: a line drawn whole would drift from the
    // columns where the font's advance is not a whole number of pixels.
    painter.setPen(colours.text().color());
    const int baseline = y + ascent_;
    painter.drawText(ColumnX(0), baseline, RowText(row).left(kOffsetDigits));
    static const QString kMaskedPair = QStringLiteral("**"), kMaskedChar = QStringLiteral("*");
    for (int i = 0; i < kBytesPerRow && start + i < bytes_.size(); ++i) {
      const size_t at = start + i;
      const uint8_t c = bytes_[at];
      const bool selected = anchor_ && at >= select_first && at < select_end;
      painter.setPen(selected ? colours.highlightedText().color() : colours.text().color());
      const bool masked = IsMasked(masked_, at);
      painter.drawText(ColumnX(HexColumn(i)), baseline, masked ? kMaskedPair : HexPair(c));
      painter.drawText(ColumnX(kAsciiColumn + i), baseline, masked ? kMaskedChar : QString(QLatin1Char(Printable(c))));
    }
  }
  last_painted_rows_ = painted;
  painted_rows_ += static_cast<uint64_t>(painted);
}

void HexView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollBars();
}

void HexView::scrollContentsBy(int, int) { viewport()->update(); }

void HexView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) UpdateMetrics();
  QAbstractScrollArea::changeEvent(event);
}

void HexView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const std::optional<size_t> offset = ByteAt(event->position().toPoint());
  if (!offset) return;
  // A drag from the byte pressed makes a range; Shift extends the range
  // from the cursor.
  SetCursor(*offset, event->modifiers() & Qt::ShiftModifier);
  emit ByteChosen(*offset);
}

void HexView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  const std::optional<size_t> offset = ByteAt(event->position().toPoint());
  if (!offset || *offset == cursor_) return;
  SetCursor(*offset, true);
  emit ByteChosen(*offset);
}

void HexView::keyPressEvent(QKeyEvent* event) {
  if (bytes_.empty()) return QAbstractScrollArea::keyPressEvent(event);
  if (event->matches(QKeySequence::Copy) ||
      (event->key() == Qt::Key_C && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))) {
    const bool dump = event->modifiers() & Qt::ShiftModifier;
    QGuiApplication::clipboard()->setText(QString::fromStdString(CopyText(dump)));
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    SetSelection(0, bytes_.size());
    return;
  }
  const int64_t last = static_cast<int64_t>(bytes_.size()) - 1;
  const int64_t at = static_cast<int64_t>(cursor_);
  const int64_t page = int64_t{VisibleRows()} * kBytesPerRow;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  int64_t to = at;
  switch (event->key()) {
    case Qt::Key_Left: to = at - 1; break;
    case Qt::Key_Right: to = at + 1; break;
    case Qt::Key_Up: to = at - kBytesPerRow; break;
    case Qt::Key_Down: to = at + kBytesPerRow; break;
    case Qt::Key_PageUp: to = at - page; break;
    case Qt::Key_PageDown: to = at + page; break;
    case Qt::Key_Home: to = ctrl ? 0 : at - at % kBytesPerRow; break;
    case Qt::Key_End: to = ctrl ? last : at - at % kBytesPerRow + kBytesPerRow - 1; break;
    default: return QAbstractScrollArea::keyPressEvent(event);
  }
  to = std::clamp<int64_t>(to, 0, last);
  const bool extend = event->modifiers() & Qt::ShiftModifier;
  if (to == at) {
    // Shift+Left on the first byte still starts a range of one byte.
    if (extend != anchor_.has_value()) SetCursor(static_cast<size_t>(to), extend);
    return;
  }
  SetCursor(static_cast<size_t>(to), extend);
  emit ByteChosen(static_cast<size_t>(to));
}

}  // namespace norvane::ui
