// Sharing without product keys: Export Tables leaves out the MSDM and the
// SLIC unless its dialog's option says otherwise, and says so; Save Table
// As asks before it writes one; the MSDM's window shows the key masked
// until its button shows it whole.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <cerrno>
#include <memory>

#include "Unit1.h"
#include "acpidump_file.h"
#include "dump_fixtures.h"
#include "fake_memory.h"
#include "hex_view.h"
#include "modal_watcher.h"
#include "table_window.h"
#include "ui_helpers.h"
#include "ui_test_main.h"

using norvane::test::FakeMemory;
using norvane::test::ModalWatcher;
using norvane::test::ReadAll;
using norvane::ui::TForm1;

namespace {

// An ACPI 1.0 machine whose RSDT lists an APIC, an MSDM and a SLIC.
constexpr uint64_t kRsdp = 0xF6A10, kRsdt = 0x7FEE0000, kApic = 0x7FEE0390, kMsdm = 0x7FEE0500, kSlic = 0x7FEE0600;
const std::string kKey = "ABCDE-FGHIJ-KLMNO-PQRST-UVWXY";

std::vector<uint8_t> Msdm() {
  std::vector<uint8_t> t = norvane::test::Table("MSDM", uint32_t(36 + 20 + kKey.size()), 3);
  std::fill(t.begin() + 36, t.end(), 0);
  t[36] = 1;                           // Version
  t[44] = 1;                           // Data Type
  t[52] = uint8_t(kKey.size());        // Data Length
  std::copy(kKey.begin(), kKey.end(), t.begin() + 56);
  norvane::test::FixSum(t, 9, t.size());
  return t;
}

void BuildMachine(FakeMemory& m) {
  norvane::test::FirmwareBuilder fw(m);
  fw.Rsdp(kRsdp, 0, uint32_t(kRsdt), 0);
  fw.Rsdt(uint32_t(kRsdt), {uint32_t(kApic), uint32_t(kMsdm), uint32_t(kSlic)});
  m.PutBytes(kApic, norvane::test::Table("APIC", 0x2C, 3));
  m.PutBytes(kMsdm, Msdm());
  m.PutBytes(kSlic, norvane::test::Table("SLIC", 0x176, 1));
}

// The tables of an exported file, read back as a dump.
norvane::AcpiDump Exported(const QString& path) {
  norvane::AcpiDump dump;
  std::string err;
  if (!norvane::ReadAcpiDump(QFile::encodeName(path).toStdString(), &dump, &err)) qWarning("%s", err.c_str());
  return dump;
}

QStringList DumpSignatures(const QString& path) {
  QStringList signatures;
  for (const norvane::DumpTable& t : Exported(path).tables) signatures << QString::fromStdString(t.signature);
  return signatures;
}

const QString kLeftOut = QStringLiteral(
    "%1 holds a product key (a licence of the machine's Windows); product keys are exported only with "
    "\"Include product keys (MSDM, SLIC)\" checked");

}  // namespace

class ProductKeyTest : public QObject {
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

