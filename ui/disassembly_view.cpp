#include "disassembly_view.h"

#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QShortcut>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "namespace.h"

namespace norvane::ui {
namespace {

// The most matches Find counts; past them the note says "over".
constexpr size_t kMaxMatches = 100000;

}  // namespace

DisassemblyView::DisassemblyView(std::span<const uint8_t> table, std::string label, OtherTables others,
                                 QWidget* parent)
    : QWidget(parent), table_(table), label_(std::move(label)), others_(std::move(others)) {
  const platform::DisassemblyJob defaults;
  time_limit_ = defaults.time_limit;
  output_limit_ = defaults.output_limit;
  const char* path = std::getenv("PATH");
  search_path_ = path ? path : "";

  pages_ = new QStackedWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);

  // While iasl runs.
  busy_page_ = new QWidget(pages_);
  busy_ = new QLabel(QStringLiteral("Disassembling the AML with iasl…"), busy_page_);
  busy_->setObjectName(QStringLiteral("DisassemblyBusy1"));
  auto* progress = new QProgressBar(busy_page_);
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  cancel_button_ = new QPushButton(QStringLiteral("Cancel"), busy_page_);
  cancel_button_->setObjectName(QStringLiteral("DisassemblyCancel1"));
  auto* busy_layout = new QVBoxLayout(busy_page_);
  busy_layout->addStretch();
  busy_layout->addWidget(busy_, 0, Qt::AlignHCenter);
  busy_layout->addWidget(progress);
  busy_layout->addWidget(cancel_button_, 0, Qt::AlignHCenter);
  busy_layout->addStretch();
  pages_->addWidget(busy_page_);
  connect(cancel_button_, &QPushButton::clicked, this, [this] {
    if (cancel_) cancel_->Cancel();
    busy_->setText(QStringLiteral("Cancelling…"));
  });

