// One copy of the program per user: a lock on a file in a directory that
// only the user can write to.  The system releases the lock when the process
// ends, however it ends, so no stale lock stays behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace norvane::platform {

// Whether path is a directory (not a link to one) owned by uid that no one
// else may enter or change.
bool IsPrivateDirectory(const std::string& path, uid_t uid);

// /run/user/<uid> when it is such a directory; otherwise /run/norvane for
// root, or ~/.cache/norvane, made when missing.  Empty when none is private
// to the user.
std::string PrivateLockDirectory();

class SingleInstance {
 public:
  // Takes the lock "<name>.lock" in PrivateLockDirectory().
  explicit SingleInstance(const std::string& name);
  // The same, in the given directory, which must be private to the user.
  SingleInstance(const std::string& name, const std::string& directory);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True when this process now holds the lock; false when another process
  // holds it or it could not be made.
  bool acquired() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace norvane::platform