  void TheTableListReadsNoKey() {
    // The MSDM's and SLIC's bytes past their headers refused: had the
    // table list read them, the window would count failed reads.  A table
    // under another label whose header says MSDM is no different.
    memory_->Refuse(kMsdm + 36, kMsdm + 0x50, EPERM);
    memory_->Refuse(kSlic + 36, kSlic + 0x175, EPERM);
    Show();
    QCOMPARE(memory_->Failures().count, 0u);
    QTreeWidget* tree = form_->TreeView1();
    const QTreeWidgetItem* msdm = tree->findItems("MSDM:7fee0500", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(msdm);
    QStringList cells;
    for (int c = 1; c < msdm->columnCount(); ++c) cells << msdm->text(c);
    QCOMPARE(cells, QStringList({QString::number(36 + 20 + kKey.size()), "3", "NVDUMP", "NVDMPTBL", "", ""}));
    const QTreeWidgetItem* apic = tree->findItems("APIC:7fee0390", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(apic);
    QCOMPARE(apic->text(5), QString("ok"));
  }

  void ExportLeavesOutProductKeysUnread() {
    // Their bytes past the signature refused: had the export read them, it
    // would give that as the reason.
    memory_->Refuse(kMsdm + 4, kMsdm + 0x50, EPERM);
    memory_->Refuse(kSlic + 4, kSlic + 0x170, EPERM);
    Show();
    const QString path = dir_.filePath("tables.txt");
    ModalWatcher watcher;
    QVERIFY(form_->ExportTablesTo(path));
    QCOMPARE(DumpSignatures(path), QStringList({"RSDP", "RSDT", "APIC"}));
    QCOMPARE(watcher.boxes.size(), 1);
    const auto& box = watcher.boxes[0];
    QCOMPARE(box.caption, QString("Message"));
    QCOMPARE(box.text, "Exported 3 tables to \"" + path + "\"; not exported: MSDM at 0x7FEE0500, SLIC at 0x7FEE0600");
    QCOMPARE(box.informative.split('\n'),
             QStringList({kLeftOut.arg("MSDM at 0x7FEE0500"), kLeftOut.arg("SLIC at 0x7FEE0600")}));
  }

  void ExportWithTheOptionIncludesThem() {
    Show();
    const QString path = dir_.filePath("tables.txt");
    ModalWatcher watcher;
    QVERIFY(form_->ExportTablesTo(path, true));
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(DumpSignatures(path), QStringList({"RSDP", "RSDT", "APIC", "MSDM", "SLIC"}));
    QCOMPARE(Exported(path).tables[3].bytes, Msdm());
  }

  void TheExportDialogsOptionIsOffEachTime() {
    Show();
    const QString path = dir_.filePath("tables.txt");
    ModalWatcher watcher;
    int shown = 0;
    watcher.on_dialog = [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      auto* option = dialog->findChild<QCheckBox*>("IncludeProductKeys1");
      QVERIFY(option);
      QVERIFY(option->isVisible());
      QCOMPARE(option->text(), QString("Include &product keys (MSDM, SLIC)"));
      QVERIFY(!option->isChecked());
      // The first time by keyboard, Alt+P.
      if (++shown == 1) {
        QApplication::setActiveWindow(dialog);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QTest::keyClick(dialog, Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(option->isChecked());
      }
      dialog->setOption(QFileDialog::DontConfirmOverwrite);  // the user said yes
      QVERIFY(norvane::test::ChooseFile(dialog, path));
    };
    form_->findChild<QAction*>("ExportTables1")->trigger();
    QCOMPARE(DumpSignatures(path), QStringList({"RSDP", "RSDT", "APIC", "MSDM", "SLIC"}));
    QVERIFY(watcher.boxes.isEmpty());
    form_->findChild<QAction*>("ExportTables1")->trigger();
    QCOMPARE(shown, 2);
    QCOMPARE(DumpSignatures(path), QStringList({"RSDP", "RSDT", "APIC"}));
    QCOMPARE(watcher.boxes.size(), 1);
  }

  void SaveTableAsAsksBeforeAProductKey_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("written");
    QTest::newRow("MSDM, no") << "MSDM:7fee0500" << "No" << false;
    QTest::newRow("MSDM, yes") << "MSDM:7fee0500" << "Yes" << true;
    QTest::newRow("SLIC, no") << "SLIC:7fee0600" << "No" << false;
  }

  void SaveTableAsAsksBeforeAProductKey() {
    QFETCH(QString, label);
    QFETCH(QString, answer);
    QFETCH(bool, written);
    Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->setCurrentItem(tree->findItems(label, Qt::MatchExactly | Qt::MatchRecursive).value(0));
    const QString path = dir_.filePath(label.left(4) + answer + ".dat");
    const uint64_t reads = Reads();
    uint64_t reads_when_asked = 0;
    ModalWatcher watcher;
    watcher.answer = [&](const norvane::test::SeenBox&) {
      reads_when_asked = Reads();
      return answer;
    };
    watcher.on_dialog = [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      QVERIFY(norvane::test::ChooseFile(dialog, path));
    };
    form_->findChild<QAction*>("SaveTableAs1")->trigger();
    QCOMPARE(watcher.boxes.size(), 1);
    const auto& box = watcher.boxes[0];
    QCOMPARE(box.caption, QString("Product Key"));
    QCOMPARE(box.text, label.left(4) + " at 0x" + label.mid(5).toUpper() + " holds a product key.");
    QCOMPARE(box.informative, QString("It is a licence of the machine's Windows: anyone who gets the file can read "
                                      "it. Save it all the same?"));
    QCOMPARE(box.buttons, QStringList({"&Yes", "&No"}));
    QCOMPARE(box.icon, QMessageBox::Warning);
    // Asked before its bytes are read.
    QCOMPARE(reads_when_asked, reads);
    QCOMPARE(watcher.dialogs, written ? 1 : 0);
    QCOMPARE(QFile::exists(path), written);
    const std::vector<uint8_t> msdm = Msdm();
    if (written) QCOMPARE(ReadAll(path), QByteArray(reinterpret_cast<const char*>(msdm.data()), qsizetype(msdm.size())));
  }

  void SaveTableAsOfAnotherTableAsksNothing() {
    Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->setCurrentItem(tree->findItems("APIC:7fee0390", Qt::MatchExactly | Qt::MatchRecursive).value(0));
    ModalWatcher watcher;
    watcher.on_dialog = [&](QWidget* w) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      QVERIFY(dialog);
      QVERIFY(norvane::test::ChooseFile(dialog, dir_.filePath("apic.dat")));
    };
    form_->findChild<QAction*>("SaveTableAs1")->trigger();
    QVERIFY(watcher.boxes.isEmpty());
    QCOMPARE(ReadAll(dir_.filePath("apic.dat")).size(), 0x2C);
  }

  // A table whose own bytes are an MSDM or a SLIC, whatever its label says
  // (here the APIC's: its bytes change after the tree was made, as a
  // firmware's may), is a product key to Export and to Save Table As alike.
  void TheBytesNotTheLabelSayWhatHoldsAKey_data() {
    QTest::addColumn<QString>("signature");
    QTest::newRow("MSDM") << "MSDM";
    QTest::newRow("SLIC") << "SLIC";
  }

  void TheBytesNotTheLabelSayWhatHoldsAKey() {
    QFETCH(QString, signature);
    Show();
    std::vector<uint8_t> key = Msdm();
    std::copy_n(signature.toLatin1().constData(), 4, key.begin());
    norvane::test::FixSum(key, 9, key.size());
    memory_->PutBytes(kApic, key);
    QTreeWidget* tree = form_->TreeView1();
    QTreeWidgetItem* apic = tree->findItems("APIC:7fee0390", Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(apic);

    // Export without the option: left out, and said why.
    const QString path = dir_.filePath(signature + "-as-apic.txt");
    {
      ModalWatcher watcher;
      QVERIFY(form_->ExportTablesTo(path));
      QCOMPARE(DumpSignatures(path), QStringList({"RSDP", "RSDT"}));
      QVERIFY(!ReadAll(path).contains(QByteArray::fromStdString(kKey.substr(0, 5))));
      QCOMPARE(watcher.boxes.size(), 1);
      QCOMPARE(watcher.boxes[0].informative.split('\n'),
               QStringList({kLeftOut.arg("APIC at 0x7FEE0390"), kLeftOut.arg("MSDM at 0x7FEE0500"),
                            kLeftOut.arg("SLIC at 0x7FEE0600")}));
    }
    // With it, exported under the bytes' own signature.
    {
      ModalWatcher watcher;
      QVERIFY(form_->ExportTablesTo(path, true));
      QCOMPARE(DumpSignatures(path), QStringList({"RSDP", "RSDT", signature, "MSDM", "SLIC"}));
    }

    // Save Table As asks first; No writes nothing, Yes the bytes.
    tree->setCurrentItem(apic);
    for (const QString answer : {"No", "Yes"}) {
      const QString saved = dir_.filePath(signature + "-as-apic-" + answer + ".dat");
      ModalWatcher watcher;
      watcher.answer = [&](const norvane::test::SeenBox&) { return answer; };
      watcher.on_dialog = [&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        QVERIFY(norvane::test::ChooseFile(dialog, saved));
      };
      form_->findChild<QAction*>("SaveTableAs1")->trigger();
      QStringList seen;
      for (const auto& b : watcher.boxes) seen << b.caption + ": " + b.text;
      QVERIFY2(watcher.boxes.size() == 1, qPrintable(seen.join(" | ")));
      QCOMPARE(watcher.boxes[0].caption, QString("Product Key"));
      QCOMPARE(watcher.boxes[0].text, QString("APIC at 0x7FEE0390 holds a product key."));
      QCOMPARE(QFile::exists(saved), answer == "Yes");
      if (answer == "Yes")
        QCOMPARE(ReadAll(saved), QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size())));
    }
  }

