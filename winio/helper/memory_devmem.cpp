// The installed norvane-helper reads the kernel's /dev/mem.
#include <cerrno>

#include "helper_memory.h"
#include "memory_map.h"
#include "platform_info.h"

namespace norvane::winio::helper {

HelperMemory OpenHelperMemory() {
  HelperMemory memory;
  memory.lockdown = LockdownMode();
  const int fd = OpenForReading("/dev/mem");
  if (fd < 0) {
    memory.error = errno;
    return memory;
  }
  // /sys/firmware/efi/systab is root's alone: read it now.
  memory.source = std::make_unique<DeviceSource>(fd, MemoryMap::Load(), FirmwareRsdpFromSysfs());
  return memory;
}

}  // namespace norvane::winio::helper
