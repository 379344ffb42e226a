#include "page_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace norvane::winio {

namespace {

// pread of a whole page at a file offset; returns the bytes read, or -1.
ssize_t PreadPage(int fd, uint64_t address, uint8_t* out) {
  if (address > static_cast<uint64_t>(std::numeric_limits<off_t>::max() - kPageSize)) {
    errno = EINVAL;
    return -1;
  }
  size_t done = 0;
  while (done < kPageSize) {
    const ssize_t n = ::pread(fd, out + done, kPageSize - done, static_cast<off_t>(address + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? static_cast<ssize_t>(done) : -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

int OpenForReading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

DeviceSource::~DeviceSource() { ::close(fd_); }

int DeviceSource::ReadPage(uint64_t address, uint8_t* out) {
  const ssize_t n = PreadPage(fd_, address, out);
  if (n == static_cast<ssize_t>(kPageSize)) return 0;
  if (n >= 0) return EIO;
  if (errno != EFAULT) return errno;

  void* map = ::mmap(nullptr, kPageSize, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(address));
  if (map == MAP_FAILED) return EFAULT;
  std::memcpy(out, map, kPageSize);
  ::munmap(map, kPageSize);
  return 0;
}

int DeviceSource::ReadExact(uint64_t address, uint8_t* out, size_t n) {
  if (n == 0 || n > kMaxExactRead) return EINVAL;
  const ssize_t got = ::pread(fd_, out, n, static_cast<off_t>(address));
  return got == static_cast<ssize_t>(n) ? 0 : got < 0 ? errno : EIO;
}

ImageSource::~ImageSource() { ::close(fd_); }

int ImageSource::ReadPage(uint64_t address, uint8_t* out) {
  const ssize_t n = PreadPage(fd_, address, out);
  // Short reads are the end of the image: the rest of the page stays zero.
  return n >= 0 || errno == EINVAL ? 0 : errno;
}

int ImageSource::ReadExact(uint64_t address, uint8_t* out, size_t n) {
  uint8_t page[kPageSize];
  const uint64_t start = address & ~uint64_t{kPageSize - 1};
  if (n == 0 || n > kMaxExactRead || address - start + n > kPageSize) return EINVAL;
  std::memset(page, 0, sizeof page);
  if (const int error = ReadPage(start, page)) return error;
  std::memcpy(out, page + (address - start), n);
  return 0;
}

PageReader::PageReader(std::unique_ptr<PageSource> source)
    : source_(std::move(source)), slots_(kSlots) {}

const PageReader::Slot& PageReader::Page(uint64_t page) {
  if (slots_[last_].page == page) return slots_[last_];
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].page == page) {
      last_ = i;
      return slots_[i];
    }
  }

  Slot& slot = slots_[next_victim_];
  last_ = next_victim_;
  next_victim_ = (next_victim_ + 1) % slots_.size();
  slot.page = page;
  slot.data.fill(0);
  if (failed_.count(page)) {
    slot.ok = false;
    return slot;
  }
  ++source_reads_;
  slot.ok = source_->ReadPage(page << kPageShift, slot.data.data()) == 0;
  if (!slot.ok) {
    slot.data.fill(0);  // a page that failed reads as zeros, whatever came back
    if (failed_.size() < kMaxFailedPages) failed_.insert(page);
  }
  return slot;
}

bool PageReader::Read(uint64_t address, uint8_t* out, size_t n) {
  bool ok = true;
  while (n > 0) {
    const Slot& slot = Page(address >> kPageShift);
    const size_t offset = address & (kPageSize - 1);
    const size_t chunk = n < kPageSize - offset ? n : kPageSize - offset;
    std::memcpy(out, slot.data.data() + offset, chunk);
    ok = ok && slot.ok;
    out += chunk;
    n -= chunk;
    address += chunk;  // wraps past 2^64 - 1 to 0
  }
  return ok;
}

}  // namespace norvane::winio
