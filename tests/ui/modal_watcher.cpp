#include "modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QEvent>
#include <QFontInfo>
#include <QLabel>
#include <QTest>

namespace norvane::test {

ModalWatcher::ModalWatcher() {
  timer_.setInterval(5);
  connect(&timer_, &QTimer::timeout, this, &ModalWatcher::Poll);
  timer_.start();
}

bool ModalWatcher::eventFilter(QObject* watched, QEvent* event) {
  // A dialog that is hidden can be shown again, and is then answered again.
  if (event->type() == QEvent::Hide) {
    handled_.removeAll(QPointer<QWidget>(static_cast<QWidget*>(watched)));
    watched->removeEventFilter(this);
  }
  return false;
}

void ModalWatcher::Poll() {
  QWidget* w = QApplication::activeModalWidget();
  if (!w || !w->isVisible() || handled_.contains(QPointer<QWidget>(w))) return;
  handled_.append(w);
  w->installEventFilter(this);

  if (auto* box = qobject_cast<QMessageBox*>(w)) {
    SeenBox seen;
    seen.caption = box->windowTitle();
    seen.text = box->text();
    seen.informative = box->informativeText();
    if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      seen.informative_fixed_pitch = QFontInfo(label->font()).fixedPitch();
    seen.icon = box->icon();
    for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
    seen.has_owner = box->parentWidget() != nullptr;
    seen.modality = box->windowModality();
    QGuiApplication::clipboard()->clear();
    QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
    QTest::keyClick(focus, Qt::Key_C, Qt::ControlModifier);
    seen.copied = QGuiApplication::clipboard()->text();
    boxes.append(seen);
    QAbstractButton* chosen = box->buttons().value(0);
    if (answer) {
      const QString wanted = answer(seen);
      for (QAbstractButton* b : box->buttons())
        if (QString(b->text()).remove(u'&') == wanted) chosen = b;
    }
    if (chosen) {
      chosen->click();
    } else {
      box->done(0);
    }
    return;
  }
  ++dialogs;
  // A failed check inside the handler returns from it early; the window is
  // closed all the same, so the code under test is never left waiting.
  const QPointer<QWidget> guard(w);
  {
    // A handler may open a dialog in turn (a Browse button's): a timer of
    // this call's own answers that one while the handler waits for it, as
    // the timer that made this call fires again only once it returns.
    QTimer nested;
    nested.setInterval(5);
    connect(&nested, &QTimer::timeout, this, &ModalWatcher::Poll);
    nested.start();
    if (on_dialog) on_dialog(w);
  }
  if (!guard || !guard->isVisible()) return;
  if (auto* dialog = qobject_cast<QDialog*>(w)) {
    dialog->reject();
  } else {
    w->close();
  }
}

}  // namespace norvane::test
