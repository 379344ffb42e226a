// The program's run, once the application object exists: the
// single-instance guard, the two windows and the event loop.
#pragma once

#include <optional>
#include <string>

#include "phys_memory.h"

namespace norvane::ui {

inline constexpr char kInstanceName[] = "NorvaneRunOnceCheck";

// Returns 0 in every case, after a failure too: each has been reported in a
// message box.  An exception escaping the run is shown by ShowException.
// The lock is taken in lock_directory when one is given, else in the
// user's private lock directory.
int RunProgram(PhysMemory& memory, const std::string& instance_name = kInstanceName,
               const std::optional<std::string>& lock_directory = std::nullopt);

}  // namespace norvane::ui
