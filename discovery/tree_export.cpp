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
  const std::string text = FormatTree(tree);
  if (path.empty()) {
    *err = std::strerror(ENOENT);
    return false;
  }

  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    *err = std::strerror(errno);
    return false;
  }

  // On failure the file is cut back to what it held, so no partial listing stays.
  struct stat before {};
  const bool rollback = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);

  std::string error;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (!error.empty() && rollback && ::ftruncate(fd, before.st_size) != 0) {
    // The listing stays cut short; the error already says why.
  }
  if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
  if (error.empty()) return true;
  *err = error;
  return false;
}

}  // namespace norvane
