// The image-backed library serves a raw memory image named by the
// environment, in place of the machine's own memory:
//   NORVANE_MEMORY_IMAGE    the image file (required); one that cannot be
//                           opened stands for memory that cannot be opened
//                           at all: with a record of the kernel's given
//                           below, memory is closed (every read fails with
//                           the open's errno), else InitPhysAccess fails
//   NORVANE_FIRMWARE_RSDP   the RSDP address the firmware handed the kernel,
//                           hexadecimal ("0x1f77d014"), as the EFI system
//                           table gives it; "boot:0x..." as the boot
//                           parameters give it ("efi:0x..." also taken);
//                           unset or empty: none
//   NORVANE_MEMORY_REFUSED  memory the kernel would refuse, as
//                           "FIRST-LAST:ERRNO,..." ("0x1f77c000-0x1f77efff:EPERM"),
//                           inclusive, ERRNO one of EPERM EACCES EFAULT EIO
//                           ENXIO EPIPE
//   NORVANE_MEMORY_MAP      the firmware's memory map, a file of lines
//                           "0xSTART-0xEND TYPE"; pages outside its firmware
//                           memory are then read exactly, as from /dev/mem.
//                           Unset: no map, every page read whole
//   NORVANE_IOMEM           the devices, a file in /proc/iomem's format
//                           ("fed00000-fed003ff : HPET 0", nested by
//                           indent): never read whole, and never served by
//                           norvane-helper-image.  Unset: no device
//   NORVANE_KERNEL_LOG      the kernel's log as dmesg prints it (its table
//                           list is what is kept)
//   NORVANE_KERNEL_TABLES   a folder laid out like /sys/firmware/acpi/tables
// Anything malformed fails InitPhysAccess with a line saying what is wrong;
// a log or folder that cannot be read is a machine without that record.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "iomem.h"
#include "kernel_log.h"
#include "memory_map.h"
#include "page_reader.h"
#include "platform_info.h"
#include "record_source.h"
#include "winio.h"

namespace norvane::winio {

namespace {

constexpr size_t kMaxRefusedRanges = 256;
// The most of a log or a memory map file that is read.
constexpr size_t kMaxLogBytes = size_t{16} << 20;
constexpr size_t kMaxMapFileBytes = size_t{1} << 20;

// The image with a map of its own (all of it firmware memory without
// one), and its devices.
class MappedImageSource : public ImageSource {
 public:
  MappedImageSource(int fd, std::string path, std::vector<RefusedRange> refused,
                    std::optional<RsdpPointer> rsdp, MemoryMap map)
      : ImageSource(fd, std::move(path), std::move(refused), rsdp), map_(std::move(map)) {}
  MemoryMap Map() override { return map_; }

