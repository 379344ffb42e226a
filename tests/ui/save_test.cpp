// File > Save: the widget tree as indented text, appended to the file the
// user names; a failing save is reported.
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "Unit1.h"
#include "expected_texts.h"
#include "fake_memory.h"
#include "modal_watcher.h"
#include "ui_test_main.h"

using norvane::test::BuildExampleMachine;
using norvane::test::FakeMemory;
using norvane::test::ModalWatcher;
using norvane::ui::TForm1;

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class SaveTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    BuildExampleMachine(memory_);
    form_ = std::make_unique<TForm1>(memory_);
    QVERIFY(dir_.isValid());
  }
  void cleanup() { form_.reset(); }

  void SaveThroughTheDialogWritesTheExampleTree() {
    const QString path = dir_.filePath("tree.txt");
    ModalWatcher watcher;
    watcher.on_dialog = [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();  // as the Save button does
    };
    form_->findChild<QAction*>("Save1")->trigger();
    QCOMPARE(watcher.dialogs, 1);
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(ReadAll(path), QByteArray::fromStdString(norvane::test::kExampleListing));
  }

  void CancellingTheDialogWritesNothing() {
    const QString path = dir_.filePath("cancelled.txt");
    ModalWatcher watcher;
    watcher.on_dialog = [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      dialog->selectFile(path);
      dialog->reject();
    };
    form_->findChild<QAction*>("Save1")->trigger();
    QCOMPARE(watcher.dialogs, 1);
    QVERIFY(watcher.boxes.isEmpty());
    QVERIFY(!QFile::exists(path));
  }

  void TwoSavesAppend() {
    const QString path = dir_.filePath("twice.txt");
    {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("kept\n");
    }
    QVERIFY(form_->SaveTreeTo(path));
    QVERIFY(form_->SaveTreeTo(path));
    QCOMPARE(ReadAll(path), "kept\n" + QByteArray::fromStdString(norvane::test::kExampleListing) + QByteArray::fromStdString(norvane::test::kExampleListing));
  }

  void EditedLabelsAreWrittenWholeAsUtf8() {
    QTreeWidget* tree = form_->TreeView1();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // The user renames the root in place...
    tree->setCurrentItem(tree->topLevelItem(0));
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F2);
    auto* editor = tree->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "Tables");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(tree->topLevelItem(0)->text(0), QString("Tables"));
    // ...and gives an entry a label longer than any buffer of old.
    const QString long_label = QString("Größe—表 ").repeated(30);
    tree->findItems("APIC:7fee0390", Qt::MatchExactly | Qt::MatchRecursive).value(0)->setText(0, long_label);

    const QString path = dir_.filePath("edited.txt");
    QVERIFY(form_->SaveTreeTo(path));
    QByteArray expected = QByteArray::fromStdString(norvane::test::kExampleListing);
    expected.replace("-ACPI Tables\n", "-Tables\n");
    expected.replace("     APIC:7fee0390\n", "     " + long_label.toUtf8() + "\n");
    QCOMPARE(ReadAll(path), expected);
  }

  void FailingSaveIsReported_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a directory") << QString() << "Is a directory";
    QTest::newRow("a missing directory") << QString("/nonexistent-dir/tree.txt")
                                         << "No such file or directory";
    QTest::newRow("a full disk") << QString("/dev/full") << "No space left on device";
  }

  void FailingSaveIsReported() {
    QFETCH(QString, path);
    QFETCH(QString, reason);
    if (path.isEmpty()) path = dir_.path();
    ModalWatcher watcher;
    QVERIFY(!form_->SaveTreeTo(path));
    QCOMPARE(watcher.boxes.size(), 1);
    const auto& box = watcher.boxes[0];
    QCOMPARE(box.caption, QString("ERROR"));
    QCOMPARE(box.text, "Cannot save the tree to \"" + path + "\": " + reason);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList({"OK"}));
    QCOMPARE(box.modality, Qt::ApplicationModal);
  }

 private:
  FakeMemory memory_;
  std::unique_ptr<TForm1> form_;
  QTemporaryDir dir_;
};

NORVANE_UI_TEST_MAIN(SaveTest)
#include "save_test.moc"
