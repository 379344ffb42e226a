// The main window: the table tree, the RSDP summary and the selected
// table's details, of this machine or of another machine's dump, with
// File > Open…, Open Boot Log…, This Machine, Save, Save Table As…, Export
// Tables…, File > Exit and Help > About.  Its parts: form1_dialogs.cpp
// (the file dialogs), source_switch.cpp (the sources and the switch
// between them), form1_layout.cpp (the window's size), form1_table_list.cpp
// (the tree's columns), form1_status.cpp (the status line's Details and
// what saves say), form1_save.cpp (Save, Save Table As), form1_export.cpp
// (Export Tables).
#pragma once

#include <QCheckBox>
#include <QFileDialog>
#include <QHash>
#include <QPointer>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSplitter>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "discovery.h"
#include "dump_memory.h"
#include "open_dialog.h"
#include "phys_memory.h"
#include "table_details.h"
#include "table_window.h"
#include "widget_tree.h"

namespace Ui {
class TForm1;
}

namespace norvane::ui {

// How far the window's start-up got.  Anything but kReady has been reported
// to the user and means the program ends.  kDumpNotOpened: the dump named
// on the command line could not be opened.
enum class StartupStatus { kReady, kNoPhysAccess, kRsdpNotFound, kOutOfMemory, kDumpNotOpened };

class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Opens physical memory access and, when it is ready, runs FormCreate.
  explicit TForm1(PhysMemory& memory, QWidget* parent = nullptr);
  // With a dump named in line: shows that dump, and leaves memory unopened
  // until File > This Machine asks for it.  Without one, as above.
  TForm1(PhysMemory& memory, const CommandLine& line, QWidget* parent = nullptr);
  // Runs FormDestroy.
  ~TForm1() override;

  StartupStatus Status() const { return status_; }
  bool PhysAccessReady() const { return phys_access_ready_; }

  // The about box that Help > About shows; none until it is set.
  void SetAboutBox(QDialog* form2) { about_box_ = form2; }

  // Appends the tree to the file at path; a failure is reported in a
  // message box.  Returns whether the tree was written.
  bool SaveTreeTo(const QString& path);

  // Writes the selected table's bytes, as read, to the file at path,
  // replacing what it held.  A table that cannot be read whole, or a failed
  // write, is reported in a message box.  Returns whether it was written.
  bool SaveTableTo(const QString& path);
  // Writes every table the tree shows, each address once, as acpidump's
  // text to the file at path, replacing what it held.  Tables that cannot
  // be read, and unless include_product_keys those that hold a product key
  // (never read then), are left out and named in a message box afterwards.
  // Returns whether the file was written.
  bool ExportTablesTo(const QString& path, bool include_product_keys = false);

  // Opens another machine's tables (acpidump text or a folder of binary
  // tables) and its boot log (none when empty), and shows them in place of
  // what is shown.  A failure is reported in a message box that names the
  // file and the line, and changes nothing.  Returns whether they show.
  bool OpenDumpFiles(const QString& dump, const QString& boot_log);
  // Gives the dump shown the boot log at path, in place of the one it had.
  // False, changing nothing, when no dump is shown or the log cannot be
  // read (reported).
  bool OpenBootLogFile(const QString& path);
  // Shows this machine's tables again: the tree as it was left, without a
  // read, where they were shown before; else physical memory is opened now
  // and the discovery runs.  A failure is reported and leaves the dump.
  // Returns whether this machine's tables show.
  bool ShowThisMachine();
  // The dump shown; nullptr while this machine's tables show.
  const DumpMemory* ShownDump() const { return dump_.get(); }
  // What the tables shown are read from (nullptr before any show), and its memory map.
  PhysMemory* ShownSource() const { return memory_; }
  const std::vector<MemoryRegion>& MemoryMap() { return Regions(); }

  // Opens the window of Tables()[index] (the one open already comes to the
  // front): its bytes are read now.  Several may be open at once.
  TableWindow* ShowTable(size_t index);
  // The table windows open.
  QList<TableWindow*> TableWindows() const;
  // The tables the tree shows, in the order the discovery added them.
  const std::vector<ShownTable>& Tables() const { return tables_; }
  // The memory the tree was read from (this machine's or a dump's).
  PhysMemory& Memory() const { return *memory_; }

  QTreeWidget* TreeView1() const;
  QPlainTextEdit* Memo1() const;
  // The details of the selected table, under the two panes; empty while the
  // root is selected.  Reached by Tab from the summary when it holds text.
  QLabel* Details1() const;
  // The tree's context menu on a table node.
  QMenu* TableMenu1() const { return table_menu_; }
  // The status bar's one line: what is shown and where it came from
  // (StatusSummary).  Empty until the discovery has run.
  QLabel* StatusLine1() const { return status_line_; }
  // The link beside it, "Details", that opens the whole text (StatusLine:
  // the files, what came from which, any mismatch) in a box.
  QLabel* StatusDetailsLink1() const { return status_details_link_; }
  QString StatusDetails() const { return status_details_; }
  // Opens the box of StatusDetails.
  void ShowStatusDetails();
  // The splitter between the tree and the summary pane.
  QSplitter* Splitter1() const { return splitter_; }
  // Made at its first use: building a file dialog costs more than the rest
  // of the window's start-up together.
  QFileDialog* SaveDialog1();
  QFileDialog* SaveTableDialog1();
  QFileDialog* ExportDialog1();
  // The export dialog's option to include the MSDM and SLIC; off each time
  // the dialog opens.
  QCheckBox* IncludeProductKeys1();
  OpenDumpDialog* OpenDialog1();
  QFileDialog* BootLogDialog1();

