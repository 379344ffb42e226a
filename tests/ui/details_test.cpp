// The selected table in the main window: its details line, Save Table As
// (the table's bytes to a file) and Export Tables (every table as
// acpidump's text), over the in-memory fake.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cerrno>
#include <cstring>
#include <memory>

#include "Unit1.h"
#include "fake_memory.h"
#include "modal_watcher.h"
#include "ui_helpers.h"
#include "ui_test_main.h"

using norvane::test::FakeMemory;
using norvane::test::FindItem;
using norvane::test::FirmwareBuilder;
using norvane::test::ModalWatcher;
using norvane::test::ReadAll;
using norvane::ui::TForm1;

namespace {

// The machine of these tests: an ACPI 2.0 RSDP whose RSDT and XSDT list the
// same FACP and an APIC; the FACP names a FACS and a DSDT of 0x40 bytes whose
// bytes after the header count up from 0x24, with a right checksum.
constexpr uint64_t kRsdp = 0xF6A10;
constexpr uint64_t kRsdt = 0x7FEE0000;
constexpr uint64_t kXsdt = 0x7FEE0100;
constexpr uint64_t kFacp = 0x7FEE0200;
constexpr uint64_t kApic = 0x7FEE0390;
constexpr uint64_t kDsdt = 0x7FEE0400;
constexpr uint64_t kFacs = 0x7FEF0000;
constexpr uint32_t kDsdtLength = 0x40;

QByteArray DsdtBytes() {
  QByteArray b(kDsdtLength, '\0');
  std::memcpy(b.data(), "DSDT", 4);
  b[4] = char(kDsdtLength);
  b[8] = 2;  // revision
  std::memcpy(b.data() + 10, "NVTEST", 6);
  std::memcpy(b.data() + 16, "NVDSDT  ", 8);
  b[24] = 1;
  std::memcpy(b.data() + 28, "NVCR", 4);
  b[32] = 1;
  for (uint32_t i = 36; i < kDsdtLength; ++i) b[i] = char(i);
  uint8_t sum = 0;
  for (char c : b) sum = uint8_t(sum + uint8_t(c));
  b[9] = char(uint8_t(0x100 - sum));
  return b;
}

void BuildMachine(FakeMemory& m) {
  FirmwareBuilder fw(m);
  fw.Rsdp(kRsdp, 2, uint32_t(kRsdt), kXsdt);
  fw.Rsdt(uint32_t(kRsdt), {uint32_t(kFacp), uint32_t(kApic)});
  fw.Xsdt(kXsdt, {kFacp, kApic});
  fw.Fadt(kFacp, uint32_t(kFacs), uint32_t(kDsdt));
  fw.Table(kApic, "APIC");
  fw.Table(kFacs, "FACS", 64);
  const QByteArray dsdt = DsdtBytes();
  for (int i = 0; i < dsdt.size(); ++i) m.Put8(kDsdt + i, uint8_t(dsdt[i]));
}

// The "SIGN @ 0x..." lines of an acpidump text, in order.
QStringList DumpHeaders(const QByteArray& text) {
  QStringList headers;
  static const QRegularExpression header(QStringLiteral("^(\\S{4}) @ (0x[0-9A-F]{16})$"));
  for (const QByteArray& line : text.split('\n')) {
    const auto m = header.match(QString::fromLatin1(line));
    if (m.hasMatch()) headers << m.captured(1) + " " + m.captured(2);
  }
  return headers;
}

// The bytes an acpidump text holds for the table whose header line starts
// with header: the hex columns of its lines up to the blank line.
QByteArray DumpBytes(const QByteArray& text, const QString& header) {
  const QList<QByteArray> lines = text.split('\n');
  QByteArray bytes;
  bool in = false;
  static const QRegularExpression row(QStringLiteral("^\\s+[0-9A-F]{4,}:((?: [0-9A-F]{2}){1,16})"));
  for (const QByteArray& line : lines) {
    if (!in) {
      in = QString::fromLatin1(line).startsWith(header);
      continue;
    }
    const auto m = row.match(QString::fromLatin1(line));
    if (!m.hasMatch()) break;
    bytes += QByteArray::fromHex(m.captured(1).toLatin1());
  }
  return bytes;
}

}  // namespace

class DetailsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    memory_ = std::make_unique<FakeMemory>();
    BuildMachine(*memory_);
    QVERIFY(dir_.isValid());
  }
  void cleanup() {
    form_.reset();
    memory_.reset();
  }

  void DetailsFollowTheSelection_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("details");  // a pattern the whole line matches
    QTest::newRow("root") << "ACPI Tables" << "";
    QTest::newRow("RSDP") << "RSDP:000f6a10" << "RSDP at 0x000F6A10, .*";
    QTest::newRow("RSDT") << "RSDT:7fee0000" << "RSDT at 0x7FEE0000, 44 bytes \\(0x2C\\), .*";
    QTest::newRow("XSDT") << "XSDT:000000007fee0100" << "XSDT at 0x7FEE0100, 52 bytes \\(0x34\\), .*";
    QTest::newRow("entry") << "APIC:7fee0390" << "APIC at 0x7FEE0390, 36 bytes \\(0x24\\), .*";
    QTest::newRow("FACS") << "FACS:7fef0000" << "FACS at 0x7FEF0000, 64 bytes \\(0x40\\), .*no checksum.*";
    QTest::newRow("DSDT")
        << "DSDT:7fee0400"
        << "DSDT at 0x7FEE0400, 64 bytes \\(0x40\\), revision 2, checksum ok, "
           "OEM \"NVTEST\" \"NVDSDT  \" revision 0x00000001, creator \"NVCR\" revision 0x00000001, .*";
  }

  void DetailsFollowTheSelection() {
    QFETCH(QString, label);
    QFETCH(QString, details);
    Show();
    QTreeWidget* tree = form_->TreeView1();
    QTreeWidgetItem* item = FindItem(tree, label);
    QVERIFY(item);
    // Going there through the tree, as a user would; the root is current first.
    const uint64_t reads_at_start = Reads();
    QCOMPARE(form_->Details1()->text(), QString());
    tree->setCurrentItem(FindItem(tree, "RSDP:000f6a10"));
    tree->setCurrentItem(item);
    QVERIFY2(QRegularExpression("^(" + details + ")$").match(form_->Details1()->text()).hasMatch(),
             qPrintable(form_->Details1()->text()));
    const bool is_table = !details.isEmpty();
    QCOMPARE(form_->findChild<QAction*>("SaveTableAs1")->isEnabled(), is_table);
    // Nothing is read for the details before a table is selected.
    QVERIFY(reads_at_start == reads_after_create_);
    // The line is shown whole, above the status bar, under the panes.
    QLabel* line = form_->Details1();
    QVERIFY(line->isVisible());
    QVERIFY(line->height() >= line->heightForWidth(line->width()));
    QVERIFY(line->geometry().top() > form_->TreeView1()->geometry().bottom());
    QVERIFY(form_->centralWidget()->geometry().bottom() < form_->statusBar()->geometry().top());
    QVERIFY(form_->centralWidget()->height() > line->geometry().bottom());

    // Deselected (Ctrl+click), nothing is described and nothing can be saved.
    tree->setCurrentItem(item, 0, QItemSelectionModel::Deselect);
    QCOMPARE(form_->Details1()->text(), QString());
    QVERIFY(!form_->findChild<QAction*>("SaveTableAs1")->isEnabled());
  }

  void EveryTableNodeHasDetails() {
    Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->expandAll();
    int described = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      tree->setCurrentItem(*it);
      const QString signature = (*it)->text(0).section(':', 0, 0);
      if (*it == tree->topLevelItem(0)) {
        QCOMPARE(form_->Details1()->text(), QString());
        continue;
      }
      QVERIFY2(form_->Details1()->text().startsWith(signature + " at 0x"),
               qPrintable((*it)->text(0) + ": " + form_->Details1()->text()));
      ++described;
    }
    QCOMPARE(described, 11);
  }

  void DetailsAreCopiedWithTheKeyboard() {
    Show();
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QTreeWidget* tree = form_->TreeView1();
    QLabel* details = form_->Details1();
    QLabel* status = form_->StatusLine1();

    // With the root selected the line is empty, and Tab passes it by.
    tree->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tree));
    QTest::keyClick(tree, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form_->Memo1()));
    QTest::keyClick(form_->Memo1(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(status));

    // The DSDT, chosen by arrow keys from the root: RSDP, RSDT, FACP, FACS, DSDT.
    tree->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tree));
    QTest::keyClick(tree, Qt::Key_Home);
    for (int i = 0; i < 5; ++i) QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(tree->currentItem()->text(0), QString("DSDT:7fee0400"));
    QVERIFY(details->text().startsWith("DSDT at 0x7FEE0400, "));

    QGuiApplication::clipboard()->clear();
    QTest::keyClick(tree, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form_->Memo1()));
    QTest::keyClick(form_->Memo1(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(details));
    QTest::keyClick(details, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(details->selectedText(), details->text());
    QTest::keyClick(details, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), details->text());
    // The status line comes next.
    QTest::keyClick(details, Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(status));
  }

  void SaveTableAsWritesTheTableBytes() {
    Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->setCurrentItem(FindItem(tree, "RSDT:7fee0000"));
    tree->setCurrentItem(FindItem(tree, "FACP:7fee0200"));
    tree->setCurrentItem(FindItem(tree, "DSDT:7fee0400"));
    const QString path = dir_.filePath("saved.dat");
    ModalWatcher watcher;
    QString suggested;
    watcher.on_dialog = [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
      // Replacing a file is confirmed first, unlike File > Save's appending.
      QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
      suggested = dialog->selectedFiles().value(0);
      QVERIFY(norvane::test::ChooseFile(dialog, path));
    };
    form_->findChild<QAction*>("SaveTableAs1")->trigger();
    QCOMPARE(watcher.dialogs, 1);
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(QFileInfo(suggested).fileName(), QString("dsdt.dat"));
    QCOMPARE(ReadAll(path), DsdtBytes());

    // A file that holds more is replaced, not appended to.
    const QString old_file = dir_.filePath("old.dat");
    {
      QFile f(old_file);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(1000, 'x'));
    }
    QVERIFY(form_->SaveTableTo(old_file));
    QCOMPARE(ReadAll(old_file), DsdtBytes());

    // The RSDP of revision 2: its Length, 36 bytes.
    tree->setCurrentItem(FindItem(tree, "RSDP:000f6a10"));
    QVERIFY(form_->SaveTableTo(dir_.filePath("rsdp.dat")));
    QByteArray rsdp(36, '\0');
    for (int i = 0; i < 36; ++i) rsdp[i] = char(memory_->ReadByte(kRsdp + i));
    QCOMPARE(ReadAll(dir_.filePath("rsdp.dat")), rsdp);
    QVERIFY(watcher.boxes.isEmpty());
  }

  void TableThatCannotBeReadIsNotSaved_data() {
    QTest::addColumn<QString>("why");  // what the DSDT gets
    QTest::addColumn<QString>("reason");  // a pattern in the box's text
    QTest::newRow("refused bytes")
        << "refused" << "bytes 0x24-0x[0-9A-F]+ of DSDT at 0x7FEE0400 could not be read: refused by the kernel";
    QTest::newRow("Length above 16 MiB") << "huge" << "DSDT at 0x7FEE0400: .*above 16 MiB";
    QTest::newRow("Length below the header") << "short" << "DSDT at 0x7FEE0400: .*below the 36-byte header";
  }

  void TableThatCannotBeReadIsNotSaved() {
    QFETCH(QString, why);
    QFETCH(QString, reason);
    if (why == "refused") memory_->Refuse(kDsdt + 0x24, kDsdt + 0x2F, EPERM);
    if (why == "huge") memory_->Put32(kDsdt + 4, 0x01000001);
    if (why == "short") memory_->Put32(kDsdt + 4, 20);
    Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->setCurrentItem(FindItem(tree, "FACP:7fee0200"));
    tree->setCurrentItem(FindItem(tree, "DSDT:7fee0400"));
    const QString path = dir_.filePath("dsdt.dat");
    ModalWatcher watcher;
    form_->findChild<QAction*>("SaveTableAs1")->trigger();
    // Said before any file is asked for, and nothing is written.
    QCOMPARE(watcher.dialogs, 0);
    QCOMPARE(watcher.boxes.size(), 1);
    const auto& box = watcher.boxes[0];
    QCOMPARE(box.caption, QString("ERROR"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(QRegularExpression("^Cannot save the table: " + reason).match(box.text).hasMatch(),
             qPrintable(box.text));
    QVERIFY(!form_->SaveTableTo(path));
    QVERIFY(!QFile::exists(path));
  }

  void FailedWriteNamesTheFile() {
    Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->setCurrentItem(FindItem(tree, "RSDT:7fee0000"));
    ModalWatcher watcher;
    QVERIFY(!form_->SaveTableTo(dir_.path()));
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].caption, QString("ERROR"));
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(watcher.boxes[0].text,
             "Cannot save RSDT at 0x7FEE0000 to \"" + dir_.path() + "\": Is a directory");
    QVERIFY(!form_->ExportTablesTo(dir_.path()));
    QCOMPARE(watcher.boxes.size(), 2);
    QCOMPARE(watcher.boxes[1].text,
             "Cannot save the tables to \"" + dir_.path() + "\": Is a directory");
  }

  void ContextMenuOnATableNode() {
    Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->expandAll();
    QMenu* menu = form_->TableMenu1();
    QVERIFY(menu->actions().contains(form_->findChild<QAction*>("SaveTableAs1")));

    // A right click on the root: no menu.
    QTreeWidgetItem* root = tree->topLevelItem(0);
    const QPoint on_root = tree->visualItemRect(root).center();
    QContextMenuEvent on_root_event(QContextMenuEvent::Mouse, on_root,
                                    tree->viewport()->mapToGlobal(on_root));
    QApplication::sendEvent(tree->viewport(), &on_root_event);
    QVERIFY(!menu->isVisible());

    // On the APIC: it is selected and the menu opens, Save Table As enabled.
    QTreeWidgetItem* apic = FindItem(tree, "APIC:7fee0390");
    const QPoint on_apic = tree->visualItemRect(apic).center();
    QContextMenuEvent on_apic_event(QContextMenuEvent::Mouse, on_apic,
                                    tree->viewport()->mapToGlobal(on_apic));
    QApplication::sendEvent(tree->viewport(), &on_apic_event);
    QCOMPARE(tree->currentItem(), apic);
    QVERIFY(apic->isSelected());
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(form_->findChild<QAction*>("SaveTableAs1")->isEnabled());
    menu->hide();

    // By the keyboard (the menu key), for the selected node.
    tree->setCurrentItem(FindItem(tree, "RSDT:7fee0000"));
    QContextMenuEvent by_key(QContextMenuEvent::Keyboard, QPoint(5, 5), tree->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(tree, &by_key);
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    tree->setCurrentItem(root);
    QApplication::sendEvent(tree, &by_key);
    QVERIFY(!menu->isVisible());
  }

  void ExportWritesEveryTableOnce() {
    Show();
    const QString path = dir_.filePath("tables.txt");
    {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(QByteArray(100000, 'x'));
    }
    ModalWatcher watcher;
    watcher.on_dialog = [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
      QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
      dialog->setOption(QFileDialog::DontConfirmOverwrite);  // the user said yes
      QVERIFY(norvane::test::ChooseFile(dialog, path));
    };
    form_->findChild<QAction*>("ExportTables1")->trigger();
    QCOMPARE(watcher.dialogs, 1);
    // All went well: no message.
    QVERIFY(watcher.boxes.isEmpty());
    const QByteArray text = ReadAll(path);
    // In the tree's order, the FACP's children after it; the tables the
    // XSDT lists again are not repeated.
    QCOMPARE(DumpHeaders(text), QStringList({
                                    "RSDP 0x00000000000F6A10",
                                    "RSDT 0x000000007FEE0000",
                                    "FACP 0x000000007FEE0200",
                                    "FACS 0x000000007FEF0000",
                                    "DSDT 0x000000007FEE0400",
                                    "APIC 0x000000007FEE0390",
                                    "XSDT 0x000000007FEE0100",
                                }));
    QCOMPARE(DumpBytes(text, "DSDT @ "), DsdtBytes());
    QCOMPARE(DumpBytes(text, "FACS @ ").size(), 64);
    QCOMPARE(DumpBytes(text, "RSDP @ ").size(), 36);
    QVERIFY(!text.contains("xxx"));
  }

  void EveryDialogTakesThePathTypedInIt() {
    // Save Table As, Export Tables and File > Save, each twice in one run
    // of the window: the path is typed with the keyboard where the focus is
    // when the dialog opens, as a user types it, and Enter pressed.
    Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->setCurrentItem(FindItem(tree, "FACP:7fee0200"));
    tree->setCurrentItem(FindItem(tree, "DSDT:7fee0400"));
    QDir dir(dir_.filePath("typed"));
    QVERIFY(dir.mkpath("."));
    ModalWatcher watcher;
    QString typing;
    QString typed_into;
    watcher.on_dialog = [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      QApplication::setActiveWindow(dialog);
      QVERIFY(QTest::qWaitForWindowActive(dialog));
      QWidget* focus = QApplication::focusWidget();
      QVERIFY(focus);
      typed_into = focus->objectName();
      QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(focus, typing);
      QTest::keyClick(focus, Qt::Key_Return);
    };
    const char* actions[] = {"SaveTableAs1", "ExportTables1", "Save1"};
    QStringList written;
    for (int round = 1; round <= 2; ++round) {
      for (const char* action : actions) {
        const QString name = QStringLiteral("%1-%2.txt").arg(action).arg(round);
        typing = dir.filePath(name);
        typed_into.clear();
        const int dialogs = watcher.dialogs;
        form_->findChild<QAction*>(action)->trigger();
        QCOMPARE(watcher.dialogs, dialogs + 1);
        QCOMPARE(typed_into, QString("fileNameEdit"));
        written << name;
        QStringList sorted = written;
        sorted.sort();
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), sorted);
        const QByteArray got = ReadAll(typing);
        if (QString(action) == "SaveTableAs1") QCOMPARE(got, DsdtBytes());
        if (QString(action) == "ExportTables1") QCOMPARE(DumpBytes(got, "DSDT @ "), DsdtBytes());
        if (QString(action) == "Save1") QVERIFY2(got.startsWith("-ACPI Tables\n"), got.left(40).constData());
      }
    }
    QVERIFY(watcher.boxes.isEmpty());
  }

  void ExportNamesTheTablesLeftOut() {
    memory_->Refuse(kDsdt + 0x24, kDsdt + 0x2F, EPERM);
    memory_->Put32(kApic + 4, 0x01000001);
    Show();
    const QString path = dir_.filePath("tables.txt");
    ModalWatcher watcher;
    QVERIFY(form_->ExportTablesTo(path));
    QCOMPARE(DumpHeaders(ReadAll(path)), QStringList({
                                             "RSDP 0x00000000000F6A10",
                                             "RSDT 0x000000007FEE0000",
                                             "FACP 0x000000007FEE0200",
                                             "FACS 0x000000007FEF0000",
                                             "XSDT 0x000000007FEE0100",
                                         }));
    QCOMPARE(watcher.boxes.size(), 1);
    const auto& box = watcher.boxes[0];
    QCOMPARE(box.caption, QString("Message"));
    QCOMPARE(box.text, "Exported 5 tables to \"" + path +
                           "\"; not exported: DSDT at 0x7FEE0400, APIC at 0x7FEE0390");
    // Why, a line for each.
    const QStringList why = box.informative.split('\n');
    QCOMPARE(why.size(), 2);
    QVERIFY2(why[0].startsWith("bytes 0x24-"), qPrintable(why[0]));
    QVERIFY2(why[0].contains(" of DSDT at 0x7FEE0400 could not be read: refused by the kernel"),
             qPrintable(why[0]));
    QVERIFY2(QRegularExpression("^APIC at 0x7FEE0390: .*above 16 MiB.*").match(why[1]).hasMatch(),
             qPrintable(why[1]));
  }

  void ExportOfNothingWritesNothing() {
    // Every table refused: no file, and the box says why.
    memory_->Refuse(0x7FEE0000, 0x7FEFFFFF, EPERM);
    memory_->Refuse(kRsdp + 8, kRsdp + 8, EPERM);
    Show();
    const QString path = dir_.filePath("none.txt");
    ModalWatcher watcher;
    QVERIFY(!form_->ExportTablesTo(path));
    QVERIFY(!QFile::exists(path));
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].caption, QString("ERROR"));
    QCOMPARE(watcher.boxes[0].text, "No table exported to \"" + path +
                                        "\"; not exported: RSDP at 0x000F6A10, RSDT at 0x7FEE0000, "
                                        "XSDT at 0x7FEE0100");
    const QStringList why = watcher.boxes[0].informative.split('\n');
    QCOMPARE(why.size(), 3);
    QVERIFY2(why[0].startsWith("bytes 0x8-0x13 of RSDP at 0x000F6A10 could not be read: refused"),
             qPrintable(why[0]));
  }

 private:
  void Show() {
    form_ = std::make_unique<TForm1>(*memory_);
    QCOMPARE(form_->Status(), norvane::ui::StartupStatus::kReady);
    reads_after_create_ = Reads();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  uint64_t Reads() const { return memory_->byte_reads + memory_->dword_reads; }

  std::unique_ptr<FakeMemory> memory_;
  std::unique_ptr<TForm1> form_;
  uint64_t reads_after_create_ = 0;
  QTemporaryDir dir_;
};

NORVANE_UI_TEST_MAIN(DetailsTest)
#include "details_test.moc"
