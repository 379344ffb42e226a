// norvane-helper-image, the helper for tests, serves a memory image the way
// the image-backed libwinio.so does: NORVANE_MEMORY_IMAGE, and
// NORVANE_MEMORY_REFUSED, NORVANE_FIRMWARE_RSDP, NORVANE_MEMORY_MAP,
// NORVANE_KERNEL_LOG and NORVANE_KERNEL_TABLES when set.  An image that
// cannot be read with a record given stands for a closed /dev/mem.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "helper_memory.h"

namespace norvane::winio::helper {

HelperMemory OpenHelperMemory() {
  HelperMemory memory;
  memory.lockdown = "none";
  std::string err;
  std::unique_ptr<PageSource> source = OpenPhysicalMemory(&err);
  if (!source) {
    std::fprintf(stderr, "norvane-helper-image: %s\n", err.c_str());
    memory.error = EINVAL;
    return memory;
  }
  memory.map = source->Map();
  memory.rsdp = source->FirmwareRsdp();
  memory.table_list = source->KernelTableList();
  memory.complaints = source->KernelComplaints();
  if (const char* dir = std::getenv("NORVANE_KERNEL_TABLES"); dir && *dir) {
    memory.tables = TableFiles::Open(dir);
  }
  if (const std::optional<ClosedMemory> closed = source->MemoryClosed()) {
    memory.error = closed->error;
  } else {
    memory.source = std::move(source);
  }
  return memory;
}

}  // namespace norvane::winio::helper
