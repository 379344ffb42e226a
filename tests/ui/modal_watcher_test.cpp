// The watcher itself: whatever its handler does, the code under test is
// never left waiting on a modal window.
#include <QDialog>
#include <QMessageBox>
#include <QTest>

#include "modal_watcher.h"
#include "ui_test_main.h"

using norvane::test::ModalWatcher;

class ModalWatcherTest : public QObject {
  Q_OBJECT

 private slots:
  void DialogLeftOpenByItsHandlerIsClosed() {
    ModalWatcher watcher;
    int calls = 0;
    watcher.on_dialog = [&](QWidget*) { ++calls; };  // as after a failed check
    QDialog dialog;
    QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    QCOMPARE(calls, 1);
    QCOMPARE(watcher.dialogs, 1);
  }

  void BoxWithoutButtonsIsClosed() {
    ModalWatcher watcher;
    QMessageBox box(QMessageBox::NoIcon, "Caption", "Text");
    box.setStandardButtons(QMessageBox::NoButton);  // no OK added at show time either
    box.exec();
    QCOMPARE(watcher.boxes.size(), 1);
    QVERIFY(watcher.boxes[0].buttons.isEmpty());
    QCOMPARE(watcher.boxes[0].text, QString("Text"));
  }
};

NORVANE_UI_TEST_MAIN(ModalWatcherTest)
#include "modal_watcher_test.moc"