 private slots:
  // Runs the discovery into the tree and the summary; only the first call
  // does anything.
  void FormCreate();
  void FormDestroy();
  void Save1Click();
  void Exit1Click();
  void About1Click();
  void SaveTableAs1Click();
  void ShowTable1Click();
  void ExportTables1Click();
  void Open1Click();
  void OpenBootLog1Click();
  void ThisMachine1Click();
  // Shows the details of the selected table and enables Save Table As.
  void SelectionChanged();

 protected:
  // The tree's context menu: for a table node, by mouse or keyboard.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A source's tree (under a root of its own), summary lines, status line
  // and tables, made by Discover, or kept while another source is shown.
  struct SourceView {
    std::unique_ptr<QTreeWidgetItem> root;
    QString summary;
    QString status;
    QString status_details;
    // The tree's state as it was left: its open nodes, and the current one.
    std::vector<const QTreeWidgetItem*> expanded;
    const QTreeWidgetItem* current = nullptr;
    bool current_selected = false;
    std::vector<ShownTable> tables;
    std::optional<std::vector<MemoryRegion>> regions;  // read when the list's columns are filled
  };

  // Runs the discovery of memory into a new view, not shown.
  SourceView Discover(PhysMemory& memory, DiscoveryReport* report);
  // Shows view in the window, in place of what was shown, which it gives
  // back; the table windows of the source shown before are closed.
  SourceView Show(SourceView view);
  // Runs the discovery of an opened dump and shows it; a failed run is
  // reported and changes nothing.
  bool ShowDump(std::unique_ptr<DumpMemory> dump);
  // The title, and the menu items that only a dump has, for what is shown.
  void SourceChanged();
  // Asks before a product key is written to a file.
  bool ProductKeyMayBeSaved(const ShownTable& table);
  // The table that item shows; nullptr for the root.
  const ShownTable* TableOf(const QTreeWidgetItem* item) const;
  // The selected table, if a table node is selected.
  const ShownTable* SelectedTable() const;
  // Reads the selected table whole; a failure is reported in a message box.
  bool ReadSelectedTable(TableBytes* out);
  // Replaces the file's content; a failure is reported in a message box
  // naming what was being written.
  bool WriteFile(const QString& path, std::string_view data, const QString& what);
  void SetDetails(const QString& text);
  const std::vector<MemoryRegion>& Regions();

  // Grows the window when the status bar would otherwise leave the two
  // panes shorter than they open.
  void FitStatusBar();
  // Sizes the window so that every column of the tree and the summary
  // show without scrolling, up to 90 % of the screen.
  void FitToContent();
  // The tree's columns, the splitter, full-row selection and the focus
  // frame (form1_table_list.cpp).
  void SetUpTableList();
  // Fills the list's columns of view's tables from memory.
  void FillTableList(SourceView* view, PhysMemory& memory);
  // The "Details" link beside the status line (form1_status.cpp).
  void SetUpStatusDetails();
  // Says on the status line what a save wrote: "Saved … to …".
  void SayDone(const QString& text);
  // Lays the window out now, shown or not.
  void LayOut();

  bool created_ = false;
  std::unique_ptr<Ui::TForm1> ui_;
  // This machine's memory: opened (Init) once, at start, or when File >
  // This Machine first asks for it after a start with a dump.
  PhysMemory& live_;
  bool phys_access_ready_ = false;
  // The dump shown, when one is.
  std::unique_ptr<DumpMemory> dump_;
  // The source shown: live_ or *dump_; nullptr before any shows.
  PhysMemory* memory_ = nullptr;
  // Whether this machine's tables show; while a dump shows, its view as it
  // was left (none when it never showed).
  bool live_shown_ = false;
  std::optional<SourceView> live_view_;
  // A discovery of this machine that failed after the start: its message
  // and reason, shown again when asked again.
  std::optional<std::pair<QString, QString>> live_failure_;
  // The tree's root as the window's layout has it, copied for each source.
  std::unique_ptr<QTreeWidgetItem> root_template_;
  QString base_title_;
  StartupStatus status_ = StartupStatus::kNoPhysAccess;
  QLabel* status_line_ = nullptr;
  QLabel* status_details_link_ = nullptr;
  QString status_details_;
  QString status_summary_;  // the status line of the source shown
  QSplitter* splitter_ = nullptr;
  QFileDialog* save_dialog_ = nullptr;
  QFileDialog* save_table_dialog_ = nullptr;
  QFileDialog* export_dialog_ = nullptr;
  QCheckBox* include_product_keys_ = nullptr;
  OpenDumpDialog* open_dialog_ = nullptr;
  QFileDialog* boot_log_dialog_ = nullptr;
  QDialog* about_box_ = nullptr;
  QMenu* table_menu_ = nullptr;
  // The tables the discovery added to the tree, and each one's item.
  std::vector<ShownTable> tables_;
  QHash<const QTreeWidgetItem*, size_t> table_index_;
  // The firmware's memory map, read with the list's columns (or at the
  // first details shown).
  std::optional<std::vector<MemoryRegion>> regions_;
  // The item whose details are shown; nullptr for none.
  const QTreeWidgetItem* described_ = nullptr;
  // The table windows open, by table address (the same table listed by
  // the RSDT and the XSDT has one window).
  std::map<uint64_t, QPointer<TableWindow>> table_windows_;
};

}  // namespace norvane::ui
