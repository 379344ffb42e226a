/*
 * Reads small sysfs files and parses from them the kernel's lockdown mode and the RSDP address,
 * and turns a failed open of /dev/mem into an errno, a text or a next step. Both sysfs readers go
 * through ReadBoundedFile and treat a missing or malformed file as "not known". The /dev/mem
 * functions read no files themselves: the caller passes in the errno and the mode, and an empty
 * mode counts as "none", so an unreadable lockdown file reads as no lockdown.
 */
#include "platform_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "winio.h"

namespace norvane::winio {

namespace {

// "0x7ffe014" (the prefix optional), up to sixteen digits; nothing else.
std::optional<uint64_t> ParseHexValue(std::string_view t) {
  while (!t.empty() && (t.back() == '\r' || t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  // A bare "0x" keeps its prefix and then fails on the 'x' below.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  // Sixteen digits of four bits fill the 64, so the shifts below lose nothing; leading zeros count
  // as digits too.
  if (t.empty() || t.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isxdigit(u)) return std::nullopt;
    // "1f" gives 1, then 1 << 4 | 15 = 31.
    v = v << 4 | static_cast<uint64_t>(std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10);
  }
  return v;
}

// The value of the first line "key=..." in text.
std::optional<uint64_t> SystabValue(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const size_t eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    // The '=' must follow the key at once, so "ACPI" does not match a line "ACPI20=...".
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
      return ParseHexValue(line.substr(key.size() + 1));
    // A last line without a newline ends the loop here; npos + 1 would wrap to 0, remove nothing
    // and loop for ever.
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  return std::nullopt;
}

// Where acpi_rsdp_addr lies in struct boot_params (x86 boot protocol 2.14).
constexpr size_t kAcpiRsdpAddrOffset = 0x70;

}  // namespace

std::optional<std::string> ReadBoundedFile(const std::string& path, size_t max) {
  // O_NONBLOCK lets the open of a FIFO return at once, so that the type check below can turn it
  // away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // Sized by max and not by st_size, because sysfs attributes commonly report a size that is not
  // their content's length.
  std::string out(max, '\0');
  size_t done = 0;
  while (done < max) {
    const ssize_t n = ::read(fd, out.data() + done, max - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(done);
  return out;
}

std::string LockdownMode(const std::string& sysroot) {
  const auto text = ReadBoundedFile(sysroot + "/kernel/security/lockdown", 256);
  if (!text) return {};
  const size_t open = text->find('['), close = text->find(']');
  // The last test turns away "[]" and a ']' that comes before the '['. In "none [integrity]
  // confidentiality" the brackets lie at 5 and 15, which gives the 9 characters from 6.
  if (open == std::string::npos || close == std::string::npos || close <= open + 1) return {};
  std::string mode = text->substr(open + 1, close - open - 1);
  // The mode is quoted in texts for the user, so only a short lower-case word passes.
  if (mode.size() > 32 || !std::all_of(mode.begin(), mode.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) != 0;
      }))
    return {};
  return mode;
}

std::optional<RsdpPointer> FirmwareRsdpFromSysfs(const std::string& sysroot) {
  if (const auto systab = ReadBoundedFile(sysroot + "/firmware/efi/systab", 4096)) {
    for (const char* key : {"ACPI20", "ACPI"}) {
      // A zero or malformed ACPI20 value is passed over, and the ACPI key gets its turn.
      const auto address = SystabValue(*systab, key);
      if (address && *address != 0) return RsdpPointer{*address, WINIO_RSDP_EFI_SYSTAB};
    }
  }
  const auto params = ReadBoundedFile(sysroot + "/kernel/boot_params/data", kAcpiRsdpAddrOffset + 8);
  // All 120 bytes must be there, or the loop below would index past the end of a short file.
  if (params && params->size() == kAcpiRsdpAddrOffset + 8) {
    uint64_t address = 0;
    for (int i = 7; i >= 0; --i)  // little-endian, whatever the host is
      address = address << 8 | static_cast<uint8_t>((*params)[kAcpiRsdpAddrOffset + i]);
    if (address != 0) return RsdpPointer{address, WINIO_RSDP_BOOT_PARAMS};
  }
  return std::nullopt;
}

std::string DevMemOpenError(int error, const std::string& lockdown_mode) {
  switch (error) {
    case ENOENT:
      return "This kernel has no /dev/mem (it was built without CONFIG_DEVMEM); "
             "boot a kernel that has it to read physical memory.";
    case EPERM:
      if (!lockdown_mode.empty() && lockdown_mode != "none") {
        return "Kernel lockdown (mode \"" + lockdown_mode +
               "\"), which comes with Secure Boot, closes /dev/mem even to root; "
               "switch Secure Boot off in the firmware setup and restart to read it.";
      }
      // Without lockdown, EPERM means missing rights, just as EACCES does.
      [[fallthrough]];
    case EACCES:
      return "Only root (with the capability CAP_SYS_RAWIO) may read /dev/mem; "
             "start Norvane as root (sudo norvane).";
    default:
      return std::string("/dev/mem cannot be opened: ") + std::strerror(error) + ".";
  }
}

DevMemFallback ChooseDevMemFallback(int error, bool root, const std::string& lockdown_mode) {
  if (root) return DevMemFallback::kReadRecord;
  const bool locked_down = !lockdown_mode.empty() && lockdown_mode != "none";
  if (error == EACCES || error == EPERM || error == ENOENT || locked_down)
    return DevMemFallback::kStartHelper;
  return DevMemFallback::kFail;
}

int DevMemClosedError(int error, const std::string& lockdown_mode) {
  const bool locked_down = !lockdown_mode.empty() && lockdown_mode != "none";
  // Replaced first, so that the result is never 0, which callers would take for success.
  if (error == 0) error = EIO;
  return locked_down && error != ENOENT ? EPERM : error;
}

std::string DevMemClosedText(int error, const std::string& lockdown_mode) {
  const bool locked_down = !lockdown_mode.empty() && lockdown_mode != "none";
  // Tested before lockdown, as in DevMemClosedError: a missing device stays ENOENT whatever the
  // mode.
  if (error == ENOENT) return "there is no /dev/mem (a kernel without CONFIG_DEVMEM, or a container)";
  if (locked_down) return "/dev/mem is closed by kernel lockdown (" + lockdown_mode + ")";
  if (error == EPERM || error == EACCES)
    return "/dev/mem may not be opened, even by root: " + std::string(std::strerror(error));
  return "/dev/mem cannot be opened: " + std::string(std::strerror(error ? error : EIO));
}

}  // namespace norvane::winio
