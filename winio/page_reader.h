// The reader shared by both builds of libwinio: a small cache of 4 KiB pages
// over a PageSource, so that scanning a 64 KiB area costs sixteen reads of
// the source, not sixteen thousand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace norvane::winio {

inline constexpr uint64_t kPageShift = 12;
inline constexpr size_t kPageSize = size_t{1} << kPageShift;

// Where the pages come from.
class PageSource {
 public:
  virtual ~PageSource() = default;
  // Fills out with the page that starts at address (a multiple of kPageSize).
  // Returns false when the page could not be read whole; the reader then
  // treats all of it as zeros.
  virtual bool ReadPage(uint64_t address, uint8_t* out) = 0;
};

// /dev/mem, or another device laid out the same way, open for reading.
// A page the kernel refuses to pread (EFAULT: beyond its map of RAM) is read
// through a read-only mapping of that page instead.
class DeviceSource : public PageSource {
 public:
  explicit DeviceSource(int fd) : fd_(fd) {}
  ~DeviceSource() override;
  bool ReadPage(uint64_t address, uint8_t* out) override;

 private:
  int fd_;
};

// A raw memory image: the byte at file offset A is the byte at address A,
// zeros past the end of the file.
class ImageSource : public PageSource {
 public:
  explicit ImageSource(int fd) : fd_(fd) {}
  ~ImageSource() override;
  bool ReadPage(uint64_t address, uint8_t* out) override;

 private:
  int fd_;
};

// Opens path read-only and close-on-exec; -1 when it cannot be read.
int OpenForReading(const std::string& path);

class PageReader {
 public:
  static constexpr size_t kSlots = 64;
  // A page that failed is not asked for again; this many are remembered.
  static constexpr size_t kMaxFailedPages = 4096;

  explicit PageReader(std::unique_ptr<PageSource> source);

  // Copies n bytes at address into out, across pages as needed; addresses
  // wrap at 2^64.  Returns false when any byte could not be read (it is zero).
  bool Read(uint64_t address, uint8_t* out, size_t n);

  // How often the source was asked for a page.
  uint64_t source_reads() const { return source_reads_; }

 private:
  struct Slot {
    uint64_t page = ~uint64_t{0};
    bool ok = false;
    std::array<uint8_t, kPageSize> data{};
  };
  const Slot& Page(uint64_t page);

  std::unique_ptr<PageSource> source_;
  std::vector<Slot> slots_;
  size_t last_ = 0;
  size_t next_victim_ = 0;
  std::unordered_set<uint64_t> failed_;
  uint64_t source_reads_ = 0;
};

// What each build of the library opens at InitPhysAccess; nullptr when
// physical memory cannot be read.
std::unique_ptr<PageSource> OpenPhysicalMemory();

}  // namespace norvane::winio