 private:
  MemoryMap map_;
};

// A file named by the environment, at most max bytes; false with *err.
bool ReadNamedFile(const char* variable, const char* path, size_t max, std::string* text, std::string* err) {
  const std::optional<std::string> read = ReadBoundedFile(path, max + 1);
  if (!read || read->size() > max) {
    *err = std::string(variable) + ": " + path +
           (read ? " is larger than " + std::to_string(max >> 10) + " KiB." : " cannot be read.");
    return false;
  }
  *text = *read;
  return true;
}

std::optional<TableList> ReadLogFile(const std::string& path) {
  const std::optional<std::string> text = ReadBoundedFile(path, kMaxLogBytes);
  if (!text) return std::nullopt;
  // A log without the list stands for one that no longer holds it.
  return TableList{TableListLines(*text), "the kernel's boot log"};
}

std::string_view Trimmed(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  return t;
}

// "0x1f77d014" or "1f77d014": one to sixteen hexadecimal digits.
std::optional<uint64_t> ParseAddress(std::string_view t) {
  t = Trimmed(t);
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  if (t.empty() || t.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    v = v << 4 | static_cast<uint64_t>(digit);
  }
  return v;
}

std::optional<int> ParseErrno(std::string_view name) {
  static constexpr struct {
    std::string_view name;
    int error;
  } kNames[] = {{"EPERM", EPERM}, {"EACCES", EACCES}, {"EFAULT", EFAULT},
                {"EIO", EIO},     {"ENXIO", ENXIO},   {"EPIPE", EPIPE}};
  name = Trimmed(name);
  for (const auto& n : kNames) {
    if (n.name == name) return n.error;
  }
  return std::nullopt;
}

bool ParseRefused(std::string_view text, std::vector<RefusedRange>* out, std::string* err) {
  text = Trimmed(text);
  if (text.empty()) return true;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const size_t dash = item.find('-'), colon = item.find(':');
    std::optional<uint64_t> first, last;
    std::optional<int> error;
    if (dash != std::string_view::npos && colon != std::string_view::npos && dash < colon) {
      first = ParseAddress(item.substr(0, dash));
      last = ParseAddress(item.substr(dash + 1, colon - dash - 1));
      error = ParseErrno(item.substr(colon + 1));
    }
    if (!first || !last || !error || *first > *last) {
      *err = "NORVANE_MEMORY_REFUSED: \"" + std::string(Trimmed(item)).substr(0, 80) +
             "\" is not FIRST-LAST:ERRNO (as 0x1000-0x1fff:EPERM; ERRNO one of EPERM, EACCES, "
             "EFAULT, EIO, ENXIO, EPIPE).";
      return false;
    }
    if (out->size() == kMaxRefusedRanges) {
      *err = "NORVANE_MEMORY_REFUSED: more than " + std::to_string(kMaxRefusedRanges) + " ranges.";
      return false;
    }
    out->push_back({*first, *last, *error});
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

std::unique_ptr<PageSource> OpenPhysicalMemory(std::string* err) {
  const char* path = std::getenv("NORVANE_MEMORY_IMAGE");
  if (!path || !*path) {
    *err = "NORVANE_MEMORY_IMAGE is not set: name a raw memory image in it (scripts/with-image does).";
    return nullptr;
  }

  std::optional<RsdpPointer> rsdp;
  const char* rsdp_text = std::getenv("NORVANE_FIRMWARE_RSDP");
  if (rsdp_text && *rsdp_text) {
    std::string_view text = Trimmed(rsdp_text);
    int source = WINIO_RSDP_EFI_SYSTAB;
    if (text.substr(0, 5) == "boot:") {
      source = WINIO_RSDP_BOOT_PARAMS;
      text.remove_prefix(5);
    } else if (text.substr(0, 4) == "efi:") {
      text.remove_prefix(4);
    }
    const std::optional<uint64_t> address = ParseAddress(text);
    if (!address || *address == 0) {
      *err = "NORVANE_FIRMWARE_RSDP: \"" + std::string(rsdp_text).substr(0, 80) +
             "\" is not an address (hexadecimal, not 0, as 0x1f77d014 or boot:0x1f77d014).";
      return nullptr;
    }
    rsdp = RsdpPointer{*address, source};
  }

  std::vector<RefusedRange> refused;
  if (const char* text = std::getenv("NORVANE_MEMORY_REFUSED"); text && !ParseRefused(text, &refused, err))
    return nullptr;

  std::optional<MemoryMap> map;
  if (const char* map_path = std::getenv("NORVANE_MEMORY_MAP"); map_path && *map_path) {
    std::string text, why;
    if (!ReadNamedFile("NORVANE_MEMORY_MAP", map_path, kMaxMapFileBytes, &text, err)) return nullptr;
    map = MemoryMap::Parse(text, &why);
    if (!map) {
      *err = "NORVANE_MEMORY_MAP: " + why;
      return nullptr;
    }
  }
  std::vector<MemoryRange> devices;
  if (const char* iomem_path = std::getenv("NORVANE_IOMEM"); iomem_path && *iomem_path) {
    std::string text, why;
    if (!ReadNamedFile("NORVANE_IOMEM", iomem_path, kMaxIomemBytes, &text, err)) return nullptr;
    std::optional<std::vector<MemoryRange>> parsed = ParseIomem(text, &why);
    if (!parsed) {
      *err = std::string("NORVANE_IOMEM: ") + iomem_path + ": " + why + ".";
      return nullptr;
    }
    devices = std::move(*parsed);
  }
  MemoryMap image_map = map ? *map : MemoryMap::Everything();
  image_map.SetDevices(std::move(devices));

  // The kernel's record, from files standing in for it.
  const char* log_path = std::getenv("NORVANE_KERNEL_LOG");
  const char* tables = std::getenv("NORVANE_KERNEL_TABLES");
  LocalRecord record(
      [log = std::string(log_path ? log_path : "")]() -> std::optional<TableList> {
        if (log.empty()) return std::nullopt;
        return ReadLogFile(log);
      },
      tables ? tables : "",
      [log = std::string(log_path ? log_path : "")]() -> std::optional<ComplaintLog> {
        if (log.empty()) return std::nullopt;
        const std::optional<std::string> text = ReadBoundedFile(log, kMaxLogBytes);
        if (!text) return std::nullopt;
        return ComplaintLog{ComplaintLines(*text), kBootLogSource};
      });

  // Not blocking on a FIFO, and only a regular file.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    const std::string why = std::string("the memory image ") + path + " cannot be read: " + std::strerror(error);
    if (record.HasLog() || record.HasTables()) {
      if (!map) image_map = MemoryMap();
      auto closed = std::make_unique<ClosedSource>("the memory image " + std::string(path),
                                                   ClosedMemory{error, why}, std::move(image_map), rsdp);
      return std::make_unique<RecordSource>(std::move(closed), std::move(record));
    }
    *err = std::string("The memory image ") + path + " cannot be read: " + std::strerror(error) + ".";
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *err = std::string("The memory image ") + path + " is not a file.";
    return nullptr;
  }
  return std::make_unique<RecordSource>(
      std::make_unique<MappedImageSource>(fd, path, std::move(refused), rsdp, std::move(image_map)),
      std::move(record));
}

}  // namespace norvane::winio
