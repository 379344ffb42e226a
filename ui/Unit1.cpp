#include "Unit1.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLayout>
#include <QStatusBar>
#include <algorithm>

#include "application.h"
#include "discovery.h"
#include "message_box.h"
#include "tree_export.h"
#include "ui_Unit1.h"

namespace norvane::ui {
namespace {

// The summary is laid out in columns: 宋体 at 13 px where the system has it,
// otherwise the system's fixed-pitch font at 12 px, at which its widest line
// fits the pane as 宋体's does.
QFont MemoFont() {
  QFont font;
  font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun")});
  font.setPixelSize(13);
  const QString found = QFontInfo(font).family();
  if (found == QStringLiteral("宋体") || found == QStringLiteral("SimSun")) return font;
  font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(12);
  return font;
}

}  // namespace

TForm1::TForm1(PhysMemory& memory, QWidget* parent)
    : QMainWindow(parent), ui_(std::make_unique<Ui::TForm1>()), memory_(memory) {
  InitResources();
  ui_->setupUi(this);

  ui_->Memo1->setFont(MemoFont());
  // Labels are shown whole; a horizontal scroll bar comes when they are wider
  // than the tree.
  ui_->TreeView1->header()->setStretchLastSection(false);
  ui_->TreeView1->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  MakeSingleExpand(ui_->TreeView1);

  // The status line.  A user can select and copy its text with the mouse,
  // and with the keyboard: Tab goes from the tree to the summary and from
  // the summary to the status line, where Ctrl+A selects the whole line and
  // Ctrl+C copies it (the end-to-end runs read it that way).  A long line
  // wraps rather than widening the window.
  status_line_ = new QLabel(ui_->StatusBar1);
  status_line_->setObjectName(QStringLiteral("StatusLine1"));
  status_line_->setTextFormat(Qt::PlainText);
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  status_line_->setSizePolicy(policy);
  status_line_->setWordWrap(true);
  status_line_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  status_line_->setFocusPolicy(Qt::StrongFocus);  // selectable text alone gives click focus only
  ui_->StatusBar1->addWidget(status_line_, 1);
  // No size grip: it is shown only with the window, and the line's room
  // must be the same before (when the window's height is chosen) and after.
  ui_->StatusBar1->setSizeGripEnabled(false);
  setTabOrder(ui_->Memo1, status_line_);

  connect(ui_->Save1, &QAction::triggered, this, &TForm1::Save1Click);
  connect(ui_->Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
  connect(ui_->About1, &QAction::triggered, this, &TForm1::About1Click);

  phys_access_ready_ = memory_.Init();
  if (!phys_access_ready_) {
    ApplicationMessageBox(QStringLiteral("WinIO Initialize Error!"), QStringLiteral("ERROR"),
                          BoxIcon::kError, QString::fromStdString(memory_.InitError()));
    return;
  }
  FormCreate();
}

TForm1::~TForm1() { FormDestroy(); }

QTreeWidget* TForm1::TreeView1() const { return ui_->TreeView1; }
QPlainTextEdit* TForm1::Memo1() const { return ui_->Memo1; }

QFileDialog* TForm1::SaveDialog1() {
  if (!save_dialog_) {
    // Every setting at its default: no filter, no default suffix, no name.
    // The tree is appended to the file, so choosing an existing one
    // replaces nothing and needs no confirmation.
    save_dialog_ = new QFileDialog(this);
    save_dialog_->setAcceptMode(QFileDialog::AcceptSave);
    save_dialog_->setOption(QFileDialog::DontConfirmOverwrite);
  }
  return save_dialog_;
}

void TForm1::FormCreate() {
  if (created_) return;
  created_ = true;
  WidgetTableTree tree(ui_->TreeView1);
  MemoSummary summary(ui_->Memo1);
  const DiscoveryReport report = RunDiscovery(memory_, tree, summary);
  memory_.StartupDone();
  status_line_->setText(QString::fromStdString(StatusLine(memory_.SourceName(), report)));
  FitStatusBar();
  const DiscoveryStatus result = report.status;
  switch (result) {
    case DiscoveryStatus::kOk: status_ = StartupStatus::kReady; return;
    case DiscoveryStatus::kRsdpNotFound: status_ = StartupStatus::kRsdpNotFound; break;
    case DiscoveryStatus::kOutOfMemory: status_ = StartupStatus::kOutOfMemory; break;
  }
  ApplicationMessageBox(QString::fromUtf8(DiscoveryMessage(result)), QStringLiteral("Message"),
                        BoxIcon::kNone, QString::fromStdString(report.reason));
}

void TForm1::FitStatusBar() {
  // The tree and the summary keep the places and sizes the layout gives
  // them; the area between the menu and the status bar must reach their
  // bottom.  The status bar is as tall as its wrapped line needs.
  QLayout* frame = layout();
  frame->invalidate();
  frame->activate();
  const int bottom =
      std::max(ui_->TreeView1->geometry().bottom(), ui_->Memo1->geometry().bottom()) + 1;
  if (centralWidget()->height() < bottom) {
    resize(width(), height() + ui_->StatusBar1->height());
    frame->activate();
  }
}

void TForm1::FormDestroy() {
  if (phys_access_ready_) memory_.Shutdown();
}

void TForm1::Save1Click() {
  QFileDialog* dialog = SaveDialog1();
  if (dialog->exec() != QDialog::Accepted) return;
  const QStringList files = dialog->selectedFiles();
  SaveTreeTo(files.value(0));
}

bool TForm1::SaveTreeTo(const QString& path) {
  std::string error;
  if (AppendTreeToFile(WidgetTableTree(ui_->TreeView1), QFile::encodeName(path).toStdString(),
                       &error))
    return true;
  ApplicationMessageBox(
      QStringLiteral("Cannot save the tree to \"%1\": %2").arg(path, QString::fromStdString(error)),
      QStringLiteral("ERROR"), BoxIcon::kError);
  return false;
}

void TForm1::Exit1Click() { close(); }

void TForm1::About1Click() {
  if (about_box_) about_box_->exec();
}

}  // namespace norvane::ui
