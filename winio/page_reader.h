// The reader shared by both builds of libwinio: a small cache of 4 KiB pages
// over a PageSource, so that scanning a 64 KiB area costs sixteen reads of
// the source, not sixteen thousand.  Whole pages are read only in firmware
// memory (MemoryMap); anywhere else the source is asked for exactly the
// bytes wanted, nothing around them, and nothing is cached.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel_log.h"
#include "memory_map.h"

namespace norvane::winio {

inline constexpr uint64_t kPageShift = 12;
inline constexpr size_t kPageSize = size_t{1} << kPageShift;

// The most a ReadExact may ask for.
inline constexpr size_t kMaxExactRead = 8;

// Why norvane-helper refuses bytes it does not serve: errnos that /dev/mem
// itself never gives, one for each reason the program names.  A page
// refused so may still be read in exact pieces, and a refused exact read
// says nothing of the rest of its page.
inline constexpr int kRefusedOutsideTables = EACCES;  // "outside the firmware tables"
inline constexpr int kRefusedDeviceMemory = EBUSY;    // "device memory"
inline constexpr int kRefusedSystemRam = EADDRINUSE;  // "System RAM"
inline constexpr bool IsRefusal(int error) {
  return error == kRefusedOutsideTables || error == kRefusedDeviceMemory || error == kRefusedSystemRam;
}

// The RSDP address the firmware handed the kernel; source is a
// WinioRsdpSource (winio.h).
struct RsdpPointer {
  uint64_t address;
  int source;
};

// Why physical memory cannot be read where the kernel's record can: the
// errno every read fails with (that of the failed open), and in words for
// a status line ("/dev/mem is closed by kernel lockdown (integrity)").
struct ClosedMemory {
  int error = 0;
  std::string why;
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
  // Where whole pages may be read (PageReader asks once, when made); by
  // default the first MiB alone.
  virtual MemoryMap Map() { return MemoryMap(); }
  // Where memory is read from, for the user: "/dev/mem", ...
  virtual std::string Name() const = 0;
  // The program's start-up is over (its window is up): reads are no longer
  // held to the start-up's time budget (HelperSource).
  virtual void EndStartup() {}

  // Set when memory itself cannot be read, only the kernel's record.
  virtual std::optional<ClosedMemory> MemoryClosed() const { return std::nullopt; }
  // The table list of the kernel's boot log, when it can be read.
  // The boot log's ACPI complaints (kernel_log.h: ComplaintCollector's
  // lines) and where they were read; nullopt when the log cannot be read.
  virtual std::optional<ComplaintLog> KernelComplaints() { return std::nullopt; }
  virtual std::optional<TableList> KernelTableList() { return std::nullopt; }
  // The kernel's copy of the instance-th table of signature (from 1), at
  // most max bytes; false with an errno in *error (ENOENT: no such copy;
  // EFBIG: larger than max; EINVAL: not a signature).
  virtual bool TableCopy(const std::string& /*signature*/, int /*instance*/, size_t /*max*/,
                         std::vector<uint8_t>* /*out*/, int* error) {
    *error = ENOENT;
    return false;
  }
};

// /dev/mem, or another device laid out the same way, open for reading (it
// takes over fd).  map and rsdp are what the platform says
// (MemoryMap::Load(), FirmwareRsdpFromSysfs()), read by whoever opened the
// device, as root.  Memory the kernel refuses to pread (EFAULT: beyond its
// map of RAM) is read through a read-only mapping of its page instead.
class DeviceSource : public PageSource {
 public:
  explicit DeviceSource(int fd, MemoryMap map = MemoryMap(),
                        std::optional<RsdpPointer> rsdp = std::nullopt)
      : fd_(fd), map_(std::move(map)), rsdp_(rsdp) {}
  std::string Name() const override { return "/dev/mem"; }
  ~DeviceSource() override;
  int ReadPage(uint64_t address, uint8_t* out) override;
  // A pread of n bytes; on EFAULT one load of n bytes from a mapping of the
  // page (a single aligned access when address is a multiple of n, else
  // byte by byte).  Never crosses a page.
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override;
  std::optional<RsdpPointer> FirmwareRsdp() override { return rsdp_; }
  MemoryMap Map() override { return map_; }

