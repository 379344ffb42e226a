// The status line's "Details" link, the box it opens, and the line's
// confirmations of what a save wrote.
#include <QStatusBar>

#include "Unit1.h"
#include "message_box.h"
#include "ui_Unit1.h"

namespace norvane::ui {

void TForm1::SetUpStatusDetails() {
  // A link, reached by Tab after the status line; Enter or Space, or a
  // click, opens the box.
  status_details_link_ = new QLabel(ui_->StatusBar1);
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
