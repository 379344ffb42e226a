#include "namespace_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "Unit1.h"
#include "disassembly_lines.h"
#include "view_menu.h"

namespace norvane::ui {
namespace {

enum Column { kName, kType, kTable, kOffset, kValue, kCondition, kColumns };

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// What the Name column adds to a marked object's name.
QString Mark(const aml::Object& o) {
  if (o.refused) return QStringLiteral("  [defined twice: refused]");
  if (o.defined_twice) return QStringLiteral("  [defined twice]");
  if (o.undefined && o.defined_later) return QStringLiteral("  [Scope: defined only after it]");
  if (o.undefined && o.external) return QStringLiteral("  [External: no table defines it]");
  if (o.undefined) return QStringLiteral("  [Scope: no table defines it]");
  return {};
}

std::string Summary(const MachineNamespace& m) {
  size_t twice = 0, undefined = 0, later = 0;
  for (const aml::Object& o : m.ns.objects) {
    twice += o.refused;
    undefined += o.undefined && !o.defined_later && o.table >= 0;
    later += o.defined_later;
  }
  std::string s = std::to_string(m.ns.objects.size()) + " objects from ";
  if (m.tables.empty()) s = "No DSDT or SSDT could be read";
  for (size_t i = 0; i < m.tables.size(); ++i) s += (i ? ", " : "") + aml::TableLabel(m.ns, int(i));
  if (twice) s += "; " + std::to_string(twice) + " defined twice";
  if (undefined) s += "; " + std::to_string(undefined) + " Scope or External paths no table defines";
  if (later) s += "; " + std::to_string(later) + " Scopes read before their paths are defined";
  if (m.ns.skipped) s += "; " + std::to_string(m.ns.skipped) + " terms not read";
  for (const std::string& l : m.left_out) s += "\nLeft out: " + l;
  return s;
}

QString MachineName(const TForm1* form) {
  const DumpMemory* dump = form->ShownDump();
  if (!dump) return QStringLiteral("this machine");
  const QString given = QFile::decodeName(QByteArray::fromStdString(dump->dump().name));
  const QString name = QFileInfo(QDir::cleanPath(QDir::current().absoluteFilePath(given))).fileName();
  return name.isEmpty() ? given : name;
}

void GoToLine(TableWindow* window, const aml::Namespace& ns, int table, uint32_t offset) {
  DisassemblyView* view = window->Disassembly1();
  QPlainTextEdit* text = view->Text1();
  const std::string asl = text->toPlainText().toStdString();
  const std::optional<int> line = aml::DefinitionLine(asl, ns, table, offset);
  if (!line) return;
  QTextCursor cursor(text->document()->findBlockByNumber(*line));
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  text->setTextCursor(cursor);
  text->centerCursor();
  text->setFocus();
}

}  // namespace

NamespaceWindow::NamespaceWindow(MachineNamespace machine, const QString& machine_name, QWidget* parent)
    : QWidget(parent, Qt::Window), machine_(std::move(machine)) {
  setObjectName(QStringLiteral("NamespaceWindow1"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Namespace — ") + machine_name);

  summary_ = new QLabel(Q(Summary(machine_)), this);
  summary_->setObjectName(QStringLiteral("Summary1"));
  summary_->setTextFormat(Qt::PlainText);
  summary_->setWordWrap(true);
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  filter_ = new QLineEdit(this);
  filter_->setObjectName(QStringLiteral("Filter1"));
  filter_->setPlaceholderText(QStringLiteral("Filter: a path, a name or a _HID value"));
  filter_->setClearButtonEnabled(true);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("Tree1"));
  tree_->setColumnCount(kColumns);
  tree_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Table"),
                          QStringLiteral("Offset"), QStringLiteral("Value"), QStringLiteral("Condition")});
  tree_->setUniformRowHeights(true);
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_->setAllColumnsShowFocus(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(filter_);
  layout->addWidget(tree_, 1);

  // The rows, built away from the view and added at once.
  const aml::Namespace& ns = machine_.ns;
  items_.reserve(ns.objects.size());
  QList<QTreeWidgetItem*> top;
  const QBrush marked = QBrush(QColor(0xB0, 0x30, 0x00));
  for (const aml::Object& o : ns.objects) {
    QStringList columns;
    columns << Q(o.name) + Mark(o) << Q(aml::TypeName(o.type)) << Q(aml::TableLabel(ns, o.table))
            << (o.table >= 0 ? Q(aml::OffsetText(o.offset)) : QString()) << Q(o.value)
            << Q(aml::ConditionName(o.condition));
    QTreeWidgetItem* parent = o.parent ? items_[*o.parent] : nullptr;
    auto* item = parent ? new QTreeWidgetItem(parent, columns) : new QTreeWidgetItem(columns);
    item->setToolTip(kName, Q(o.path));
    item->setData(kName, Qt::UserRole, QVariant::fromValue(static_cast<qulonglong>(items_.size())));
    if (!Mark(o).isEmpty())
      for (int c = 0; c < kColumns; ++c) item->setForeground(c, marked);
    if (!parent) top << item;
    items_.push_back(item);
  }
  tree_->addTopLevelItems(top);
  for (QTreeWidgetItem* item : top) item->setExpanded(true);
  // Name and Value as wide as their widest text (deepest rows included,
  // which a filter may show), within bounds; the others as their first rows.
  const QFontMetrics metrics = tree_->fontMetrics();
  int name_width = 0, value_width = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    name_width = std::max(name_width, tree_->indentation() * (ns.objects[i].depth + 1) +
                                          metrics.horizontalAdvance(items_[i]->text(kName)));
    value_width = std::max(value_width, metrics.horizontalAdvance(items_[i]->text(kValue)));
  }
  tree_->header()->setResizeContentsPrecision(100);
  for (int c = kType; c < kColumns - 1; ++c) tree_->resizeColumnToContents(c);
  const int pad = 2 * metrics.horizontalAdvance(QLatin1Char('M'));
  tree_->setColumnWidth(kName, std::min(name_width + pad, 420));
  tree_->setColumnWidth(kValue, std::min(value_width + pad, 360));
  if (!items_.empty()) tree_->setCurrentItem(items_.front());

