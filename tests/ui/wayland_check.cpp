// The main window on a Wayland compositor, over the example machine: it
// comes up through Qt's own Wayland platform (not through XWayland), is
// exposed, and shows the tree, the summary and the status line whole.
// tests/ui/wayland-check runs it under a headless weston.
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <QWindow>

#include "Unit1.h"
#include "expected_texts.h"
#include "fake_memory.h"
#include "modal_watcher.h"
#include "ui_helpers.h"
#include "ui_test_main.h"

using norvane::test::BuildExampleMachine;
using norvane::test::FakeMemory;
using norvane::test::ModalWatcher;
using norvane::ui::StartupStatus;
using norvane::ui::TForm1;

class WaylandCheck : public QObject {
  Q_OBJECT

 private slots:
  void MainWindowComesUpNatively() {
    QCOMPARE(QGuiApplication::platformName(), QString("wayland"));

    FakeMemory memory;
    BuildExampleMachine(memory);
    ModalWatcher watcher;
    TForm1 form(memory);
    QCOMPARE(form.Status(), StartupStatus::kReady);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form, 20000));
    QVERIFY(form.windowHandle() && form.windowHandle()->isExposed());
    QVERIFY(watcher.boxes.isEmpty());

    QCOMPARE(norvane::test::Outline(form.TreeView1()),
             QString::fromStdString(norvane::test::ExampleOutline()));
    QCOMPARE(form.Memo1()->toPlainText() + '\n',
             QString::fromStdString(norvane::test::kExampleSummaryText));
    QCOMPARE(form.StatusLine1()->text(),
             QString("Read from fake memory. RSDP in the BIOS area at 0xF6A10. Every read succeeded."));
    QVERIFY(form.StatusLine1()->isVisible());

    // The layout's places, with the status bar below the two panes; the
    // summary at the right of the splitter, the tree as wide as the rest.
    const int width = form.width();
    QVERIFY(width >= 457);
    QCOMPARE(form.Splitter1()->widget(0), static_cast<QWidget*>(form.TreeView1()));
    QCOMPARE(form.Splitter1()->widget(1), static_cast<QWidget*>(form.Memo1()));
    QVERIFY(form.TreeView1()->geometry().right() < form.Memo1()->geometry().left());
    QVERIFY(form.TreeView1()->height() >= 329);
    QVERIFY(form.centralWidget()->geometry().bottom() < form.statusBar()->geometry().top());
    QVERIFY(form.centralWidget()->height() >= 329);
  }
};

NORVANE_UI_TEST_MAIN(WaylandCheck)
#include "wayland_check.moc"
