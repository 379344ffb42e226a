// What the kernel tells about the platform through sysfs, Qt-free.  Each
// function takes the sysfs root so that tests can point it at a fixture
// folder.  The files' contents are untrusted: reads are bounded and garbage
// gives "not known", never a crash.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "page_reader.h"

namespace norvane::winio {

// The first max bytes of a regular file (a sysfs attribute, or a fixture
// standing in for one); nullopt when it cannot be opened or read, or is not
// a regular file.  Never blocks on a FIFO or a device.
std::optional<std::string> ReadBoundedFile(const std::string& path, size_t max);

// The kernel lockdown mode in force, from <sysroot>/kernel/security/lockdown
// ("[none] integrity confidentiality" gives "none"); empty when unreadable.
std::string LockdownMode(const std::string& sysroot = "/sys");

// The RSDP address the firmware handed the kernel: ACPI20= in
// <sysroot>/firmware/efi/systab, else its ACPI=, else the acpi_rsdp_addr
// field of <sysroot>/kernel/boot_params/data when not 0.
std::optional<RsdpPointer> FirmwareRsdpFromSysfs(const std::string& sysroot = "/sys");

// One line for the user: why /dev/mem could not be opened (error is the
// errno of the open) and what to do about it.
std::string DevMemOpenError(int error, const std::string& lockdown_mode);

// Why /dev/mem is closed, in words for a status line, where the kernel's
// record is shown instead: "/dev/mem is closed by kernel lockdown
// (integrity)", "there is no /dev/mem (...)".
std::string DevMemClosedText(int error, const std::string& lockdown_mode);

// The errno that reads fail with when the open of /dev/mem failed with
// error: EPERM under lockdown, whatever the open said.
int DevMemClosedError(int error, const std::string& lockdown_mode);

// What the production library does when its own open of /dev/mem failed
// with error.
enum class DevMemFallback {
  kReadRecord,   // root: read the kernel's record itself; never the helper
  kStartHelper,  // a user: start norvane-helper through pkexec
  kFail,         // a user, and root could not open it either: say why
};
// Root reads the record itself.  A user starts the helper where root may
// get further: no rights (EACCES, EPERM), no /dev/mem (ENOENT: the helper
// serves the record), or lockdown in force (lockdown_mode neither empty nor
// "none", whatever the errno); for any other errno it fails.
DevMemFallback ChooseDevMemFallback(int error, bool root, const std::string& lockdown_mode);

}  // namespace norvane::winio
