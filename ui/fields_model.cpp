#include "fields_model.h"

#include <QGuiApplication>
#include <QPalette>

namespace norvane::ui {

FieldsModel::FieldsModel(const std::vector<decode::Row>& rows, QObject* parent)
    : QAbstractItemModel(parent), rows_(rows), parent_(rows.size(), -1), place_(rows.size(), 0),
      children_(rows.size()), first_child_(rows.size() + 2, 0), cells_(rows.size()) {
  // A row's parent: the nearest row before it of a lesser depth.
  const size_t top = rows.size();
  std::vector<uint32_t> open;
  std::vector<uint32_t>& count = first_child_;  // children per parent, at p + 1 until summed
  for (size_t i = 0; i < rows.size(); ++i) {
    while (!open.empty() && rows[open.back()].depth >= rows[i].depth) open.pop_back();
    const size_t p = open.empty() ? top : open.back();
    parent_[i] = open.empty() ? -1 : static_cast<int32_t>(p);
    place_[i] = count[p + 1]++;
    open.push_back(static_cast<uint32_t>(i));
    has_secrets_ = has_secrets_ || rows[i].secret;
  }
  for (size_t p = 1; p < first_child_.size(); ++p) first_child_[p] += first_child_[p - 1];
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t p = parent_[i] < 0 ? top : static_cast<size_t>(parent_[i]);
    children_[first_child_[p] + place_[i]] = static_cast<uint32_t>(i);
  }
}

QModelIndex FieldsModel::index(int row, int column, const QModelIndex& parent) const {
  const std::span<const uint32_t> children = Children(parent.isValid() ? RowOf(parent) : rows_.size());
  if (row < 0 || column < 0 || column >= kColumns || static_cast<size_t>(row) >= children.size()) return {};
  return createIndex(row, column, static_cast<quintptr>(children[static_cast<size_t>(row)]));
}

QModelIndex FieldsModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const int32_t p = parent_[RowOf(child)];
  return p < 0 ? QModelIndex()
               : createIndex(static_cast<int>(place_[static_cast<size_t>(p)]), 0, static_cast<quintptr>(p));
}

int FieldsModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return static_cast<int>(Children(parent.isValid() ? RowOf(parent) : rows_.size()).size());
}

int FieldsModel::columnCount(const QModelIndex&) const { return kColumns; }

QModelIndex FieldsModel::IndexOf(size_t row) const {
  if (row >= rows_.size()) return {};
  return createIndex(static_cast<int>(place_[row]), 0, static_cast<quintptr>(row));
}

std::optional<size_t> FieldsModel::ParentOf(size_t row) const {
  if (row >= rows_.size() || parent_[row] < 0) return std::nullopt;
  return static_cast<size_t>(parent_[row]);
}

const std::array<QString, FieldsModel::kColumns>& FieldsModel::Cells(size_t row) const {
  std::unique_ptr<std::array<QString, kColumns>>& cells = cells_[row];
  if (!cells) {
    // One row's line of the copy text: OFFSET, LENGTH, FIELD, VALUE and
    // MEANING parted by tabs, after the blanks of its depth.
    QString line = QString::fromStdString(decode::RowsText({rows_[row]}, reveal_)).trimmed();
    const QStringList parts = line.split(u'\t');
    cells = std::make_unique<std::array<QString, kColumns>>();
    for (int c = 0; c < kColumns; ++c) {
      // A field's value holds no tab, but the meaning gets what is left.
      (*cells)[c] = c < kMeaning ? parts.value(c) : parts.mid(kMeaning).join(u'\t');
    }
  }
  return *cells;
}

QVariant FieldsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const size_t row = RowOf(index);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      if (index.column() == kValue && !rows_[row].summary.empty()) return ValueText(row);
      return Cells(row)[static_cast<size_t>(index.column())];
    case Qt::ForegroundRole:
      if (rows_[row].past_end) return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      if ((rows_[row].target || rows_[row].link) && index.column() == kMeaning) return QGuiApplication::palette().link();
      return {};
    default:
      return {};
  }
}

QVariant FieldsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const kNames[kColumns] = {"Offset", "Length", "Field", "Value", "Meaning"};
  return section >= 0 && section < kColumns ? QString::fromLatin1(kNames[section]) : QVariant();
}

void FieldsModel::SetRevealSecrets(bool reveal) {
  if (reveal == reveal_) return;
  reveal_ = reveal;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (!rows_[i].secret) continue;
    cells_[i].reset();
    const QModelIndex value = createIndex(static_cast<int>(place_[i]), kValue, static_cast<quintptr>(i));
    emit dataChanged(value, value);
  }
}

QString FieldsModel::ValueText(size_t row) const {
  if (row >= rows_.size()) return {};
  const bool summarised = collapsed_ && HasChildren(row) && collapsed_(row);
  return QString::fromStdString(decode::ValueText(rows_[row], reveal_, summarised));
}

QString FieldsModel::RowLine(size_t row) const {
  if (row >= rows_.size()) return {};
  QStringList cells;
  for (int c = 0; c < kColumns; ++c) cells << data(createIndex(static_cast<int>(place_[row]), c,
                                                               static_cast<quintptr>(row)),
                                                   Qt::DisplayRole)
                                                  .toString();
  if (cells.back().isEmpty()) cells.removeLast();
  return cells.join(u'\t');
}

void FieldsModel::ValueChanged(size_t row) {
  if (row >= rows_.size() || rows_[row].summary.empty()) return;
  const QModelIndex value = createIndex(static_cast<int>(place_[row]), kValue, static_cast<quintptr>(row));
  emit dataChanged(value, value);
}

std::string FieldsModel::RowsText(const std::vector<bool>& chosen) const {
  std::vector<decode::Row> rows;
  std::vector<bool> summarised;
  for (size_t i = 0; i < rows_.size() && i < chosen.size(); ++i)
    if (chosen[i]) {
      rows.push_back(rows_[i]);
      summarised.push_back(collapsed_ && HasChildren(i) && collapsed_(i));
    }
  return decode::RowsText(rows, reveal_, summarised);
}

}  // namespace norvane::ui