  connect(filter_, &QLineEdit::textChanged, this, &NamespaceWindow::SetFilter);
  connect(tree_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const aml::Object* o = ObjectOf(item);
    if (o && o->table >= 0) emit OpenDefinition(static_cast<size_t>(o - machine_.ns.objects.data()));
  });
  tree_->installEventFilter(this);
  filter_->installEventFilter(this);
  setTabOrder(filter_, tree_);
  tree_->setFocus();
  resize(900, 640);
}

const aml::Object* NamespaceWindow::ObjectOf(const QTreeWidgetItem* item) const {
  if (!item) return nullptr;
  const size_t i = static_cast<size_t>(item->data(kName, Qt::UserRole).toULongLong());
  return i < items_.size() && items_[i] == item ? &machine_.ns.objects[i] : nullptr;
}

void NamespaceWindow::SetFilter(const QString& text) {
  const std::vector<aml::Object>& objects = machine_.ns.objects;
  const QString wanted = text.trimmed();
  std::vector<bool> shown(objects.size(), wanted.isEmpty());
  if (!wanted.isEmpty()) {
    // Children follow their parents: from the last, a match shows its parents.
    for (size_t i = objects.size(); i-- > 0;) {
      const aml::Object& o = objects[i];
      if (!shown[i])
        shown[i] = Q(o.path).contains(wanted, Qt::CaseInsensitive) ||
                   Q(o.value).contains(wanted, Qt::CaseInsensitive);
      if (shown[i] && o.parent) shown[*o.parent] = true;
    }
  }
  tree_->setUpdatesEnabled(false);
  for (size_t i = 0; i < objects.size(); ++i) {
    items_[i]->setHidden(!shown[i]);
    if (!wanted.isEmpty() && shown[i] && items_[i]->childCount()) items_[i]->setExpanded(true);
  }
  tree_->setUpdatesEnabled(true);
  for (size_t i = 0; i < objects.size(); ++i)
    if (shown[i] && (wanted.isEmpty() || Q(objects[i].path).contains(wanted, Qt::CaseInsensitive) ||
                     Q(objects[i].value).contains(wanted, Qt::CaseInsensitive))) {
      tree_->setCurrentItem(items_[i]);
      tree_->scrollToItem(items_[i]);
      break;
    }
}

