// The program's message boxes.  All have an OK button alone but the one
// question (ApplicationQuestion), and in all of them Ctrl+C copies the caption, the text (with the informative line below
// it, when there is one) and the buttons to the clipboard so that a message
// can be pasted into a report.
#pragma once

#include <QMessageBox>
#include <QString>

namespace norvane::ui {

enum class BoxIcon { kNone, kError };

class MessageBox : public QMessageBox {
  Q_OBJECT

 public:
  // informative: a second line under the text, saying why and what to do;
  // none when empty.
  MessageBox(const QString& text, const QString& caption, BoxIcon icon, QWidget* owner,
             const QString& informative = QString());

  // What Ctrl+C puts on the clipboard:
  //   ---------------------------
  //   caption
  //   ---------------------------
  //   text
  //   informative line (only when there is one)
  //   ---------------------------
  //   OK
  //   ---------------------------
  QString CopyText() const;

  // Shows the informative line in the system's fixed-pitch font (a usage
  // text laid out in columns).
  void SetInformativeFixedPitch();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The application's box: owned by the active window, the program's other
// windows disabled until it is closed.
void ApplicationMessageBox(const QString& text, const QString& caption, BoxIcon icon,
                           const QString& informative = QString());

// The application's box with a question, a warning icon and the buttons
// Yes and No; No is the default (Enter) and Escape's answer.  True for Yes.
bool ApplicationQuestion(const QString& text, const QString& caption, const QString& informative = QString());

// The system's box: no owner window, for when the program has none.
void SystemMessageBox(const QString& text, const QString& caption, BoxIcon icon,
                      const QString& informative = QString());

}  // namespace norvane::ui
