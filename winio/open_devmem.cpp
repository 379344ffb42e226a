// The production library reads the kernel's /dev/mem.
#include "page_reader.h"

namespace norvane::winio {

std::unique_ptr<PageSource> OpenPhysicalMemory() {
  const int fd = OpenForReading("/dev/mem");
  if (fd < 0) return nullptr;
  return std::make_unique<DeviceSource>(fd);
}

}  // namespace norvane::winio
