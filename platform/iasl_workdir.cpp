#include "iasl_workdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace norvane::platform {
namespace {

std::string Errno(int error) { return std::strerror(error); }

bool WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

std::vector<std::string> Names(int fd) {
  std::vector<std::string> names;
  const int listing_fd = ::dup(fd);
  if (listing_fd < 0) return names;
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return names;
  }
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

// Removes everything in the directory at fd, never following a symbolic
// link; depth bounds what a hostile tree can ask for.
void RemoveContents(int fd, int depth) {
  for (const std::string& name : Names(fd)) {
    if (::unlinkat(fd, name.c_str(), 0) == 0 || depth <= 0) continue;
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    RemoveContents(sub, depth - 1);
    ::close(sub);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

// The maker's number in "norvane-iasl-PID-XXXXXX", or 0.
pid_t MakerOf(std::string_view name) {
  const std::string_view prefix = kWorkDirPrefix;
  if (name.substr(0, prefix.size()) != prefix) return 0;
  name.remove_prefix(prefix.size());
  const size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9) return 0;
  pid_t pid = 0;
  for (char c : name.substr(0, dash)) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid;
}

}  // namespace

int SweepStaleWorkDirs(const std::string& parent, uid_t owner) {
  const int parent_fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent_fd < 0) return 0;
  int swept = 0;
  for (const std::string& name : Names(parent_fd)) {
    const pid_t maker = MakerOf(name);
    // kill(pid, 0) fails with ESRCH only where no such process is.
    if (maker <= 0 || maker == ::getpid() || ::kill(maker, 0) == 0 || errno != ESRCH) continue;
    const int fd = ::openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == owner) {
      RemoveContents(fd, 8);
      if (::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0) ++swept;
    }
    ::close(fd);
  }
  ::close(parent_fd);
  return swept;
}

WorkDir::~WorkDir() {
  if (fd_ < 0) return;
  RemoveContents(fd_, 8);
  ::close(fd_);
  ::rmdir(path_.c_str());
}

bool WorkDir::Make(const std::string& parent, std::optional<uid_t> uid, std::optional<gid_t> gid,
                   std::string* err) {
  std::string pattern = parent + "/" + kWorkDirPrefix + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    *err = "cannot make a directory in " + parent + ": " + Errno(errno);
    return false;
  }
  path_ = pattern;
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    *err = "cannot open " + path_ + ": " + Errno(errno);
    ::rmdir(path_.c_str());
    return false;
  }
  uid_ = uid;
  gid_ = gid;
  if (uid_ && ::fchown(fd_, *uid_, gid_.value_or(static_cast<gid_t>(-1))) != 0) {
    *err = "cannot give " + path_ + " to the user iasl runs as: " + Errno(errno);
    return false;
  }
  return true;
}

bool WorkDir::Write(const std::string& name, std::span<const uint8_t> bytes, std::string* err) {
  const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *err = "cannot write " + path_ + "/" + name + ": " + Errno(errno);
    return false;
  }
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  if (!ok) *err = "cannot write " + path_ + "/" + name + ": " + Errno(errno);
  if (ok && uid_ && ::fchown(fd, *uid_, gid_.value_or(static_cast<gid_t>(-1))) != 0) {
    *err = "cannot give " + path_ + "/" + name + " to the user iasl runs as: " + Errno(errno);
    ok = false;
  }
  ::close(fd);
  return ok;
}

void WorkDir::Remove(const std::string& name) {
  if (::unlinkat(fd_, name.c_str(), 0) != 0 && errno == EISDIR) {
    const int sub = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) {
      RemoveContents(sub, 8);
      ::close(sub);
    }
    ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
  }
}

WorkDir::Read WorkDir::ReadOutput(const std::string& name, uint64_t limit, std::string* out, std::string* err) {
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return Read::kMissing;
    *err = errno == ELOOP ? "its output " + name + " is not a file that iasl wrote"
                          : "its output " + name + " cannot be read: " + Errno(errno);
    return Read::kRefused;
  }
  struct stat st;
  Read result = Read::kOk;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uid_ && st.st_uid != *uid_)) {
    *err = "its output " + name + " is not a file that iasl wrote";
    result = Read::kRefused;
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    result = Read::kTooLarge;
  } else {
    out->resize(static_cast<size_t>(st.st_size));
    size_t have = 0;
    while (have < out->size()) {
      const ssize_t got = ::read(fd, out->data() + have, out->size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    out->resize(have);
  }
  ::close(fd);
  return result;
}

}  // namespace norvane::platform
