// Find in Tables and Boot Log Findings by keyboard over the fault machine
// (compiled from ASL with iasl here: tests/expected/fault-machine), opened
// with and without its boot log: the copies, and Enter on a finding or a
// result, which opens the table's window at the field or on the
// Disassembly tab at the definition's line.
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTreeView>
#include <memory>

#include "Unit1.h"
#include "fake_memory.h"
#include "find_window.h"
#include "findings_window.h"
#include "ui_test_main.h"

using norvane::CommandLine;
using norvane::test::FakeMemory;
using norvane::ui::FindingsWindow;
using norvane::ui::FindWindow;
using norvane::ui::TableWindow;
using norvane::ui::TForm1;

namespace {

const QString kDir = QStringLiteral(NORVANE_FAULT_MACHINE_DIR);

QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<unreadable>");
}

template <typename W>
W* TopLevel() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = qobject_cast<W*>(w); found && found->isVisible()) return found;
  return nullptr;
}

// The line of the disassembly the cursor is on, once iasl has run.
QString DisassemblyLine(TableWindow* window) {
  norvane::ui::DisassemblyView* view = window->Disassembly1();
  if (!view) return QStringLiteral("<no Disassembly tab>");
  if (!QTest::qWaitFor([&] { return !view->Running() && !view->Text1()->toPlainText().isEmpty(); }, 30000))
    return QStringLiteral("<no disassembly: ") + view->Message1()->text() + u'>';
  QTest::qWait(0);
  return view->Text1()->textCursor().block().text();
}

}  // namespace

class FindWindowsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    tables_ = dir_.filePath(QStringLiteral("tables"));
    const QString make = u'\'' + kDir + QStringLiteral("/make-dump' '") + tables_ + u'\'';
    QCOMPARE(std::system(make.toLocal8Bit().constData()), 0);
  }
  void cleanup() { form_.reset(); }

  void FindingsCopiedAsTheCoreGivesThem() {
    Open(kDir + QStringLiteral("/dmesg.txt"));
    QTest::keyClick(form_.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    FindingsWindow* window = TopLevel<FindingsWindow>();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Boot Log Findings — tables"));
    QCOMPARE(window->Note1()->text(), "10 findings of the boot log " + kDir + "/dmesg.txt.");
    QTest::keyClick(window->Findings1(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->Findings1(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), ReadText(kDir + "/findings.txt"));
    QTest::keyClick(window->Findings1(), Qt::Key_Escape);
    QVERIFY(!TopLevel<FindingsWindow>());
  }

  void EnterOpensTheDefinitionOrTheField() {
    Open(kDir + QStringLiteral("/dmesg.txt"));
    QTest::keyClick(form_.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    FindingsWindow* findings = TopLevel<FindingsWindow>();
    QVERIFY(findings);
    // The first finding: the FADT's length mismatch, the FACP's GPE0_BLK_LEN row.
    QTest::keyClick(findings->Findings1(), Qt::Key_Home);
    QTest::keyClick(findings->Findings1(), Qt::Key_Return);
    TableWindow* facp = TopLevel<TableWindow>();
    QVERIFY(facp);
    QVERIFY(facp->windowTitle().startsWith(QStringLiteral("FACP")));
    QVERIFY(facp->SelectedField());
    QCOMPARE(facp->View().decoded.rows[*facp->SelectedField()].field, std::string("GPE0_BLK_LEN"));
    facp->close();
    // The seventh: \_SB.DEV1._HID, which method GDEV refers to: GDEV's line.
    findings->activateWindow();
    QTest::keyClick(findings->Findings1(), Qt::Key_Home);
    for (int i = 0; i < 6; ++i) QTest::keyClick(findings->Findings1(), Qt::Key_Down);
    QCOMPARE(findings->Findings()[static_cast<size_t>(findings->Findings1()->currentIndex().row())].log_line, 42u);
    QTest::keyClick(findings->Findings1(), Qt::Key_Return);
    TableWindow* dsdt = TopLevel<TableWindow>();
    QVERIFY(dsdt);
    QVERIFY(dsdt->windowTitle().startsWith(QStringLiteral("DSDT")));
    QCOMPARE(dsdt->Tabs1()->currentWidget(), dsdt->Disassembly1());
  }

  // On the fault machine iasl -e with every SSDT fails (the DSDT's method
  // that SSDT2 defines again): the tab runs it again without SSDT2 and
  // says so on its first line; Enter on a finding's definition goes to its
  // line.
  void EnterOnADefinitionGoesToItsLine() {
    Open(kDir + QStringLiteral("/dmesg.txt"));
    QTest::keyClick(form_.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    FindingsWindow* findings = TopLevel<FindingsWindow>();
    QVERIFY(findings);
    const size_t row = Row(findings, "42\t");
    QVERIFY(row < findings->Findings().size());
    findings->Findings1()->setCurrentIndex(findings->Findings1()->model()->index(static_cast<int>(row), 0));
    QTest::keyClick(findings->Findings1(), Qt::Key_Return);
    TableWindow* dsdt = TopLevel<TableWindow>();
    QVERIFY(dsdt);
    QCOMPARE(dsdt->Tabs1()->currentWidget(), dsdt->Disassembly1());
    const QString line = DisassemblyLine(dsdt);
    QVERIFY2(line.contains(QStringLiteral("Method (GDEV")), qPrintable(line));
    const QString first = dsdt->Disassembly1()->Text1()->document()->firstBlock().text();
    QCOMPARE(first, QStringLiteral("// Not given to iasl: SSDT at 0x7FFE5000: it defines \\_SB.PCI0.RP05._S0W, which "
                                   "this table defines too, and iasl could not load both (AE_ALREADY_EXISTS)"));
  }

  // Enter on the second definition of the method defined twice opens
  // SSDT2's window at its line: SSDT2 disassembles with the DSDT left out
  // and SSDT1 given.
  void EnterOnTheSecondDefinitionGoesToTheSsdtsLine() {
    Open(kDir + QStringLiteral("/dmesg.txt"));
    QTest::keyClick(form_.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    FindWindow* find = TopLevel<FindWindow>();
    QVERIFY(find);
    QTest::keyClicks(find->Query1(), QStringLiteral("rp05._s0w"));
    QCOMPARE(find->Results().size(), size_t{2});
    QTest::keyClick(find->Results1(), Qt::Key_Home);
    QTest::keyClick(find->Results1(), Qt::Key_Down);
    QTest::keyClick(find->Results1(), Qt::Key_Return);
    TableWindow* ssdt = TopLevel<TableWindow>();
    QVERIFY(ssdt);
    QVERIFY2(ssdt->windowTitle().startsWith(QStringLiteral("SSDT")), qPrintable(ssdt->windowTitle()));
    QCOMPARE(ssdt->Tabs1()->currentWidget(), ssdt->Disassembly1());
    const QString line = DisassemblyLine(ssdt);
    QVERIFY2(line.contains(QStringLiteral("Method (_S0W, 0")), qPrintable(line));
    const QString text = ssdt->Disassembly1()->Text1()->toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Return (0x04)")), qPrintable(text));
    QCOMPARE(text.left(text.indexOf(u'\n')),
             QStringLiteral("// Not given to iasl: DSDT at 0x7FFE3000: it defines \\_SB.PCI0.RP05._S0W, which this "
                            "table defines too, and iasl could not load both (AE_ALREADY_EXISTS)"));
  }

  void FindAsTheUserTypes() {
    Open(kDir + QStringLiteral("/dmesg.txt"));
    QTest::keyClick(form_.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    FindWindow* find = TopLevel<FindWindow>();
    QVERIFY(find);
    QCOMPARE(find->windowTitle(), QStringLiteral("Find in Tables — tables"));
    QCOMPARE(find->focusWidget(), find->Query1());
    QTest::keyClicks(find->Query1(), QStringLiteral("rp05"));
    QCOMPARE(find->Count1()->text(), QStringLiteral("7 results"));  // five objects, a string, SSDT2's OEM Table ID
    QTest::keyClick(find->Query1(), Qt::Key_Backspace);
    QTest::keyClicks(find->Query1(), QStringLiteral("5._s0"));
    QTest::keyClick(find->Results1(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(find->Results1(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("DSDT\t\\_SB.PCI0.RP05._S0W\t\\_SB.PCI0.RP05._S0W (Method)\n"
                            "SSDT2\t\\_SB.PCI0.RP05._S0W\t\\_SB.PCI0.RP05._S0W (Method)\n"));
    // A field: the FACP's row.
    find->Query1()->clear();
    QTest::keyClicks(find->Query1(), QStringLiteral("x_gpe0"));
    QVERIFY(!find->Results().empty());
    QTest::keyClick(find->Query1(), Qt::Key_Return);
    TableWindow* facp = TopLevel<TableWindow>();
    QVERIFY(facp && facp->SelectedField());
    QCOMPARE(facp->View().decoded.rows[*facp->SelectedField()].field, std::string("X_GPE0_BLK"));
  }

  void FindEnterGoesToTheDefinitionsLine() {
    Open(kDir + QStringLiteral("/dmesg.txt"));
    QTest::keyClick(form_.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    FindWindow* find = TopLevel<FindWindow>();
    QVERIFY(find);
    // An EISA ID by its integer; Enter opens the DSDT at its Name line.
    QTest::keyClicks(find->Query1(), QStringLiteral("0x080ad041"));
    QCOMPARE(find->Results().size(), size_t{1});
    QTest::keyClick(find->Query1(), Qt::Key_Return);
    TableWindow* dsdt = TopLevel<TableWindow>();
    QVERIFY(dsdt);
    QVERIFY2(DisassemblyLine(dsdt).contains(QStringLiteral("Name (_HID, EisaId (\"PNP0A08\")")),
             qPrintable(DisassemblyLine(dsdt)));
  }

  // This machine's findings say where its complaints were read: the ring
  // buffer, or the journal of this boot once the ring buffer has moved on.
  void ThisMachinesFindingsSayWhereTheLogWasRead_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("note");
    QTest::newRow("ring buffer") << QString::fromLatin1(norvane::kBootLogSource)
                                 << QStringLiteral(" of this machine's boot log (Line: the record's position in it).");
    QTest::newRow("journal") << QString::fromLatin1(norvane::kJournalSource)
                             << QStringLiteral(" of this machine's boot log, from the journal of this boot (Line: the "
                                               "entry's position among its kernel messages).");
  }
  void ThisMachinesFindingsSayWhereTheLogWasRead() {
    QFETCH(QString, source);
    QFETCH(QString, note);
    FakeMemory machine;
    norvane::test::BuildExampleMachine(machine);
    machine.kernel_complaints = norvane::KernelLogText{
        "7\tACPI Error: Aborting method \\_SB.PCI0._OSC due to previous error (AE_NOT_FOUND) "
        "(20230628/psparse-529)\n",
        source.toStdString()};
    form_ = std::make_unique<TForm1>(machine);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    QTest::keyClick(form_.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    FindingsWindow* window = TopLevel<FindingsWindow>();
    QVERIFY(window);
    QVERIFY2(window->Note1()->text().endsWith(note), qPrintable(window->Note1()->text()));
    QVERIFY2(window->Note1()->text().startsWith(QStringLiteral("1 finding")), qPrintable(window->Note1()->text()));
    form_.reset();
  }

  void WithoutABootLogTheWindowSaysSo() {
    Open(QString());
    QTest::keyClick(form_.get(), Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    FindingsWindow* window = TopLevel<FindingsWindow>();
    QVERIFY(window);
    QVERIFY2(window->Note1()->text().startsWith(QStringLiteral("No boot log: what the namespace shows")),
             qPrintable(window->Note1()->text()));
    QTest::keyClick(window->Findings1(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window->Findings1(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), ReadText(kDir + "/namespace-findings.txt"));
  }

 private:
  void Open(const QString& log) {
    form_ = std::make_unique<TForm1>(memory_, CommandLine{tables_.toStdString(), log.toStdString()});
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
  }

  // The finding whose copy line starts with start.
  static size_t Row(FindingsWindow* w, const char* start) {
    for (size_t i = 0; i < w->Findings().size(); ++i)
      if (norvane::FindingLine(w->Findings()[i]).rfind(start, 0) == 0) return i;
    return SIZE_MAX;
  }

  FakeMemory memory_;
  std::unique_ptr<TForm1> form_;
  QTemporaryDir dir_;
  QString tables_;
};

NORVANE_UI_TEST_MAIN(FindWindowsTest)
#include "find_windows_test.moc"
