// The reader shared by both builds of libwinio: a small cache of 4 KiB pages
// over a PageSource, so that scanning a 64 KiB area costs sixteen reads of
// the source, not sixteen thousand.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace norvane::winio {

inline constexpr uint64_t kPageShift = 12;
inline constexpr size_t kPageSize = size_t{1} << kPageShift;

// The most a ReadExact may ask for.
inline constexpr size_t kMaxExactRead = 8;

// The RSDP address the firmware handed the kernel; source is a
// WinioRsdpSource (winio.h).
struct RsdpPointer {
  uint64_t address;
  int source;
};

// Where the bytes come from.  Reads return 0, or the errno that says why
// they failed.
class PageSource {
 public:
  virtual ~PageSource() = default;
  // Fills out with the page that starts at address (a multiple of kPageSize).
  // On failure the reader treats all of the page as zeros.
  virtual int ReadPage(uint64_t address, uint8_t* out) = 0;
  // Reads exactly n bytes (1 to kMaxExactRead) at address and nothing
  // around them: for memory outside the firmware's memory map, where even a
  // read can have side effects.
  virtual int ReadExact(uint64_t address, uint8_t* out, size_t n) = 0;
  // The RSDP address the firmware handed the kernel, when known.
  virtual std::optional<RsdpPointer> FirmwareRsdp() { return std::nullopt; }
  // Where memory is read from, for the user: "/dev/mem", ...
  virtual std::string Name() const = 0;
};

// /dev/mem, or another device laid out the same way, open for reading.
// A page the kernel refuses to pread (EFAULT: beyond its map of RAM) is read
// through a read-only mapping of that page instead.
class DeviceSource : public PageSource {
 public:
  explicit DeviceSource(int fd) : fd_(fd) {}
  std::string Name() const override { return "/dev/mem"; }
  ~DeviceSource() override;
  int ReadPage(uint64_t address, uint8_t* out) override;
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override;

 private:
  int fd_;
};

// A raw memory image: the byte at file offset A is the byte at address A,
// zeros past the end of the file.
class ImageSource : public PageSource {
 public:
  explicit ImageSource(int fd, std::string path = {}) : fd_(fd), path_(std::move(path)) {}
  std::string Name() const override { return "the memory image " + path_; }
  ~ImageSource() override;
  int ReadPage(uint64_t address, uint8_t* out) override;
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override;

 private:
  int fd_;
  std::string path_;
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
