// The Disassembly tab of a DSDT or SSDT window: iasl's ASL in a read-only
// text view with Find (Ctrl+F, F3, Shift+F3): a match is centred and the
// bar counts them ("3 of 17"); a search that fails keeps the place and
// says "not found"; Match Case (Alt+C) tells capitals apart.  iasl runs off the window's
// thread (platform/aml_disassembler); while it runs the tab says so and
// offers Cancel.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "aml_disassembler.h"
#include "aml_tables.h"

namespace norvane::ui {

class DisassemblyView : public QWidget {
  Q_OBJECT

 public:
  // The machine's other DSDTs and SSDTs, read when a run starts, and
  // those left out.
  using OtherTables = std::function<OtherAml()>;

  // table: the bytes to disassemble, the window's; they must stay while
  // the view lives.  label: its name for iasl's file (AmlLabel).
  DisassemblyView(std::span<const uint8_t> table, std::string label, OtherTables others,
                  QWidget* parent = nullptr);
  // Cancels a run and waits for its end.
  ~DisassemblyView() override;

  // Starts a run, unless one has run or runs.
  void Start();
  // Cancels a run and waits for its end; nothing more runs.
  void Stop();
  bool Running() const { return worker_.joinable() && !finished_; }

  // Where iasl is looked for and its limits (the process's PATH and the
  // limits of platform::DisassemblyJob unless set).
  void SetSearchPath(const std::string& path) { search_path_ = path; }
  void SetLimits(std::chrono::milliseconds time, uint64_t output);

  QPlainTextEdit* Text1() const { return text_; }
  QLabel* Message1() const { return message_; }
  QLabel* Busy1() const { return busy_; }
  QPushButton* Cancel1() const { return cancel_button_; }
  QLineEdit* Find1() const { return find_; }
  QCheckBox* MatchCase1() const { return match_case_; }
  // What the Find bar says: "3 of 17", "not found", or nothing.
  QLabel* FindNote1() const { return find_note_; }

  // Selects the match of the Find field's text after (or, backwards,
  // before) the cursor, round the end, and centres it; false, the cursor
  // left where it was, when the text holds none.
  bool FindNext(bool backwards = false);

 signals:
  // A run ended: the text or the message shows.
  void Finished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Done(const platform::Disassembly& result);
  void ShowFind();
  void HideFind();
  // Where the Find field's text starts in the ASL, in order (at most
  // kMaxMatches of them), made again when the text, the wanted words or
  // Match Case change.
  const std::vector<int>& Matches();
  // The widget that takes the focus on the page shown.
  QWidget* PageFocus() const;

  std::span<const uint8_t> table_;
  std::string label_;
  OtherTables others_;
  std::string search_path_;
  std::chrono::milliseconds time_limit_;
  uint64_t output_limit_;

  QStackedWidget* pages_ = nullptr;
  QWidget* busy_page_ = nullptr;
  QLabel* busy_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  QWidget* text_page_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QWidget* find_bar_ = nullptr;
  QLineEdit* find_ = nullptr;
  QLabel* find_note_ = nullptr;
  QCheckBox* match_case_ = nullptr;
  std::vector<int> matches_;
  QString matches_of_;
  bool matches_case_ = false;
  int matches_revision_ = -1;
  QWidget* message_page_ = nullptr;
  QLabel* message_ = nullptr;
  QPushButton* again_ = nullptr;

  std::shared_ptr<platform::CancelFlag> cancel_;
  std::thread worker_;
  bool started_ = false;
  bool finished_ = false;
  bool stopped_ = false;
};

}  // namespace norvane::ui
