/*
 * Serves reads of any length from a page source through a 64-slot cache. PageReader::Read splits a
 * request at page boundaries and sends each part either through Page, which fills a cache slot
 * with the whole page, or through ReadExactly, which asks for up to eight bytes at a time and
 * caches nothing. Both paths share the record of failed pages, so a failure on one also answers
 * later reads on the other. A refusal is kept apart from these failures and moves its page to
 * exact reads. The two sources below turn those requests into pread calls, with a mapping as the
 * device's second attempt.
 */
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
  // Keeps address + done within off_t, so the casts below cannot turn negative.
  // ImageSource::ReadPage takes this EINVAL as an address past the end of the image.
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

  // Reached only when the first pread gave EFAULT: once some bytes have arrived, PreadPage returns
  // their count instead of -1, and that ends as EIO above.
  void* map = ::mmap(nullptr, kPageSize, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(address));
  if (map == MAP_FAILED) return EFAULT;
  std::memcpy(out, map, kPageSize);
  ::munmap(map, kPageSize);
  return 0;
}

int DeviceSource::ReadExact(uint64_t address, uint8_t* out, size_t n) {
  const uint64_t page = address & ~uint64_t{kPageSize - 1};
  // The sum is the offset in the page plus n: 8 bytes at 0x1ffc give 0xffc + 8 = 4100, over 4096,
  // so the read would cross into the next page and is rejected.
  if (n == 0 || n > kMaxExactRead || address - page + n > kPageSize ||
      address > static_cast<uint64_t>(std::numeric_limits<off_t>::max() - kPageSize))
    return EINVAL;
  ssize_t got;
  do {
    got = ::pread(fd_, out, n, static_cast<off_t>(address));
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(n)) return 0;
  if (got >= 0) return EIO;
  if (errno != EFAULT) return errno;

  // Beyond the kernel's map of RAM: one load of the size asked for, through
  // a mapping of the page, as a driver would touch a register.
  void* map = ::mmap(nullptr, kPageSize, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(page));
  if (map == MAP_FAILED) return EFAULT;
  const volatile uint8_t* p = static_cast<const volatile uint8_t*>(map) + (address - page);
  // The mask tests alignment only for powers of two, which is all the branches below use it for.
  // Four bytes at 0x1004 become one 32-bit load; at 0x1002 they become four byte loads. A size
  // such as 3 always goes byte by byte.
  const bool aligned = (address & (n - 1)) == 0;
  if (aligned && n == 8) {
    const uint64_t v = *reinterpret_cast<const volatile uint64_t*>(p);
    std::memcpy(out, &v, n);
  } else if (aligned && n == 4) {
    const uint32_t v = *reinterpret_cast<const volatile uint32_t*>(p);
    std::memcpy(out, &v, n);
  } else if (aligned && n == 2) {
    const uint16_t v = *reinterpret_cast<const volatile uint16_t*>(p);
    std::memcpy(out, &v, n);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = p[i];
  }
  ::munmap(map, kPageSize);
  return 0;
}

ImageSource::~ImageSource() { ::close(fd_); }

int ImageSource::Refused(uint64_t first, uint64_t last) const {
  for (const RefusedRange& r : refused_) {
    // Both ends are inclusive, so sharing a single address is enough. With overlapping ranges the
    // earliest in the list decides the errno.
    if (r.first <= last && first <= r.last) return r.error;
  }
  return 0;
}

int ImageSource::ReadPage(uint64_t address, uint8_t* out) {
  if (const int error = Refused(address, address + (kPageSize - 1))) return error;
  const ssize_t n = PreadPage(fd_, address, out);
  // Short reads are the end of the image: the rest of the page stays zero.
  return n >= 0 || errno == EINVAL ? 0 : errno;
}

