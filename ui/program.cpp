#include "program.h"

#include <QApplication>
#include <QFile>
#include <cstdio>
#include <exception>

#include "Unit1.h"
#include "Unit2.h"
#include "application.h"
#include "message_box.h"
#include "single_instance.h"

namespace norvane::ui {

int RunProgram(PhysMemory& memory, const std::string& instance_name,
               const std::optional<std::string>& lock_directory, const ProgramArguments& arguments) {
  using platform::SingleInstance;
  // Held until the program returns; the system drops it if it dies first.
  const SingleInstance guard = lock_directory ? SingleInstance(instance_name, *lock_directory)
                                              : SingleInstance(instance_name);
  switch (guard.state()) {
    case SingleInstance::State::kHeld:
      break;
    case SingleInstance::State::kBusy:
      SystemMessageBox(QStringLiteral("This program already opened!"), QStringLiteral("Message"),
                       BoxIcon::kError);
      return 0;
    case SingleInstance::State::kFailed:
      // Not another copy: the lock could not be taken at all, so say where
      // and why, for the user to put right.
      SystemMessageBox(QStringLiteral("Cannot use the lock directory \"%1\": %2")
                           .arg(QFile::decodeName(QByteArray::fromStdString(guard.directory())),
                                QString::fromStdString(guard.error())),
                       QStringLiteral("ERROR"), BoxIcon::kError);
      return 0;
  }

  if (!arguments.error.empty()) {
    // For a terminal, and for the desktop: the reason, then the usage.
    std::fputs(arguments.error.c_str(), stderr);
    const QString error = QString::fromStdString(arguments.error).trimmed();
    const qsizetype reason_end = error.indexOf(u'\n');
    // The usage is laid out in columns: a fixed-pitch font keeps them.
    MessageBox box(error.left(reason_end), QStringLiteral("ERROR"), BoxIcon::kError, nullptr,
                   reason_end < 0 ? QString() : error.mid(reason_end + 1));
    box.SetInformativeFixedPitch();
    box.exec();
    return 0;
  }

  try {
    TForm1 form1(memory, arguments.line);
    if (form1.Status() != StartupStatus::kReady) return 0;
    TForm2 form2(&form1);
    form1.SetAboutBox(&form2);
    form1.show();
    QApplication::exec();
  } catch (const std::exception& e) {
    ShowException(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowException(QString());
  }
  return 0;
}

}  // namespace norvane::ui
