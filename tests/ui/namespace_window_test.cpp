// The namespace window over the in-memory fake holding tables compiled by
// iasl at test time: View > Namespace by Ctrl+Shift+N, its title, rows
// and marks, Ctrl+A Ctrl+C against the core's copy text, the filter,
// Escape, and Enter to the definition's line in the Disassembly tab.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "Unit1.h"
#include "fake_memory.h"
#include "ui_helpers.h"
#include "namespace_window.h"
#include "table_window.h"
#include "ui_test_main.h"

using norvane::test::FakeMemory;
using norvane::test::FirmwareBuilder;
using norvane::test::Row;
using norvane::ui::NamespaceWindow;
using norvane::ui::TForm1;
using norvane::ui::TableWindow;

namespace {

constexpr uint64_t kRsdp = 0xF6A10;
constexpr uint64_t kRsdt = 0x7FE00000;
constexpr uint64_t kXsdt = 0x7FE00100;
constexpr uint64_t kFacp = 0x7FE00200;
constexpr uint64_t kFacs = 0x7FE00400;
constexpr uint64_t kSsdt1 = 0x7FE01000;
constexpr uint64_t kSsdt2 = 0x7FE02000;
constexpr uint64_t kDsdt = 0x7FE10000;

const char kDsdtAsl[] = R"(DefinitionBlock ("", "DSDT", 2, "NVTEST", "NSDSDT", 1)
{
  Scope (\_SB) {
    Device (PCI0) {
      Name (_HID, EisaId ("PNP0A08"))
      Name (_UID, 0x1F)
      Device (LPCB) {
        Name (_ADR, 0x001F0000)
        Device (EC0) {
          Name (_HID, EisaId ("PNP0C09"))
          Method (_REG, 2) { Return (Arg1) }
        }
      }
    }
  }
  If (LEqual (1, 1)) { Name (CND1, 1) }
}
)";
const char kSsdt1Asl[] = R"(DefinitionBlock ("", "SSDT", 2, "NVTEST", "NSFIRST", 1)
{
  External (\_SB.PCI0, DeviceObj)
  External (\NOWH, DeviceObj)
  Scope (\_SB.PCI0) { Name (DUP1, 1) }
  Scope (\NOWH) { Name (ZZZ0, 1) }
}
)";
const char kSsdt2Asl[] = R"(DefinitionBlock ("", "SSDT", 2, "NVTEST", "NSSECOND", 1)
{
  External (\_SB.PCI0, DeviceObj)
  Scope (\_SB.PCI0) { Name (DUP1, 2) }
}
)";

std::vector<uint8_t> Compile(const QString& dir, const char* name, const char* asl) {
  const std::string base = dir.toStdString() + "/" + name;
  std::ofstream(base + ".asl") << asl;
  const std::string command = "iasl -p '" + base + "' '" + base + ".asl' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(base + ".aml", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

QTreeWidgetItem* ItemAt(QTreeWidget* tree, const QStringList& names) {
  QTreeWidgetItem* at = nullptr;
  for (const QString& n : names) {
    QTreeWidgetItem* next = nullptr;
    const int count = at ? at->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < count && !next; ++i) {
      QTreeWidgetItem* c = at ? at->child(i) : tree->topLevelItem(i);
      if (c->text(0) == n || c->text(0).startsWith(n + "  [")) next = c;
    }
    if (!next) return nullptr;
    at = next;
  }
  return at;
}

}  // namespace

class NamespaceWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (!std::filesystem::exists("/usr/bin/iasl")) QSKIP("iasl (acpica-tools) is not installed");
    dsdt_ = Compile(dir_.path(), "dsdt", kDsdtAsl);
    ssdt1_ = Compile(dir_.path(), "ssdt1", kSsdt1Asl);
    ssdt2_ = Compile(dir_.path(), "ssdt2", kSsdt2Asl);
    QVERIFY(!dsdt_.empty() && !ssdt1_.empty() && !ssdt2_.empty());
  }
  void init() {
    path_ = qgetenv("PATH");
    qputenv("PATH", "/usr/bin:/bin");
    Build();
  }
  void cleanup() {
    form_.reset();
    memory_.reset();
    qputenv("PATH", path_);
  }

  void CtrlShiftNOpensIt() {
    // View > Namespace, before Help.
    QStringList menus;
    for (QAction* a : form_->menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, QStringList({"&File", "&View", "&Help"}));
    NamespaceWindow* w = Open();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("Namespace — this machine"));
    QTreeWidget* tree = w->Tree1();
    QCOMPARE(tree->headerItem()->text(0), QString("Name"));
    QStringList header;
    for (int c = 0; c < tree->columnCount(); ++c) header << tree->headerItem()->text(c);
    QCOMPARE(header, QStringList({"Name", "Type", "Table", "Offset", "Value", "Condition"}));

    QTreeWidgetItem* hid = ItemAt(tree, {"_SB", "PCI0", "_HID"});
    QVERIFY(hid);
    QCOMPARE(Row(hid).mid(1, 2), QStringList({"Integer", "DSDT (NSDSDT)"}));
    QVERIFY(Row(hid)[3].startsWith("0x00"));
    QCOMPARE(Row(hid)[4], QString("PNP0A08"));
    QCOMPARE(Row(ItemAt(tree, {"_SB", "PCI0", "_UID"}))[4], QString("0x1F"));
    QCOMPARE(Row(ItemAt(tree, {"CND1"}))[5], QString("If"));
    // Defined twice: both rows, the second marked refused.
    QTreeWidgetItem* pci0 = ItemAt(tree, {"_SB", "PCI0"});
    QStringList dups;
    for (int i = 0; i < pci0->childCount(); ++i)
      if (pci0->child(i)->text(0).startsWith("DUP1")) dups << pci0->child(i)->text(0) + " " + pci0->child(i)->text(2);
    QCOMPARE(dups, QStringList({"DUP1  [defined twice] SSDT1 (NSFIRST)",
                                "DUP1  [defined twice: refused] SSDT2 (NSSECOND)"}));
    QCOMPARE(ItemAt(tree, {"NOWH"})->text(0), QString("NOWH  [Scope: no table defines it]"));

    // One window: Ctrl+Shift+N again brings it up.
    QCOMPARE(Open(), w);
    QPointer<NamespaceWindow> gone = w;
    QTest::keyClick(tree, Qt::Key_Escape);
    QTRY_VERIFY(gone.isNull());
  }

  void CopyIsTheCoresText() {
    NamespaceWindow* w = Open();
    QVERIFY(w);
    QTreeWidget* tree = w->Tree1();
    tree->collapseAll();
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QGuiApplication::clipboard()->text();
    QCOMPARE(copied, QString::fromStdString(norvane::aml::CopyText(w->Machine().ns)));
    QVERIFY(copied.contains("\\_SB.PCI0.LPCB.EC0._REG\tMethod\tDSDT\t0x"));
    QVERIFY(copied.contains("\\_SB.PCI0.DUP1\tInteger\tSSDT2\t0x"));
    QCOMPARE(copied.count('\n'), int(w->Machine().ns.objects.size()));
  }

  void FilterNarrowsTheTree() {
    NamespaceWindow* w = Open();
    QVERIFY(w);
    QTest::keyClicks(w->Filter1(), "pnp0c09");
    QTreeWidget* tree = w->Tree1();
    QStringList shown;
    for (QTreeWidgetItemIterator it(tree, QTreeWidgetItemIterator::NotHidden); *it; ++it) shown << (*it)->text(0);
    QCOMPARE(shown, QStringList({"_SB", "PCI0", "LPCB", "EC0", "_HID"}));
    // A path.
    w->Filter1()->clear();
    QTest::keyClicks(w->Filter1(), "LPCB.EC0._R");
    shown.clear();
    for (QTreeWidgetItemIterator it(tree, QTreeWidgetItemIterator::NotHidden); *it; ++it) shown << (*it)->text(0);
    QCOMPARE(shown, QStringList({"_SB", "PCI0", "LPCB", "EC0", "_REG"}));
    // The copy has what the filter shows.
    QTest::keyClick(w->Filter1(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tree));
    QTest::keyClick(tree, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text().count('\n'), 5);
    w->Filter1()->clear();
    int all = 0;
    for (QTreeWidgetItemIterator it(tree, QTreeWidgetItemIterator::NotHidden); *it; ++it) ++all;
    QCOMPARE(all, int(w->Machine().ns.objects.size()));
  }

  // The whole machine, where iasl -e with both SSDTs fails (DUP1 twice):
  // the DSDT's tab names SSDT2 as left out on its first line.
  void EnterOpensTheDefinitionsLine() {
    NamespaceWindow* w = Open();
    QVERIFY(w);
    QTreeWidget* tree = w->Tree1();
    tree->expandAll();
    tree->setCurrentItem(ItemAt(tree, {"_SB", "PCI0", "LPCB", "EC0", "_REG"}));
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(form_->TableWindows().size(), 1);
    TableWindow* t = form_->TableWindows()[0];
    QCOMPARE(t->windowTitle(), QString("DSDT at 0x7FE10000"));
    QCOMPARE(t->Tabs1()->currentWidget(), static_cast<QWidget*>(t->Disassembly1()));
    QPlainTextEdit* text = t->Disassembly1()->Text1();
    QTRY_VERIFY_WITH_TIMEOUT(text->textCursor().hasSelection(), 20000);
    QVERIFY2(text->textCursor().block().text().contains("Method (_REG, 2"), qPrintable(text->textCursor().block().text()));
    const QString first = text->document()->firstBlock().text();
    QCOMPARE(first, QString("// Not given to iasl: SSDT at 0x7FE02000: iasl could not load it, as it defines "
                            "\\_SB.PCI0.DUP1, which another table defines too (AE_ALREADY_EXISTS)"));

    // An SSDT's object: its own table's window.
    QApplication::setActiveWindow(w);
    tree->setCurrentItem(ItemAt(tree, {"NOWH", "ZZZ0"}));
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Return);
    QTRY_COMPARE(form_->TableWindows().size(), 2);
    TableWindow* s = nullptr;
    for (TableWindow* x : form_->TableWindows())
      if (x != t) s = x;
    QCOMPARE(s->windowTitle(), QString("SSDT at 0x7FE01000"));
    QTRY_VERIFY_WITH_TIMEOUT(s->Disassembly1()->Text1()->textCursor().hasSelection(), 20000);
    QVERIFY2(s->Disassembly1()->Text1()->textCursor().block().text().contains("Name (ZZZ0, One)"),
             qPrintable(s->Disassembly1()->Text1()->textCursor().block().text()));

    // The second definition of DUP1, which the kernel refuses: SSDT2's line.
    QApplication::setActiveWindow(w);
    QTreeWidgetItem* pci0 = ItemAt(tree, {"_SB", "PCI0"});
    QTreeWidgetItem* refused = nullptr;
    for (int i = 0; i < pci0->childCount(); ++i)
      if (pci0->child(i)->text(0) == "DUP1  [defined twice: refused]") refused = pci0->child(i);
    QVERIFY(refused);
    tree->setCurrentItem(refused);
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Return);
    QTRY_COMPARE(form_->TableWindows().size(), 3);
    TableWindow* s2 = nullptr;
    for (TableWindow* x : form_->TableWindows())
      if (x != t && x != s) s2 = x;
    QCOMPARE(s2->windowTitle(), QString("SSDT at 0x7FE02000"));
    QTRY_VERIFY_WITH_TIMEOUT(s2->Disassembly1()->Text1()->textCursor().hasSelection(), 20000);
    QVERIFY2(s2->Disassembly1()->Text1()->textCursor().block().text().contains("Name (DUP1, 0x02)"),
             qPrintable(s2->Disassembly1()->Text1()->textCursor().block().text()));
  }

 private:
  // The machine: the DSDT and both SSDTs (whose DUP1 twice makes iasl -e
  // with both fail).
  void Build() {
    form_.reset();
    memory_ = std::make_unique<FakeMemory>();
    FirmwareBuilder fw(*memory_);
    fw.Rsdp(kRsdp, 2, uint32_t(kRsdt), kXsdt);
    fw.Rsdt(uint32_t(kRsdt), {uint32_t(kFacp), uint32_t(kSsdt1), uint32_t(kSsdt2)});
    fw.Xsdt(kXsdt, {kFacp, kSsdt1, kSsdt2});
    fw.Table(kFacp, "FACP", 244);
    memory_->Put32(kFacp + 36, uint32_t(kFacs));
    memory_->Put32(kFacp + 40, uint32_t(kDsdt));
    fw.Table(kFacs, "FACS", 64);
    memory_->PutBytes(kDsdt, dsdt_);
    memory_->PutBytes(kSsdt1, ssdt1_);
    memory_->PutBytes(kSsdt2, ssdt2_);
    form_ = std::make_unique<TForm1>(*memory_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  // Ctrl+Shift+N in the main window; the namespace window shown.
  NamespaceWindow* Open() {
    form_->activateWindow();
    form_->TreeView1()->setFocus();
    QTest::keyClick(form_->TreeView1(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    auto* w = form_->findChild<NamespaceWindow*>();
    if (!w || !QTest::qWaitForWindowExposed(w)) return nullptr;
    QApplication::setActiveWindow(w);
    return w;
  }

  QTemporaryDir dir_;
  std::vector<uint8_t> dsdt_, ssdt1_, ssdt2_;
  std::unique_ptr<FakeMemory> memory_;
  std::unique_ptr<TForm1> form_;
  QByteArray path_;
};

NORVANE_UI_TEST_MAIN(NamespaceWindowTest)
#include "namespace_window_test.moc"
