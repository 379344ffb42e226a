// The decoded rows of a table as a tree model: Offset, Length, Field, Value
// and Meaning, each row under the row before it of one level less.  The
// texts are the rows' copy format (decode::RowsText), made for the rows
// shown as they are shown; a collapsed row's Value holds its summary.
#pragma once

#include <QAbstractItemModel>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "decode.h"

namespace norvane::ui {

class FieldsModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Column { kOffset, kLength, kField, kValue, kMeaning, kColumns };

  // The rows must stay while the model shows them.
  explicit FieldsModel(const std::vector<decode::Row>& rows, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The index (column 0) of rows[row], and the row an index stands for.
  QModelIndex IndexOf(size_t row) const;
  static size_t RowOf(const QModelIndex& index) { return static_cast<size_t>(index.internalId()); }
  // The row's parent row, if it has one.
  std::optional<size_t> ParentOf(size_t row) const;

  // Product keys shown whole, or masked but for their last characters.
  void SetRevealSecrets(bool reveal);
  bool RevealSecrets() const { return reveal_; }
  bool HasSecrets() const { return has_secrets_; }

  // Whether a row's children are hidden (the view knows): its Value then
  // shows its summary.  Unset: none is.
  void SetCollapsed(std::function<bool(size_t row)> collapsed) { collapsed_ = std::move(collapsed); }
  bool HasChildren(size_t row) const { return row < rows_.size() && !Children(row).empty(); }
  // The row's value as its Value column shows it.
  QString ValueText(size_t row) const;
  // A row's line of the copy text, as shown (no indentation, no "\n").
  QString RowLine(size_t row) const;
  // Tells the view that rows[row]'s Value changed (it was collapsed or expanded).
  void ValueChanged(size_t row);

  // The copy text of the rows chosen, in order.
  std::string RowsText(const std::vector<bool>& chosen) const;

 private:
  const std::array<QString, kColumns>& Cells(size_t row) const;

  // The rows of parent p (rows_.size() for the top level), in order.
  std::span<const uint32_t> Children(size_t p) const {
    return std::span<const uint32_t>(children_).subspan(first_child_[p], first_child_[p + 1] - first_child_[p]);
  }

  const std::vector<decode::Row>& rows_;
  std::vector<int32_t> parent_;        // -1 for a top-level row
  std::vector<uint32_t> place_;        // a row's place among its parent's children
  // Every row's children, parent after parent (the top level last), and
  // where each parent's begin: one allocation for any number of rows.
  std::vector<uint32_t> children_;
  std::vector<uint32_t> first_child_;
  bool reveal_ = false;
  bool has_secrets_ = false;
  std::function<bool(size_t)> collapsed_;
  // Made when a row is first shown.
  mutable std::vector<std::unique_ptr<std::array<QString, kColumns>>> cells_;
};

}  // namespace norvane::ui
