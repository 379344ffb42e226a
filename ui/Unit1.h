// The main window: the table tree and the RSDP summary, with File > Save,
// File > Exit and Help > About.
#pragma once

#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QString>
#include <memory>

#include "phys_memory.h"
#include "widget_tree.h"

namespace Ui {
class TForm1;
}

namespace norvane::ui {

// How far the window's start-up got.  Anything but kReady has been reported
// to the user and means the program ends.
enum class StartupStatus { kReady, kNoPhysAccess, kRsdpNotFound, kOutOfMemory };

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Opens physical memory access and, when it is ready, runs FormCreate.
  explicit TForm1(PhysMemory& memory, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TForm1() override;

  StartupStatus Status() const { return status_; }
  bool PhysAccessReady() const { return phys_access_ready_; }

  // The about box that Help > About shows; none until it is set.
  void SetAboutBox(QDialog* form2) { about_box_ = form2; }

  // Appends the tree to the file at path; a failure is reported in a
  // message box.  Returns whether the tree was written.
  bool SaveTreeTo(const QString& path);

  QTreeWidget* TreeView1() const;
  QPlainTextEdit* Memo1() const;
  // The status bar's one line: where memory was read from, where the RSDP
  // was found and which reads failed.  Empty until the discovery has run.
  QLabel* StatusLine1() const { return status_line_; }
  // Made at its first use: building a file dialog costs more than the rest
  // of the window's start-up together.
  QFileDialog* SaveDialog1();

 private slots:
  // Runs the discovery into the tree and the summary; only the first call
  // does anything.
  void FormCreate();
  void FormDestroy();
  void Save1Click();
  void Exit1Click();
  void About1Click();

 private:
  // Grows the window when the status bar would otherwise cover part of the
  // tree and the summary.
  void FitStatusBar();

  bool created_ = false;
  std::unique_ptr<Ui::TForm1> ui_;
  PhysMemory& memory_;
  bool phys_access_ready_ = false;
  StartupStatus status_ = StartupStatus::kNoPhysAccess;
  QLabel* status_line_ = nullptr;
  QFileDialog* save_dialog_ = nullptr;
  QDialog* about_box_ = nullptr;
};

}  // namespace norvane::ui
