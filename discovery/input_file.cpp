#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace norvane {

std::string SizeWords(uint64_t bytes) {
  if (bytes >= (uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= (uint64_t{1} << 10)) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool ReadFilePieces(int dir_fd, const std::string& path, const std::string& name, uint64_t max_bytes,
                    uint64_t* size, const std::function<bool(std::string_view)>& take, std::string* err) {
  // O_NONBLOCK: a FIFO or a device at the name must not hold the open up;
  // it is refused below as not a regular file.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (dir_fd >= 0) flags |= O_NOFOLLOW;
  const int fd = dir_fd >= 0 ? ::openat(dir_fd, path.c_str(), flags) : ::open(path.c_str(), flags);
  if (fd < 0) {
    *err = name + ": " + (errno == ELOOP && dir_fd >= 0 ? "a symbolic link" : std::strerror(errno));
    return false;
  }
  const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* p) {
    ::close(*p);
    delete p;
  });
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    *err = name + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *err = name + " is not a regular file";
    return false;
  }
  const uint64_t file_size = static_cast<uint64_t>(st.st_size);
  if (file_size > max_bytes) {
    *err = name + " is larger than " + SizeWords(max_bytes) + " (" + std::to_string(file_size) +
           " bytes); nothing was read";
    return false;
  }
  *size = file_size;
  // Regular files do not block; reads go on as usual.
  ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

  const std::unique_ptr<char[]> buffer(new char[kFilePieceBytes]);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.get(), kFilePieceBytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      *err = name + ": " + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    total += static_cast<uint64_t>(n);
    if (total > max_bytes) {
      *err = name + " grew past " + SizeWords(max_bytes) + " while it was read";
      return false;
    }
    if (!take(std::string_view(buffer.get(), static_cast<size_t>(n)))) return false;
  }
}

bool LineSplitter::Deliver(std::string_view line, bool overflow) {
  if (!overflow && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (overflow || line.size() > max_line_) return take_(++number_, line.substr(0, max_line_), true);
  return take_(++number_, line, false);
}

void LineSplitter::Keep(std::string_view part) {
  const size_t limit = max_line_ + 1;  // room for a "\r" before the line end
  const size_t room = limit - std::min(pending_.size(), limit);
  pending_.append(part.substr(0, room));
  pending_overflow_ = pending_overflow_ || part.size() > room;
}

bool LineSplitter::Feed(std::string_view piece) {
  while (!piece.empty()) {
    const size_t end = piece.find('\n');
    if (end == std::string_view::npos) {  // the line goes on in the next piece
      Keep(piece);
      return true;
    }
    const std::string_view part = piece.substr(0, end);
    piece.remove_prefix(end + 1);
    bool ok;
    if (pending_.empty() && !pending_overflow_) {
      ok = Deliver(part, part.size() > max_line_ + 1);
    } else {
      Keep(part);
      ok = Deliver(pending_, pending_overflow_);
      pending_.clear();
      pending_overflow_ = false;
    }
    if (!ok) return false;
  }
  return true;
}

bool LineSplitter::Finish() {
  if (pending_.empty() && !pending_overflow_) return true;
  std::string last;
  last.swap(pending_);
  const bool overflow = pending_overflow_;
  pending_overflow_ = false;
  return Deliver(last, overflow);
}

}  // namespace norvane
