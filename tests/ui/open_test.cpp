// Another machine's tables in the main window: File > Open… (the dialog,
// by keyboard), a failed open that leaves the view as it was, File > Open
// Boot Log…, File > This Machine (the tree as it was left, unread), the
// title, and a dump named on the command line, which leaves this machine's
// memory unopened until This Machine asks for it.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <regex>
#include <unistd.h>

#include "Unit1.h"
#include "dump_fixtures.h"
#include "expected_texts.h"
#include "fake_memory.h"
#include "modal_watcher.h"
#include "program.h"
#include "ui_helpers.h"
#include "ui_test_main.h"

using norvane::CommandLine;
using norvane::test::FakeMemory;
using norvane::test::FindItem;
using norvane::test::MachineTable;
using norvane::test::ModalWatcher;
using norvane::test::Outline;
using norvane::test::Write;
using norvane::ui::StartupStatus;
using norvane::ui::TForm1;

namespace {

const QString kCannotOpen = QStringLiteral("Cannot open another machine's tables: ");

// The example machine's tree (this machine, in these tests).
QString ExampleOutline() {
  QString out;
  for (const QString& line : QString::fromStdString(norvane::test::kExampleListing).split(u'\n')) {
    if (line.isEmpty()) continue;
    // Two blanks a level, then "-" for a node with children or a blank.
    const qsizetype blanks = line.indexOf(QRegularExpression("[^ ]"));
    const qsizetype depth = line[blanks] == u'-' ? blanks / 2 : (blanks - 1) / 2;
    out += QString(2 * depth, u' ') + line.mid(2 * depth + 1) + u'\n';
  }
  return out;
}

// The test machine's tables without the RSDP, RSDT and XSDT: what acpidump
// prints where the kernel closes /dev/mem.
std::vector<MachineTable> WithoutRoots() {
  std::vector<MachineTable> tables;
  for (MachineTable& t : norvane::test::TestMachine())
    if (t.signature != "RSDP" && t.signature != "RSDT" && t.signature != "XSDT") tables.push_back(std::move(t));
  return tables;
}

// The test machine's tree from a boot log: the kernel used the XSDT, so
// the RSDT's address is not known.
QString LoggedTree() {
  return QString::fromStdString(norvane::test::kTestMachineTree).replace("RSDT:00000000", "RSDT:????????");
}

// What the window shows, to compare before and after.
struct Shown {
  QString tree, summary, status, title;
  bool operator==(const Shown&) const = default;
};

Shown ShownBy(const TForm1& form) {
  return {Outline(form.TreeView1()), form.Memo1()->toPlainText(), form.StatusLine1()->text(), form.windowTitle()};
}

}  // namespace

class OpenTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    memory_ = std::make_unique<FakeMemory>();
    norvane::test::BuildExampleMachine(*memory_);
    QVERIFY(dir_.isValid());
    dump_ = dir_.filePath("acpi.txt");
    Write(dump_, norvane::test::DumpText(norvane::test::TestMachine()));
    zeroed_ = dir_.filePath("acpi-zero.txt");
    Write(zeroed_, norvane::test::DumpText(WithoutRoots(), true));
    log_ = dir_.filePath("boot.txt");
    Write(log_, std::string(norvane::test::kTestMachineE820) + norvane::test::BootLogText(norvane::test::TestMachine()));
  }
  void cleanup() {
    form_.reset();
    memory_.reset();
  }

  void OpeningADumpShowsItAndThisMachineComesBackUnread() {
    Show();
    QTreeWidget* tree = form_->TreeView1();
    QAction* boot_log = form_->findChild<QAction*>("OpenBootLog1");
    QAction* this_machine = form_->findChild<QAction*>("ThisMachine1");
    QVERIFY(!boot_log->isEnabled());
    QVERIFY(!this_machine->isEnabled());
    QCOMPARE(form_->windowTitle(), QString("Norvane"));
    // The user's edit of a label, and an open table window, on this machine.
    FindItem(tree, "APIC:7fee0390")->setText(0, "edited");
    QPointer<norvane::ui::TableWindow> window = form_->ShowTable(0);
    QVERIFY(window);
    const Shown live = ShownBy(*form_);
    const uint64_t reads = Reads();

    ModalWatcher watcher;
    QVERIFY(form_->OpenDumpFiles(dump_, QString()));
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(Outline(tree), QString::fromStdString(norvane::test::kTestMachineTree));
    QCOMPARE(form_->StatusLine1()->text(), "Tables from the dump " + dump_ + ": each at the address it gives. No boot log.");
    QCOMPARE(form_->StatusDetails(), "Tables from the dump " + dump_ +
                                         ": each at the address it gives. No boot log: no memory map.");
    const QStringList summary = form_->Memo1()->toPlainText().split(u'\n');
    QCOMPARE(summary.size(), 8);
    QCOMPARE(summary[2], QString("OEMID:      NVDUMP"));
    QCOMPARE(summary[6], QString("XSDT Offset:000000007FEE0100h"));
    QCOMPARE(form_->windowTitle(), QString("Norvane — acpi.txt"));
    QVERIFY(boot_log->isEnabled());
    QVERIFY(this_machine->isEnabled());
    // The old source's table windows are closed; the new source's details,
    // table windows and saves read the dump.
    QTRY_VERIFY(!window);
    QVERIFY(form_->TableWindows().isEmpty());
    QCOMPARE(Reads(), reads);
    tree->setCurrentItem(FindItem(tree, "HPET:000000007fee0400"));
    QVERIFY2(form_->Details1()->text().startsWith("HPET at 0x7FEE0400, 56 bytes (0x38), revision 1, checksum ok, "
                                                  "OEM \"NVDUMP\""),
             qPrintable(form_->Details1()->text()));
    QVERIFY(form_->SaveTableTo(dir_.filePath("hpet.dat")));
    QFile hpet(dir_.filePath("hpet.dat"));
    QVERIFY(hpet.open(QIODevice::ReadOnly));
    QCOMPARE(hpet.readAll(), QByteArray(reinterpret_cast<const char*>(norvane::test::TestMachine()[9].bytes.data()), 0x38));
    QVERIFY(form_->SaveTreeTo(dir_.filePath("tree.txt")));
    norvane::ui::TableWindow* dump_window = form_->ShowTable(0);
    QVERIFY(dump_window);
    QCOMPARE(dump_window->windowTitle(), QString("RSDP at 0x000F6A10"));
    QCOMPARE(Reads(), reads);

    // Back: the tree as it was left, the edit too, and not a read.
    QVERIFY(form_->ShowThisMachine());
    QCOMPARE(ShownBy(*form_), live);
    QCOMPARE(Reads(), reads);
    QCOMPARE(memory_->inits, 1);
    QVERIFY(!form_->ShownDump());
    QVERIFY(!boot_log->isEnabled());
    QVERIFY(!this_machine->isEnabled());
    QVERIFY(form_->TableWindows().isEmpty());
    QVERIFY(watcher.boxes.isEmpty());
    // This machine's nodes lead to this machine's bytes again.
    tree->setCurrentItem(FindItem(tree, "RSDT:7fee0000"));
    QVERIFY(form_->Details1()->text().startsWith("RSDT at 0x7FEE0000"));
    QVERIFY(Reads() > reads);
  }

  void AFailedOpenChangesNothing_data() {
    QTest::addColumn<bool>("from_a_dump");  // a dump shows first, else this machine
    QTest::addColumn<QString>("dump");      // in the test's directory
    QTest::addColumn<QString>("text");      // what it holds; "" for no file
    QTest::addColumn<QString>("log");       // in the test's directory; "" for none
    QTest::addColumn<QString>("error");     // a pattern of the message after kCannotOpen; DIR for the directory
    const std::string apic = norvane::AcpidumpText("APIC", 0, norvane::test::Table("APIC", 0x2C));
    const QString malformed = QString::fromStdString(std::regex_replace(apic, std::regex("0010: 4E 56"), "0010: 4E 5G"));
    QTest::newRow("no such file") << false << "none.txt" << "" << "" << "DIR/none.txt: No such file or directory";
    QTest::newRow("a malformed hex line") << false << "bad.txt" << malformed << ""
                                          << "DIR/bad.txt line 3: \"5G \" where byte 2 of the line should be: .*";
    QTest::newRow("a log that cannot be read") << false << "acpi.txt" << "" << "no-boot.txt"
                                               << "DIR/no-boot.txt: No such file or directory";
    QTest::newRow("over a dump") << true << "bad.txt" << malformed << "" << "DIR/bad.txt line 3: .*";
  }

  void AFailedOpenChangesNothing() {
    QFETCH(bool, from_a_dump);
    QFETCH(QString, dump);
    QFETCH(QString, text);
    QFETCH(QString, log);
    QFETCH(QString, error);
    if (!text.isEmpty()) Write(dir_.filePath(dump), text.toStdString());
    Show();
    ModalWatcher watcher;
    if (from_a_dump) QVERIFY(form_->OpenDumpFiles(zeroed_, log_));
    const Shown before = ShownBy(*form_);
    const norvane::DumpMemory* shown = form_->ShownDump();
    const size_t tables = form_->Tables().size();

    QVERIFY(!form_->OpenDumpFiles(dir_.filePath(dump), log.isEmpty() ? QString() : dir_.filePath(log)));
    QCOMPARE(watcher.boxes.size(), 1);
    const auto& box = watcher.boxes[0];
    QCOMPARE(box.caption, QString("ERROR"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    const QString pattern = "^" + QRegularExpression::escape(kCannotOpen) +
                            error.replace("DIR", QRegularExpression::escape(dir_.path())) + "$";
    QVERIFY2(QRegularExpression(pattern).match(box.text).hasMatch(), qPrintable(box.text));
    QCOMPARE(ShownBy(*form_), before);
    QCOMPARE(form_->ShownDump(), shown);
    QCOMPARE(form_->Tables().size(), tables);
  }

  void OpenBootLogGivesTheDumpItsLog() {
    Show();
    ModalWatcher watcher;
    QVERIFY2(!form_->OpenBootLogFile(log_), "no dump shows");
    QVERIFY(form_->OpenDumpFiles(zeroed_, QString()));
    QCOMPARE(Outline(form_->TreeView1()),
             "ACPI Tables\n  RSDP:????????\n  RSDT:????????\n  XSDT:????????????????\n"
             "    FACP:????????????????\n      FACS:000000007fef0000\n      DSDT:000000007fee4000\n"
             "    APIC:????????????????\n    SSDT:????????????????\n    SSDT:????????????????\n"
             "    SSDT:????????????????\n    HPET:????????????????\n");
    QVERIFY(form_->OpenBootLogFile(log_));
    QCOMPARE(Outline(form_->TreeView1()), LoggedTree());
    QVERIFY2(form_->StatusLine1()->text().startsWith("Tables from the dump " + zeroed_ +
                                                     ": 8 at the addresses in the boot log " + log_ + "."),
             qPrintable(form_->StatusLine1()->text()));
    QCOMPARE(form_->windowTitle(), QString("Norvane — acpi-zero.txt"));
    // The log's memory map names the regions.
    QTreeWidget* tree = form_->TreeView1();
    tree->setCurrentItem(FindItem(tree, "FACS:000000007fef0000"));
    QCOMPARE(form_->Details1()->text(),
             QString("FACS at 0x7FEF0000, 64 bytes (0x40), version 2, no checksum, in ACPI Non-volatile Storage"));
    QVERIFY(watcher.boxes.isEmpty());

    // A log that cannot be read changes nothing; another log replaces it.
    const Shown before = ShownBy(*form_);
    QVERIFY(!form_->OpenBootLogFile(dir_.filePath("none.txt")));
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].text, "Cannot open the boot log: " + dir_.filePath("none.txt") +
                                        ": No such file or directory");
    QCOMPARE(ShownBy(*form_), before);
    const QString rotated = dir_.filePath("rotated.txt");
    Write(rotated, std::string(norvane::test::kTestMachineE820) + "[86400.1] ACPI: button: power pressed\n");
    QVERIFY(form_->OpenBootLogFile(rotated));
    QVERIFY2(form_->StatusDetails().contains("The boot log " + rotated + " holds no table list"),
             qPrintable(form_->StatusDetails()));
    QCOMPARE(Outline(form_->TreeView1()).count("????????????????"), 7);
  }

  void ADumpOnTheCommandLineLeavesMemoryUnopened() {
    form_ = std::make_unique<TForm1>(*memory_, CommandLine{dump_.toStdString(), log_.toStdString()});
    QCOMPARE(form_->Status(), StartupStatus::kReady);
    QCOMPARE(memory_->inits, 0);
    QCOMPARE(Reads(), uint64_t{0});
    QCOMPARE(Outline(form_->TreeView1()), QString::fromStdString(norvane::test::kTestMachineTree));
    QCOMPARE(form_->windowTitle(), QString("Norvane — acpi.txt"));
    QVERIFY(form_->findChild<QAction*>("ThisMachine1")->isEnabled());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));

    // This Machine opens memory now, once.
    ModalWatcher watcher;
    QVERIFY(form_->ShowThisMachine());
    QCOMPARE(memory_->inits, 1);
    QCOMPARE(Outline(form_->TreeView1()), ExampleOutline());
    QCOMPARE(form_->windowTitle(), QString("Norvane"));
    QCOMPARE(form_->StatusLine1()->text().left(10), QString("Read from "));
    const uint64_t reads = Reads();
    QVERIFY(form_->OpenDumpFiles(zeroed_, log_));
    QVERIFY(form_->ShowThisMachine());
    QCOMPARE(memory_->inits, 1);
    QCOMPARE(Reads(), reads);
    QVERIFY(watcher.boxes.isEmpty());
    form_.reset();
    QCOMPARE(memory_->shutdowns, 1);
  }

  void ThisMachineThatCannotBeOpenedLeavesTheDump() {
    memory_->init_result = false;
    form_ = std::make_unique<TForm1>(*memory_, CommandLine{dump_.toStdString(), ""});
    QCOMPARE(form_->Status(), StartupStatus::kReady);
    const Shown before = ShownBy(*form_);
    ModalWatcher watcher;
    QVERIFY(!form_->ShowThisMachine());
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].text, QString("WinIO Initialize Error!"));
    QCOMPARE(watcher.boxes[0].caption, QString("ERROR"));
    QCOMPARE(watcher.boxes[0].informative, QString::fromStdString(memory_->InitError()));
    QCOMPARE(ShownBy(*form_), before);
    QVERIFY(form_->ShownDump());
    // Asked again, it tries again.
    memory_->init_result = true;
    QVERIFY(form_->ShowThisMachine());
    QCOMPARE(memory_->inits, 2);
    QCOMPARE(Outline(form_->TreeView1()), ExampleOutline());
  }

  void ThisMachineWithoutAnRsdpLeavesTheDump() {
    FakeMemory empty;  // no RSDP anywhere
    form_ = std::make_unique<TForm1>(empty, CommandLine{dump_.toStdString(), ""});
    const Shown before = ShownBy(*form_);
    ModalWatcher watcher;
    QVERIFY(!form_->ShowThisMachine());
    QVERIFY(!form_->ShowThisMachine());
    QCOMPARE(watcher.boxes.size(), 2);
    QCOMPARE(watcher.boxes[0].text, QString("RSDP PTR not found!"));
    QCOMPARE(watcher.boxes[1].text, QString("RSDP PTR not found!"));
    QCOMPARE(watcher.boxes[1].informative, watcher.boxes[0].informative);
    QCOMPARE(empty.inits, 1);
    QCOMPARE(ShownBy(*form_), before);
    form_.reset();
  }

  void ADumpOnTheCommandLineThatCannotBeOpened() {
    ModalWatcher watcher;
    form_ = std::make_unique<TForm1>(*memory_, CommandLine{dir_.filePath("none.txt").toStdString(), ""});
    QCOMPARE(form_->Status(), StartupStatus::kDumpNotOpened);
    QCOMPARE(memory_->inits, 0);
    QCOMPARE(watcher.boxes.size(), 1);
    QCOMPARE(watcher.boxes[0].text, kCannotOpen + dir_.filePath("none.txt") + ": No such file or directory");
  }

  void AFolderOfTablesIsNamedInTheTitle() {
    QVERIFY(QDir(dir_.path()).mkdir("tables"));
    for (const MachineTable& t : WithoutRoots()) {
      QFile f(dir_.filePath("tables/" + QString::fromStdString(t.signature).toLower() + ".dat"));
      if (f.exists()) continue;  // one SSDT is enough here
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(reinterpret_cast<const char*>(t.bytes.data()), qint64(t.bytes.size()));
    }
    Show();
    QVERIFY(form_->OpenDumpFiles(dir_.filePath("tables") + "/", QString()));
    QCOMPARE(form_->windowTitle(), QString("Norvane — tables"));
  }

  void TheOpenDialogByKeyboard() {
    Show();
    QApplication::setActiveWindow(form_.get());
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    ModalWatcher watcher;
    bool checked = false;
    watcher.on_dialog = [&](QWidget* w) {
      if (auto* browse = qobject_cast<QFileDialog*>(w)) {  // Browse… for the log
        QCOMPARE(browse->fileMode(), QFileDialog::ExistingFile);
        QVERIFY(norvane::test::ChooseFile(browse, log_));
        return;
      }
      auto* dialog = qobject_cast<norvane::ui::OpenDumpDialog*>(w);
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QString("Open Another Machine's Tables"));
      QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->DumpPath1()));
      QVERIFY(!dialog->OpenButton1()->isEnabled());
      QTest::keyClicks(dialog->DumpPath1(), zeroed_);
      QVERIFY(dialog->OpenButton1()->isEnabled());
      // Alt+R: Browse… for the log, whose dialog gives the path.
      QTest::keyClick(dialog, Qt::Key_R, Qt::AltModifier);
      QTRY_COMPARE(dialog->BootLogPath1()->text(), log_);
      // As a window manager does when the Browse dialog has gone.
      QApplication::setActiveWindow(dialog);
      QVERIFY(QTest::qWaitForWindowActive(dialog));
      // Alt+L goes to the log's path; Enter opens.
      QTest::keyClick(dialog, Qt::Key_L, Qt::AltModifier);
      QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog->BootLogPath1()));
      checked = true;
      QTest::keyClick(dialog->BootLogPath1(), Qt::Key_Return);
    };
    QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier);
    QVERIFY(checked);
    QCOMPARE(watcher.dialogs, 2);
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(Outline(form_->TreeView1()), LoggedTree());

    // Shown again, the dialog keeps the paths; Escape cancels.
    watcher.on_dialog = [&](QWidget* w) {
      auto* dialog = qobject_cast<norvane::ui::OpenDumpDialog*>(w);
      QVERIFY(dialog);
      QCOMPARE(dialog->DumpPath(), zeroed_);
      QCOMPARE(dialog->BootLogPath(), log_);
      QTest::keyClick(dialog, Qt::Key_Escape);
    };
    form_->findChild<QAction*>("Open1")->trigger();
    QCOMPARE(watcher.dialogs, 3);
    QCOMPARE(Outline(form_->TreeView1()), LoggedTree());
  }

  void TheBootLogDialog() {
    Show();
    ModalWatcher watcher;
    QVERIFY(form_->OpenDumpFiles(zeroed_, QString()));
    watcher.on_dialog = [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), QString("Open Boot Log"));
      QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
      QVERIFY(norvane::test::ChooseFile(dialog, log_));
    };
    form_->findChild<QAction*>("OpenBootLog1")->trigger();
    QCOMPARE(watcher.dialogs, 1);
    QCOMPARE(Outline(form_->TreeView1()), LoggedTree());
    // This Machine, from the menu.
    form_->findChild<QAction*>("ThisMachine1")->trigger();
    QCOMPARE(Outline(form_->TreeView1()), ExampleOutline());
  }

  // The whole run: the lock first, then the command line.
  void ProgramRunWithACommandLine() {
    QTemporaryDir lock;
    QVERIFY(lock.isValid());
    const std::string name = "NorvaneOpenTest" + std::to_string(::getpid());
    {
      ModalWatcher watcher;
      norvane::ui::ProgramArguments refused;
      std::vector<const char*> argv = {"norvane", "a", "b", "c"};
      QVERIFY(!norvane::ParseCommandLine(int(argv.size()), argv.data(), &refused.line, &refused.error));
      QCOMPARE(norvane::ui::RunProgram(*memory_, name, lock.path().toStdString(), refused), 0);
      QCOMPARE(watcher.boxes.size(), 1);
      QCOMPARE(watcher.boxes[0].caption, QString("ERROR"));
      QCOMPARE(watcher.boxes[0].text, QString("norvane: 3 files named; at most two: the dump and its boot log"));
      QCOMPARE(watcher.boxes[0].informative, QString(norvane::kCommandLineUsage).trimmed());
      QVERIFY(watcher.boxes[0].informative_fixed_pitch);  // the usage's columns line up
      QVERIFY(!watcher.boxes[0].has_owner);
      QCOMPARE(memory_->inits, 0);
    }
    {
      ModalWatcher watcher;
      QString title;
      norvane::test::WhenMainWindowShown close([&](TForm1* form) {
        title = form->windowTitle();
        form->close();
      });
      norvane::ui::ProgramArguments arguments{CommandLine{dump_.toStdString(), ""}, ""};
      QCOMPARE(norvane::ui::RunProgram(*memory_, name, lock.path().toStdString(), arguments), 0);
      QCOMPARE(title, QString("Norvane — acpi.txt"));
      QCOMPARE(memory_->inits, 0);
      QCOMPARE(memory_->shutdowns, 0);
      QVERIFY(watcher.boxes.isEmpty());
    }
  }

 private:
  void Show() {
    form_ = std::make_unique<TForm1>(*memory_);
    QCOMPARE(form_->Status(), StartupStatus::kReady);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  uint64_t Reads() const { return memory_->byte_reads + memory_->dword_reads; }

  std::unique_ptr<FakeMemory> memory_;
  std::unique_ptr<TForm1> form_;
  QTemporaryDir dir_;
  QString dump_, zeroed_, log_;
};

NORVANE_UI_TEST_MAIN(OpenTest)
#include "open_test.moc"
