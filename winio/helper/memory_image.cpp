// norvane-helper-image, the helper for tests, serves a memory image the way
// the image-backed libwinio.so does: NORVANE_MEMORY_IMAGE, and
// NORVANE_MEMORY_REFUSED and NORVANE_FIRMWARE_RSDP when set.
#include <cerrno>
#include <cstdio>
#include <string>

#include "helper_memory.h"

namespace norvane::winio::helper {

HelperMemory OpenHelperMemory() {
  HelperMemory memory;
  memory.lockdown = "none";
  std::string err;
  memory.source = OpenPhysicalMemory(&err);
  if (!memory.source) {
    std::fprintf(stderr, "norvane-helper-image: %s\n", err.c_str());
    memory.error = EINVAL;
  }
  return memory;
}

}  // namespace norvane::winio::helper
