#include "table_place.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextBlock>
#include <QTreeView>
#include <memory>

#include "disassembly_lines.h"

namespace norvane::ui {
namespace {

void GoToDefinition(DisassemblyView* view, const aml::Namespace& ns, int table, uint32_t offset) {
  QPlainTextEdit* text = view->Text1();
  const std::optional<int> line = aml::DefinitionLine(text->toPlainText().toStdString(), ns, table, offset);
  if (!line) return;
  const QTextBlock block = text->document()->findBlockByNumber(*line);
  if (!block.isValid()) return;
  QTextCursor cursor(block);
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  text->setTextCursor(cursor);
  text->centerCursor();
  text->setFocus();
}

}  // namespace

void ShowPlace(TableWindow* window, std::shared_ptr<const aml::Namespace> ns, const TablePlace& place) {
  if (!window) return;
  DisassemblyView* view = window->Disassembly1();
  if (!place.field && place.aml_table >= 0 && view) {
    const bool done = !view->Running() && !view->Text1()->toPlainText().isEmpty();
    if (!done) {
      auto connection = std::make_shared<QMetaObject::Connection>();
      *connection = QObject::connect(view, &DisassemblyView::Finished, view, [view, ns, place, connection] {
        QObject::disconnect(*connection);
        GoToDefinition(view, *ns, place.aml_table, place.offset);
      });
    }
    window->Tabs1()->setCurrentWidget(view);
    view->Start();
    if (done) GoToDefinition(view, *ns, place.aml_table, place.offset);
    return;
  }
  const std::optional<size_t> row = place.row ? place.row : decode::RowAt(window->View().decoded.rows, place.offset);
  if (!row || !window->Fields1()) return;
  window->Tabs1()->setCurrentIndex(0);
  window->SelectField(*row);
  window->Fields1()->setFocus();
}

}  // namespace norvane::ui
