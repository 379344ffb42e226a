/*
 * Opens the table copies of a folder and of its "dynamic" subfolder once, keeps the descriptors,
 * and later reads pieces of a copy chosen by signature and instance number. Each stored descriptor
 * belongs to one TableFiles, which closes it when destroyed or assigned over; a move hands it on.
 * Reading needs no path again, so it works after the right to open the files is gone.
 */
#include "table_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "helper_protocol.h"
#include "kernel_log.h"

namespace norvane::winio::helper {

namespace {

// "SSDT", "SSDT1" to "SSDT999": a signature and an instance number
// without leading zeros.
bool IsCopyName(std::string_view name) {
  // The length test comes first because substr(4) throws on a shorter name. "SSDT" leaves an empty
  // number and passes, "SSDT12" leaves "12", while "SSDT0" and "SSDT01" fail on the leading zero.
  if (name.size() < 4 || name.size() > 7 || !IsTableSignature(name.substr(0, 4))) return false;
  const std::string_view number = name.substr(4);
  if (!number.empty() && number[0] == '0') return false;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Opens the regular files of dir into files, until it holds kMaxFiles.
void OpenFilesIn(const std::string& dir, bool dynamic, TableFiles* files) {
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  // A folder that is not there just adds no files.
  if (dir_fd < 0) return;
  // From here closedir closes dir_fd too; it stays usable for openat as long as d lives.
  std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(dir_fd), ::closedir);
  if (!d) {
    ::close(dir_fd);
    return;
  }
  // Bounded even when the folder holds much besides the copies.
  for (size_t seen = 0; seen < 16 * TableFiles::kMaxFiles && files->size() < TableFiles::kMaxFiles;
       ++seen) {
    const dirent* e = ::readdir(d.get());
    if (!e) break;
    if (!IsCopyName(e->d_name)) continue;
    // The type is known only after the open, by fstat on the same descriptor, so O_NONBLOCK keeps
    // a FIFO from hanging the open.
    const int fd = ::openat(dir_fd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      continue;
    }
    files->Add(e->d_name, dynamic, fd);
  }
}

}  // namespace

TableFiles::~TableFiles() { CloseAll(); }

TableFiles::TableFiles(TableFiles&& other) noexcept : files_(std::move(other.files_)) {
  // Leaves other nothing to close, or its destructor would close descriptors that now belong here.
  other.files_.clear();
}

TableFiles& TableFiles::operator=(TableFiles&& other) noexcept {
  if (this != &other) {
    CloseAll();
    files_ = std::move(other.files_);
    other.files_.clear();
  }
  return *this;
}

void TableFiles::CloseAll() {
  for (const File& f : files_) ::close(f.fd);
  files_.clear();
}

TableFiles TableFiles::Open(const std::string& dir) {
  TableFiles files;
  OpenFilesIn(dir, false, &files);
  OpenFilesIn(dir + "/dynamic", true, &files);
  return files;
}

// Takes over fd in either case: a refused one is closed here, so the caller must not close or use
// it afterwards.
bool TableFiles::Add(const std::string& name, bool dynamic, int fd) {
  if (files_.size() >= kMaxFiles || !IsCopyName(name)) {
    ::close(fd);
    return false;
  }
  files_.push_back({name, dynamic, fd});
  return true;
}

int TableFiles::Read(std::string_view signature, uint32_t instance, uint64_t offset, uint8_t* out,
                     size_t n, uint64_t* total, size_t* got) const {
  *total = 0;
  *got = 0;
  if (!IsTableSignature(signature) || instance == 0 || instance > kMaxTableInstance) return EINVAL;
  const std::string sig(signature);
  const std::string numbered = sig + std::to_string(instance);
  const File* found = nullptr;
  for (bool dynamic : {false, true}) {
    for (const File& f : files_) {
      // Instance 1 matches both "SSDT" and "SSDT1", instance 2 only "SSDT2"; dynamic copies are
      // looked at only when no other copy matched.
      if (f.dynamic == dynamic && (f.name == numbered || (instance == 1 && f.name == sig))) {
        // The lone table's unnumbered name before "SIG1".
        if (!found || found->dynamic != dynamic || f.name == sig) found = &f;
      }
    }
    if (found) break;
  }
  if (!found) return ENOENT;

  struct stat st {};
  if (::fstat(found->fd, &st) != 0) return errno;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxTableCopyBytes) return EFBIG;
  *total = static_cast<uint64_t>(st.st_size);
  if (offset >= *total) return 0;
  // The test above keeps this subtraction from wrapping. For a copy of 5000 bytes and n of 4096,
  // offset 0 gives 4096 bytes and offset 4096 the last 904.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(n, *total - offset));
  size_t done = 0;
  while (done < want) {
    const ssize_t r = ::pread(found->fd, out + done, want - done, static_cast<off_t>(offset + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) break;  // shorter than it said: the rest stays unsent
    done += static_cast<size_t>(r);
  }
  *got = done;
  return 0;
}

}  // namespace norvane::winio::helper
