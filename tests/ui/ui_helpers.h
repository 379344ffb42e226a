// Small helpers shared by the window tests.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <string>

#include "Unit1.h"

namespace norvane::test {

// The tree's items, one line each: two blanks per level, then the label.
inline void AppendOutline(const QTreeWidgetItem* item, int depth, QString& out) {
  out += QString(2 * depth, u' ') + item->text(0) + u'\n';
  for (int i = 0; i < item->childCount(); ++i) AppendOutline(item->child(i), depth + 1, out);
}

inline QString Outline(const QTreeWidget* tree) {
  QString out;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) AppendOutline(tree->topLevelItem(i), 0, out);
  return out;
}

// The first item of the tree, at any depth, whose first column is label;
// nullptr when there is none.
inline QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& label) {
  return tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

// An item's texts, column by column.
inline QStringList Row(const QTreeWidgetItem* item) {
  QStringList cells;
  for (int c = 0; c < item->columnCount(); ++c) cells << item->text(c);
  return cells;
}

// A file's bytes; "<unreadable>" when it cannot be opened.
inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Writes text as the whole of the file at path (a test failure where it
// cannot).
inline void Write(const QString& path, const std::string& text) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(text.data(), qint64(text.size())), qint64(text.size()));
}

// A path put into a file dialog's name field, as a user types it there.
// Not QFileDialog::selectFile: it leaves the field alone while the field
// has the focus, which it has once the dialog is active, so whether it takes
// depends on how soon the window system activates the dialog.  False when
// the dialog has no such field.
//
// A dialog that suggests the name of a file its folder holds selects that
// file once it has read the folder, which puts the name back into the
// field: the folder is waited for first (a few files, one batch), as a user
// sees it before typing.
inline bool TypeFileName(QFileDialog* dialog, const QString& path) {
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!name) return false;
  if (auto* model = dialog->findChild<QFileSystemModel*>()) {
    const QString folder = dialog->directory().absolutePath();
    const bool empty = QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (!empty && !QTest::qWaitFor([&] { return model->rowCount(model->index(folder)) > 0; }, 5000)) return false;
    QCoreApplication::processEvents();
  }
  name->setText(path);
  return true;
}

// A file chosen in a file dialog as a user does: its path typed into the
// name field, then Open or Save.
inline bool ChooseFile(QFileDialog* dialog, const QString& path) {
  if (!TypeFileName(dialog, path)) return false;
  static_cast<QDialog*>(dialog)->accept();
  return true;
}

// Calls act once, with the main window, as soon as one is shown.
class WhenMainWindowShown : public QObject {
 public:
  explicit WhenMainWindowShown(std::function<void(ui::TForm1*)> act) : act_(std::move(act)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* form = qobject_cast<ui::TForm1*>(w);
        if (form && form->isVisible() && !QApplication::activeModalWidget()) {
          timer_.stop();
          act_(form);
          return;
        }
      }
    });
    timer_.start(5);
  }

 private:
  std::function<void(ui::TForm1*)> act_;
  QTimer timer_;
};

}  // namespace norvane::test
