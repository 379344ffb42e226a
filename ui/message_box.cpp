#include "message_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QRegularExpression>
#include <algorithm>

namespace norvane::ui {

MessageBox::MessageBox(const QString& text, const QString& caption, BoxIcon icon, QWidget* owner,
                       const QString& informative)
    : QMessageBox(icon == BoxIcon::kError ? QMessageBox::Critical : QMessageBox::NoIcon, caption,
                  text, QMessageBox::Ok, owner) {
  setTextFormat(Qt::PlainText);
  setWindowModality(Qt::ApplicationModal);
  if (!informative.isEmpty()) {
    setInformativeText(informative);
    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
      // Plain text as well: a reason may hold '<' or '&'.
      label->setTextFormat(Qt::PlainText);
      // The box is as narrow as its parts allow; a reason gets room for a
      // line of some sixty characters, not one word per line.
      const QFontMetrics metrics = label->fontMetrics();
      label->setMinimumWidth(std::min(metrics.horizontalAdvance(informative) + 1,
                                      60 * metrics.averageCharWidth()));
    }
  }
}

void MessageBox::SetInformativeFixedPitch() {
  if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    label->setMinimumWidth(0);
    label->setWordWrap(false);
  }
}

QString MessageBox::CopyText() const {
  const QString line = QStringLiteral("---------------------------\n");
  QStringList buttons;
  for (const QAbstractButton* b : this->buttons()) {
    QString label = b->text();
    label.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    buttons << label;
  }
  QString body = text() + u'\n';
  if (!informativeText().isEmpty()) body += informativeText() + u'\n';
  return line + windowTitle() + u'\n' + line + body + line +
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

void ApplicationMessageBox(const QString& text, const QString& caption, BoxIcon icon,
                           const QString& informative) {
  MessageBox box(text, caption, icon, QApplication::activeWindow(), informative);
  box.exec();
}

bool ApplicationQuestion(const QString& text, const QString& caption, const QString& informative) {
  MessageBox box(text, caption, BoxIcon::kNone, QApplication::activeWindow(), informative);
  box.setIcon(QMessageBox::Warning);
  box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void SystemMessageBox(const QString& text, const QString& caption, BoxIcon icon,
                      const QString& informative) {
  MessageBox box(text, caption, icon, nullptr, informative);
  box.exec();
}

}  // namespace norvane::ui
