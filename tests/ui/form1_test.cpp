// The main window over the in-memory fake: what it shows after start-up,
// each start-up failure and its message, when physical access is shut down,
// the tree's single-expand style, and the program run with its exits.
#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QLineEdit>
#include <QPushButton>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QFontInfo>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <stdexcept>

#include "Unit1.h"
#include "Unit2.h"
#include "application.h"
#include "expected_texts.h"
#include "fake_memory.h"
#include "message_box.h"
#include "modal_watcher.h"
#include "program.h"
#include "ui_helpers.h"
#include "ui_test_main.h"

using norvane::test::BuildExampleMachine;
using norvane::test::FakeMemory;
using norvane::test::FindItem;
using norvane::test::ModalWatcher;
using norvane::test::Outline;
using norvane::test::SeenBox;
using norvane::test::WhenMainWindowShown;
using norvane::ui::StartupStatus;
using norvane::ui::TForm1;
using norvane::ui::TForm2;

Q_DECLARE_METATYPE(StartupStatus)

namespace {

// What Ctrl+C copies from a box without an informative line.
QString Copied(const QString& caption, const QString& text) {
  const QString line = "---------------------------\n";
  return line + caption + "\n" + line + text + "\n" + line + "OK\n" + line;
}

// A unique lock name per test, so that a running Norvane does not interfere.
std::string InstanceName(const char* what) {
  return "NorvaneFormTest-" + std::to_string(QCoreApplication::applicationPid()) + "-" + what;
}

class ThrowingMemory : public FakeMemory {
 public:
  bool Init() override { throw std::runtime_error("no access today"); }
};

class Thrower : public QObject {
 public:
  explicit Thrower(bool standard) : standard_(standard) {}
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    if (standard_) throw std::runtime_error("boom in a handler");
    throw 42;
  }

 private:
  bool standard_;
};

}  // namespace