 private:
  int fd_;
  MemoryMap map_;
  std::optional<RsdpPointer> rsdp_;
};

// Memory an image refuses to serve, to stand in for a kernel that refuses:
// addresses first to last inclusive, and the errno reads touching them get.
struct RefusedRange {
  uint64_t first = 0;
  uint64_t last = 0;
  int error = 0;
};

// A raw memory image: the byte at file offset A is the byte at address A,
// zeros past the end of the file.  All of it counts as firmware memory.  A
// page read that touches a refused range fails with its errno, as the
// kernel refuses /dev/mem a page at a time; an exact read fails when its
// bytes touch one.
class ImageSource : public PageSource {
 public:
  explicit ImageSource(int fd, std::string path = {}, std::vector<RefusedRange> refused = {},
                       std::optional<RsdpPointer> rsdp = std::nullopt)
      : fd_(fd), path_(std::move(path)), refused_(std::move(refused)), rsdp_(rsdp) {}
  std::string Name() const override { return "the memory image " + path_; }
  ~ImageSource() override;
  int ReadPage(uint64_t address, uint8_t* out) override;
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override;
  std::optional<RsdpPointer> FirmwareRsdp() override { return rsdp_; }
  MemoryMap Map() override { return MemoryMap::Everything(); }

 private:
  // The errno of the first refused range that [first, last] touches, or 0.
  int Refused(uint64_t first, uint64_t last) const;

  int fd_;
  std::string path_;
  std::vector<RefusedRange> refused_;
  std::optional<RsdpPointer> rsdp_;
};

// Opens path read-only and close-on-exec; -1 when it cannot be read.
int OpenForReading(const std::string& path);

class PageReader {
 public:
  static constexpr size_t kSlots = 64;
  // A page that failed is not asked for again; this many are remembered.
  static constexpr size_t kMaxFailedPages = 4096;

  // Takes the source's Map() once, here.
  explicit PageReader(std::unique_ptr<PageSource> source);

  // Copies n bytes at address into out, across pages as needed; addresses
  // wrap at 2^64.  Returns false when any byte could not be read (it is
  // zero), and then stores the errno of the first failure in *error and the
  // address of the first byte of the read that failed (a page's part, or
  // exact bytes) in *failed_at.  A page the source refuses whole
  // (IsRefusal) is read in exact pieces from then on.
  bool Read(uint64_t address, uint8_t* out, size_t n, int* error = nullptr,
            uint64_t* failed_at = nullptr);

  // Pages refused whole are asked for whole again (the source may serve
  // more now: the program's start-up is over).
  void ForgetRefusals() { exact_only_.clear(); }

  PageSource& source() { return *source_; }
  // The map taken from the source.
  const MemoryMap& map() const { return map_; }

  // How often the source was asked for a page or for exact bytes.
  uint64_t source_reads() const { return source_reads_; }

 private:
  struct Slot {
    uint64_t page = ~uint64_t{0};
    int error = 0;  // why the page could not be read; its data is zeros then
    std::array<uint8_t, kPageSize> data{};
  };
  // The page from the cache, or read into it.
  const Slot& Page(uint64_t page);
  // Bytes within one page outside firmware memory, at most kMaxExactRead
  // at a time; returns 0 or the errno of the first failure, whose address
  // goes into *failed_at.
  int ReadExactly(uint64_t address, uint8_t* out, size_t n, uint64_t* failed_at);
  void RememberFailure(uint64_t page, int error);

  std::unique_ptr<PageSource> source_;
  std::vector<Slot> slots_;
  size_t last_ = 0;
  size_t next_victim_ = 0;
  MemoryMap map_;
  std::unordered_map<uint64_t, int> failed_;  // page number -> errno
  std::unordered_set<uint64_t> exact_only_;   // page numbers refused whole, at most kMaxFailedPages
  uint64_t source_reads_ = 0;
};

// What each build of the library opens at InitPhysAccess.  nullptr when
// physical memory cannot be read, and then *err is one line for the user
// with the reason and the remedy.
std::unique_ptr<PageSource> OpenPhysicalMemory(std::string* err);

}  // namespace norvane::winio
