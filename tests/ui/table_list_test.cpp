// The main window as a table list: its columns, the details line after
// each change of source, the tree as This Machine gives it back, and what
// the status line says a save wrote.
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QApplication>
#include <QScreen>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QRegularExpression>
#include <QFileInfo>
#include <QAction>
#include <memory>

#include "Unit1.h"
#include "dump_fixtures.h"
#include "fake_memory.h"
#include "modal_watcher.h"
#include "ui_helpers.h"
#include "ui_test_main.h"

using norvane::test::FakeMemory;
using norvane::test::FindItem;
using norvane::test::ModalWatcher;
using norvane::test::Row;
using norvane::test::Write;
using norvane::ui::TForm1;

class TableListTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    memory_ = std::make_unique<FakeMemory>();
    norvane::test::BuildExampleMachine(*memory_);
    QVERIFY(dir_.isValid());
    dump_ = dir_.filePath("acpi.txt");
    Write(dump_, norvane::test::DumpText(norvane::test::TestMachine()));
    log_ = dir_.filePath("boot.txt");
    Write(log_, std::string(norvane::test::kTestMachineE820) + norvane::test::BootLogText(norvane::test::TestMachine()));
    form_ = std::make_unique<TForm1>(*memory_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanup() {
    form_.reset();
    memory_.reset();
  }

  void ColumnsShowEachTablesHeader() {
    QTreeWidget* tree = form_->TreeView1();
    QStringList headers;
    for (int c = 0; c < tree->columnCount(); ++c) headers << tree->headerItem()->text(c);
    QCOMPARE(headers, QStringList({"Table", "Length", "Revision", "OEM ID", "OEM Table ID", "Checksum", "Findings"}));
    QVERIFY(!tree->isHeaderHidden());
    QCOMPARE(tree->selectionBehavior(), QAbstractItemView::SelectRows);
    QVERIFY(tree->allColumnsShowFocus());
    // The first column is the tree's label, as saved; the rest the header's
    // fields, as the details line gives them.
    QTreeWidgetItem* rsdt = FindItem(tree, "RSDT:7fee0000");
    QVERIFY(rsdt);
    const QStringList row = Row(rsdt);
    QCOMPARE(row.value(0), QString("RSDT:7fee0000"));
    tree->setCurrentItem(rsdt);
    const QString details = form_->Details1()->text();
    QVERIFY2(details.startsWith(QString("RSDT at 0x7FEE0000, %1 bytes").arg(row.value(1))), qPrintable(details));
    QVERIFY2(details.contains(QString("revision %1, checksum %2").arg(row.value(2), row.value(5))),
             qPrintable(details + " / " + row.join('|')));
    QVERIFY2(details.contains(QString("OEM \"%1").arg(row.value(3))), qPrintable(details));
    QVERIFY(row.value(6).toInt() >= 0 && !row.value(6).isEmpty());
    // Every table node has its cells; the root has none.
    QTreeWidgetItem* root = tree->topLevelItem(0);
    for (int c = 1; c < tree->columnCount(); ++c) QCOMPARE(root->text(c), QString());
    // The example machine's tables have wrong checksums, the dump's right
    // ones; a wrong checksum is one of the window's findings.
    QCOMPARE(row.value(5), QString("wrong"));
    QVERIFY(row.value(6).toInt() >= 1);
    ModalWatcher watcher;
    QVERIFY(form_->OpenDumpFiles(dump_, QString()));
    QTreeWidgetItem* hpet = FindItem(tree, "HPET:000000007fee0400");
    QVERIFY(hpet);
    QCOMPARE(Row(hpet).mid(1), QStringList({"56", "1", "NVDUMP", hpet->text(4), "ok", hpet->text(6)}));
    tree->setCurrentItem(hpet);
    QVERIFY2(form_->Details1()->text().contains(QString("OEM \"NVDUMP\" \"%1").arg(hpet->text(4))),
             qPrintable(form_->Details1()->text()));
  }

  // The widget with the keyboard focus has a frame that shows in a picture
  // of it; the window opens showing every column and the whole summary.
  void FocusShowsAndEveryColumnShows() {
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTreeWidget* tree = form_->TreeView1();
    tree->expandAll();
    QTest::qWait(0);
    // (On a screen too narrow for them, the window stops at 90 % of it.)
    const int most = form_->screen()->availableGeometry().width() * 9 / 10;
    if (form_->width() < most - 8)
      QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);
    else
      QVERIFY(form_->width() <= most);
    QCOMPARE(form_->Memo1()->horizontalScrollBar()->maximum(), 0);
    for (QWidget* w : {static_cast<QWidget*>(tree), static_cast<QWidget*>(form_->Memo1())}) {
      QWidget* other = w == tree ? static_cast<QWidget*>(form_->Memo1()) : tree;
      other->setFocus();
      QTRY_VERIFY(other->hasFocus());
      const QImage unfocused = w->grab().toImage();
      w->setFocus();
      QTRY_VERIFY(w->hasFocus());
      const QImage focused = w->grab().toImage();
      const QPoint edge(0, focused.height() / 2);
      QVERIFY2(focused.pixel(edge) != unfocused.pixel(edge), qPrintable(w->objectName()));
      QCOMPARE(QColor(focused.pixel(edge)), form_->palette().color(QPalette::Highlight));
    }
  }

  void EveryChangeOfSourceRenewsTheDetails() {
    QTreeWidget* tree = form_->TreeView1();
    ModalWatcher watcher;
    tree->setCurrentItem(FindItem(tree, "APIC:7fee0390"));
    QVERIFY(form_->Details1()->text().startsWith("APIC at 0x7FEE0390"));
    // File > Open…: the new tree has nothing selected, and the line is empty.
    QVERIFY(form_->OpenDumpFiles(dump_, QString()));
    QCOMPARE(form_->Details1()->text(), QString());
    QVERIFY(!form_->findChild<QAction*>("SaveTableAs1")->isEnabled());
    tree->setCurrentItem(FindItem(tree, "HPET:000000007fee0400"));
    QVERIFY(form_->Details1()->text().startsWith("HPET at 0x7FEE0400"));
    // Open Boot Log…: the same dump again, with its log.
    QVERIFY(form_->OpenBootLogFile(log_));
    QCOMPARE(form_->Details1()->text(), QString());
    // This Machine: the APIC as it was left, described again, from memory.
    QVERIFY(form_->ShowThisMachine());
    QCOMPARE(tree->currentItem(), FindItem(tree, "APIC:7fee0390"));
    QVERIFY(form_->Details1()->text().startsWith("APIC at 0x7FEE0390"));
    QVERIFY(watcher.boxes.isEmpty());
  }

  void ThisMachineGivesTheTreeBackAsItWasLeft() {
    QTreeWidget* tree = form_->TreeView1();
    QTreeWidgetItem* facp = FindItem(tree, "FACP:7fee0200");
    QVERIFY(facp);
    tree->setCurrentItem(facp);  // opens the FACP, and the RSDT above it
    QVERIFY(facp->isExpanded());
    QTreeWidgetItem* xsdt = FindItem(tree, "XSDT:000000007fee0100");
    xsdt->setExpanded(true);
    QStringList open;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->isExpanded()) open << (*it)->text(0);
    QVERIFY(open.contains("XSDT:000000007fee0100"));
    QVERIFY(form_->OpenDumpFiles(dump_, QString()));
    QVERIFY(form_->ShowThisMachine());
    QStringList again;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->isExpanded()) again << (*it)->text(0);
    QCOMPARE(again, open);
    QCOMPARE(tree->currentItem(), facp);
    QVERIFY(facp->isSelected());
    // The columns came back with it.
    QCOMPARE(facp->text(5), QString("wrong"));
  }

  // Every file dialog opens in the folder last used in any of them.
  void FileDialogsOpenInTheFolderLastUsed() {
    QTreeWidget* tree = form_->TreeView1();
    QVERIFY(QDir(dir_.path()).mkdir("sub"));
    const QString sub = QFileInfo(dir_.filePath("sub")).absoluteFilePath();
    tree->setCurrentItem(FindItem(tree, "APIC:7fee0390"));
    ModalWatcher watcher;
    QStringList folders;
    const QStringList names = {"apic.dat", "acpidump.txt", "tree.txt"};
    watcher.on_dialog = [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      folders << dialog->directory().absolutePath();
      QVERIFY(norvane::test::ChooseFile(dialog, sub + "/" + names.value(folders.size() - 1)));
    };
    form_->findChild<QAction*>("SaveTableAs1")->trigger();
    form_->findChild<QAction*>("ExportTables1")->trigger();
    form_->findChild<QAction*>("Save1")->trigger();
    QCOMPARE(folders.size(), 3);
    QVERIFY(folders[0] != sub);
    QCOMPARE(folders.mid(1), QStringList({sub, sub}));
    for (const QString& name : names) QVERIFY2(QFileInfo::exists(sub + "/" + name), qPrintable(name));
  }

  void SavesSayWhatTheyWrote() {
    QTreeWidget* tree = form_->TreeView1();
    QLabel* status = form_->StatusLine1();
    const QString tree_file = dir_.filePath("tree.txt");
    QVERIFY(form_->SaveTreeTo(tree_file));
    QCOMPARE(status->text(), QString("Saved the tree, %1 bytes, at the end of \"%2\".")
                                 .arg(QFileInfo(tree_file).size())
                                 .arg(tree_file));
    tree->setCurrentItem(FindItem(tree, "APIC:7fee0390"));
    const QString apic = dir_.filePath("apic.dat");
    QVERIFY(form_->SaveTableTo(apic));
    QCOMPARE(status->text(), QString("Saved APIC at 0x7FEE0390, %1 bytes, to \"%2\".").arg(QFileInfo(apic).size()).arg(apic));
    const QString exported = dir_.filePath("acpidump.txt");
    ModalWatcher watcher;
    QVERIFY(form_->ExportTablesTo(exported));
    QVERIFY2(QRegularExpression(QString("^Exported \\d+ tables, %1 bytes, to \"%2\"\\.$")
                                    .arg(QFileInfo(exported).size())
                                    .arg(QRegularExpression::escape(exported)))
                 .match(status->text())
                 .hasMatch(),
             qPrintable(status->text()));
    // The source's own line comes back with the next change of source, and
    // its Details are the source's all along.
    QVERIFY(form_->StatusDetails().startsWith("Read from fake memory."));
    QVERIFY(form_->OpenDumpFiles(dump_, QString()));
    QVERIFY(status->text().startsWith("Tables from the dump "));
  }

 private:
  std::unique_ptr<FakeMemory> memory_;
  std::unique_ptr<TForm1> form_;
  QTemporaryDir dir_;
  QString dump_, log_;
};

NORVANE_UI_TEST_MAIN(TableListTest)
#include "table_list_test.moc"
