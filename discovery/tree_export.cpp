#include "tree_export.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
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
// How many symbolic links of root's one save follows, as the kernel's
// own bound on a path.
constexpr int kMaxLinks = 40;

bool AsRoot() { return ::geteuid() == 0; }

// Why a file of this type is not written to; empty for a regular file.
std::string RefusalFor(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISLNK(mode)) return kSymbolicLink;
  return kNotRegular;
}

// The file systems that hold users' files, by the magic number statfs
// gives (f_type).  A save writes to these only: every other, the kernel's
// own above all (procfs, sysfs, cgroups, debugfs, tracefs, securityfs,
// efivarfs, configfs, bpf, pstore, devpts, fusectl, binfmt_misc, selinuxfs,
// smackfs, hugetlbfs, mqueue, and whatever the next kernel adds), looks
// regular but holds the kernel's settings.  The numbers are the kernel's
// (<linux/magic.h>, and the file systems' own sources for the rest).
constexpr decltype(statfs::f_type) kUsersFileSystems[] = {
    0xEF53,      // ext2, ext3, ext4
    0x58465342,  // xfs
    0x9123683E,  // btrfs
    0x01021994,  // tmpfs
    0x858458F6,  // ramfs
    0xF2F52010,  // f2fs
    0x4D44,      // vfat, msdos
    0x2011BAB0,  // exfat
    0x5346544E,  // ntfs
    0x7366746E,  // ntfs3
    0x6969,      // nfs
    0xFF534D42,  // cifs
    0xFE534D42,  // smb2
    0x65735546,  // fuse (sshfs, ntfs-3g, virtiofs, ...); not fusectl
    0x794C7630,  // overlayfs (containers)
    0x2FC12FC1,  // zfs
    0xCA451A4E,  // bcachefs
    0x52654973,  // reiserfs
    0x3153464A,  // jfs
    0x3434,      // nilfs2
    0x482B,      // hfsplus
    0x15013346,  // udf
    0x01021997,  // 9p (v9fs)
    0x00C36400,  // ceph
    0x01161970,  // gfs2
    0x7461636F,  // ocfs2
    0x5346414F,  // afs
    0xF15F,      // ecryptfs
};

}  // namespace

bool HoldsUsersFiles(decltype(statfs::f_type) type) {
  for (const auto magic : kUsersFileSystems)
    if (type == magic) return true;
  return false;
}

namespace {

// Whether fd lies on a file system that holds no users' files (or one
// that statfs cannot tell): never written to.
bool OnKernelFileSystem(int fd) {
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return true;
  return !HoldsUsersFiles(fs.f_type);
}

// As root, a file with more than one name is left alone: another user may
// have linked a file of the system's into a directory that a save as root
// writes to (where fs.protected_hardlinks is 0).
constexpr char kHardLink[] = "it has more than one name (a hard link), which a save as root does not write to";

bool RootAndLinked(const struct stat& st) { return AsRoot() && S_ISREG(st.st_mode) && st.st_nlink > 1; }

// Where a save writes: the directory, open (O_PATH), and the name in it.
// Everything after the directory is found is done relative to it, so that
// no later change of the path's directories can lead the save elsewhere.
struct Place {
  int dir = -1;
  std::string name;
  bool must_be_directory = false;  // the path ended in '/'
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() {
    if (dir >= 0) ::close(dir);
  }
};

// The path's parts between slashes, empty ones and "." left out.
std::vector<std::string> PartsOf(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

// Opens the directory at dir_path as root may use it: every part walked
// with O_NOFOLLOW, and a symbolic link among them followed only when root
// owns it (/var/run, /lib, ...): anyone who may write to a directory can
// put a link there that leads a save as root to the system's files.  -1
// with *err saying why (naming the link that was not followed).
int WalkAsRoot(const std::string& dir_path, std::string* err) {
  const bool absolute = !dir_path.empty() && dir_path[0] == '/';
  int at = ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) {
    *err = std::strerror(errno);
    return -1;
  }
  std::vector<std::string> todo = PartsOf(dir_path);
  std::reverse(todo.begin(), todo.end());  // the next part at the back
  std::string walked = absolute ? "" : ".";
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    walked += "/" + part;
    const int next = ::openat(at, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (next < 0 || ::fstat(next, &st) != 0) {
      *err = std::strerror(errno);
      if (next >= 0) ::close(next);
      ::close(at);
      return -1;
    }
    if (S_ISLNK(st.st_mode)) {
      std::string target(PATH_MAX, '\0');
      int error = st.st_uid != 0 ? EPERM : links >= kMaxLinks ? ELOOP : 0;
      const ssize_t n = error ? -1 : ::readlinkat(next, "", target.data(), target.size());
      if (!error && n < 0) error = errno;
      if (!error && (n == 0 || static_cast<size_t>(n) >= target.size())) error = ENAMETOOLONG;
      ::close(next);
      if (error) {
        *err = error == EPERM ? "\"" + walked + "\" is a symbolic link that user " +
                                    std::to_string(st.st_uid) + " owns; a save as root follows only root's links"
                              : std::strerror(error);
        ::close(at);
        return -1;
      }
      ++links;
      target.resize(static_cast<size_t>(n));
      // The words of errors name the link's target from here on.
      walked.resize(walked.size() - part.size() - 1);
      if (target[0] == '/') {
        walked.clear();
        ::close(at);
        at = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at < 0) {
          *err = std::strerror(errno);
          return -1;
        }
      }
      std::vector<std::string> more = PartsOf(target);
      todo.insert(todo.end(), more.rbegin(), more.rend());
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(next);
      ::close(at);
      *err = std::strerror(ENOTDIR);
      return -1;
    }
    ::close(at);
    at = next;
  }
  return at;
}