class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  void ExampleMachineFillsTreeAndMemo() {
    FakeMemory memory;
    BuildExampleMachine(memory);
    ModalWatcher watcher;
    {
      TForm1 form(memory);
      QCOMPARE(form.Status(), StartupStatus::kReady);
      QVERIFY(form.PhysAccessReady());
      QCOMPARE(Outline(form.TreeView1()), QString::fromStdString(norvane::test::ExampleOutline()));
      QCOMPARE(form.Memo1()->toPlainText() + '\n',
               QString::fromStdString(norvane::test::kExampleSummaryText));
      QCOMPARE(memory.inits, 1);
      QCOMPARE(memory.shutdowns, 0);
    }
    QCOMPARE(memory.shutdowns, 1);
    QVERIFY(watcher.boxes.isEmpty());
  }

  void LayoutAndSettings() {
    FakeMemory memory;
    BuildExampleMachine(memory);
    TForm1 form(memory);
    QCOMPARE(form.windowTitle(), QString("Norvane"));
    // At least as wide as the layout, wider for the tree's columns (the
    // height: StatusBarLeavesTreeAndSummaryWhole).  The tree and the
    // summary at its right share a splitter; the tree takes the rest.
    const int width = form.width();
    QVERIFY(width >= 457);
    QSplitter* splitter = form.Splitter1();
    QCOMPARE(splitter->widget(0), static_cast<QWidget*>(form.TreeView1()));
    QCOMPARE(splitter->widget(1), static_cast<QWidget*>(form.Memo1()));
    QVERIFY(form.TreeView1()->geometry().right() < form.Memo1()->geometry().left());
    QVERIFY(form.TreeView1()->height() >= 329);
    QCOMPARE(form.TreeView1()->indentation(), 19);
    QVERIFY(form.Memo1()->isReadOnly());
    const QFontInfo memo_font(form.Memo1()->font());
    if (memo_font.family() == "宋体" || memo_font.family() == "SimSun")
      QCOMPARE(memo_font.pixelSize(), 13);
    else
      QVERIFY(memo_font.fixedPitch());  // the columns line up
    QVERIFY(!form.windowIcon().isNull());

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The whole summary is in view; tree labels are shown whole, scrolling
    // when wider than the tree.
    QCOMPARE(form.Memo1()->horizontalScrollBar()->maximum(), 0);
    QCOMPARE(form.Memo1()->verticalScrollBar()->maximum(), 0);
    QTreeWidget* tree = form.TreeView1();
    tree->expandAll();
    QTest::qWait(0);
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      QVERIFY2(tree->visualItemRect(*it).width() >= tree->fontMetrics().horizontalAdvance((*it)->text(0)),
               qPrintable((*it)->text(0)));
    // The two panes and the details line grow with the window; the summary
    // grows in height only.
    const QRect details = form.Details1()->geometry();
    const int tree_width = form.TreeView1()->width();
    const int memo_width = form.Memo1()->width();
    const int panes_before = splitter->height();
    form.resize(width + 200, form.height() + 150);
    QTRY_COMPARE(splitter->height(), panes_before + 150);
    QCOMPARE(form.TreeView1()->width(), tree_width + 200);
    QCOMPARE(form.Memo1()->width(), memo_width);
    QCOMPARE(form.Details1()->geometry(), QRect(0, splitter->geometry().bottom() + 1 + 4, width + 200 - 8,
                                                details.height()));
    // Made narrower than its labels, the tree scrolls.
    form.resize(400, form.height());
    QTRY_VERIFY(tree->horizontalScrollBar()->maximum() > 0);

    QStringList menus;
    for (QAction* menu : form.menuBar()->actions()) {
      QStringList items;
      for (QAction* item : menu->menu()->actions()) items << item->objectName() + "=" + item->text();
      menus << menu->text() + "[" + items.join(",") + "]";
    }
    QCOMPARE(menus, QStringList({"&File[Open1=&Open…,OpenBootLog1=Open &Boot Log…,ThisMachine1=This &Machine,=,"
                                 "Save1=&Save,SaveTableAs1=Save Table &As…,ExportTables1=E&xport Tables…,=,"
                                 "Exit1=&Exit]",
                                 "&View[Namespace1=&Namespace,FindInTables1=&Find in Tables,"
                                 "BootLogFindings1=Boot &Log Findings]",
                                 "&Help[About1=&About]"}));
    QCOMPARE(form.findChild<QAction*>("Namespace1")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    QCOMPARE(form.findChild<QAction*>("FindInTables1")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
    QCOMPARE(form.findChild<QAction*>("BootLogFindings1")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    QCOMPARE(form.findChild<QAction*>("Open1")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    // Only an opened dump has a boot log to open, and a machine to go back to.
    QVERIFY(form.findChild<QAction*>("Open1")->isEnabled());
    QVERIFY(!form.findChild<QAction*>("OpenBootLog1")->isEnabled());
    QVERIFY(!form.findChild<QAction*>("ThisMachine1")->isEnabled());

    QFileDialog* dialog = form.SaveDialog1();
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(dialog->defaultSuffix(), QString());
    QVERIFY(dialog->testOption(QFileDialog::DontConfirmOverwrite));  // saving appends
  }

  void TreeOpensWideEnoughForItsLongestLabel_data() {
    QTest::addColumn<int>("entries");
    QTest::newRow("a few tables") << 3;
    QTest::newRow("more than the tree shows at once") << 40;
  }

  void TreeOpensWideEnoughForItsLongestLabel() {
    // A UEFI machine: the XSDT's entries, with their sixteen-digit labels,
    // above 4 GiB, two levels down.
    QFETCH(int, entries);
    FakeMemory memory;
    norvane::test::FirmwareBuilder fw(memory);
    constexpr uint64_t kXsdt = 0x1'2345'0000;
    fw.Rsdp(0xF6A10, 2, 0, kXsdt);
    fw.Table(kXsdt, "XSDT", 36 + 8 * entries);
    for (int i = 0; i < entries; ++i) {
      const uint64_t table = 0xF'FFFF'0000 + 0x100 * uint64_t(i);
      memory.Put64(kXsdt + 36 + 8 * i, table);
      fw.Table(table, "SSDT");
    }
    TForm1 form(memory);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.Memo1()->width(), 233);
    QTreeWidget* tree = form.TreeView1();
    tree->expandAll();
    QTest::qWait(0);
    // Every column shows, as far as 90 % of the screen allows.
    const int most = form.screen()->availableGeometry().width() * 9 / 10;
    if (form.width() < most - 8) QCOMPARE(tree->horizontalScrollBar()->maximum(), 0);
    // (The window's frame, unknown before it shows, is left out.)
    QVERIFY2(form.width() <= most, qPrintable(QString("%1 > %2").arg(form.width()).arg(most)));
    QVERIFY(form.height() <= form.screen()->availableGeometry().height() * 9 / 10);
    QTreeWidgetItem* last = FindItem(tree, QString("SSDT:%1").arg(0xF'FFFF'0000 + 0x100 * (entries - 1), 16, 16,
                                                                   QChar(u'0')));
    QVERIFY(last);
    tree->scrollToItem(last);
    const QRect row = tree->visualItemRect(last);
    QVERIFY(row.top() >= 0 && row.bottom() < tree->viewport()->height());
  }

  void StatusLineTellsHowTheRunWent_data() {
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("line");     // the status line
    QTest::addColumn<QString>("details");  // its Details
    QTest::newRow("every read succeeded")
        << "example" << "Read from fake memory. RSDP in the BIOS area at 0xF6A10. Every read succeeded."
        << "Read from fake memory. RSDP in the BIOS area at 0xF6A10. Every read succeeded.";
    QTest::newRow("reads refused")
        << "refused" << "Read from fake memory. RSDP in the BIOS area at 0xF6A10. 2 reads refused by the kernel."
        << "Read from fake memory. RSDP in the BIOS area at 0xF6A10. 2 reads refused by the kernel "
           "from 0x7FEE0390 on (ACPI memory is closed by CONFIG_IO_STRICT_DEVMEM; boot with "
           "iomem=relaxed to read it).";
    QTest::newRow("RSDP from the firmware")
        << "uefi"
        << "Read from /dev/mem. RSDP at the address in the EFI system table at 0x1F77E014. "
           "Every read succeeded."
        << "Read from /dev/mem. RSDP at the address in the EFI system table at 0x1F77E014. "
           "Every read succeeded.";
  }

  void StatusLineTellsHowTheRunWent() {
    QFETCH(QString, machine);
    QFETCH(QString, line);
    QFETCH(QString, details);
    FakeMemory memory;
    if (machine == "uefi") {
      // No RSDP in the BIOS area; the firmware handed the kernel its address.
      norvane::test::FirmwareBuilder fw(memory);
      fw.Rsdp(0x1F77E014, 2, 0x1F77D000, 0x1F77C000);
      fw.Rsdt(0x1F77D000, {0x1F77B000});
      fw.Xsdt(0x1F77C000, {0x1F77B000});
      fw.Table(0x1F77B000, "APIC");
      memory.firmware_rsdp = norvane::FirmwareRsdp{0x1F77E014, norvane::RsdpSource::kEfiSystemTable};
      memory.source_name = "/dev/mem";
    } else {
      BuildExampleMachine(memory);
      // The APIC, listed by both the RSDT and the XSDT, cannot be read.
      if (machine == "refused") memory.Refuse(0x7FEE0390, 0x7FEE03C3, EPERM);
    }
    ModalWatcher watcher;
    TForm1 form(memory);
    QCOMPARE(form.Status(), StartupStatus::kReady);
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(form.StatusLine1()->text(), line);
    QCOMPARE(form.StatusDetails(), details);
    QCOMPARE(form.StatusLine1()->parentWidget(), form.statusBar());
    QCOMPARE(form.statusBar()->objectName(), QString("StatusBar1"));

    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // One line, and the Details link beside it opens the whole text.
    QLabel* label = form.StatusLine1();
    QVERIFY(label->isVisible());
    QVERIFY(label->height() < 2 * label->fontMetrics().lineSpacing());
    QVERIFY(form.statusBar()->geometry().bottom() < form.height());
    QLabel* link = form.StatusDetailsLink1();
    QVERIFY(link->isVisible());
    QCOMPARE(link->parentWidget(), form.statusBar());
    emit link->linkActivated(QStringLiteral("details"));
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].caption, QString("Status Details"));
    QCOMPARE(watcher.boxes[0].text, details);
  }

  void StatusBarLeavesTreeAndSummaryWhole_data() {
    QTest::addColumn<QString>("source");
    // The status line is one line, however long its text.
    QTest::newRow("short") << "m";
    QTest::newRow("long") << "/var/lib/norvane/images/a-machine-with-a-long-name-" + QString(200, u'x') + ".img";
  }

  void StatusBarLeavesTreeAndSummaryWhole() {
    QFETCH(QString, source);
    FakeMemory memory;
    BuildExampleMachine(memory);
    memory.source_name = source.toStdString();
    TForm1 form(memory);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QStatusBar* bar = form.statusBar();
    const int width = form.width();
    QVERIFY(form.Splitter1()->height() >= 329);
    // The details line under the panes, across both, with room for three lines.
    QLabel* details = form.Details1();
    QCOMPARE(details->geometry(), QRect(0, form.Splitter1()->geometry().bottom() + 1 + 4, width - 8,
                                        3 * details->fontMetrics().lineSpacing()));
    // Nothing of the two panes or the details lies under the status bar,
    // and the window is no taller than that needs.
    const QRect central = form.centralWidget()->geometry();
    QCOMPARE(central.height(), details->geometry().bottom() + 1);
    QVERIFY(central.bottom() < bar->geometry().top());
    QCOMPARE(form.height(), form.menuBar()->height() + central.height() + bar->height());
    QVERIFY(form.StatusLine1()->height() < 2 * form.StatusLine1()->fontMetrics().lineSpacing());
  }

  void StatusLineIsCopiedWithTheKeyboard() {
    FakeMemory memory;
    BuildExampleMachine(memory);
    memory.source_name = "/var/lib/norvane/images/a-machine-with-a-long-name.img";
    TForm1 form(memory);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QLabel* label = form.StatusLine1();
    QGuiApplication::clipboard()->clear();

    // As the end-to-end driver does it: from the summary, Tab to the status
    // line, Ctrl+A, Ctrl+C.
    form.Memo1()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Memo1()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(label));
    QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(label->selectedText(), label->text());
    QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("Read from /var/lib/norvane/images/a-machine-with-a-long-name.img. RSDP in "
                     "the BIOS area at 0xF6A10. Every read succeeded."));

    // Tab on from the tree reaches the summary first.
    form.TreeView1()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.TreeView1()));
    QTest::keyClick(form.TreeView1(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Memo1()));
  }

  void StatusLineIsSelectedWithTheMouse() {
    FakeMemory memory;
    BuildExampleMachine(memory);
    TForm1 form(memory);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QLabel* label = form.StatusLine1();
    // A double click selects the word under the pointer.
    const QPoint first_word(label->contentsRect().left() + 8, label->contentsRect().top() +
                                                                  label->fontMetrics().height() / 2);
    QTest::mouseDClick(label, Qt::LeftButton, {}, first_word);
    QCOMPARE(label->selectedText(), QString("Read"));
  }

  void StartupFailureIsReported_data() {
    QTest::addColumn<bool>("init_result");
    QTest::addColumn<QString>("init_error");
    QTest::addColumn<bool>("with_firmware");
    QTest::addColumn<StartupStatus>("status");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informative");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("shutdowns");
    QTest::addColumn<QString>("copied");
    const QString why = "Cannot open /dev/mem: Permission denied. Start Norvane as root.";
    QTest::newRow("no physical access")
        << false << why << true << StartupStatus::kNoPhysAccess << "ERROR"
        << "WinIO Initialize Error!" << why << int(QMessageBox::Critical) << 0
        << QString("---------------------------\nERROR\n---------------------------\n"
                   "WinIO Initialize Error!\n"
                   "Cannot open /dev/mem: Permission denied. Start Norvane as root.\n"
                   "---------------------------\nOK\n---------------------------\n");
    // Without a reason the box is the bare one, and copies as it always did.
    QTest::newRow("no physical access, no reason")
        << false << QString() << true << StartupStatus::kNoPhysAccess << "ERROR"
        << "WinIO Initialize Error!" << QString() << int(QMessageBox::Critical) << 0
        << Copied("ERROR", "WinIO Initialize Error!");
    QTest::newRow("no RSDP")
        << true << QString() << false << StartupStatus::kRsdpNotFound << "Message"
        << "RSDP PTR not found!"
        << "There is no RSDP in the BIOS area (0xF0000-0xFFFFF), and the firmware gave the "
           "kernel no other address for the RSDP."
        << int(QMessageBox::NoIcon) << 1
        << QString("---------------------------\nMessage\n---------------------------\n"
                   "RSDP PTR not found!\n"
                   "There is no RSDP in the BIOS area (0xF0000-0xFFFFF), and the firmware gave "
                   "the kernel no other address for the RSDP.\n"
                   "---------------------------\nOK\n---------------------------\n");
  }

  void StartupFailureIsReported() {
    QFETCH(bool, init_result);
    QFETCH(QString, init_error);
    QFETCH(bool, with_firmware);
    QFETCH(StartupStatus, status);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, informative);
    QFETCH(int, icon);
    QFETCH(int, shutdowns);
    QFETCH(QString, copied);

    FakeMemory memory;
    if (with_firmware) BuildExampleMachine(memory);
    memory.init_result = init_result;
    memory.init_error = init_error.toStdString();
    ModalWatcher watcher;
    {
      TForm1 form(memory);
      QCOMPARE(form.Status(), status);
      QCOMPARE(form.PhysAccessReady(), init_result);
      if (!init_result) {
        QCOMPARE(memory.byte_reads + memory.dword_reads, uint64_t{0});
        QCOMPARE(form.Memo1()->toPlainText(), QString("Memo1"));
      }
    }
    QCOMPARE(memory.inits, 1);
    QCOMPARE(memory.shutdowns, shutdowns);

    QCOMPARE(watcher.boxes.size(), 1);
    const SeenBox& box = watcher.boxes[0];
    QCOMPARE(box.caption, caption);
    QCOMPARE(box.text, text);
    QCOMPARE(box.informative, informative);
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(box.buttons, QStringList({"OK"}));
    QCOMPARE(box.modality, Qt::ApplicationModal);
    QCOMPARE(box.copied, copied);
  }

  void InformativeLineIsPlainTextAndReadable() {
    // A reason comes from the system and from firmware bytes; markup in it
    // is shown as it is.
    norvane::ui::MessageBox box("Text", "Caption", norvane::ui::BoxIcon::kError, nullptr,
                                "<b>not bold</b> & <i>not italic</i>");
    auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel");
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(label->text(), QString("<b>not bold</b> & <i>not italic</i>"));

    // A long reason under a short text wraps into a few lines, not into
    // one word per line.
    norvane::ui::MessageBox long_box(
        "RSDP PTR not found!", "Message", norvane::ui::BoxIcon::kNone, nullptr,
        "There is no RSDP in the BIOS area (0xF0000-0xFFFFF), and the firmware gave the kernel no "
        "other address for it.");
    long_box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&long_box));
    auto* long_label = long_box.findChild<QLabel*>("qt_msgbox_informativelabel");
    QVERIFY(long_label);
    QVERIFY2(long_label->height() <= 3 * long_label->fontMetrics().lineSpacing(),
             qPrintable(QString::number(long_label->height())));
  }

  void SelectingExpandsAndCollapsesThePreviousChoice() {
    FakeMemory memory;
    BuildExampleMachine(memory);
    TForm1 form(memory);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTreeWidget* tree = form.TreeView1();
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QTreeWidgetItem* rsdt = FindItem(tree, "RSDT:7fee0000");
    QTreeWidgetItem* facp = FindItem(tree, "FACP:7fee0200");
    QTreeWidgetItem* xsdt = FindItem(tree, "XSDT:000000007fee0100");
    QVERIFY(root && rsdt && facp && xsdt);
    // The tree has the focus; its first item, the current one, is open.
    QCOMPARE(tree->currentItem(), root);
    QVERIFY(root->isExpanded());

    // With the mouse, as a user chooses.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(rsdt).center());
    QCOMPARE(tree->currentItem(), rsdt);
    QVERIFY(rsdt->isExpanded());
    QVERIFY(root->isExpanded());  // an ancestor stays open
    tree->setCurrentItem(facp);
    QVERIFY(facp->isExpanded());
    QVERIFY(rsdt->isExpanded());
    tree->setCurrentItem(xsdt);
    QVERIFY(xsdt->isExpanded());
    QVERIFY(!facp->isExpanded());  // the one chosen before closes
    QVERIFY(root->isExpanded());
    tree->setCurrentItem(root);  // a descendant chosen before closes too
    QVERIFY(!xsdt->isExpanded());
    QVERIFY(root->isExpanded());
  }

  void LabelsCanBeEditedInPlace() {
    FakeMemory memory;
    BuildExampleMachine(memory);
    TForm1 form(memory);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTreeWidget* tree = form.TreeView1();
    QTreeWidgetItem* apic = FindItem(tree, "APIC:7fee0390");
    tree->setCurrentItem(tree->topLevelItem(0));
    tree->setCurrentItem(FindItem(tree, "RSDT:7fee0000"));
    tree->setCurrentItem(apic);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_F2);
    auto* editor = tree->viewport()->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "Interrupt controller");
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_COMPARE(apic->text(0), QString("Interrupt controller"));
  }

  void RunEndsOnExitAndOnTheCloseBox_data() {
    QTest::addColumn<bool>("by_menu");
    QTest::newRow("File > Exit") << true;
    QTest::newRow("close box") << false;
  }

  void RunEndsOnExitAndOnTheCloseBox() {
    QFETCH(bool, by_menu);
    FakeMemory memory;
    BuildExampleMachine(memory);
    int shutdowns_while_shown = -1;
    WhenMainWindowShown closer([&](TForm1* form) {
      shutdowns_while_shown = memory.shutdowns;
      if (by_menu) {
        form->findChild<QAction*>("Exit1")->trigger();
      } else {
        form->close();  // what the window manager's close box asks for
      }
    });
    ModalWatcher watcher;
    QCOMPARE(norvane::ui::RunProgram(memory, InstanceName("exit")), 0);
    QCOMPARE(shutdowns_while_shown, 0);
    QCOMPARE(memory.inits, 1);
    QCOMPARE(memory.shutdowns, 1);
    QVERIFY(watcher.boxes.isEmpty());
  }

  void RunEndsAfterAStartupFailure() {
    FakeMemory memory;
    memory.init_result = false;
    ModalWatcher watcher;
    QCOMPARE(norvane::ui::RunProgram(memory, InstanceName("fail")), 0);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].text, QString("WinIO Initialize Error!"));
    QCOMPARE(memory.shutdowns, 0);
    for (QWidget* w : QApplication::topLevelWidgets()) QVERIFY(!qobject_cast<TForm1*>(w));
  }

  void AboutShowsTheBoxModallyWithTheVersionOnce() {
    FakeMemory memory;
    BuildExampleMachine(memory);
    QStringList labels;
    ModalWatcher watcher;
    watcher.on_dialog = [&](QWidget* w) {
      auto* about = qobject_cast<TForm2*>(w);
      QVERIFY(about);
      labels << about->Label1Text();
      about->findChild<QPushButton*>("Button1")->click();
    };
    WhenMainWindowShown user([&](TForm1* form) {
      for (int i = 0; i < 3; ++i) form->findChild<QAction*>("About1")->trigger();
      form->close();
    });
    QCOMPARE(norvane::ui::RunProgram(memory, InstanceName("about")), 0);
    // This test program carries the project's version, 1.1.0.8.
    QCOMPARE(labels, QStringList({"Norvane  1.01", "Norvane  1.01", "Norvane  1.01"}));
    QVERIFY(watcher.boxes.isEmpty());
  }

  void ExceptionsAreShownAndTheRunStillEndsWithZero() {
    ThrowingMemory memory;
    ModalWatcher watcher;
    QCOMPARE(norvane::ui::RunProgram(memory, InstanceName("throw")), 0);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].caption, QString("Norvane"));
    QCOMPARE(watcher.boxes[0].text, QString("no access today"));
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(memory.shutdowns, 0);
  }

  void ExceptionsFromEventHandlersAreShown_data() {
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QString>("text");
    QTest::newRow("std::exception") << true << "boom in a handler";
    QTest::newRow("anything else") << false << "";
  }

  void ExceptionsFromEventHandlersAreShown() {
    QFETCH(bool, standard);
    QFETCH(QString, text);
    Thrower thrower(standard);
    ModalWatcher watcher;
    QEvent event(QEvent::User);
    QCOMPARE(QCoreApplication::sendEvent(&thrower, &event), false);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].caption, QString("Norvane"));
    QCOMPARE(watcher.boxes[0].text, text);
    QCOMPARE(watcher.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(watcher.boxes[0].buttons, QStringList({"OK"}));
  }
};

NORVANE_UI_TEST_MAIN(Form1Test)
#include "form1_test.moc"
