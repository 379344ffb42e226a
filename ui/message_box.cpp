#include "message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QRegularExpression>

namespace norvane::ui {

MessageBox::MessageBox(const QString& text, const QString& caption, BoxIcon icon, QWidget* owner)
    : QMessageBox(icon == BoxIcon::kError ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                  text, QMessageBox::Ok, owner) {
  setTextFormat(Qt::PlainText);
  setWindowModality(Qt::ApplicationModal);
}

QString MessageBox::CopyText() const {
  const QString line = QStringLiteral("---------------------------\n");
  QStringList buttons;
  for (const QAbstractButton* b : this->buttons()) {
    QString label = b->text();
    label.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    buttons << label;
  }
  return line + windowTitle() + u'\n' + line + text() + u'\n' + line +
         buttons.join(QStringLiteral("   ")) + u'\n' + line;
}

void MessageBox::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    QGuiApplication::clipboard()->setText(CopyText());
    event->accept();
    return;
  }
  QMessageBox::keyPressEvent(event);
}

void ApplicationMessageBox(const QString& text, const QString& caption, BoxIcon icon) {
  MessageBox box(text, caption, icon, QApplication::activeWindow());
  box.exec();
}

void SystemMessageBox(const QString& text, const QString& caption, BoxIcon icon) {
  MessageBox box(text, caption, icon, nullptr);
  box.exec();
}

}  // namespace norvane::ui
