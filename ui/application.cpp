#include "application.h"

#include <QIcon>
#include <exception>

#include "message_box.h"

// Outside any namespace, as Q_INIT_RESOURCE needs.
static void InitNorvaneResources() { Q_INIT_RESOURCE(norvane); }

namespace norvane::ui {

void InitResources() {
  static const bool done = (InitNorvaneResources(), true);
  (void)done;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  InitResources();
  setApplicationName(QStringLiteral("Norvane"));
  setWindowIcon(QIcon(QStringLiteral(":/norvane/norvane.png")));
}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowException(QString());
  }
  return false;
}

void ShowException(const QString& message) {
  ApplicationMessageBox(message, QStringLiteral("Norvane"), BoxIcon::kError);
}

}  // namespace norvane::ui
