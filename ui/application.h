// The application object: the program's icon and name, and the exception
// display for exceptions that escape an event handler.
#pragma once

#include <QApplication>
#include <QString>

namespace norvane::ui {

class Application : public QApplication {
  Q_OBJECT

 public:
  Application(int& argc, char** argv);

  // An exception escaping the handling of an event is shown by
  // ShowException; the event loop goes on.
  bool notify(QObject* receiver, QEvent* event) override;
};

// The exception display: an application message box with the exception's
// message (empty for one that is not a std::exception), caption "Norvane",
// error icon.
void ShowException(const QString& message);

// Registers the program's resources (icon); safe to call more than once.
void InitResources();

}  // namespace norvane::ui
