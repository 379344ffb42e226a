// The image-backed library serves a raw memory image named by the
// environment, in place of the machine's own memory.
#include <cstdlib>

#include "page_reader.h"

namespace norvane::winio {

std::unique_ptr<PageSource> OpenPhysicalMemory() {
  const char* path = std::getenv("NORVANE_MEMORY_IMAGE");
  if (!path || !*path) return nullptr;
  const int fd = OpenForReading(path);
  if (fd < 0) return nullptr;
  return std::make_unique<ImageSource>(fd, path);
}

}  // namespace norvane::winio