  void TheMsdmsWindowMasksItsKeyUntilTheButton() {
    Show();
    norvane::ui::TableWindow* apic = form_->ShowTable(2);
    QVERIFY(apic);
    QCOMPARE(apic->windowTitle(), QString("APIC at 0x7FEE0390"));
    QVERIFY2(!apic->ShowProductKey1(), "no button where there is no key");
    norvane::ui::TableWindow* w = form_->ShowTable(3);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("MSDM at 0x7FEE0500"));
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QPushButton* button = w->ShowProductKey1();
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QCOMPARE(button->text(), QString("Show Product &Key"));
    auto copied = [&] {
      QGuiApplication::clipboard()->clear();
      w->Fields1()->setFocus();
      QTest::keyClick(w->Fields1(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(w->Fields1(), Qt::Key_C, Qt::ControlModifier);
      return QGuiApplication::clipboard()->text();
    };
    const QString masked = copied();
    QVERIFY2(masked.contains("UVWXY\""), qPrintable(masked));
    QVERIFY(!masked.contains("ABCDE"));
    QVERIFY(!masked.contains("PQRST"));
    // By keyboard, Alt+K, in the window.
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_K, Qt::AltModifier);
    QTRY_VERIFY(button->isChecked());
    QCOMPARE(button->text(), QString("Hide Product &Key"));
    QVERIFY(copied().contains(QString::fromStdString("\"" + kKey + "\"")));
    button->click();
    QVERIFY(!button->isChecked());
    QCOMPARE(copied(), masked);
    // The fields' context menu item goes with the button.
    for (QAction* a : w->Fields1()->actions()) {
      if (a->text() != "Show Product &Key") continue;
      a->trigger();
      QVERIFY(button->isChecked());
      QVERIFY(copied().contains(QString::fromStdString(kKey)));
    }
  }