  // The ASL, with the Find bar under it.
  text_page_ = new QWidget(pages_);
  text_ = new QPlainTextEdit(text_page_);
  text_->setObjectName(QStringLiteral("DisassemblyText1"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // A match found can come to the middle of the view, the last lines' too.
  text_->setCenterOnScroll(true);
  find_bar_ = new QWidget(text_page_);
  auto* find_label = new QLabel(QStringLiteral("&Find:"), find_bar_);
  find_ = new QLineEdit(find_bar_);
  find_->setObjectName(QStringLiteral("DisassemblyFind1"));
  find_label->setBuddy(find_);
  match_case_ = new QCheckBox(QStringLiteral("Match &case"), find_bar_);
  match_case_->setObjectName(QStringLiteral("DisassemblyMatchCase1"));
  find_note_ = new QLabel(find_bar_);
  find_note_->setObjectName(QStringLiteral("DisassemblyFindNote1"));
  auto* find_layout = new QHBoxLayout(find_bar_);
  find_layout->setContentsMargins(0, 0, 0, 0);
  find_layout->addWidget(find_label);
  find_layout->addWidget(find_, 1);
  find_layout->addWidget(match_case_);
  find_layout->addWidget(find_note_);
  // What the note says holds for the words it was said of.
  connect(find_, &QLineEdit::textEdited, find_note_, &QLabel::clear);
  connect(match_case_, &QCheckBox::toggled, find_note_, &QLabel::clear);
  find_bar_->hide();
  find_->installEventFilter(this);
  auto* text_layout = new QVBoxLayout(text_page_);
  text_layout->setContentsMargins(0, 0, 0, 0);
  text_layout->addWidget(text_, 1);
  text_layout->addWidget(find_bar_);
  pages_->addWidget(text_page_);
  connect(find_, &QLineEdit::returnPressed, this, [this] { FindNext(); });

  // Why there is no ASL.
  message_page_ = new QWidget(pages_);
  message_ = new QLabel(message_page_);
  message_->setObjectName(QStringLiteral("DisassemblyMessage1"));
  message_->setTextFormat(Qt::PlainText);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  message_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  message_->setFocusPolicy(Qt::StrongFocus);
  again_ = new QPushButton(QStringLiteral("&Disassemble Again"), message_page_);
  auto* message_layout = new QVBoxLayout(message_page_);
  message_layout->addWidget(message_, 1);
  message_layout->addWidget(again_, 0, Qt::AlignLeft);
  pages_->addWidget(message_page_);
  connect(again_, &QPushButton::clicked, this, [this] {
    if (worker_.joinable()) worker_.join();
    started_ = false;
    Start();
  });

  auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(find, &QShortcut::activated, this, &DisassemblyView::ShowFind);
  auto* next = new QShortcut(QKeySequence::FindNext, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(next, &QShortcut::activated, this, [this] { FindNext(false); });
  auto* previous =
      new QShortcut(QKeySequence::FindPrevious, this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
  connect(previous, &QShortcut::activated, this, [this] { FindNext(true); });

  pages_->setCurrentWidget(busy_page_);
  setFocusProxy(cancel_button_);
}

DisassemblyView::~DisassemblyView() { Stop(); }

void DisassemblyView::SetLimits(std::chrono::milliseconds time, uint64_t output) {
  time_limit_ = time;
  output_limit_ = output;
}

void DisassemblyView::Stop() {
  stopped_ = true;
  if (cancel_) cancel_->Cancel();
  if (worker_.joinable()) worker_.join();
}

void DisassemblyView::Start() {
  if (started_ || stopped_ || worker_.joinable()) return;
  started_ = true;
  finished_ = false;
  busy_->setText(QStringLiteral("Disassembling the AML with iasl…"));
  pages_->setCurrentWidget(busy_page_);
  setFocusProxy(cancel_button_);
  if (isVisible()) cancel_button_->setFocus();

  // The other tables are read here, on the window's thread, as every read
  // of memory is.
  OtherAml others = others_ ? others_() : OtherAml{};
  platform::DisassemblyJob job;
  job.table = table_;
  job.label = label_;
  job.not_given = std::move(others.left_out);
  job.search_path = search_path_;
  job.time_limit = time_limit_;
  job.output_limit = output_limit_;
  job.user = platform::IaslUser(::geteuid(), std::getenv("SUDO_UID"), std::getenv("PKEXEC_UID"));
  job.defines = [](std::span<const uint8_t> table, const std::string& path) { return aml::DefinesPath(table, path); };
  // One disassembly runs at a time: the others' tabs say they wait.
  job.queued = [this](bool waiting) {
    QMetaObject::invokeMethod(
        this,
        [this, waiting] {
          busy_->setText(waiting ? QStringLiteral("Waiting for another disassembly to end…")
                                 : QStringLiteral("Disassembling the AML with iasl…"));
        },
        Qt::QueuedConnection);
  };
  cancel_ = std::make_shared<platform::CancelFlag>();
  // The tables go with the thread; the job points into them.
  worker_ = std::thread([this, cancel = cancel_, job = std::move(job), tables = std::move(others.tables)]() mutable {
    for (const AmlTable& t : tables) job.externals.push_back({t.bytes, t.title, t.label});
    platform::Disassembly result = platform::Disassemble(job, *cancel);
    QMetaObject::invokeMethod(this, [this, result = std::move(result)] { Done(result); }, Qt::QueuedConnection);
  });
}

void DisassemblyView::Done(const platform::Disassembly& result) {
  if (worker_.joinable()) worker_.join();
  finished_ = true;
  const bool had_focus = isAncestorOf(QApplication::focusWidget());
  if (result.status == platform::DisassemblyStatus::kDone) {
    text_->setPlainText(QString::fromUtf8(result.text.data(), static_cast<qsizetype>(result.text.size())));
    pages_->setCurrentWidget(text_page_);
    setFocusProxy(text_);
  } else {
    message_->setText(QString::fromStdString(result.message));
    pages_->setCurrentWidget(message_page_);
    setFocusProxy(message_);
  }
  if (had_focus) PageFocus()->setFocus();
  emit Finished();
}

QWidget* DisassemblyView::PageFocus() const {
  if (pages_->currentWidget() == text_page_) return text_;
  if (pages_->currentWidget() == message_page_) return message_;
  return cancel_button_;
}

void DisassemblyView::ShowFind() {
  if (pages_->currentWidget() != text_page_) return;
  find_bar_->show();
  find_->setFocus();
  find_->selectAll();
}

void DisassemblyView::HideFind() {
  find_bar_->hide();
  find_note_->clear();
  text_->setFocus();
}

const std::vector<int>& DisassemblyView::Matches() {
  const QString wanted = find_->text();
  const bool match_case = match_case_->isChecked();
  const int revision = text_->document()->revision();
  if (wanted == matches_of_ && match_case == matches_case_ && revision == matches_revision_) return matches_;
  matches_.clear();
  matches_of_ = wanted;
  matches_case_ = match_case;
  matches_revision_ = revision;
  if (wanted.isEmpty()) return matches_;
  // The document's positions count a line's end as one character, as the
  // plain text does.
  const QString text = text_->document()->toPlainText();
  const Qt::CaseSensitivity cs = match_case ? Qt::CaseSensitive : Qt::CaseInsensitive;
  for (qsizetype at = text.indexOf(wanted, 0, cs); at >= 0 && matches_.size() < kMaxMatches;
       at = text.indexOf(wanted, at + 1, cs))
    matches_.push_back(static_cast<int>(at));
  return matches_;
}

bool DisassemblyView::FindNext(bool backwards) {
  if (pages_->currentWidget() != text_page_) return false;
  const QString wanted = find_->text();
  if (wanted.isEmpty()) {
    ShowFind();
    return false;
  }
  const std::vector<int>& matches = Matches();
  if (matches.empty()) {
    // The place stays as it was, its selection too.
    find_note_->setText(QStringLiteral("not found"));
    return false;
  }
  // From the cursor: the match after the one selected, or the one before it.
  const QTextCursor at = text_->textCursor();
  const int from = at.selectionStart();
  std::vector<int>::const_iterator hit;
  if (backwards) {
    hit = std::lower_bound(matches.begin(), matches.end(), from);
    hit = hit == matches.begin() ? matches.end() - 1 : hit - 1;
  } else {
    hit = at.hasSelection() ? std::upper_bound(matches.begin(), matches.end(), from)
                            : std::lower_bound(matches.begin(), matches.end(), from);
    if (hit == matches.end()) hit = matches.begin();  // round the end
  }
  QTextCursor found(text_->document());
  found.setPosition(*hit);
  found.setPosition(*hit + static_cast<int>(wanted.size()), QTextCursor::KeepAnchor);
  text_->setTextCursor(found);
  text_->centerCursor();
  const size_t number = static_cast<size_t>(hit - matches.begin()) + 1;
  find_note_->setText(matches.size() < kMaxMatches
                          ? QStringLiteral("%1 of %2").arg(number).arg(matches.size())
                          : QStringLiteral("%1 of over %2").arg(number).arg(kMaxMatches));
  return true;
}

bool DisassemblyView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == find_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Escape leaves the Find field for the text, its match selected; the
    // next Escape closes the window.
    HideFind();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace norvane::ui
