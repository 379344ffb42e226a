// The program's command line: `norvane` shows this machine's tables,
// `norvane DUMP [BOOTLOG]` another machine's, from its acpidump text (or a
// folder of its binary tables) and, optionally, its boot log.
#pragma once

#include <string>

namespace norvane {

struct CommandLine {
  std::string dump;      // empty: this machine
  std::string boot_log;  // empty: none
};

// What `norvane --anything` is told, after the reason.
extern const char kCommandLineUsage[];

// argv as main() gets it, argv[0] the program, after Qt has taken its own
// options.  Zero, one or two paths; "--" ends the options, so that a file
// whose name starts with "-" can be named.  Anything else, or any option,
// is refused with a message for the user in *err (the reason, then
// kCommandLineUsage).
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* err);

}  // namespace norvane
