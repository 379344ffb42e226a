#include "tree_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// Why a file of this type is not written to; empty for a regular file.
std::string RefusalFor(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  return kNotRegular;
}

// Opens path for appending, creating it when missing; *created says
// whether this call made it.  -1 with *err set when it cannot.
int OpenForAppend(const std::string& path, bool* created, std::string* err) {
  // O_NONBLOCK: a pipe without a reader fails at once (ENXIO) instead of
  // waiting for one.  O_NOCTTY: a terminal never becomes the program's.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  *created = false;
  int fd = -1;
  // A name that vanishes between the two opens is tried again, a few times.
  for (int attempt = 0; attempt < 3; ++attempt) {
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      *created = true;
      break;
    }
    if (errno != EEXIST) break;
    fd = ::open(path.c_str(), kFlags);
    if (fd >= 0 || errno != ENOENT) break;
  }
  if (fd < 0) *err = errno == ENXIO ? kNotRegular : std::strerror(errno);
  return fd;
}

// After a failed write: takes back what this save added, and nothing else.
void Undo(int fd, const std::string& path, bool created, off_t size_before, size_t written) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return;
  // Any other size means another process wrote to the file meanwhile: its
  // lines stay, and so do ours, which it may have written after.
  if (now.st_size != size_before + static_cast<off_t>(written)) return;
  if (created) {
    // Removed only while the name still leads to this very file.
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == now.st_dev &&
        named.st_ino == now.st_ino && ::unlink(path.c_str()) == 0)
      return;
  }
  if (::ftruncate(fd, size_before) != 0) {
    // The listing stays cut short; the error already says why.
  }
}

}  // namespace

bool AppendToFile(const std::string& path, const std::string& text, std::string* err,
                  const AppendSteps& steps) {
  if (path.empty()) {
    *err = std::strerror(ENOENT);
    return false;
  }
  // A look at the name first, so that a device or a pipe is not even
  // opened (opening some devices does something of its own)...
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0) {
    const std::string refusal = RefusalFor(named.st_mode);
    if (!refusal.empty()) {
      *err = refusal;
      return false;
    }
  }
  if (steps.before_open) steps.before_open();

  bool created = false;
  const int fd = OpenForAppend(path, &created, err);
  if (fd < 0) return false;
  // ...and the file opened is checked again: the name may lead elsewhere now.
  struct stat before {};
  std::string error;
  if (::fstat(fd, &before) != 0) {
    error = std::strerror(errno);
  } else {
    error = RefusalFor(before.st_mode);
  }
  if (!error.empty()) {
    ::close(fd);
    *err = error;
    return false;
  }

  size_t done = 0;
  while (done < text.size()) {
    const size_t left = text.size() - done;
    const ssize_t n = steps.write ? steps.write(fd, text.data() + done, left)
                                  : ::write(fd, text.data() + done, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      break;
    }
    if (n == 0 || static_cast<size_t>(n) > left) {
      error = "nothing more could be written";
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!error.empty()) Undo(fd, path, created, before.st_size, done);
  if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty()) return true;
  *err = error;
  return false;
}

}  // namespace norvane
