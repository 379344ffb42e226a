// One run of iasl, bounded.  A small keeper process, forked from the
// program, gives up root where the program has it, becomes the reaper of
// everything below it, and starts iasl in a session of its own under
// limits of address space, processes, file size and core size.  When iasl
// ends, is stopped, or the program goes, the keeper kills iasl's session
// and every process it left behind (a setsid child included) before it
// ends itself; where the program went, it also empties the directory.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "aml_disassembler.h"

namespace norvane::platform {

struct IaslRun {
  std::string program;              // iasl's full path
  std::vector<std::string> args;    // argv, from "iasl"
  int dir_fd = -1;                  // where it runs
  std::string dir_path;             // the same, for the keeper to remove when the program is gone
  std::optional<ChildUser> user;
  std::chrono::milliseconds time_limit{120'000};
  uint64_t output_limit = 0;        // its files and its messages, each
  uint64_t address_space = 0;       // RLIMIT_AS
  uint64_t processes = 0;           // RLIMIT_NPROC
};

struct IaslOutcome {
  // kDone: iasl ended by itself (status holds how); kTimedOut,
  // kTooMuchOutput, kCancelled: stopped; kFailed: it could not be started
  // (why in error).
  DisassemblyStatus stopped = DisassemblyStatus::kDone;
  int status = 0;       // as waitpid gives it
  std::string out;      // what it wrote to standard output (the end of it)
  std::string err;      // and to standard error
  std::string error;
};

IaslOutcome RunIasl(const IaslRun& run, const CancelFlag& cancel);

}  // namespace norvane::platform
