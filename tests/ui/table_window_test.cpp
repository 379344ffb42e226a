// The table window over the in-memory fake: opened from the tree by Enter,
// a double click or the context menu; its focus and Escape; fields, bytes
// and checks selecting each other; pointers to other tables; the copy
// texts; the hex view's painting; a table that cannot be read; the
// Disassembly tab with the real iasl, with a stand-in, and without iasl.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Unit1.h"
#include "decode.h"
#include "fake_memory.h"
#include "modal_watcher.h"
#include "table_window.h"
#include "ui_test_main.h"

using norvane::test::FakeMemory;
using norvane::test::FirmwareBuilder;
using norvane::test::ModalWatcher;
using norvane::ui::TableWindow;
using norvane::ui::TForm1;

namespace {

// The machine: an ACPI 2.0 RSDP; the RSDT and the XSDT list the FACP, an
// APIC (three subtables, its checksum wrong) and an SSDT; the FACP names a
// FACS and a DSDT.  The DSDT's method calls \_SB.FOO (1, 2), which only
// the SSDT defines.
constexpr uint64_t kRsdp = 0xF6A10;
constexpr uint64_t kRsdt = 0x7FEE0000;
constexpr uint64_t kXsdt = 0x7FEE0100;
constexpr uint64_t kFacp = 0x7FEE0200;
constexpr uint64_t kApic = 0x7FEE0400;
constexpr uint64_t kSsdt = 0x7FEE0500;
constexpr uint64_t kDsdt = 0x7FEE0600;
constexpr uint64_t kFacs = 0x7FEF0000;

std::vector<uint8_t> Table(const char* signature, std::vector<uint8_t> body, uint8_t sum = 0) {
  std::vector<uint8_t> t(36 + body.size());
  std::memcpy(t.data(), signature, 4);
  const uint32_t length = uint32_t(36 + body.size());
  for (int i = 0; i < 4; ++i) t[4 + i] = uint8_t(length >> (8 * i));
  t[8] = 2;
  std::memcpy(t.data() + 10, "NVTESTNVWINDOW", 14);
  t[24] = 1;
  std::copy(body.begin(), body.end(), t.begin() + 36);
  unsigned total = 0;
  for (uint8_t b : t) total += b;
  t[9] = uint8_t(sum - total);
  return t;
}

const std::vector<uint8_t> kDsdtBytes = Table("DSDT", {0x14, 0x14, 'M', 'A', 'I', 'N', 0x00, 0xA4, 0x5C, 0x2E, '_',
                                                       'S', 'B', '_', 'F', 'O', 'O', '_', 0x01, 0x0A, 0x02});
const std::vector<uint8_t> kSsdtBytes =
    Table("SSDT", {0x10, 0x0F, 0x5C, '_', 'S', 'B', '_', 0x14, 0x08, 'F', 'O', 'O', '_', 0x02, 0xA4, 0x68});
// Local APIC Address, Flags; two Processor Local APICs and an I/O APIC.
const std::vector<uint8_t> kApicBytes = Table(
    "APIC",
    {0x00, 0x00, 0xE0, 0xFE, 0x01, 0x00, 0x00, 0x00,     //
     0x00, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,     //
     0x00, 0x08, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00,     //
     0x01, 0x0C, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xFE, 0x00, 0x00, 0x00, 0x00},
    0x11);

void BuildMachine(FakeMemory& m) {
  FirmwareBuilder fw(m);
  fw.Rsdp(kRsdp, 2, uint32_t(kRsdt), kXsdt);
  fw.Rsdt(uint32_t(kRsdt), {uint32_t(kFacp), uint32_t(kApic), uint32_t(kSsdt)});
  fw.Xsdt(kXsdt, {kFacp, kApic, kSsdt});
  std::vector<uint8_t> facp(244 - 36);
  for (int i = 0; i < 4; ++i) facp[0 + i] = uint8_t(kFacs >> (8 * i)), facp[4 + i] = uint8_t(kDsdt >> (8 * i));
  m.PutBytes(kFacp, Table("FACP", facp));
  m.PutBytes(kApic, kApicBytes);
  m.PutBytes(kSsdt, kSsdtBytes);
  m.PutBytes(kDsdt, kDsdtBytes);
  fw.Table(kFacs, "FACS", 64);
  m.Put8(kFacs + 32, 2);  // Version
}

QTreeWidgetItem* FindItem(QTreeWidget* tree, const QString& label) {
  return tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive).value(0);
}

