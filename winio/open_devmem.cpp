// The production library reads the kernel's /dev/mem.
#include <cerrno>

#include "page_reader.h"
#include "platform_info.h"

namespace norvane::winio {

std::unique_ptr<PageSource> OpenPhysicalMemory(std::string* err) {
  const int fd = OpenForReading("/dev/mem");
  if (fd < 0) {
    const int error = errno;
    *err = DevMemOpenError(error, LockdownMode());
    return nullptr;
  }
  return std::make_unique<DeviceSource>(fd, MemoryMap::Load(), FirmwareRsdpFromSysfs());
}

}  // namespace norvane::winio
