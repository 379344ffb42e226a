// One copy of the program per user: a lock on a file in a directory that
// only the user can write to.  The system releases the lock when the process
// ends, however it ends, so no stale lock stays behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace norvane::platform {

// Whether path is a directory (not a link to one) owned by uid that no one
// else may enter or change.  When it is not, *why (if given) says what is
// wrong with it, in a few words.
bool IsPrivateDirectory(const std::string& path, uid_t uid, std::string* why = nullptr);

// /run/user/<uid> when it is such a directory; otherwise /run/norvane for
// root, or ~/.cache/norvane, made when missing.  Tests give each run a
// place of its own in NORVANE_LOCK_DIR, which is used when set, and only
// when it is private to the user too (never made).  Empty when none is
// private to the user; then *tried (if given) names the directory that
// could not be used, and *why says why.
std::string PrivateLockDirectory(std::string* tried = nullptr, std::string* why = nullptr);

class SingleInstance {
 public:
  enum class State {
    kHeld,    // this process holds the lock
    kBusy,    // another process holds it
    kFailed,  // the lock could not be taken: directory() and error() say why
  };

  // Takes the lock "<name>.lock" in PrivateLockDirectory().
  explicit SingleInstance(const std::string& name);
  // The same, in the given directory, which must be private to the user.
  SingleInstance(const std::string& name, const std::string& directory);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  State state() const { return state_; }
  bool acquired() const { return state_ == State::kHeld; }
  // The lock's directory, or with kFailed the one that could not be used
  // (empty when none could even be named).
  const std::string& directory() const { return directory_; }
  // With kFailed: why, in a few words ("others may enter or change it
  // (mode 0755)", "cannot open NAME.lock: Permission denied").
  const std::string& error() const { return error_; }

 private:
  void Take(const std::string& name);

  int fd_ = -1;
  State state_ = State::kFailed;
  std::string directory_;
  std::string error_;
};

}  // namespace norvane::platform
