#include "command_line.h"

#include <vector>

namespace norvane {

const char kCommandLineUsage[] =
    "Usage: norvane [DUMP [BOOTLOG]]\n"
    "  DUMP     another machine's ACPI tables: what `sudo acpidump > acpi.txt` wrote there,\n"
    "           or a folder of its binary tables (acpixtract -a, or a copy of /sys/firmware/acpi/tables)\n"
    "  BOOTLOG  the same machine's boot log: `sudo dmesg > boot.txt` or `journalctl -k -b > boot.txt`\n"
    "Without them, Norvane shows this machine's tables.\n";

bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* err) {
  std::vector<std::string> paths;
  bool options_over = false;
  bool help = false;
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    if (!options_over && arg == "--") {
      options_over = true;
      continue;
    }
    if (!options_over && (arg == "--help" || arg == "-h")) {
      help = true;
      continue;
    }
    if (!options_over && arg == "--version") {
      version = true;
      continue;
    }
    if (!options_over && !arg.empty() && arg[0] == '-') {
      *err = "norvane: unknown option \"" + arg + "\" (a file whose name starts with \"-\" goes after \"--\")\n" +
             kCommandLineUsage;
      return false;
    }
    if (arg.empty()) {
      *err = std::string("norvane: an empty file name\n") + kCommandLineUsage;
      return false;
    }
    paths.push_back(arg);
  }
  if (paths.size() > 2 && !help && !version) {
    *err = "norvane: " + std::to_string(paths.size()) + " files named; at most two: the dump and its boot log\n" +
           kCommandLineUsage;
    return false;
  }
  CommandLine line;
  line.help = help;
  line.version = version;
  if (!paths.empty()) line.dump = paths[0];
  if (paths.size() > 1) line.boot_log = paths[1];
  *out = line;
  return true;
}

std::string VersionLine(const std::string& version) {
  return "Norvane " + (version.empty() ? std::string("(version not known)") : version) + "\n";
}

}  // namespace norvane
