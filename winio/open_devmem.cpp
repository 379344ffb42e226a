// The production library reads the kernel's /dev/mem: directly when this
// process may open it (root), else through norvane-helper, which pkexec
// starts as root and which drops to this user once /dev/mem is open.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "helper_client.h"
#include "memory_map.h"
#include "page_reader.h"
#include "platform_info.h"

#ifndef NORVANE_HELPER_PATH
#error "NORVANE_HELPER_PATH must name the installed norvane-helper"
#endif
#ifndef NORVANE_PKEXEC_PATH
#define NORVANE_PKEXEC_PATH "/usr/bin/pkexec"
#endif

namespace norvane::winio {

std::unique_ptr<PageSource> OpenPhysicalMemory(std::string* err) {
  const int fd = OpenForReading("/dev/mem");
  if (fd >= 0) return std::make_unique<DeviceSource>(fd, MemoryMap::Load(), FirmwareRsdpFromSysfs());
  const int error = errno;

  // A helper that a root parent started already (the tests of the whole
  // program as a user do this).
  if (const char* fds = std::getenv("NORVANE_HELPER_FDS"); fds && *fds) return ConnectHelper(fds, err);

  // Only a lack of rights is what the helper can help with: not a kernel
  // without /dev/mem, not lockdown, which closes it to root as well, and
  // not a root that may not open it.
  const std::string lockdown = LockdownMode();
  const bool locked_down = !lockdown.empty() && lockdown != "none";
  if ((error != EACCES && error != EPERM) || locked_down || ::geteuid() == 0) {
    *err = DevMemOpenError(locked_down && error != ENOENT ? EPERM : error, lockdown);
    return nullptr;
  }
  return StartHelper(NORVANE_PKEXEC_PATH, NORVANE_HELPER_PATH, err);
}

}  // namespace norvane::winio