std::string NamespaceWindow::SelectedCopy() const {
  // A row goes with its parent when the parent is chosen (so a collapsed
  // row's children come with it); rows the filter hides never.
  const std::vector<aml::Object>& objects = machine_.ns.objects;
  std::vector<bool> chosen(objects.size());
  std::string text;
  for (size_t i = 0; i < objects.size(); ++i) {
    if (items_[i]->isHidden()) continue;
    const auto p = objects[i].parent;
    chosen[i] = items_[i]->isSelected() || (p && chosen[*p]);
    if (chosen[i]) text += aml::CopyLine(machine_.ns, objects[i]) + "\n";
  }
  return text;
}

bool NamespaceWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == tree_ &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    const std::string text = SelectedCopy();
    if (!text.empty()) QGuiApplication::clipboard()->setText(Q(text));
    return true;
  }
  if (event->type() == QEvent::KeyPress && watched == filter_) {
    // Down from the filter goes to the tree.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      tree_->setFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void NamespaceWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ShowDefinition(TableWindow* window, const aml::Namespace& ns, int table, uint32_t offset) {
  DisassemblyView* view = window->Disassembly1();
  if (!view) return;
  window->Tabs1()->setCurrentWidget(view);
  if (!view->Running() && !view->Text1()->document()->isEmpty()) {
    GoToLine(window, ns, table, offset);
    return;
  }
  // The window's namespace may go before iasl ends: the line is found
  // from a copy of what it needs.
  auto copy = std::make_shared<aml::Namespace>(ns);
  auto once = std::make_shared<QMetaObject::Connection>();
  *once = QObject::connect(view, &DisassemblyView::Finished, window, [window, copy, table, offset, once] {
    QObject::disconnect(*once);
    GoToLine(window, *copy, table, offset);
  });
  view->Start();
}

void AddNamespaceWindow(TForm1* form) {
  auto* action = new QAction(QStringLiteral("&Namespace"), form);
  action->setObjectName(QStringLiteral("Namespace1"));
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
  ViewMenu(form)->addAction(action);
  // One window, of the machine the tree shows: the tree's nodes it was read from.
  struct Shown {
    QPointer<NamespaceWindow> window;
    std::vector<TableTree::Node> nodes;
  };
  auto shown = std::make_shared<Shown>();
  QObject::connect(action, &QAction::triggered, form, [form, shown] {
    const std::vector<ShownTable>& tables = form->Tables();
    std::vector<TableTree::Node> nodes;
    for (const ShownTable& t : tables) nodes.push_back(t.node);
    if (NamespaceWindow* open = shown->window) {
      if (nodes == shown->nodes && open->windowTitle() == QStringLiteral("Namespace — ") + MachineName(form)) {
        open->show();
        open->raise();
        open->activateWindow();
        return;
      }
      open->close();
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* made = new NamespaceWindow(ReadMachineNamespace(form->Memory(), tables), MachineName(form), form);
    QApplication::restoreOverrideCursor();
    shown->window = made;
    shown->nodes = std::move(nodes);
    QObject::connect(made, &NamespaceWindow::OpenDefinition, form, [form, made](size_t object) {
      const aml::Object& o = made->Machine().ns.objects[object];
      const MachineNamespace::Table& t = made->Machine().tables[static_cast<size_t>(o.table)];
      if (TableWindow* w = form->ShowTable(t.shown)) ShowDefinition(w, made->Machine().ns, o.table, o.offset);
    });
    made->show();
    made->activateWindow();
  });
}

}  // namespace norvane::ui
