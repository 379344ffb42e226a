// The about box: the program's name with its version, and a credit.
#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class TForm2;
}

namespace norvane::ui {

class TForm2 : public QDialog {
  Q_OBJECT

 public:
  // Created hidden; FormCreate adds the version to the name once.
  explicit TForm2(QWidget* parent = nullptr);
  ~TForm2() override;

  QString Label1Text() const;

  void FormCreate();
  void Button1Click();

 private:
  std::unique_ptr<Ui::TForm2> ui_;
};

}  // namespace norvane::ui
