// The program's message boxes.  All have an OK button alone, and in all of
// them Ctrl+C copies the caption, the text and the buttons to the clipboard
// so that a message can be pasted into a report.
#pragma once

#include <QMessageBox>
#include <QString>

namespace norvane::ui {

enum class BoxIcon { kNone, kError };

class MessageBox : public QMessageBox {
  Q_OBJECT

 public:
  MessageBox(const QString& text, const QString& caption, BoxIcon icon, QWidget* owner);

  // What Ctrl+C puts on the clipboard.
  QString CopyText() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The application's box: owned by the active window, the program's other
// windows disabled until it is closed.
void ApplicationMessageBox(const QString& text, const QString& caption, BoxIcon icon);

// The system's box: no owner window, for when the program has none.
void SystemMessageBox(const QString& text, const QString& caption, BoxIcon icon);

}  // namespace norvane::ui
