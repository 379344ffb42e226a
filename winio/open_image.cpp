// The image-backed library serves a raw memory image named by the
// environment, in place of the machine's own memory:
//   NORVANE_MEMORY_IMAGE    the image file (required)
//   NORVANE_FIRMWARE_RSDP   the RSDP address the firmware handed the kernel,
//                           hexadecimal ("0x1f77d014"); unset or empty: none
//   NORVANE_MEMORY_REFUSED  memory the kernel would refuse, as
//                           "FIRST-LAST:ERRNO,..." ("0x1f77c000-0x1f77efff:EPERM"),
//                           inclusive, ERRNO one of EPERM EACCES EFAULT EIO
//                           ENXIO EPIPE
// Anything malformed fails InitPhysAccess with a line saying what is wrong.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "page_reader.h"
#include "winio.h"

namespace norvane::winio {

namespace {

constexpr size_t kMaxRefusedRanges = 256;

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
    const std::optional<uint64_t> address = ParseAddress(rsdp_text);
    if (!address || *address == 0) {
      *err = "NORVANE_FIRMWARE_RSDP: \"" + std::string(rsdp_text).substr(0, 80) +
             "\" is not an address (hexadecimal, not 0, as 0x1f77d014).";
      return nullptr;
    }
    rsdp = RsdpPointer{*address, WINIO_RSDP_EFI_SYSTAB};
  }

  std::vector<RefusedRange> refused;
  if (const char* text = std::getenv("NORVANE_MEMORY_REFUSED"); text && !ParseRefused(text, &refused, err))
    return nullptr;

  // Not blocking on a FIFO, and only a regular file.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *err = std::string("The memory image ") + path + " cannot be read: " + std::strerror(errno) + ".";
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *err = std::string("The memory image ") + path + " is not a file.";
    return nullptr;
  }
  return std::make_unique<ImageSource>(fd, path, std::move(refused), rsdp);
}

}  // namespace norvane::winio
