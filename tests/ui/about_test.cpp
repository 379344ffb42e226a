// The about box: its layout, the version added once, and OK closing it.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "Unit2.h"
#include "modal_watcher.h"
#include "ui_test_main.h"
#include "version_info.h"

using norvane::test::ModalWatcher;
using norvane::ui::TForm2;

class AboutTest : public QObject {
  Q_OBJECT

 private slots:
  void LayoutAndSettings() {
    TForm2 form;
    QVERIFY(!form.isVisible());  // created hidden
    QCOMPARE(form.windowTitle(), QString("About Norvane"));
    QCOMPARE(form.size(), QSize(309, 127));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));

    auto* image = form.findChild<QLabel*>("Image1");
    QVERIFY(image);
    QCOMPARE(image->geometry(), QRect(16, 16, 41, 41));
    QCOMPARE(image->pixmap().size(), QSize(32, 32));
    QVERIFY(!form.windowIcon().isNull());

    auto* label1 = form.findChild<QLabel*>("Label1");
    auto* label2 = form.findChild<QLabel*>("Label2");
    QVERIFY(label1 && label2);
    QCOMPARE(label1->pos(), QPoint(72, 16));
    QCOMPARE(label2->pos(), QPoint(72, 40));
    QVERIFY(!label2->text().isEmpty());
    QVERIFY(!label2->text().contains('\n'));
    // The labels are wide enough for their text.
    QVERIFY(label1->width() >= label1->sizeHint().width());
    QVERIFY(label2->width() >= label2->sizeHint().width());
    QVERIFY(label2->geometry().right() < form.width());

    auto* button = form.findChild<QPushButton*>("Button1");
    QVERIFY(button);
    QCOMPARE(button->text(), QString("&OK"));
    QCOMPARE(button->geometry(), QRect(128, 64, 73, 25));
  }

  void VersionIsAddedOnceHoweverOftenTheBoxIsShown() {
    TForm2 form;
    // This test program carries the project's version, 1.1.0.8.
    QCOMPARE(norvane::version::VersionText(), std::string("1.01"));
    QCOMPARE(form.Label1Text(), QString("Norvane  1.01"));

    int closed = 0;
    ModalWatcher watcher;
    watcher.on_dialog = [&](QWidget* w) {
      QCOMPARE(w, &form);
      QCOMPARE(form.Label1Text(), QString("Norvane  1.01"));
      form.findChild<QPushButton*>("Button1")->click();
      ++closed;
    };
    for (int i = 0; i < 3; ++i) form.exec();
    QCOMPARE(closed, 3);
    QCOMPARE(form.Label1Text(), QString("Norvane  1.01"));
  }
};

NORVANE_UI_TEST_MAIN(AboutTest)
#include "about_test.moc"
