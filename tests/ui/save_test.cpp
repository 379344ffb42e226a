// File > Save: the widget tree as indented text, appended to the file the
// user names; a failing save is reported.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "Unit1.h"
#include "expected_texts.h"
#include "tree_export.h"
#include "fake_memory.h"
#include "modal_watcher.h"
#include "ui_helpers.h"
#include "ui_test_main.h"

using norvane::test::BuildExampleMachine;
using norvane::test::FakeMemory;
using norvane::test::ModalWatcher;
using norvane::test::ReadAll;
using norvane::ui::TForm1;

namespace {

const QString kTooLarge =
    "File too large: over the file size limit (ulimit -f) or what the file system allows";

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
      QVERIFY(norvane::test::ChooseFile(dialog, path));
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
      QVERIFY(norvane::test::TypeFileName(dialog, path));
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
    QTest::addColumn<QString>("path");  // in the test's directory unless absolute
    QTest::addColumn<QString>("make");  // what stands there first: "", "file", "pipe"
    QTest::addColumn<int>("size_limit");  // RLIMIT_FSIZE for the save, 0 for none
    QTest::addColumn<QString>("reason");
    QTest::newRow("a directory") << QString(".") << "" << 0 << "Is a directory";
    QTest::newRow("a missing directory") << QString("/nonexistent-dir/tree.txt") << "" << 0
                                         << "No such file or directory";
    QTest::newRow("a device") << QString("/dev/full") << "" << 0 << "not a regular file";
    QTest::newRow("a pipe") << QString("pipe") << "pipe" << 0 << "not a regular file";
    QTest::newRow("a file that cannot grow") << QString("full.txt") << "file" << 10
                                             << kTooLarge;
    QTest::newRow("a new file that cannot grow") << QString("new.txt") << "" << 10 << kTooLarge;
  }

  void FailingSaveIsReported() {
    QFETCH(QString, path);
    QFETCH(QString, make);
    QFETCH(int, size_limit);
    QFETCH(QString, reason);
    if (!path.startsWith('/')) path = QDir::cleanPath(dir_.filePath(path));
    const QByteArray before = "kept\n";
    if (make == "file") {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(before);
    }
    if (make == "pipe") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    ModalWatcher watcher;
    rlimit old_limit{};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    norvane::IgnoreFileSizeSignal();  // as the program does at start
    if (size_limit > 0) {
      // A disk that fills up part way through the listing.
      rlimit limit = old_limit;
      limit.rlim_cur = rlim_t(size_limit);
      QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    const bool saved = form_->SaveTreeTo(path);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);

    QVERIFY(!saved);
    QCOMPARE(watcher.boxes.size(), 1);
    const auto& box = watcher.boxes[0];
    QCOMPARE(box.caption, QString("ERROR"));
    QCOMPARE(box.text, "Cannot save the tree to \"" + path + "\": " + reason);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList({"OK"}));
    QCOMPARE(box.modality, Qt::ApplicationModal);
    // What the file held stays, and a file the save made is gone again.
    if (make == "file") QCOMPARE(ReadAll(path), before);
    if (make == "pipe") QVERIFY(QFileInfo(path).isFile() == false && QFileInfo::exists(path));
    if (size_limit > 0 && make.isEmpty()) QVERIFY(!QFileInfo::exists(path));
  }

 private:
  FakeMemory memory_;
  std::unique_ptr<TForm1> form_;
  QTemporaryDir dir_;
};

NORVANE_UI_TEST_MAIN(SaveTest)
#include "save_test.moc"