int ImageSource::ReadExact(uint64_t address, uint8_t* out, size_t n) {
  const uint64_t page = address & ~uint64_t{kPageSize - 1};
  if (n == 0 || n > kMaxExactRead || address - page + n > kPageSize) return EINVAL;
  if (const int error = Refused(address, address + (n - 1))) return error;
  std::memset(out, 0, n);
  // Past the end of the image, or beyond what a file offset can name: zeros.
  if (address > static_cast<uint64_t>(std::numeric_limits<off_t>::max() - kPageSize)) return 0;
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(address + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return 0;
}

// map_ is initialised from source_, which works because source_ is declared before it in the
// class; members are built in declaration order.
PageReader::PageReader(std::unique_ptr<PageSource> source)
    : source_(std::move(source)), slots_(kSlots), map_(source_->Map()) {}

void PageReader::RememberFailure(uint64_t page, int error) {
  // emplace keeps the first errno recorded for a page. Once the table is full, further failing
  // pages are simply asked for again.
  if (failed_.size() < kMaxFailedPages) failed_.emplace(page, error);
}

const PageReader::Slot& PageReader::Page(uint64_t page) {
  // Unused slots hold page ~0, which no real page number can equal, since an address shifted right
  // by 12 is below 2^52.
  if (slots_[last_].page == page) return slots_[last_];
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].page == page) {
      last_ = i;
      return slots_[i];
    }
  }

  // Slots are replaced in turn, whatever their last use.
  Slot& slot = slots_[next_victim_];
  last_ = next_victim_;
  next_victim_ = (next_victim_ + 1) % slots_.size();
  slot.page = page;
  // Must come before the read: a source may fill only part of the page, as an image does at its
  // end, and the old page's bytes would show through.
  slot.data.fill(0);
  if (const auto failed = failed_.find(page); failed != failed_.end()) {
    slot.error = failed->second;
    return slot;
  }
  ++source_reads_;
  slot.error = source_->ReadPage(page << kPageShift, slot.data.data());
  if (slot.error) {
    slot.data.fill(0);  // a page that failed reads as zeros, whatever came back
    if (IsRefusal(slot.error)) {
      // Not the page: parts of it may be read exactly.  Not kept either.
      if (exact_only_.size() < kMaxFailedPages) exact_only_.insert(page);
      // The slot no longer matches any page, but its error stays set, so Read still sees the
      // refusal through the returned reference and switches to exact reads.
      slot.page = ~uint64_t{0};
    } else {
      RememberFailure(page, slot.error);
    }
  }
  return slot;
}

int PageReader::ReadExactly(uint64_t address, uint8_t* out, size_t n, uint64_t* failed_at) {
  const uint64_t page = address >> kPageShift;
  std::memset(out, 0, n);
  *failed_at = address;
  while (n > 0) {
    *failed_at = address;
    if (const auto failed = failed_.find(page); failed != failed_.end()) return failed->second;
    // A 20-byte request goes out as pieces of 8, 8 and 4.
    const size_t piece = n < kMaxExactRead ? n : kMaxExactRead;
    ++source_reads_;
    if (const int error = source_->ReadExact(address, out, piece)) {
      // out and n have moved past the pieces already read, so those keep their data and only the
      // failing piece is cleared; what follows is still zero from the start.
      std::memset(out, 0, n);  // whatever came back
      // A refusal is of these bytes alone, not of their page.
      if (!IsRefusal(error)) RememberFailure(page, error);
      return error;
    }
    out += piece;
    n -= piece;
    address += piece;
  }
  return 0;
}

bool PageReader::Read(uint64_t address, uint8_t* out, size_t n, int* error, uint64_t* failed_at) {
  // The common case, a scan: within the page read last.
  if (const Slot& slot = slots_[last_];
      slot.page == address >> kPageShift && (address & (kPageSize - 1)) + n <= kPageSize) {
    std::memcpy(out, slot.data.data() + (address & (kPageSize - 1)), n);
    if (slot.error && error) *error = slot.error;
    if (slot.error && failed_at) *failed_at = address;
    return slot.error == 0;
  }
  int first_error = 0;
  while (n > 0) {
    const uint64_t page = address >> kPageShift;
    const size_t offset = address & (kPageSize - 1);
    // For 0x20 bytes at 0x1ff0 the first chunk is the 0x10 bytes left in page 1, and the second is
    // 0x10 bytes from page 2.
    const size_t chunk = n < kPageSize - offset ? n : kPageSize - offset;
    int chunk_error;
    uint64_t chunk_failed_at = address;
    // Only firmware memory is cached, so the page read last needs no look at
    // the map.
    if (slots_[last_].page == page ||
        (map_.IsFirmwareMemory(page << kPageShift) && exact_only_.count(page) == 0)) {
      const Slot& slot = Page(page);
      if (IsRefusal(slot.error)) {
        chunk_error = ReadExactly(address, out, chunk, &chunk_failed_at);
      } else {
        std::memcpy(out, slot.data.data() + offset, chunk);
        chunk_error = slot.error;
      }
    } else {
      chunk_error = ReadExactly(address, out, chunk, &chunk_failed_at);
    }
    // A failed chunk does not stop the loop: later pages are still read, and only the first
    // failure is reported.
    if (!first_error && chunk_error) {
      first_error = chunk_error;
      if (failed_at) *failed_at = chunk_failed_at;
    }
    out += chunk;
    n -= chunk;
    address += chunk;  // wraps past 2^64 - 1 to 0
  }
  if (first_error && error) *error = first_error;
  return first_error == 0;
}

}  // namespace norvane::winio
