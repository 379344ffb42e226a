#include "tree_export.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace norvane {

std::string FormatTree(const TableTree& tree) {
  std::string out;
  // One flag per ancestor of the current node: whether it has a next sibling.
  std::vector<bool> ancestors_continue;
  for (TableTree::Node n = tree.First(); n; n = tree.Next(n)) {
    const bool has_children = tree.HasChildren(n);
    out.append(2 * ancestors_continue.size(), ' ');
    out += has_children ? '-' : ' ';
    out += tree.Label(n);
    out += '\n';
    if (has_children) {
      ancestors_continue.push_back(tree.HasNextSibling(n));
    } else if (!tree.HasNextSibling(n)) {
      // The next node is the next sibling of the nearest ancestor that has one.
      while (!ancestors_continue.empty() && !ancestors_continue.back()) ancestors_continue.pop_back();
      if (!ancestors_continue.empty()) ancestors_continue.pop_back();
    }
  }
  return out;
}

bool AppendTreeToFile(const TableTree& tree, const std::string& path, std::string* err) {
  return AppendToFile(path, FormatTree(tree), err);
}

namespace {

constexpr char kNotRegular[] = "not a regular file";
constexpr char kSymbolicLink[] = "a symbolic link, which a save as root does not follow";
constexpr char kOthersFile[] =
    "it belongs to another user, in a directory that others may write to (sticky)";
constexpr char kTooLarge[] =
    "File too large: over the file size limit (ulimit -f) or what the file system allows";

bool AsRoot() { return ::geteuid() == 0; }

// Why a file of this type is not written to; empty for a regular file.
std::string RefusalFor(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISLNK(mode)) return kSymbolicLink;
  return kNotRegular;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The rule of the kernel's fs.protected_regular=2, checked here whatever
// the setting: in a sticky directory that others or the group may write
// to, a file of someone other than this user and the directory's owner
// may have been put there for this program to write to; it is left alone.
// With the setting on the kernel refuses the open with EACCES; this check
// gives the reason on any setting, and before anything is opened.
bool OthersFileInSharedDirectory(const struct stat& file, const std::string& path) {
  if (file.st_uid == ::geteuid()) return false;
  struct stat dir {};
  if (::stat(DirectoryOf(path).c_str(), &dir) != 0) return false;
  return (dir.st_mode & S_ISVTX) && (dir.st_mode & (S_IWOTH | S_IWGRP)) &&
         file.st_uid != dir.st_uid;
}

// Files of the kernel's own, which look regular: never written to.
bool OnKernelFileSystem(const struct statfs& fs) {
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

// The look at the name before it is opened, so that a device or a pipe is
// not even opened (opening some devices does something of its own).  Empty
// when the name may be opened, or is missing (then the open says why).
std::string LookAtName(const std::string& path) {
  struct stat st {};
  // As root a link is not followed: anyone who may write to its directory
  // could point it at a file of the system.
  if ((AsRoot() ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st)) != 0) return {};
  std::string refusal = RefusalFor(st.st_mode);
  if (!refusal.empty()) return refusal;
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) == 0 && OnKernelFileSystem(fs)) return kNotRegular;
  if (OthersFileInSharedDirectory(st, path)) return kOthersFile;
  return {};
}

// The same checks on the file opened: the name may lead elsewhere now.
std::string CheckOpened(int fd, const std::string& path, struct stat* st) {
  if (::fstat(fd, st) != 0) return std::strerror(errno);
  std::string refusal = RefusalFor(st->st_mode);
  if (!refusal.empty()) return refusal;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return std::strerror(errno);
  if (OnKernelFileSystem(fs)) return kNotRegular;
  if (OthersFileInSharedDirectory(*st, path)) return kOthersFile;
  return {};
}

// Why an open of path failed with error.
std::string OpenFailure(const std::string& path, int error) {
  if (error == ENXIO) return kNotRegular;  // a pipe without a reader, a device without a driver
  struct stat st {};
  if (error == ELOOP && AsRoot() && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return kSymbolicLink;
  if (error == EACCES && ::lstat(path.c_str(), &st) == 0 && OthersFileInSharedDirectory(st, path))
    return kOthersFile;
  return std::strerror(error);
}

std::string WriteFailure(int error) {
  return error == EFBIG ? kTooLarge : std::strerror(error);
}

// Opens path for writing with extra_flags, creating it when missing;
// *created says whether this call made it.  -1 with *err set when it
// cannot.
int OpenName(const std::string& path, int extra_flags, bool* created, std::string* err) {
  // O_NONBLOCK: a pipe without a reader fails at once (ENXIO) instead of
  // waiting for one.  O_NOCTTY: a terminal never becomes the program's.
  int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags;
  if (AsRoot()) flags |= O_NOFOLLOW;
  *created = false;
  int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    *created = true;
    return fd;
  }
  // An existing file is opened with O_CREAT too, so that the kernel's
  // fs.protected_regular guards sticky directories such as /tmp.  (Should
  // the name vanish in between, this open makes the file again, and a failed
  // save leaves it empty.)
  if (errno == EEXIST) fd = ::open(path.c_str(), flags | O_CREAT, 0666);
  if (fd < 0) *err = OpenFailure(path, errno);
  return fd;
}

