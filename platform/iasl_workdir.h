// The private directory one iasl run works in: made 0700 (and given to the
// user iasl runs as), named for the process that made it so that one left
// by a program that was killed is swept by the next run, and removed with
// everything in it when the run ends.  All use goes through its descriptor.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace norvane::platform {

// "norvane-iasl-": every directory of a run starts so, then the maker's
// process number, "-", and mkdtemp's six characters.
inline constexpr char kWorkDirPrefix[] = "norvane-iasl-";

// Removes the directories "norvane-iasl-PID-*" in parent whose maker PID
// has ended: only real directories (no links) that owner owns, and never
// one whose maker still runs (or may: a number that cannot be signalled
// counts as running).  Gives how many went.
int SweepStaleWorkDirs(const std::string& parent, uid_t owner);

class WorkDir {
 public:
  WorkDir() = default;
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  // Makes the directory in parent; with user, gives it to that account.
  bool Make(const std::string& parent, std::optional<uid_t> uid, std::optional<gid_t> gid, std::string* err);
  // Writes a new file name (no path) with bytes, given to the user too.
  bool Write(const std::string& name, std::span<const uint8_t> bytes, std::string* err);
  // Removes one file made by Write (or by iasl).
  void Remove(const std::string& name);

  // What iasl wrote to name: a regular file, not a link, and, when it ran
  // as another user, that user's; at most limit bytes.
  enum class Read { kOk, kMissing, kTooLarge, kRefused };
  Read ReadOutput(const std::string& name, uint64_t limit, std::string* out, std::string* err);

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::optional<uid_t> uid_;
  std::optional<gid_t> gid_;
};

}  // namespace norvane::platform