// The first row of the window's table with that field name.
std::optional<size_t> RowNamed(const TableWindow* w, const std::string& field) {
  const std::vector<norvane::decode::Row>& rows = w->View().decoded.rows;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].field == field) return i;
  return std::nullopt;
}

}  // namespace

class TableWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    memory_ = std::make_unique<FakeMemory>();
    BuildMachine(*memory_);
    path_ = qgetenv("PATH");
  }
  void cleanup() {
    form_.reset();
    memory_.reset();
    qputenv("PATH", path_);
  }

  void EnterOnEveryTableNodeOpensItsWindow_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("signature");
    QTest::newRow("RSDP") << "RSDP:000f6a10" << "RSDP at 0x000F6A10" << "RSDP";
    QTest::newRow("RSDT") << "RSDT:7fee0000" << "RSDT at 0x7FEE0000" << "RSDT";
    QTest::newRow("XSDT") << "XSDT:000000007fee0100" << "XSDT at 0x7FEE0100" << "XSDT";
    QTest::newRow("entry") << "APIC:7fee0400" << "APIC at 0x7FEE0400" << "APIC";
    QTest::newRow("FACS") << "FACS:7fef0000" << "FACS at 0x7FEF0000" << "FACS";
    QTest::newRow("DSDT") << "DSDT:7fee0600" << "DSDT at 0x7FEE0600" << "DSDT";
  }

  void EnterOnEveryTableNodeOpensItsWindow() {
    QFETCH(QString, label);
    QFETCH(QString, title);
    QFETCH(QString, signature);
    Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->expandAll();
    tree->setCurrentItem(FindItem(tree, label));
    tree->setFocus();
    QVERIFY(form_->TableWindows().isEmpty());
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(form_->TableWindows().size(), 1);
    TableWindow* w = form_->TableWindows()[0];
    QCOMPARE(w->windowTitle(), title);
    QCOMPARE(QString::fromStdString(w->View().decoded.signature), signature);
    QVERIFY(!w->View().decoded.rows.empty());
    // It opens with the keyboard in its fields, the first field selected.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->Fields1()));
    QCOMPARE(w->SelectedField(), std::optional<size_t>(0));
    // The DSDT has a second tab; the others none to show.
    QCOMPARE(w->Tabs1()->count(), signature == "DSDT" ? 2 : 1);

    // Escape closes it and gives the keyboard back to the tree.
    QPointer<TableWindow> gone = w;
    QTest::keyClick(w->Fields1(), Qt::Key_Escape);
    QTRY_VERIFY(gone.isNull());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tree));
    QVERIFY(form_->TableWindows().isEmpty());
  }

  void DoubleClickAndTheContextMenuOpenItToo() {
    Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->expandAll();
    QTreeWidgetItem* apic = FindItem(tree, "APIC:7fee0400");
    // A double click as the system gives it: a press and release, then a
    // press that is the double click's.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(apic).center());
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(apic).center());
    QCOMPARE(form_->TableWindows().size(), 1);
    QCOMPARE(form_->TableWindows()[0]->windowTitle(), QString("APIC at 0x7FEE0400"));

    // "Show Table" beside "Save Table As"; several windows at once, one per table.
    QStringList items;
    for (QAction* a : form_->TableMenu1()->actions()) items << a->text();
    QCOMPARE(items, QStringList({"Show &Table", "Save Table &As…"}));
    tree->setCurrentItem(FindItem(tree, "SSDT:7fee0500"));
    form_->findChild<QAction*>("ShowTable1")->trigger();
    QCOMPARE(form_->TableWindows().size(), 2);
    // The APIC again, from the XSDT's list: its window comes to the front.
    tree->setCurrentItem(FindItem(tree, "APIC:000000007fee0400"));
    form_->findChild<QAction*>("ShowTable1")->trigger();
    QCOMPARE(form_->TableWindows().size(), 2);
    // The root is not a table.
    tree->setCurrentItem(tree->topLevelItem(0));
    QVERIFY(!form_->findChild<QAction*>("ShowTable1")->isEnabled());
    QTest::keyClick(tree, Qt::Key_Return);
    QCOMPARE(form_->TableWindows().size(), 2);
  }

  void NothingIsReadBeforeAWindowAsks() {
    Show();
    const uint64_t reads = memory_->byte_reads + memory_->dword_reads;
    QTest::qWait(20);
    QCOMPARE(memory_->byte_reads + memory_->dword_reads, reads);
    Open("APIC:7fee0400");
    QVERIFY(memory_->byte_reads + memory_->dword_reads > reads);
  }

  void FieldsAndBytesSelectEachOther() {
    TableWindow* w = Open("APIC:7fee0400");
    QVERIFY(w);
    norvane::ui::HexView* hex = w->Bytes1();
    // A field marks its bytes.
    const std::optional<size_t> address = norvane::decode::RowAt(w->View().decoded.rows, 0x24);
    QVERIFY(address);
    w->SelectField(*address);
    QCOMPARE(hex->HighlightFirst(), size_t{0x24});
    QCOMPARE(hex->HighlightCount(), size_t{4});

    // A byte chosen selects the innermost field that holds it: the I/O
    // APIC's address (bytes 0x40-0x43 of the table), inside its collapsed
    // subtable, which opens.
    const size_t byte = 0x41;
    const std::optional<size_t> inner = norvane::decode::RowAt(w->View().decoded.rows, byte);
    QVERIFY(inner);
    QVERIFY(w->View().decoded.rows[*inner].depth >= 1);
    const QModelIndex parent = w->FieldsModel1()->IndexOf(*w->FieldsModel1()->ParentOf(*inner));
    QVERIFY(!w->Fields1()->isExpanded(parent));
    QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, hex->ByteRect(byte).center());
    QCOMPARE(w->SelectedField(), inner);
    QVERIFY(w->Fields1()->isExpanded(parent));
    QCOMPARE(hex->HighlightFirst(), size_t{0x40});
    QCOMPARE(hex->HighlightCount(), size_t{4});
    QCOMPARE(hex->Cursor(), byte);

    // The arrow keys move through the bytes, and the fields follow.
    hex->setFocus();
    QTest::keyClick(hex, Qt::Key_Right);
    QCOMPARE(hex->Cursor(), byte + 1);
    QCOMPARE(w->SelectedField(), inner);  // still inside the same field
    QTest::keyClick(hex, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(w->SelectedField(), norvane::decode::RowAt(w->View().decoded.rows, 0));
  }

  void AClickPastTheLastByteChoosesNothing() {
    TableWindow* w = Open("APIC:7fee0400");
    QVERIFY(w);
    norvane::ui::HexView* hex = w->Bytes1();
    const size_t n = w->View().bytes.size();
    QVERIFY(n > 0);
    QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, hex->ByteRect(n - 1).center());
    QCOMPARE(hex->Cursor(), n - 1);
    const std::optional<size_t> last_field = w->SelectedField();
    QVERIFY(last_field);
    QCOMPARE(last_field, norvane::decode::RowAt(w->View().decoded.rows, static_cast<uint32_t>(n - 1)));
    // The first byte, then the place of the byte after the last one (the
    // blank after it on its line, and the line below): nothing moves.
    QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, hex->ByteRect(0).center());
    const std::optional<size_t> first_field = w->SelectedField();
    QVERIFY(first_field != last_field);
    QSignalSpy chosen(hex, &norvane::ui::HexView::ByteChosen);
    for (const size_t past : {n, n + 16}) {
      QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, hex->ByteRect(past).center());
      QCOMPARE(chosen.count(), 0);
      QCOMPARE(hex->Cursor(), size_t{0});
      QCOMPARE(w->SelectedField(), first_field);
    }
  }

  void ChecksSelectTheirFieldsAndCopy() {
    TableWindow* w = Open("APIC:7fee0400");
    QVERIFY(w);
    const std::vector<norvane::decode::Finding>& findings = w->View().decoded.findings;
    QCOMPARE(findings.size(), size_t{1});
    QCOMPARE(findings[0].text, std::string("checksum wrong (sum 0x11)"));
    QListWidget* checks = w->Checks1();
    QCOMPARE(checks->count(), 1);
    QCOMPARE(checks->item(0)->text(), QString("checksum wrong (sum 0x11)"));
    checks->setCurrentRow(0);
    QCOMPARE(w->SelectedField(), findings[0].row);
    QCOMPARE(w->Bytes1()->HighlightFirst(), size_t{9});

    // Ctrl+A, Ctrl+C in the checks, as the fields copy.
    QGuiApplication::clipboard()->clear();
    checks->setFocus();
    QTest::keyClick(checks, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(checks, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("checksum wrong (sum 0x11)\n"));

    // A table without findings says so, and copies so.
    TableWindow* ssdt = Open("SSDT:7fee0500");
    QVERIFY(ssdt);
    QCOMPARE(ssdt->Checks1()->count(), 1);
    QCOMPARE(ssdt->Checks1()->item(0)->text(), QString("no findings"));
    ssdt->Checks1()->setFocus();
    QTest::keyClick(ssdt->Checks1(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(ssdt->Checks1(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("no findings\n"));
  }

  void CopyGivesEveryRowCollapsedOnesIncluded() {
    TableWindow* w = Open("APIC:7fee0400");
    QVERIFY(w);
    const std::vector<norvane::decode::Row>& rows = w->View().decoded.rows;
    QTreeView* fields = w->Fields1();
    fields->collapseAll();
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(fields, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(fields, Qt::Key_C, Qt::ControlModifier);
    const QString all = QString::fromStdString(norvane::decode::RowsText(rows, false));
    QCOMPARE(QGuiApplication::clipboard()->text(), all);
    QVERIFY(all.contains(QStringLiteral("\n  0x")));  // the subtables' fields, two blanks in

    // One collapsed subtable selected: it and its fields, at their depths.
    std::optional<size_t> subtable;
    for (size_t i = 0; i + 1 < rows.size() && !subtable; ++i)
      if (rows[i].depth == 0 && rows[i + 1].depth == 1) subtable = i;
    QVERIFY(subtable);
    size_t end = *subtable + 1;
    while (end < rows.size() && rows[end].depth > rows[*subtable].depth) ++end;
    fields->selectionModel()->select(w->FieldsModel1()->IndexOf(*subtable),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(fields, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString::fromStdString(norvane::decode::RowsText({rows.begin() + long(*subtable), rows.begin() + long(end)},
                                                              false)));
    // Expanded, only what is selected.
    fields->expand(w->FieldsModel1()->IndexOf(*subtable));
    QTest::keyClick(fields, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString::fromStdString(norvane::decode::RowsText({rows[*subtable]}, false)));
  }

  void APointerOpensTheTableItNames() {
    TableWindow* facp = Open("FACP:7fee0200");
    QVERIFY(facp);
    const std::optional<size_t> firmware_ctrl = RowNamed(facp, "FIRMWARE_CTRL");
    QVERIFY(firmware_ctrl);
    QCOMPARE(facp->View().decoded.rows[*firmware_ctrl].meaning, std::string("→ FACS"));
    QCOMPARE(facp->FieldsModel1()->data(facp->FieldsModel1()->IndexOf(*firmware_ctrl).siblingAtColumn(4),
                                        Qt::DisplayRole),
             QVariant(QString("→ FACS")));
    facp->SelectField(*firmware_ctrl);
    QTest::keyClick(facp->Fields1(), Qt::Key_Return);
    QCOMPARE(form_->TableWindows().size(), 2);
    bool facs = false;
    for (TableWindow* w : form_->TableWindows()) facs = facs || w->windowTitle() == "FACS at 0x7FEF0000";
    QVERIFY(facs);
    // A field that points nowhere in the tree opens nothing.
    facp->SelectField(0);
    QTest::keyClick(facp->Fields1(), Qt::Key_Return);
    QCOMPARE(form_->TableWindows().size(), 2);
  }

  void HexViewPaintsOnlyTheRowsInView() {
    // A 16 MiB table, shown directly: its million rows are never all drawn.
    norvane::TableView view;
    view.title = "SSDT at 0x10000000";
    view.bytes.assign(size_t{16} << 20, 0x41);
    std::memcpy(view.bytes.data(), "SSDT", 4);
    view.bytes[4] = 0, view.bytes[5] = 0, view.bytes[6] = 0, view.bytes[7] = 1;
    view.decoded = norvane::decode::DecodeTable(view.bytes, norvane::decode::Layout::kTable, {});
    auto* w = new TableWindow(std::move(view), nullptr);
    std::unique_ptr<TableWindow> owner(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    norvane::ui::HexView* hex = w->Bytes1();
    QCOMPARE(hex->RowCount(), size_t{1} << 20);
    const int in_view = hex->viewport()->height() / hex->RowHeight() + 1;
    hex->viewport()->repaint();
    QVERIFY(hex->LastPaintedRows() > 0);
    QVERIFY2(hex->LastPaintedRows() <= in_view, qPrintable(QString::number(hex->LastPaintedRows())));
    const uint64_t before = hex->PaintedRows();
    hex->verticalScrollBar()->setValue(hex->verticalScrollBar()->maximum());
    hex->viewport()->repaint();
    QVERIFY(hex->PaintedRows() - before <= uint64_t(in_view));
    QCOMPARE(hex->FirstVisibleRow() + size_t(hex->LastPaintedRows()), hex->RowCount());
    QCOMPARE(hex->RowText(hex->RowCount() - 1),
             QString("00FFFFF0  41 41 41 41 41 41 41 41  41 41 41 41 41 41 41 41  AAAAAAAAAAAAAAAA"));
    // The byte under a point, and the last row's last byte chosen.
    const QPoint last = hex->ByteRect(hex->Bytes().size() - 1).center();
    QCOMPARE(hex->ByteAt(last), std::optional<size_t>(hex->Bytes().size() - 1));
  }

  void AProductKeyShowsMaskedUntilAsked() {
    const std::string key = "ABCDE-FGHIJ-KLMNO-PQRST-VWXYZ";
    std::vector<uint8_t> body(20);
    body[0] = 1;                   // Version
    body[8] = 1;                   // Data Type
    body[16] = uint8_t(key.size());  // Data Length
    body.insert(body.end(), key.begin(), key.end());
    norvane::TableView view;
    view.title = "MSDM at 0x7FEE0700";
    view.bytes = Table("MSDM", body);
    view.decoded = norvane::decode::DecodeTable(view.bytes, norvane::decode::Layout::kTable, {});
    auto* w = new TableWindow(std::move(view), nullptr);
    std::unique_ptr<TableWindow> owner(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const std::optional<size_t> data = RowNamed(w, "Data");
    QVERIFY(data);
    const QModelIndex value = w->FieldsModel1()->IndexOf(*data).siblingAtColumn(norvane::ui::FieldsModel::kValue);
    auto copied = [&] {
      QTest::keyClick(w->Fields1(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(w->Fields1(), Qt::Key_C, Qt::ControlModifier);
      return QGuiApplication::clipboard()->text();
    };
    QVERIFY(!value.data().toString().contains("ABCDE"));
    QVERIFY(value.data().toString().contains("VWXYZ") || value.data().toString().contains("WXYZ"));
    QVERIFY(!copied().contains("ABCDE"));
    QAction* reveal = nullptr;
    for (QAction* a : w->Fields1()->actions())
      if (a->text() == "Show Product &Key") reveal = a;
    QVERIFY(reveal);
    reveal->trigger();
    QCOMPARE(value.data().toString(), QString::fromStdString("\"" + key + "\""));
    QVERIFY(copied().contains(QString::fromStdString(key)));
  }

  void ATableThatCannotBeReadShowsWhy() {
    Show();
    memory_->Refuse(kApic, kApic + 0x3F, EIO);
    TableWindow* w = Open("APIC:7fee0400");
    QVERIFY(w);
    QVERIFY(w->View().bytes.empty());
    QVERIFY(!w->Fields1());
    QVERIFY(!w->Bytes1());
    const QString text = w->Summary1()->text();
    QVERIFY2(text.startsWith("APIC at 0x7FEE0400, "), qPrintable(text));
    QVERIFY2(text.contains("\nbytes 0x0-0x23 of APIC at 0x7FEE0400 could not be read: failed with an I/O error"),
             qPrintable(text));
    QApplication::setActiveWindow(w);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->Summary1()));
  }

  void DisassemblyWithTheRealIasl() {
    if (!std::filesystem::exists("/usr/bin/iasl")) QSKIP("iasl (acpica-tools) is not installed");
    qputenv("PATH", "/usr/bin:/bin");
    TableWindow* w = Open("DSDT:7fee0600");
    QVERIFY(w);
    QCOMPARE(w->Tabs1()->tabText(1), QString("&Disassembly"));
    norvane::ui::DisassemblyView* d = w->Disassembly1();
    QVERIFY(!d->Running());  // not before the tab is shown
    // Ctrl+Tab switches between the two tabs.
    QTest::keyClick(w->Fields1(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(w->Tabs1()->currentWidget(), static_cast<QWidget*>(d));
    QTRY_VERIFY_WITH_TIMEOUT(!d->Text1()->toPlainText().isEmpty(), 20000);
    const QString asl = d->Text1()->toPlainText();
    QVERIFY(asl.contains("DefinitionBlock (\"\", \"DSDT\", 2, \"NVTEST\", \"NVWINDOW\", 0x00000001)"));
    // FOO's arguments, known from the SSDT given with -e.
    QVERIFY2(asl.contains("Return (\\_SB.FOO (One, 0x02))"), qPrintable(asl));
    QVERIFY(d->Text1()->isReadOnly());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d->Text1()));

    // Find: Ctrl+F, the text, Enter; F3 finds the next.
    QTest::keyClick(d->Text1(), Qt::Key_F, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d->Find1()));
    QTest::keyClicks(d->Find1(), "FOO");
    QTest::keyClick(d->Find1(), Qt::Key_Return);
    QCOMPARE(d->Text1()->textCursor().selectedText(), QString("FOO"));
    const int first = d->Text1()->textCursor().position();
    QTest::keyClick(d->Find1(), Qt::Key_F3);
    QVERIFY(d->Text1()->textCursor().position() != first);
    QCOMPARE(d->Text1()->textCursor().selectedText(), QString("FOO"));
    // Escape leaves Find for the text, the match still selected; the next closes the window.
    QTest::keyClick(d->Find1(), Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d->Text1()));
    QCOMPARE(d->Text1()->textCursor().selectedText(), QString("FOO"));
    QTest::keyClick(d->Text1(), Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(w->Tabs1()->currentIndex(), 0);
    QPointer<TableWindow> gone = w;
    QTest::keyClick(w->Fields1(), Qt::Key_Escape);
    QTRY_VERIFY(gone.isNull());
  }

  void AnAmlTableThatCannotBeReadIsNamedUnderTheDisassembly() {
    if (!std::filesystem::exists("/usr/bin/iasl")) QSKIP("iasl (acpica-tools) is not installed");
    qputenv("PATH", "/usr/bin:/bin");
    // The SSDT's header reads, for the tree; its body does not.
    memory_->Refuse(kSsdt + 0x24, kSsdt + 0x2F, EIO);
    TableWindow* w = Open("DSDT:7fee0600");
    QVERIFY(w);
    norvane::ui::DisassemblyView* d = w->Disassembly1();
    w->Tabs1()->setCurrentWidget(d);
    QTRY_VERIFY_WITH_TIMEOUT(!d->Text1()->toPlainText().isEmpty(), 20000);
    const QString asl = d->Text1()->toPlainText();
    QVERIFY2(asl.contains("DefinitionBlock (\"\", \"DSDT\", 2, \"NVTEST\", \"NVWINDOW\", 0x00000001)"),
             qPrintable(asl));
    const QStringList notes = asl.split('\n').filter(QRegularExpression("^// Not given to iasl: "));
    QCOMPARE(notes.size(), 1);
    QVERIFY2(QRegularExpression("^// Not given to iasl: bytes 0x24-0x[0-9A-F]+ of SSDT at 0x7FEE0500 could not be "
                                "read: .*I/O error")
                 .match(notes[0])
                 .hasMatch(),
             qPrintable(notes[0]));
  }

  void WithoutIaslTheTabSaysWhatToInstall() {
    qputenv("PATH", dir_.path().toLocal8Bit());  // holds no iasl
    TableWindow* w = Open("SSDT:7fee0500");
    QVERIFY(w);
    QCOMPARE(w->Tabs1()->count(), 2);
    QTest::keyClick(w->Fields1(), Qt::Key_Tab, Qt::ControlModifier);
    norvane::ui::DisassemblyView* d = w->Disassembly1();
    QTRY_VERIFY(d->Message1()->isVisible());
    QVERIFY2(d->Message1()->text().contains("install the package acpica-tools"), qPrintable(d->Message1()->text()));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d->Message1()));
  }

  void ABusyRunCanBeCancelledAndGoesWithTheWindow() {
    // A stand-in iasl that does not finish.  Run as root, the program runs
    // iasl as nobody: the stand-in is for everyone to run, and its record
    // for everyone to write.
    namespace fs = std::filesystem;
    const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
    const fs::path bin = dir_.filePath("bin").toStdString();
    const fs::path record = dir_.filePath("record").toStdString();
    fs::create_directories(bin);
    fs::create_directories(record);
    fs::permissions(dir_.path().toStdString(), open);
    fs::permissions(bin, open);
    fs::permissions(record, fs::perms::all);
    const fs::path pid = record / "pid";
    std::ofstream(bin / "iasl") << "#!/bin/sh\necho $$ > " << pid.string() << ".tmp\nmv " << pid.string()
                                << ".tmp " << pid.string() << "\nexec sleep 1000\n";
    fs::permissions(bin / "iasl", open);
    qputenv("PATH", QByteArray::fromStdString(bin.string()));
    TableWindow* w = Open("DSDT:7fee0600");
    QVERIFY(w);
    norvane::ui::DisassemblyView* d = w->Disassembly1();
    w->Tabs1()->setCurrentWidget(d);
    QVERIFY(d->Running());
    QVERIFY(d->Busy1()->isVisible());
    QVERIFY(d->Cancel1()->isVisible());
    QTRY_VERIFY(std::filesystem::exists(pid));
    d->Cancel1()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!d->Running(), 5000);
    QCOMPARE(d->Message1()->text(), QString("The disassembly was cancelled."));

    // Started again, then the window closed while it runs: it ends with it.
    std::filesystem::remove(pid);
    for (QPushButton* b : d->findChildren<QPushButton*>())
      if (b->text() == "&Disassemble Again") b->click();
    QVERIFY(d->Running());
    QTRY_VERIFY(std::filesystem::exists(pid));
    std::ifstream in(pid);
    pid_t child = 0;
    in >> child;
    QVERIFY(child > 0);
    w->close();
    QTRY_VERIFY(::kill(child, 0) != 0 || ProcessIsZombie(child));
  }

 private:
  static bool ProcessIsZombie(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    return text.find(") Z ") != std::string::npos;
  }

  void Show() {
    form_ = std::make_unique<TForm1>(*memory_);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  // Opens the window of the node with that label (by Enter in the tree).
  TableWindow* Open(const QString& label) {
    if (!form_) Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->expandAll();
    QTreeWidgetItem* item = FindItem(tree, label);
    if (!item) return nullptr;
    tree->setCurrentItem(item);
    tree->setFocus();
    const QList<TableWindow*> before = form_->TableWindows();
    QTest::keyClick(tree, Qt::Key_Return);
    for (TableWindow* w : form_->TableWindows())
      if (!before.contains(w)) {
        if (!QTest::qWaitForWindowExposed(w)) return nullptr;
        QApplication::setActiveWindow(w);
        return w;
      }
    return nullptr;
  }

  std::unique_ptr<FakeMemory> memory_;
  std::unique_ptr<TForm1> form_;
  QTemporaryDir dir_;
  QByteArray path_;
};

NORVANE_UI_TEST_MAIN(TableWindowTest)
#include "table_window_test.moc"