// Removes the file that fd is, made by this call, while the name still
// leads to it.
bool RemoveMadeFile(int fd, const std::string& path) {
  struct stat now {}, named {};
  return ::fstat(fd, &now) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         named.st_dev == now.st_dev && named.st_ino == now.st_ino &&
         ::unlink(path.c_str()) == 0;
}

// After a failed write: takes back what this save added, and nothing else.
void Undo(int fd, const std::string& path, bool created, off_t size_before, size_t written) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return;
  // Any other size means another process wrote to the file meanwhile: its
  // lines stay, and so do ours, which it may have written after.
  if (now.st_size != size_before + static_cast<off_t>(written)) return;
  if (created && RemoveMadeFile(fd, path)) return;
  if (::ftruncate(fd, size_before) != 0) {
    // The listing stays cut short; the error already says why.
  }
}

// Writes all of text to fd; empty, or why not, and *done says how much went.
std::string WriteAll(int fd, std::string_view text, const AppendSteps& steps, size_t* done) {
  *done = 0;
  while (*done < text.size()) {
    const size_t left = text.size() - *done;
    const ssize_t n = steps.write ? steps.write(fd, text.data() + *done, left)
                                  : ::write(fd, text.data() + *done, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return WriteFailure(errno);
    }
    if (n == 0 || static_cast<size_t>(n) > left) return "nothing more could be written";
    *done += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

bool IgnoreFileSizeSignal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  return ::sigaction(SIGXFSZ, &ignore, nullptr) == 0;
}

bool AppendToFile(const std::string& path, const std::string& text, std::string* err,
                  const AppendSteps& steps) {
  if (path.empty()) {
    *err = std::strerror(ENOENT);
    return false;
  }
  std::string error = LookAtName(path);
  if (!error.empty()) {
    *err = error;
    return false;
  }
  if (steps.before_open) steps.before_open();

  bool created = false;
  const int fd = OpenName(path, O_APPEND, &created, err);
  if (fd < 0) return false;
  struct stat before {};
  error = CheckOpened(fd, path, &before);
  if (!error.empty()) {
    if (created) RemoveMadeFile(fd, path);
    ::close(fd);
    *err = error;
    return false;
  }

  size_t done = 0;
  error = WriteAll(fd, text, steps, &done);
  if (!error.empty()) Undo(fd, path, created, before.st_size, done);
  if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty()) return true;
  *err = error;
  return false;
}

bool ReplaceFile(const std::string& path, std::string_view data, std::string* err,
                 const AppendSteps& steps) {
  if (path.empty()) {
    *err = std::strerror(ENOENT);
    return false;
  }
  // A user's link is followed, so that the file it names gets the data
  // rather than the link being replaced by a file.  (As root the look
  // refuses it.)
  std::string target = path;
  struct stat named {};
  if (!AsRoot() && ::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
      *err = std::strerror(errno);
      return false;
    }
    target = resolved;
    std::free(resolved);
  }
  std::string error = LookAtName(target);
  if (!error.empty()) {
    *err = error;
    return false;
  }
  if (steps.before_open) steps.before_open();

  // The file itself is opened, though not written to: the open checks the
  // rights to it, and what was opened is what the name must still lead to
  // when the new contents take its place.
  bool created = false;
  const int fd = OpenName(target, 0, &created, err);
  if (fd < 0) return false;
  struct stat before {};
  error = CheckOpened(fd, target, &before);

  // The new contents go into a file of their own in the same directory,
  // which then takes the name: the name leads to the old contents or to
  // the new ones whole, never to a part.
  std::string temporary = DirectoryOf(target) + "/.norvane-XXXXXX";
  int out = -1;
  if (error.empty()) {
    out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) error = std::strerror(errno);
  }
  if (error.empty()) {
    // The file keeps its owner (when root saves) and its permissions; a
    // new one gets those the open gave it.
    if (AsRoot() && ::fchown(out, before.st_uid, before.st_gid) != 0) error = std::strerror(errno);
    if (error.empty() && ::fchmod(out, before.st_mode & 0777) != 0) error = std::strerror(errno);
  }
  size_t done = 0;
  if (error.empty()) error = WriteAll(out, data, steps, &done);
  if (error.empty() && ::fsync(out) != 0) error = std::strerror(errno);
  if (out >= 0 && ::close(out) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty()) {
    struct stat now {};
    if (::lstat(target.c_str(), &now) != 0 || now.st_dev != before.st_dev ||
        now.st_ino != before.st_ino)
      error = "another process replaced the file meanwhile";
  }
  if (error.empty() && ::rename(temporary.c_str(), target.c_str()) != 0)
    error = std::strerror(errno);

  if (error.empty()) {
    // The new name on disk too, where the file system allows.
    const int dir = ::open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  } else {
    if (out >= 0) ::unlink(temporary.c_str());
    if (created) RemoveMadeFile(fd, target);
  }
  ::close(fd);
  if (error.empty()) return true;
  *err = error;
  return false;
}

}  // namespace norvane
