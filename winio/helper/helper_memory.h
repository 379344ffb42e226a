// What norvane-helper reads from: the one part that differs between the
// installed helper (/dev/mem and the kernel's record) and its image-backed
// build for tests.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "kernel_log.h"
#include "page_reader.h"
#include "table_files.h"

namespace norvane::winio::helper {

struct HelperMemory {
  // nullptr when memory cannot be read; then error says why (an errno).
  std::unique_ptr<PageSource> source;
  int error = 0;
  // The kernel's lockdown mode, for the client to explain a failed open.
  std::string lockdown;
  // The kernel's record: the boot log's table list, and its copies of the
  // tables, kept open.
  std::optional<TableList> table_list;
  TableFiles tables;
  // The boot log's ACPI complaints (kernel_log.h), for Boot Log Findings.
  std::optional<ComplaintLog> complaints;
  // The memory map and the firmware's RSDP, read while root.
  MemoryMap map;
  std::optional<RsdpPointer> rsdp;

  bool HasRecord() const { return table_list.has_value() || !tables.empty(); }
};

// Opens memory and reads all that needs root to read (the memory map, the
// firmware's RSDP address, the kernel's record), before the helper drops
// its rights.
HelperMemory OpenHelperMemory();

}  // namespace norvane::winio::helper
