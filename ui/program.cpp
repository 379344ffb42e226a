#include "program.h"

#include <QApplication>
#include <exception>

#include "Unit1.h"
#include "Unit2.h"
#include "application.h"
#include "message_box.h"
#include "single_instance.h"

namespace norvane::ui {

int RunProgram(PhysMemory& memory, const std::string& instance_name) {
  // Held until the program returns; the system drops it if it dies first.
  const platform::SingleInstance guard(instance_name);
  if (!guard.acquired()) {
    SystemMessageBox(QStringLiteral("This program already opened!"), QStringLiteral("Message"),
                     BoxIcon::kError);
    return 0;
  }

  try {
    TForm1 form1(memory);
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
