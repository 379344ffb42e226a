// The program's command line: `norvane` shows this machine's tables,
// `norvane DUMP [BOOTLOG]` another machine's, from its acpidump text (or a
// folder of its binary tables) and, optionally, its boot log.
#pragma once

#include <string>

namespace norvane {

struct CommandLine {
  std::string dump;      // empty: this machine
  std::string boot_log;  // empty: none
  // --help (or -h) and --version: printed to standard output, and the
  // program ends, whatever else the line names.
  bool help = false;
  bool version = false;
};

// What `norvane --anything` is told, after the reason.
extern const char kCommandLineUsage[];

// argv as main() gets it, argv[0] the program, after Qt has taken its own
// options.  Zero, one or two paths, or --help, -h, --version; "--" ends
// the options, so that a file whose name starts with "-" can be named.
// Anything else, or any other option, is refused with a message for the
// user in *err (the reason, then kCommandLineUsage).
//
// What `norvane --version` prints: "Norvane " and the version, a line.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* err);
std::string VersionLine(const std::string& version);

}  // namespace norvane
