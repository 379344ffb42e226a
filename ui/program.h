// The program's run, once the application object exists: the
// single-instance guard, the two windows and the event loop.
#pragma once

#include <optional>
#include <string>

#include "command_line.h"
#include "phys_memory.h"

namespace norvane::ui {

inline constexpr char kInstanceName[] = "NorvaneRunOnceCheck";

// The command line as main() read it (ParseCommandLine): what to open, or
// why it is refused.
struct ProgramArguments {
  CommandLine line;
  std::string error;  // the reason, then the usage; empty for a good line
};

// Returns 0 in every case, after a failure too: each has been reported in a
// message box.  An exception escaping the run is shown by ShowException.
// The lock is taken in lock_directory when one is given, else in the
// user's private lock directory.  After the lock, a refused command line
// is shown with the usage, and the program ends; a dump it names is shown
// instead of this machine's tables.
int RunProgram(PhysMemory& memory, const std::string& instance_name = kInstanceName,
               const std::optional<std::string>& lock_directory = std::nullopt,
               const ProgramArguments& arguments = {});

}  // namespace norvane::ui
