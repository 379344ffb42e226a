// Answers the modal windows that the code under test opens, as a user
// would: every message box is recorded (with what Ctrl+C copies from it)
// and closed with its first button (OK), or the one `answer` names; any
// other modal window goes to a handler.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace norvane::test {

struct SeenBox {
  QString caption;
  QString text;
  QString informative;  // the line under the text; empty when none
  bool informative_fixed_pitch = false;  // in a fixed-pitch font
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
  bool has_owner = false;
  Qt::WindowModality modality = Qt::NonModal;
  QString copied;  // the clipboard after Ctrl+C
};

class ModalWatcher : public QObject {
 public:
  ModalWatcher();

  // Called once for each modal window that is not a message box.  A window
  // still open when it returns (or that has no handler) is rejected.
  std::function<void(QWidget*)> on_dialog;
  // The button to press in a message box, by its text without '&' ("Yes");
  // the first button when unset or when none has that text.
  std::function<QString(const SeenBox&)> answer;

  QList<SeenBox> boxes;
  int dialogs = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Poll();

  QTimer timer_;
  QList<QPointer<QWidget>> handled_;
};

}  // namespace norvane::test
