#include "fields_model.h"

#include <QGuiApplication>
#include <QPalette>

namespace norvane::ui {

FieldsModel::FieldsModel(const std::vector<decode::Row>& rows, QObject* parent)
    : QAbstractItemModel(parent), rows_(rows), parent_(rows.size(), -1), place_(rows.size(), 0),
      children_(rows.size() + 1), cells_(rows.size()) {
  // A row's parent: the nearest row before it of a lesser depth.
  std::vector<size_t> open;
  for (size_t i = 0; i < rows.size(); ++i) {
    while (!open.empty() && rows[open.back()].depth >= rows[i].depth) open.pop_back();
    const size_t p = open.empty() ? rows.size() : open.back();
    parent_[i] = open.empty() ? -1 : static_cast<int>(p);
    place_[i] = static_cast<int>(children_[p].size());
    children_[p].push_back(i);
    open.push_back(i);
  }
}

QModelIndex FieldsModel::index(int row, int column, const QModelIndex& parent) const {
  const size_t p = parent.isValid() ? RowOf(parent) : rows_.size();
  if (row < 0 || column < 0 || column >= kColumns || static_cast<size_t>(row) >= children_[p].size()) return {};
  return createIndex(row, column, static_cast<quintptr>(children_[p][static_cast<size_t>(row)]));
}

QModelIndex FieldsModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  const int p = parent_[RowOf(child)];
  return p < 0 ? QModelIndex() : createIndex(place_[static_cast<size_t>(p)], 0, static_cast<quintptr>(p));
}

int FieldsModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  const size_t p = parent.isValid() ? RowOf(parent) : rows_.size();
  return static_cast<int>(children_[p].size());
}

int FieldsModel::columnCount(const QModelIndex&) const { return kColumns; }

QModelIndex FieldsModel::IndexOf(size_t row) const {
  if (row >= rows_.size()) return {};
  return createIndex(place_[row], 0, static_cast<quintptr>(row));
}

std::optional<size_t> FieldsModel::ParentOf(size_t row) const {
  if (row >= rows_.size() || parent_[row] < 0) return std::nullopt;
  return static_cast<size_t>(parent_[row]);
}

const std::array<QString, FieldsModel::kColumns>& FieldsModel::Cells(size_t row) const {
  std::optional<std::array<QString, kColumns>>& cells = cells_[row];
  if (!cells) {
    // One row's line of the copy text: OFFSET, LENGTH, FIELD, VALUE and
    // MEANING parted by tabs, after the blanks of its depth.
    QString line = QString::fromStdString(decode::RowsText({rows_[row]}, reveal_)).trimmed();
    const QStringList parts = line.split(u'\t');
    cells.emplace();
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
      return Cells(row)[static_cast<size_t>(index.column())];
    case Qt::ForegroundRole:
      if (rows_[row].past_end) return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      if (rows_[row].target && index.column() == kMeaning) return QGuiApplication::palette().link();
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
    const QModelIndex value = createIndex(place_[i], kValue, static_cast<quintptr>(i));
    emit dataChanged(value, value);
  }
}

bool FieldsModel::HasSecrets() const {
  for (const decode::Row& r : rows_)
    if (r.secret) return true;
  return false;
}

std::string FieldsModel::RowsText(const std::vector<bool>& chosen) const {
  std::vector<decode::Row> rows;
  for (size_t i = 0; i < rows_.size() && i < chosen.size(); ++i)
    if (chosen[i]) rows.push_back(rows_[i]);
  return decode::RowsText(rows, reveal_);
}

}  // namespace norvane::ui
