#include "single_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace norvane::platform {

bool IsPrivateDirectory(const std::string& path, uid_t uid) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
         (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

namespace {

// Makes path a directory private to the caller when missing; true when it
// is one afterwards.
bool MakePrivateDirectory(const std::string& path, uid_t uid) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // Whatever stood there already must be ours and closed to others.
  return IsPrivateDirectory(path, uid);
}

std::string HomeDirectory(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || found->pw_dir[0] != '/')
    return {};
  return found->pw_dir;
}

}  // namespace

std::string PrivateLockDirectory() {
  const uid_t uid = ::getuid();
  const std::string runtime = "/run/user/" + std::to_string(uid);
  if (IsPrivateDirectory(runtime, uid)) return runtime;

  // Outside a login session (root through sudo or pkexec, say): a directory
  // where only this user can create names, so no one else can take the lock
  // first.  Never a shared directory such as /tmp.
  if (uid == 0 && MakePrivateDirectory("/run/norvane", uid)) return "/run/norvane";
  const std::string home = HomeDirectory(uid);
  if (home.empty()) return {};
  ::mkdir((home + "/.cache").c_str(), 0700);
  const std::string dir = home + "/.cache/norvane";
  return MakePrivateDirectory(dir, uid) ? dir : std::string();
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

}  // namespace norvane::platform