  void TheMsdmsBytesAreMaskedAsItsFieldIs() {
    Show();
    QTreeWidget* tree = form_->TreeView1();
    tree->setCurrentItem(tree->findItems("MSDM:7fee0500", Qt::MatchExactly | Qt::MatchRecursive).value(0));
    // The details line names the table, never its key.
    const QString details = form_->Details1()->text();
    QVERIFY2(details.startsWith("MSDM at 0x7FEE0500"), qPrintable(details));
    QVERIFY(!details.contains("ABCDE") && !details.contains("UVWXY"));
    norvane::ui::TableWindow* w = form_->ShowTable(3);
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(!w->Summary1()->text().contains("ABCDE"));
    norvane::ui::HexView* hex = w->Bytes1();
    // The key lies at 0x38: all but its dashes and last five characters hidden.
    QCOMPARE(w->View().bytes.size(), size_t{56 + 29});
    const QString masked_rows = hex->RowText(3) + "\n" + hex->RowText(4) + "\n" + hex->RowText(5);
    QCOMPARE(masked_rows,
             QString("00000030  00 00 00 00 1D 00 00 00  ** ** ** ** ** 2D ** **  ........*****-**\n"
                     "00000040  ** ** ** 2D ** ** ** **  ** 2D ** ** ** ** ** 2D  ***-*****-*****-\n"
                     "00000050  55 56 57 58 59                                    UVWXY"));
    auto copied = [&](bool dump) {
      QGuiApplication::clipboard()->clear();
      hex->setFocus();
      QTest::keyClick(hex, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(hex, Qt::Key_C, dump ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier);
      return QGuiApplication::clipboard()->text();
    };
    const QString hex_masked = copied(false), dump_masked = copied(true);
    QVERIFY2(hex_masked.contains("** ** ** ** ** 2D ** **"), qPrintable(hex_masked));
    QVERIFY(!hex_masked.contains("41 42 43 44 45"));
    QVERIFY2(dump_masked.contains("  ........*****-**\n"), qPrintable(dump_masked));
    QVERIFY(!dump_masked.contains("ABCDE"));
    // Painted as shown: the masked view differs from the one shown whole.
    const QImage masked_picture = hex->viewport()->grab().toImage();
    QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
    QTest::keyClick(w, Qt::Key_K, Qt::AltModifier);
    QTRY_VERIFY(w->ShowProductKey1()->isChecked());
    QCOMPARE(hex->RowText(3), QString("00000030  00 00 00 00 1D 00 00 00  41 42 43 44 45 2D 46 47  ........ABCDE-FG"));
    QVERIFY(copied(false).contains("41 42 43 44 45 2D 46 47"));
    QVERIFY(copied(true).contains(QString::fromStdString(kKey.substr(0, 8))));
    QVERIFY(hex->viewport()->grab().toImage() != masked_picture);
    // Hide Product Key masks them again.
    w->ShowProductKey1()->click();
    QCOMPARE(w->ShowProductKey1()->text(), QString("Show Product &Key"));
    QCOMPARE(hex->RowText(3) + "\n" + hex->RowText(4) + "\n" + hex->RowText(5), masked_rows);
    QCOMPARE(copied(false), hex_masked);
    QCOMPARE(copied(true), dump_masked);
    QCOMPARE(hex->viewport()->grab().toImage(), masked_picture);
  }

 private:
  void Show() {
    form_ = std::make_unique<TForm1>(*memory_);
    QCOMPARE(form_->Status(), norvane::ui::StartupStatus::kReady);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  uint64_t Reads() const { return memory_->byte_reads + memory_->dword_reads; }

  std::unique_ptr<FakeMemory> memory_;
  std::unique_ptr<TForm1> form_;
  QTemporaryDir dir_;
};

NORVANE_UI_TEST_MAIN(ProductKeyTest)
#include "product_key_test.moc"
