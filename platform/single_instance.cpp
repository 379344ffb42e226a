#include "single_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace norvane::platform {

bool IsPrivateDirectory(const std::string& path, uid_t uid, std::string* why) {
  std::string unused;
  if (!why) why = &unused;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    *why = std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    *why = "it is a symbolic link, not a directory";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *why = "it is not a directory";
    return false;
  }
  if (st.st_uid != uid) {
    *why = "it belongs to user " + std::to_string(st.st_uid) + ", not to user " + std::to_string(uid);
    return false;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    *why = std::string("other users may use it (mode ") + mode + "; chmod 700 makes it private)";
    return false;
  }
  return true;
}

namespace {

// Makes path a directory private to the caller when missing; true when it
// is one afterwards, else *why says why not.
bool MakePrivateDirectory(const std::string& path, uid_t uid, std::string* why) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = std::string("cannot create it: ") + std::strerror(errno);
    return false;
  }
  // Whatever stood there already must be ours and closed to others.
  return IsPrivateDirectory(path, uid, why);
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

std::string PrivateLockDirectory(std::string* tried, std::string* why) {
  std::string unused_tried, unused_why;
  if (!tried) tried = &unused_tried;
  if (!why) why = &unused_why;
  const uid_t uid = ::getuid();
  // A place of its own for each test run, so that the tests run while the
  // user has the program open: trusted only as any lock directory is.
  if (const char* own = std::getenv("NORVANE_LOCK_DIR"); own && *own) {
    *tried = own;
    return IsPrivateDirectory(own, uid, why) ? std::string(own) : std::string();
  }
  const std::string runtime = "/run/user/" + std::to_string(uid);
  if (IsPrivateDirectory(runtime, uid)) return runtime;

  // Outside a login session (root through sudo or pkexec, say): a directory
  // where only this user can create names, so no one else can take the lock
  // first.  Never a shared directory such as /tmp.
  if (uid == 0) {
    *tried = "/run/norvane";
    if (MakePrivateDirectory(*tried, uid, why)) return *tried;
  }
  const std::string home = HomeDirectory(uid);
  if (home.empty()) {
    if (uid != 0) {
      *tried = "~/.cache/norvane";
      *why = "user " + std::to_string(uid) + " has no home directory";
    }
    return {};
  }
  ::mkdir((home + "/.cache").c_str(), 0700);
  *tried = home + "/.cache/norvane";
  return MakePrivateDirectory(*tried, uid, why) ? *tried : std::string();
}

SingleInstance::SingleInstance(const std::string& name) {
  std::string tried, why;
  directory_ = PrivateLockDirectory(&tried, &why);
  if (directory_.empty()) {
    directory_ = tried;
    error_ = why.empty() ? "no directory private to this user was found" : why;
    return;
  }
  Take(name);
}

SingleInstance::SingleInstance(const std::string& name, const std::string& directory)
    : directory_(directory) {
  Take(name);
}

void SingleInstance::Take(const std::string& name) {
  state_ = State::kFailed;
  if (directory_.empty()) {
    error_ = "no directory given";
    return;
  }
  if (!IsPrivateDirectory(directory_, ::getuid(), &error_)) return;

  const std::string file = name + ".lock";
  const std::string path = directory_ + "/" + file;
  // Never through a link, and never waiting on something that is not a file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    error_ = "cannot open " + file + ": " +
             (errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno));
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = "cannot use " + file + ": it is not a regular file";
    ::close(fd);
    return;
  }
  int rc;
  do rc = ::flock(fd, LOCK_EX | LOCK_NB);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      state_ = State::kBusy;
    } else {
      error_ = "cannot lock " + file + ": " + std::strerror(error);
    }
    return;
  }
  fd_ = fd;
  state_ = State::kHeld;
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace norvane::platform
