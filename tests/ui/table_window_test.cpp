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
#include <QPlainTextEdit>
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
#include "ui_helpers.h"
#include "modal_watcher.h"
#include "table_window.h"
#include "ui_test_main.h"

using norvane::test::FakeMemory;
using norvane::test::FindItem;
using norvane::test::FirmwareBuilder;
using norvane::test::ModalWatcher;
using norvane::ui::TForm1;
using norvane::ui::TableWindow;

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
    // Every row collapsed that has rows under it: its value with its summary.
    std::vector<bool> collapsed(rows.size());
    for (size_t i = 0; i + 1 < rows.size(); ++i) collapsed[i] = rows[i + 1].depth > rows[i].depth;
    const QString all = QString::fromStdString(norvane::decode::RowsText(rows, false, collapsed));
    QCOMPARE(QGuiApplication::clipboard()->text(), all);
    QVERIFY(all.contains(QStringLiteral("\n  0x")));  // the subtables' fields, two blanks in
    QVERIFY(all.contains(QStringLiteral("\tProcessor Local APIC\tUID 0x00, APIC ID 0x00, enabled\n")));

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
                                                              false, {collapsed.begin() + long(*subtable),
                                                                      collapsed.begin() + long(end)})));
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

  void AReferenceGoesToTheStructureItNames() {
    // A PPTT: a package, a cache, and a core whose parent is the package
    // and whose private resource is the cache.
    std::vector<uint8_t> body(68);
    auto put = [&body](size_t at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) body[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, 0x1400, 2), put(4, 1, 4);              // 0x24: package, Length 20
    put(20, 0x1801, 2);                           // 0x38: cache, Length 24
    put(44, 0x1800, 2), put(48, 0x0A, 4);         // 0x50: core, Length 24, a leaf
    put(52, 0x24, 4), put(60, 1, 4), put(64, 0x38, 4);
    norvane::TableView view;
    view.title = "PPTT at 0x7FEE0800";
    view.bytes = Table("PPTT", body);
    view.decoded = norvane::decode::DecodeTable(view.bytes, norvane::decode::Layout::kTable, {});
    auto* w = new TableWindow(std::move(view), nullptr);
    std::unique_ptr<TableWindow> owner(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const std::vector<norvane::decode::Row>& rows = w->View().decoded.rows;
    std::optional<size_t> parent, resource;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].field == "Parent" && rows[i].offset == 0x58) parent = i;
      if (rows[i].field == "Private resources[0]") resource = i;
    }
    QVERIFY(parent && resource);
    QCOMPARE(rows[*parent].meaning, std::string("→ 0x0024 Processor hierarchy node structure"));
    QCOMPARE(w->FieldsModel1()->data(w->FieldsModel1()->IndexOf(*parent).siblingAtColumn(4), Qt::ForegroundRole),
             QVariant(QGuiApplication::palette().link()));
    for (const auto& [from, to] : {std::pair{*parent, uint32_t{0x24}}, std::pair{*resource, uint32_t{0x38}}}) {
      w->SelectField(from);
      QTest::keyClick(w->Fields1(), Qt::Key_Return);
      const std::optional<size_t> now = w->SelectedField();
      QVERIFY(now);
      QCOMPARE(rows[*now].offset, to);
      QCOMPARE(rows[*now].depth, 0);
    }
    // The package's Parent (0, none) goes nowhere.
    std::optional<size_t> none;
    for (size_t i = 0; i < rows.size() && !none; ++i)
      if (rows[i].field == "Parent") none = i;
    QVERIFY(none && !rows[*none].link);
    w->SelectField(*none);
    QTest::keyClick(w->Fields1(), Qt::Key_Return);
    QCOMPARE(w->SelectedField(), none);
  }

  void AnIdGoesToTheErrorSourceItNames() {
    // A HEST: a GHES (Source Id 1, none related) and a GHESv2 (Source Id
    // 2) related to it by its Source Id.
    std::vector<uint8_t> body(4 + 64 + 92);
    auto put = [&body](size_t at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) body[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(0, 2, 4);
    put(4, 9, 2), put(6, 1, 2), put(8, 0xFFFF, 2);     // 0x28: GHES
    put(68, 10, 2), put(70, 2, 2), put(72, 1, 2);      // 0x68: GHESv2, related to 1
    norvane::TableView view;
    view.title = "HEST at 0x7FEE0900";
    view.bytes = Table("HEST", body);
    view.decoded = norvane::decode::DecodeTable(view.bytes, norvane::decode::Layout::kTable, {});
    auto* w = new TableWindow(std::move(view), nullptr);
    std::unique_ptr<TableWindow> owner(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const std::vector<norvane::decode::Row>& rows = w->View().decoded.rows;
    std::optional<size_t> related, none;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].field == "Related Source Id" && rows[i].offset == 0x6C) related = i;
      if (rows[i].field == "Related Source Id" && rows[i].offset == 0x2C) none = i;
    }
    QVERIFY(related && none);
    QCOMPARE(rows[*related].meaning, std::string("→ 0x0028 Generic Hardware Error Source"));
    QCOMPARE(w->FieldsModel1()->data(w->FieldsModel1()->IndexOf(*related).siblingAtColumn(4), Qt::ForegroundRole),
             QVariant(QGuiApplication::palette().link()));
    w->SelectField(*related);
    QTest::keyClick(w->Fields1(), Qt::Key_Return);
    const std::optional<size_t> now = w->SelectedField();
    QVERIFY(now);
    QCOMPARE(rows[*now].offset, uint32_t{0x28});
    QCOMPARE(rows[*now].field, std::string("Generic Hardware Error Source"));
    // 0xFFFF names none: Enter stays.
    QVERIFY(!rows[*none].link);
    w->SelectField(*none);
    QTest::keyClick(w->Fields1(), Qt::Key_Return);
    QCOMPARE(w->SelectedField(), none);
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

  void TheFirstLineNamesWhatIaslWasNotGiven() {
    if (!std::filesystem::exists("/usr/bin/iasl")) QSKIP("iasl (acpica-tools) is not installed");
    qputenv("PATH", "/usr/bin:/bin");
    Show();
    // The SSDT's body cannot be read once the tree is up.
    memory_->Refuse(kSsdt + 0x24, kSsdt + 0x33, EIO);
    TableWindow* w = Open("DSDT:7fee0600");
    QVERIFY(w);
    norvane::ui::DisassemblyView* d = w->Disassembly1();
    w->Tabs1()->setCurrentWidget(d);
    QTRY_VERIFY_WITH_TIMEOUT(!d->Text1()->toPlainText().isEmpty(), 20000);
    const QString asl = d->Text1()->toPlainText();
    const QString first = asl.section('\n', 0, 0);
    QVERIFY2(first.startsWith("// Not given to iasl: bytes 0x24-0x33 of SSDT at 0x7FEE0500 could not be read"),
             qPrintable(first));
    QVERIFY2(asl.contains("DefinitionBlock (\"\", \"DSDT\", 2, \"NVTEST\", \"NVWINDOW\", 0x00000001)"),
             qPrintable(asl));
    // Without the SSDT, FOO's arguments are not known.
    QVERIFY2(!asl.contains("Return (\\_SB.FOO (One, 0x02))"), qPrintable(asl));
    const QStringList notes = asl.split('\n').filter(QRegularExpression("^// Not given to iasl: "));
    QCOMPARE(notes.size(), 1);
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
    // Shell builtins only: iasl may start no process.
    std::ofstream(bin / "iasl") << "#!/bin/sh\necho $$ > " << pid.string() << "\nexec sleep 1000\n";
    fs::permissions(bin / "iasl", open);
    qputenv("PATH", QByteArray::fromStdString(bin.string()));
    TableWindow* w = Open("DSDT:7fee0600");
    QVERIFY(w);
    norvane::ui::DisassemblyView* d = w->Disassembly1();
    w->Tabs1()->setCurrentWidget(d);
    QVERIFY(d->Running());
    QVERIFY(d->Busy1()->isVisible());
    QVERIFY(d->Cancel1()->isVisible());
    QTRY_VERIFY(Written(pid));
    // Another window's disassembly waits for this one, and says so; closed,
    // it stops waiting.
    TableWindow* other = Open("SSDT:7fee0500");
    QVERIFY(other);
    QPointer<norvane::ui::DisassemblyView> waiting = other->Disassembly1();
    other->Tabs1()->setCurrentWidget(waiting);
    QVERIFY(waiting->Running());
    QTRY_COMPARE(waiting->Busy1()->text(), QString("Waiting for another disassembly to end…"));
    other->close();
    QTRY_VERIFY(waiting.isNull());
    QApplication::setActiveWindow(w);
    d->Cancel1()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!d->Running(), 5000);
    QCOMPARE(d->Message1()->text(), QString("The disassembly was cancelled."));

    // Started again, then the window closed while it runs: it ends with it.
    std::filesystem::remove(pid);
    for (QPushButton* b : d->findChildren<QPushButton*>())
      if (b->text() == "&Disassemble Again") b->click();
    QVERIFY(d->Running());
    QTRY_VERIFY(Written(pid));
    std::ifstream in(pid);
    pid_t child = 0;
    in >> child;
    QVERIFY(child > 0);
    w->close();
    QTRY_VERIFY(::kill(child, 0) != 0 || ProcessIsZombie(child));
  }

  void ACollapsedRowSaysWhatItHolds() {
    TableWindow* w = Open("APIC:7fee0400");
    QVERIFY(w);
    norvane::ui::FieldsModel* model = w->FieldsModel1();
    auto value = [&](size_t row) {
      return model->IndexOf(row).siblingAtColumn(norvane::ui::FieldsModel::kValue).data().toString();
    };
    const std::vector<norvane::decode::Row>& rows = w->View().decoded.rows;
    std::vector<size_t> apics;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].field == "Processor Local APIC") apics.push_back(i);
    QCOMPARE(apics.size(), size_t{2});
    QCOMPARE(value(apics[0]), QString("UID 0x00, APIC ID 0x00, enabled"));
    QCOMPARE(value(apics[1]), QString("UID 0x01, APIC ID 0x01, enabled"));
    const std::optional<size_t> flags = RowNamed(w, "Flags");
    QVERIFY(flags);
    QCOMPARE(value(*flags), QString("0x00000001 (PCAT_COMPAT)"));
    // Opened, the rows under it say it; closed again, the summary is back.
    w->Fields1()->expand(model->IndexOf(apics[0]));
    QCOMPARE(value(apics[0]), QString());
    w->Fields1()->expand(model->IndexOf(*flags));
    QCOMPARE(value(*flags), QString("0x00000001"));
    w->Fields1()->collapse(model->IndexOf(apics[0]));
    QCOMPARE(value(apics[0]), QString("UID 0x00, APIC ID 0x00, enabled"));
    // A row without children has no summary to show.
    const std::optional<size_t> uid = RowNamed(w, "ACPI Processor UID");
    QVERIFY(uid);
    QCOMPARE(value(*uid), QString("0x00"));
  }

  void ChildRowsShowTheirWholeOffset() {
    TableWindow* w = Open("APIC:7fee0400");
    QVERIFY(w);
    QTreeView* fields = w->Fields1();
    fields->expandAll();
    const std::vector<norvane::decode::Row>& rows = w->View().decoded.rows;
    const QFontMetrics metrics(fields->font());
    std::optional<int> left;
    int deepest = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      deepest = std::max(deepest, rows[i].depth);
      for (int c : {norvane::ui::FieldsModel::kOffset, norvane::ui::FieldsModel::kLength}) {
        const QModelIndex cell = w->FieldsModel1()->IndexOf(i).siblingAtColumn(c);
        const QString text = cell.data().toString();
        const QRect rect = fields->visualRect(cell);
        QVERIFY2(rect.width() >= metrics.horizontalAdvance(text),
                 qPrintable(QString("row %1: %2 in %3 pixels").arg(i).arg(text).arg(rect.width())));
        // In line at every depth.
        if (c == norvane::ui::FieldsModel::kOffset) {
          if (!left) left = rect.left();
          QCOMPARE(rect.left(), *left);
        }
      }
    }
    QCOMPARE(deepest, 2);  // the Enabled bit of a Processor Local APIC's Flags
  }

  void ExpandAllAndCollapseAllByKeysAndTheMenu() {
    TableWindow* w = Open("APIC:7fee0400");
    QVERIFY(w);
    QTreeView* fields = w->Fields1();
    norvane::ui::FieldsModel* model = w->FieldsModel1();
    const std::vector<norvane::decode::Row>& rows = w->View().decoded.rows;
    auto open_rows = [&] {
      int open = 0, closed = 0;
      for (size_t i = 0; i < rows.size(); ++i)
        if (model->HasChildren(i)) (fields->isExpanded(model->IndexOf(i)) ? open : closed)++;
      return std::pair(open, closed);
    };
    QCOMPARE(open_rows().first, 0);
    const int parents = open_rows().second;
    QCOMPARE(parents, 6);  // the Flags, the three subtables, the two Processor Local APICs' Flags
    QApplication::setActiveWindow(w);
    fields->setFocus();
    QTest::keyClick(fields, Qt::Key_E, Qt::ControlModifier);
    QCOMPARE(open_rows(), std::pair(parents, 0));
    // A row inside a subtable selected; Collapse All keeps its subtable selected.
    const std::optional<size_t> inner = norvane::decode::RowAt(rows, 0x41);
    QVERIFY(inner && rows[*inner].depth == 1);
    w->SelectField(*inner);
    QTest::keyClick(fields, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(open_rows(), std::pair(0, parents));
    QCOMPARE(w->SelectedField(), model->ParentOf(*inner));

    // The context menu: these, and the copies of the row selected.
    QStringList items;
    for (QAction* a : fields->actions()) items << (a->isSeparator() ? QString("-") : a->text());
    QCOMPARE(items, QStringList({"&Expand All", "C&ollapse All", "-", "Copy &Value", "Copy &Row"}));
    QCOMPARE(fields->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(w->ExpandAll1()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_E));
    QCOMPARE(w->CollapseAll1()->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    w->CopyValue1()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("ID 0x00, Address 0xFEC00000, GSI base 0x00000000"));
    w->CopyRow1()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("0x003C\t12\tI/O APIC\tID 0x00, Address 0xFEC00000, GSI base 0x00000000\n"));
    w->ExpandAll1()->trigger();
    QCOMPARE(open_rows(), std::pair(parents, 0));
    w->SelectField(*inner);
    w->CopyValue1()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("0xFEC00000"));
    w->CopyRow1()->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("0x0040\t4\tI/O APIC Address\t0xFEC00000\t%1\n")
                 .arg(QString::fromStdString(rows[*inner].meaning)));
    w->CollapseAll1()->trigger();
    QCOMPARE(open_rows(), std::pair(0, parents));
  }

  void TheBytesSelectARangeAndCopyIt() {
    TableWindow* w = Open("APIC:7fee0400");
    QVERIFY(w);
    norvane::ui::HexView* hex = w->Bytes1();
    QApplication::setActiveWindow(w);
    hex->setFocus();
    // A click, then Shift with the arrows.
    QTest::mouseClick(hex->viewport(), Qt::LeftButton, {}, hex->ByteRect(0x2C).center());
    QCOMPARE(hex->SelectionCount(), size_t{0});
    for (int i = 0; i < 3; ++i) QTest::keyClick(hex, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(hex->SelectionFirst(), size_t{0x2C});
    QCOMPARE(hex->SelectionCount(), size_t{4});
    QTest::keyClick(hex, Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(hex->SelectionCount(), size_t{20});
    QTest::keyClick(hex, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(hex, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("00 08 00 00\n"));
    QTest::keyClick(hex, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("    002C: 00 08 00 00                                      ....\n"));
    // Shift+Left back over the start: the range runs the other way.
    for (int i = 0; i < 5; ++i) QTest::keyClick(hex, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(hex->SelectionFirst(), size_t{0x2A});
    QCOMPARE(hex->SelectionCount(), size_t{3});
    // An arrow without Shift drops the range: Ctrl+C copies the marked field.
    QTest::keyClick(hex, Qt::Key_Right);
    QCOMPARE(hex->SelectionCount(), size_t{0});
    QTest::keyClick(hex, Qt::Key_C, Qt::ControlModifier);
    const norvane::decode::Row& field = w->View().decoded.rows[*w->SelectedField()];
    QCOMPARE(QGuiApplication::clipboard()->text().count(u' ') + 1, qsizetype(field.length));
    // A drag with the mouse, and Shift with a click.
    QTest::mousePress(hex->viewport(), Qt::LeftButton, {}, hex->ByteRect(0x38).center());
    const QPointF to = hex->ByteRect(0x43).center();
    QMouseEvent move(QEvent::MouseMove, to, hex->viewport()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(hex->viewport(), &move);
    QTest::mouseRelease(hex->viewport(), Qt::LeftButton, {}, hex->ByteRect(0x43).center());
    QCOMPARE(hex->SelectionFirst(), size_t{0x38});
    QCOMPARE(hex->SelectionCount(), size_t{12});
    QTest::mouseClick(hex->viewport(), Qt::LeftButton, Qt::ShiftModifier, hex->ByteRect(0x30).center());
    QCOMPARE(hex->SelectionFirst(), size_t{0x30});
    QCOMPARE(hex->SelectionCount(), size_t{9});
    QTest::keyClick(hex, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("01 00 00 00 00 08 01 01 01\n"));
    // Ctrl+A: every byte.
    QTest::keyClick(hex, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(hex->SelectionCount(), kApicBytes.size());
    QTest::keyClick(hex, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(QGuiApplication::clipboard()->text().count(u'\n'), qsizetype(kApicBytes.size() + 15) / 16);
  }

  void CtrlGGoesToAnOffset() {
    TableWindow* w = Open("APIC:7fee0400");
    QVERIFY(w);
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->Fields1()));
    QVERIFY(!w->GoToOffset1()->isVisible());
    QTest::keyClick(w->Fields1(), Qt::Key_G, Qt::ControlModifier);
    QVERIFY(w->GoToOffset1()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->GoToOffset1()));
    // Not an offset, and past the end: it says so and stays.
    QTest::keyClicks(w->GoToOffset1(), "4G");
    QTest::keyClick(w->GoToOffset1(), Qt::Key_Return);
    QCOMPARE(w->GoToNote1()->text(), QString("not an offset: hex digits, as 0x24"));
    w->GoToOffset1()->setText("0x48");
    QTest::keyClick(w->GoToOffset1(), Qt::Key_Return);
    QCOMPARE(w->GoToNote1()->text(), QString("past the end: the table has 72 bytes (0x48)"));
    QVERIFY(w->GoToOffset1()->isVisible());
    // An offset in the table: the cursor goes there, and its field is selected.
    w->GoToOffset1()->setText("41");
    QTest::keyClick(w->GoToOffset1(), Qt::Key_Return);
    QVERIFY(!w->GoToOffset1()->isVisible());
    QCOMPARE(w->Bytes1()->Cursor(), size_t{0x41});
    QCOMPARE(w->SelectedField(), norvane::decode::RowAt(w->View().decoded.rows, 0x41));
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->Bytes1()));
    // From the bytes too; Escape leaves it for the bytes, and the window stays.
    QTest::keyClick(w->Bytes1(), Qt::Key_G, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->GoToOffset1()));
    QCOMPARE(w->GoToOffset1()->selectedText(), QString("41"));
    QPointer<TableWindow> still = w;
    QTest::keyClick(w->GoToOffset1(), Qt::Key_Escape);
    QVERIFY(!w->GoToOffset1()->isVisible());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->Bytes1()));
    QVERIFY(!still.isNull());
  }

  void TheWindowOpensAtTheSizeItsContentNeeds() {
    Show();
    const QRect screen = form_->screen()->availableGeometry();
    TableWindow* facp = Open("FACP:7fee0200");
    QVERIFY(facp);
    TableWindow* rsdp = Open("RSDP:000f6a10");
    QVERIFY(rsdp);
    for (TableWindow* w : {facp, rsdp}) {
      QVERIFY2(screen.contains(w->geometry()),
               qPrintable(QString("%1: %2,%3 %4x%5 on %6x%7").arg(w->windowTitle()).arg(w->x()).arg(w->y())
                              .arg(w->width()).arg(w->height()).arg(screen.width()).arg(screen.height())));
      QVERIFY(w->width() <= std::max(screen.width() * 9 / 10, w->minimumSizeHint().width()));
      QVERIFY(w->height() <= std::max(screen.height() * 9 / 10, w->minimumSizeHint().height()));
    }
    // The RSDP's five rows need less than the FACP's sixty, which fill 90 % of the screen.
    QVERIFY2(rsdp->height() < facp->height(), qPrintable(QString("%1 and %2").arg(rsdp->height()).arg(facp->height())));
    QVERIFY(facp->height() >= std::min(screen.height() * 9 / 10, 60 * facp->Fields1()->sizeHintForRow(0)));
    // The RSDP's rows all show, none cut off below, and its Value and
    // Meaning whole.
    QTreeView* fields = rsdp->Fields1();
    const QModelIndex last = rsdp->FieldsModel1()->IndexOf(rsdp->View().decoded.rows.size() - 1);
    if (rsdp->height() < screen.height() * 9 / 10 && rsdp->width() < screen.width() * 9 / 10) {
      QVERIFY2(fields->viewport()->rect().contains(fields->visualRect(last)),
               qPrintable(QString("the last row at %1 of %2").arg(fields->visualRect(last).bottom())
                              .arg(fields->viewport()->height())));
      for (int c : {norvane::ui::FieldsModel::kValue, norvane::ui::FieldsModel::kMeaning}) {
        const QModelIndex cell = last.siblingAtColumn(c);
        QVERIFY(fields->visualRect(cell).right() <= fields->viewport()->width());
        QVERIFY(fields->visualRect(cell).width() >=
                QFontMetrics(fields->font()).horizontalAdvance(cell.data().toString()));
      }
    }
  }

  void AWindowPlacedPartlyOffTheScreenComesBackOnIt() {
    // As a window manager may place it: its corner near the screen's.
    Show();
    const QRect screen = form_->screen()->availableGeometry();
    norvane::TableView view = norvane::OpenTableView(*memory_, form_->Tables()[3], form_->Tables(), {});
    auto* w = new TableWindow(std::move(view), nullptr, form_.get());
    std::unique_ptr<TableWindow> owner(w);
    w->move(screen.right() - 40, screen.bottom() - 40);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY2(screen.contains(w->frameGeometry()),
                 qPrintable(QString("%1,%2 %3x%4").arg(w->frameGeometry().x()).arg(w->frameGeometry().y())
                                .arg(w->frameGeometry().width()).arg(w->frameGeometry().height())));
  }

  void FindCountsCentresAndKeepsItsPlace() {
    if (!std::filesystem::exists("/usr/bin/iasl")) QSKIP("iasl (acpica-tools) is not installed");
    qputenv("PATH", "/usr/bin:/bin");
    // A DSDT of 300 methods M000 to M299, each Return (One).
    std::vector<uint8_t> body;
    for (int i = 0; i < 300; ++i) {
      std::string name = "M";  // in steps: GCC 12 -O3 warns falsely of -Wrestrict on "M" + std::string
      name += QString::number(i).rightJustified(3, u'0').toStdString();
      body.insert(body.end(), {0x14, 0x07, uint8_t(name[0]), uint8_t(name[1]), uint8_t(name[2]), uint8_t(name[3]),
                               0x00, 0xA4, 0x01});
    }
    norvane::TableView view;
    view.title = "DSDT at 0x7FEE0600";
    view.bytes = Table("DSDT", body);
    view.aml = true;
    view.decoded = norvane::decode::DecodeTable(view.bytes, norvane::decode::Layout::kTable, {});
    auto* w = new TableWindow(std::move(view), nullptr);
    std::unique_ptr<TableWindow> owner(w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    norvane::ui::DisassemblyView* d = w->Disassembly1();
    w->Tabs1()->setCurrentWidget(d);
    QTRY_VERIFY_WITH_TIMEOUT(!d->Text1()->toPlainText().isEmpty(), 20000);
    QPlainTextEdit* text = d->Text1();
    QCOMPARE(text->toPlainText().count("Method ("), qsizetype{300});
    QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(d->Find1(), "method (");
    QTest::keyClick(d->Find1(), Qt::Key_Return);
    QCOMPARE(d->FindNote1()->text(), QString("1 of 300"));
    QCOMPARE(text->textCursor().selectedText(), QString("Method ("));
    QTest::keyClick(d->Find1(), Qt::Key_F3);
    QCOMPARE(d->FindNote1()->text(), QString("2 of 300"));
    QTest::keyClick(d->Find1(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(d->FindNote1()->text(), QString("1 of 300"));
    // Round the start, and the end.
    QTest::keyClick(d->Find1(), Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(d->FindNote1()->text(), QString("300 of 300"));
    QTest::keyClick(d->Find1(), Qt::Key_F3);
    QCOMPARE(d->FindNote1()->text(), QString("1 of 300"));

    // A hit in the middle of the text comes to the middle of the view.
    d->Find1()->setText("M150");
    QTest::keyClick(d->Find1(), Qt::Key_Return);
    QCOMPARE(text->textCursor().selectedText(), QString("M150"));
    const int middle = text->viewport()->height() / 2;
    const int line = text->fontMetrics().height();
    QVERIFY2(std::abs(text->cursorRect().center().y() - middle) <= line,
             qPrintable(QString("the match at %1, the middle at %2").arg(text->cursorRect().center().y()).arg(middle)));

    // A search that fails keeps the place, and says so.
    const int place = text->textCursor().selectionStart();
    const int scrolled = text->verticalScrollBar()->value();
    d->Find1()->setText("NOSUCHNAME");
    QTest::keyClick(d->Find1(), Qt::Key_Return);
    QCOMPARE(d->FindNote1()->text(), QString("not found"));
    QCOMPARE(text->textCursor().selectionStart(), place);
    QCOMPARE(text->textCursor().selectedText(), QString("M150"));
    QCOMPARE(text->verticalScrollBar()->value(), scrolled);

    // Match Case: "m150" is not there, M150 is.
    QVERIFY(!d->MatchCase1()->isChecked());
    d->MatchCase1()->setChecked(true);
    d->Find1()->setText("m150");
    QTest::keyClick(d->Find1(), Qt::Key_Return);
    QCOMPARE(d->FindNote1()->text(), QString("not found"));
    QCOMPARE(text->textCursor().selectedText(), QString("M150"));
    d->MatchCase1()->setChecked(false);
    QCOMPARE(d->FindNote1()->text(), QString());
    QTest::keyClick(d->Find1(), Qt::Key_Return);
    QCOMPARE(d->FindNote1()->text(), QString("1 of 1"));
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(d->Find1(), Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(d->MatchCase1()->isChecked());
  }

 private:
  // A file that a shell's echo has written whole.
  static bool Written(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return !text.empty() && text.back() == '\n';
  }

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
