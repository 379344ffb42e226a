// Norvane: where the ACPI firmware tables lie in physical memory.
#include <cstdio>
#include <string>

#include "application.h"
#include "command_line.h"
#include "program.h"
#include "tree_export.h"
#include "version_info.h"
#include "winio_memory.h"

int main(int argc, char* argv[]) {
  // A save past the file size limit fails and is rolled back, rather than
  // the signal ending the program.
  norvane::IgnoreFileSizeSignal();
  // The command line names another machine's tables, or nothing; Qt gets
  // none of it (no -platform, -style, -stylesheet, ...): its name alone.
  // A refused line is shown once the single-instance check has passed.
  norvane::ui::ProgramArguments arguments;
  norvane::ParseCommandLine(argc, argv, &arguments.line, &arguments.error);
  // --help and --version answer on standard output, before any window or
  // lock: for a terminal and for scripts.
  if (arguments.error.empty() && (arguments.line.help || arguments.line.version)) {
    const std::string text = arguments.line.help ? std::string(norvane::kCommandLineUsage)
                                                 : norvane::VersionLine(norvane::version::VersionText());
    return std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0 ? 1 : 0;
  }
  char fallback_name[] = "norvane";
  int qt_argc = 1;
  char* qt_argv[] = {argc > 0 && argv[0] ? argv[0] : fallback_name, nullptr};
  norvane::ui::Application app(qt_argc, qt_argv);
  norvane::WinIoMemory memory;
  return norvane::ui::RunProgram(memory, norvane::ui::kInstanceName, std::nullopt, arguments);
}
