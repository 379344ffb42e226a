// The status line's "Details" link, the box it opens, and the line's
// confirmations of what a save wrote.
#include <QKeyEvent>
#include <QStatusBar>

#include "Unit1.h"
#include "message_box.h"
#include "ui_Unit1.h"

namespace norvane::ui {
namespace {

// A label whose link Enter and Space follow, once the label holds the
// keyboard focus (Tab to it), whatever link the label's own focus is on.
class LinkLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    switch (event->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        emit linkActivated(QStringLiteral("details"));
        event->accept();
        return;
      default:
        QLabel::keyPressEvent(event);
    }
  }
};

}  // namespace

void TForm1::SetUpStatusDetails() {
  // A link, reached by Tab after the status line; Enter or Space, or a
  // click, opens the box.
  status_details_link_ = new LinkLabel(ui_->StatusBar1);
  status_details_link_->setObjectName(QStringLiteral("StatusDetailsLink1"));
  status_details_link_->setTextFormat(Qt::RichText);
  status_details_link_->setText(QStringLiteral("<a href=\"details\">Details</a>"));
  status_details_link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  status_details_link_->setFocusPolicy(Qt::StrongFocus);
  status_details_link_->setToolTip(QStringLiteral("The files, what came from which, and any mismatch"));
  status_details_link_->setVisible(false);
  ui_->StatusBar1->addPermanentWidget(status_details_link_);
  connect(status_details_link_, &QLabel::linkActivated, this, [this] { ShowStatusDetails(); });
  setTabOrder(status_line_, status_details_link_);
}

void TForm1::ShowStatusDetails() {
  if (status_details_.isEmpty()) return;
  ApplicationMessageBox(status_details_, QStringLiteral("Status Details"), BoxIcon::kNone);
}

void TForm1::SayDone(const QString& text) { status_line_->setText(text); }

}  // namespace norvane::ui