// Opens the directory of path; as root by WalkAsRoot, else as the system
// resolves it.
bool OpenPlace(const std::string& path, Place* place, std::string* err) {
  std::string dir_path;
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  place->must_be_directory = end < path.size();
  const size_t slash = path.rfind('/', end - 1);
  if (slash == std::string::npos) {
    dir_path = ".";
    place->name = path.substr(0, end);
  } else {
    dir_path = slash == 0 ? "/" : path.substr(0, slash);
    place->name = path.substr(slash + 1, end - slash - 1);
  }
  if (place->name.empty()) place->name.assign(1, '.');  // the path is "/"
  if (AsRoot()) {
    place->dir = WalkAsRoot(dir_path, err);
    return place->dir >= 0;
  }
  place->dir = ::open(dir_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (place->dir < 0) *err = std::strerror(errno);
  return place->dir >= 0;
}

// The rule of the kernel's fs.protected_regular=2, checked here whatever
// the setting: in a sticky directory that others or the group may write
// to, a file of someone other than this user and the directory's owner
// may have been put there for this program to write to; it is left alone.
// With the setting on the kernel refuses the open with EACCES; this check
// gives the reason on any setting, and before anything is opened.
bool OthersFileInSharedDirectory(const struct stat& file, const Place& place) {
  if (file.st_uid == ::geteuid()) return false;
  struct stat dir {};
  if (::fstat(place.dir, &dir) != 0) return false;
  return (dir.st_mode & S_ISVTX) && (dir.st_mode & (S_IWOTH | S_IWGRP)) &&
         file.st_uid != dir.st_uid;
}

// The look at the name before it is opened, so that a device or a pipe is
// not even opened (opening some devices does something of its own): an
// O_PATH descriptor opens nothing.  Empty when the name may be opened, or
// is missing (then the open says why).
std::string LookAtName(const Place& place) {
  // A file is never made in a file system of the kernel's.
  if (OnKernelFileSystem(place.dir)) return kNotRegular;
  // As root a link is not followed: anyone who may write to its directory
  // could point it at a file of the system.
  const int fd = ::openat(place.dir, place.name.c_str(),
                          O_PATH | O_CLOEXEC | (AsRoot() ? O_NOFOLLOW : 0));
  if (fd < 0) return {};
  struct stat st {};
  std::string refusal;
  if (::fstat(fd, &st) == 0) {
    refusal = RefusalFor(st.st_mode);
    if (refusal.empty() && place.must_be_directory) refusal = std::strerror(ENOTDIR);
    if (refusal.empty() && OnKernelFileSystem(fd)) refusal = kNotRegular;
    if (refusal.empty() && OthersFileInSharedDirectory(st, place)) refusal = kOthersFile;
    if (refusal.empty() && RootAndLinked(st)) refusal = kHardLink;
  }
  ::close(fd);
  return refusal;
}

// The same checks on the file opened: the name may lead elsewhere now.
std::string CheckOpened(int fd, const Place& place, struct stat* st) {
  if (::fstat(fd, st) != 0) return std::strerror(errno);
  std::string refusal = RefusalFor(st->st_mode);
  if (!refusal.empty()) return refusal;
  if (OnKernelFileSystem(fd)) return kNotRegular;
  if (OthersFileInSharedDirectory(*st, place)) return kOthersFile;
  if (RootAndLinked(*st)) return kHardLink;
  return {};
}

// Why an open of the name failed with error.
std::string OpenFailure(const Place& place, int error) {
  if (error == ENXIO) return kNotRegular;  // a pipe without a reader, a device without a driver
  struct stat st {};
  const bool named = ::fstatat(place.dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (error == ELOOP && AsRoot() && named && S_ISLNK(st.st_mode)) return kSymbolicLink;
  if (error == EACCES && named && OthersFileInSharedDirectory(st, place)) return kOthersFile;
  return std::strerror(error);
}

std::string WriteFailure(int error) {
  return error == EFBIG ? kTooLarge : std::strerror(error);
}

// Opens the name for writing with extra_flags, creating it when missing;
// *created says whether this call made it.  -1 with *err set when it
// cannot.
int OpenName(const Place& place, int extra_flags, bool* created, std::string* err) {
  if (place.must_be_directory) {
    *err = std::strerror(EISDIR);
    return -1;
  }
  // O_NONBLOCK: a pipe without a reader fails at once (ENXIO) instead of
  // waiting for one.  O_NOCTTY: a terminal never becomes the program's.
  int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags;
  if (AsRoot()) flags |= O_NOFOLLOW;
  *created = false;
  int fd = ::openat(place.dir, place.name.c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (fd >= 0) {
    *created = true;
    return fd;
  }
  // An existing file is opened with O_CREAT too, so that the kernel's
  // fs.protected_regular guards sticky directories such as /tmp.  (Should
  // the name vanish in between, this open makes the file again, and a failed
  // save leaves it empty.)
  if (errno == EEXIST) fd = ::openat(place.dir, place.name.c_str(), flags | O_CREAT, 0666);
  if (fd < 0) *err = OpenFailure(place, errno);
  return fd;
}

// Whether the name still leads to the file that fd is.
bool NameLeadsTo(int fd, const Place& place) {
  struct stat now {}, named {};
  return ::fstat(fd, &now) == 0 &&
         ::fstatat(place.dir, place.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == now.st_dev && named.st_ino == now.st_ino;
}

// Removes the file that fd is, made by this call, while the name still
// leads to it.
bool RemoveMadeFile(int fd, const Place& place) {
  return NameLeadsTo(fd, place) && ::unlinkat(place.dir, place.name.c_str(), 0) == 0;
}

// After a failed write: takes back what this save added, and nothing else.
void Undo(int fd, const Place& place, bool created, off_t size_before, size_t written) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return;
  // Any other size means another process wrote to the file meanwhile: its
  // lines stay, and so do ours, which it may have written after.
  if (now.st_size != size_before + static_cast<off_t>(written)) return;
  if (created && RemoveMadeFile(fd, place)) return;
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

// A new file of its own in the place's directory, named ".norvane-" and
// six random characters; its name in *name.  -1 with errno set when none
// could be made.
int MakeTemporary(const Place& place, std::string* name) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    *name = ".norvane-";
    for (const unsigned char r : random) *name += kChars[r % (sizeof kChars - 1)];
    const int fd = ::openat(place.dir, name->c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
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
  Place place;
  if (!OpenPlace(path, &place, err)) return false;
  std::string error = LookAtName(place);
  if (!error.empty()) {
    *err = error;
    return false;
  }
  if (steps.before_open) steps.before_open();

  bool created = false;
  const int fd = OpenName(place, O_APPEND, &created, err);
  if (fd < 0) return false;
  struct stat before {};
  error = CheckOpened(fd, place, &before);
  if (!error.empty()) {
    if (created) RemoveMadeFile(fd, place);
    ::close(fd);
    *err = error;
    return false;
  }

  size_t done = 0;
  error = WriteAll(fd, text, steps, &done);
  if (!error.empty()) Undo(fd, place, created, before.st_size, done);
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
  Place place;
  if (!OpenPlace(target, &place, err)) return false;
  std::string error = LookAtName(place);
  if (!error.empty()) {
    *err = error;
    return false;
  }
  if (steps.before_open) steps.before_open();

  // The file itself is opened, though not written to: the open checks the
  // rights to it, and what was opened is what the name must still lead to
  // when the new contents take its place.
  bool created = false;
  const int fd = OpenName(place, 0, &created, err);
  if (fd < 0) return false;
  struct stat before {};
  error = CheckOpened(fd, place, &before);

  // The new contents go into a file of their own in the same directory,
  // which then takes the name: the name leads to the old contents or to
  // the new ones whole, never to a part.
  std::string temporary;
  int out = -1;
  if (error.empty()) {
    out = MakeTemporary(place, &temporary);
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
  if (error.empty() && !NameLeadsTo(fd, place)) error = "another process replaced the file meanwhile";
  if (error.empty() && ::renameat(place.dir, temporary.c_str(), place.dir, place.name.c_str()) != 0)
    error = std::strerror(errno);

  if (error.empty()) {
    // The new name on disk too, where the file system allows.
    const int dir = ::openat(place.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  } else {
    if (out >= 0) ::unlinkat(place.dir, temporary.c_str(), 0);
    if (created) RemoveMadeFile(fd, place);
  }
  ::close(fd);
  if (error.empty()) return true;
  *err = error;
  return false;
}

}  // namespace norvane
