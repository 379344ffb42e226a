#include "Unit2.h"

#include "application.h"
#include "ui_Unit2.h"
#include "version_info.h"

namespace norvane::ui {

TForm2::TForm2(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TForm2>()) {
  InitResources();
  ui_->setupUi(this);
  // The system menu and the close button alone; the box keeps its size.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(size());
  connect(ui_->Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  FormCreate();
}

TForm2::~TForm2() = default;

QString TForm2::Label1Text() const { return ui_->Label1->text(); }

void TForm2::FormCreate() {
  ui_->Label1->setText(ui_->Label1->text() + QString::fromStdString(version::VersionText()));
  // Labels take the size of their text.
  ui_->Label1->adjustSize();
  ui_->Label2->adjustSize();
}

void TForm2::Button1Click() { close(); }

}  // namespace norvane::ui
