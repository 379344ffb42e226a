// Rows of text under column headers, for the windows that list what the
// core gives them (Find in Tables, Boot Log Findings): each row's cells and
// a tooltip, and its copy line.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>
#include <vector>

namespace norvane::ui {

class TextRowsModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  struct Row {
    QStringList cells;
    QString tooltip;
  };

  explicit TextRowsModel(QStringList headers, QObject* parent = nullptr);

  void SetRows(std::vector<Row> rows);
  const std::vector<Row>& Rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  QStringList headers_;
  std::vector<Row> rows_;
};

}  // namespace norvane::ui
