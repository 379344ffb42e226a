#include "single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace norvane::ui {

bool IsPrivateDirectory(const std::string& path, uid_t uid) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
         (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

std::string PrivateLockDirectory() {
  const uid_t uid = ::getuid();
  const std::string runtime = "/run/user/" + std::to_string(uid);
  if (IsPrivateDirectory(runtime, uid)) return runtime;

  const std::string fallback = "/tmp/norvane-" + std::to_string(uid);
  if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Whatever stood there already must be ours and closed to others.
  return IsPrivateDirectory(fallback, uid) ? fallback : std::string();
}

SingleInstance::SingleInstance(const std::string& name)
    : SingleInstance(name, PrivateLockDirectory()) {}

SingleInstance::SingleInstance(const std::string& name, const std::string& directory) {
  if (directory.empty() || !IsPrivateDirectory(directory, ::getuid())) return;
  const std::string path = directory + "/" + name + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace norvane::ui
