// The system's iasl disassembling a DSDT or SSDT for the table window.
// Firmware bytes are untrusted, so iasl runs in a private temporary
// directory (gone when the run ends), never as root (a program run as
// root gives it to the user who started it through sudo or pkexec, or
// else to nobody), in a session of its own that ends with the run, bounded
// in time, output, memory and processes, and can be cancelled from
// another thread.  Plain C++ over Linux calls; no Qt.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace norvane::platform {

// The account iasl runs as when the program runs as root.
struct ChildUser {
  uid_t uid = 0;
  gid_t gid = 0;
};

// Whom iasl runs as for a program of effective user euid: nobody else
// (nullopt) unless euid is root; then the user named by sudo_uid (the
// environment's SUDO_UID) or else pkexec_uid (PKEXEC_UID), when it is a
// number other than 0, else nobody.  Either may be null.
std::optional<ChildUser> IaslUser(uid_t euid, const char* sudo_uid, const char* pkexec_uid);

// A cancel signal that a run waits on beside iasl; Cancel() may come from
// any thread, before the run or during it, and stays.
class CancelFlag {
 public:
  CancelFlag();
  ~CancelFlag();
  CancelFlag(const CancelFlag&) = delete;
  CancelFlag& operator=(const CancelFlag&) = delete;

  void Cancel();
  bool Cancelled() const;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Another DSDT or SSDT of the machine, whose names iasl resolves (-e).
struct ExternalTable {
  std::span<const uint8_t> bytes;
  std::string title;  // as a note names it: "SSDT at 0x07FE190D"
  std::string label;  // its file's name is made of it: "SSDT:07fe190d"
};

struct DisassemblyJob {
  // The table to disassemble, whole, and the label its file is named by
  // (in iasl's words and atop its ASL).
  std::span<const uint8_t> table;
  std::string label;
  // The machine's other DSDTs and SSDTs.
  std::vector<ExternalTable> externals;
  // The other tables that could not be given, each with why ("SSDT at
  // 0x07FE190D: ..."): the note atop the ASL names them first.
  std::vector<std::string> not_given;
  // Where iasl is looked for (a PATH value); relative and empty entries
  // are passed over.
  std::string search_path;
  // The account to run iasl as; nullopt runs it as this process.
  std::optional<ChildUser> user;
  // Each run of iasl's.
  std::chrono::milliseconds time_limit{120'000};
  // The most bytes of the disassembly and of iasl's messages, each.
  uint64_t output_limit = uint64_t{64} << 20;
  // iasl's address space (RLIMIT_AS).
  uint64_t address_space = uint64_t{1} << 30;
  // Its processes (RLIMIT_NPROC, counted over its user): iasl starts none.
  uint64_t processes = 0;
  // Where the private directory is made; empty: $TMPDIR, else /tmp (always
  // /tmp when iasl runs as another user, who must reach it).
  std::string temp_parent;
  // Whether an external table's AML defines a path, as iasl names it
  // ("\_SB.PCI0.DUP"): where iasl fails on a name that the table itself
  // defines again, the externals that define it are left out first.
  // Unset, every external is left out at once then.
  std::function<bool(std::span<const uint8_t> table, const std::string& path)> defines;
  // Told, from the run's thread, true when the run waits for another to
  // end, then false when its turn comes; not told when it need not wait.
  std::function<void(bool waiting)> queued;
};

enum class DisassemblyStatus { kDone, kNoIasl, kFailed, kTimedOut, kTooMuchOutput, kCancelled };

struct Disassembly {
  DisassemblyStatus status = DisassemblyStatus::kFailed;
  // With kDone, the ASL, below a note of the other tables it was not
  // given and why (NotGivenNote), without iasl's advice to use -e.
  std::string text;
  std::string message;  // otherwise, what happened, in words for the user
  // The other tables that iasl was not given: job.not_given, then those
  // left out of a run after one that failed with them.
  std::vector<std::string> not_given;
};

// The full path of iasl in search_path, where it is an executable file.
std::optional<std::string> FindIasl(const std::string& search_path);

// Runs "iasl [-e EXTERNAL...] -d TABLE" and gives the ASL it wrote.  Where
// iasl fails because an external table defines a name that another
// defines too (AE_ALREADY_EXISTS), it runs again without that table, a few
// times; where it still fails, once more without any.  One disassembly of
// the process runs at a time: another waits (cancel ends the wait).
// Blocks until iasl ends, is stopped at a limit, or cancel is set; nothing
// of the run stays behind, and directories left by a program that was
// killed during a run go first.
Disassembly Disassemble(const DisassemblyJob& job, const CancelFlag& cancel);

}  // namespace norvane::platform
