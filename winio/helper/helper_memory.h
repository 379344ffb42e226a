// What norvane-helper reads from: the one part that differs between the
// installed helper (/dev/mem) and its image-backed build for tests.
#pragma once

#include <memory>
#include <string>

#include "page_reader.h"

namespace norvane::winio::helper {

struct HelperMemory {
  // nullptr when memory cannot be read; then error says why (an errno).
  std::unique_ptr<PageSource> source;
  int error = 0;
  // The kernel's lockdown mode, for the client to explain a failed open.
  std::string lockdown;
};

// Opens memory and reads all that needs root to read (the memory map, the
// firmware's RSDP address), before the helper drops its rights.
HelperMemory OpenHelperMemory();

}  // namespace norvane::winio::helper
