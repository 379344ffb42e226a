// The request loop of norvane-helper, apart from its start-up so that it
// can be run in-process over any page source.
#pragma once

#include <optional>
#include <string>

#include "kernel_log.h"
#include "memory_map.h"
#include "page_reader.h"
#include "table_files.h"
#include "table_set.h"

namespace norvane::winio::helper {

// What the helper serves.
struct Served {
  // Memory, or nullptr when it is closed: every read is then answered with
  // memory_error.
  PageSource* memory = nullptr;
  int memory_error = 0;
  // A page is read only when all of it lies in allowed, exact bytes only
  // when all of them do; until the client ends its start-up
  // (kOpEndStartup), none that touches product_keys, nor a copy of a table
  // that holds a product key.  Anything else is refused, with the errno for
  // the kind of memory asked for (RefusalFor over map).  Empty, the
  // default, allows nothing.
  MemoryMap map;
  TableSet allowed;
  TableSet product_keys;
  std::optional<RsdpPointer> rsdp;
  // The boot log's table list, and the kernel's copies of the tables.
  std::optional<TableList> table_list;
  const TableFiles* tables = nullptr;
  // The boot log's ACPI complaints (kernel_log.h) and where they were read;
  // nullopt when it could not be read.
  std::optional<ComplaintLog> complaints;
};

// Answers requests (helper_protocol.h) read from in_fd on out_fd.  Returns
// true at the end of the input between requests; false, with the reason in
// *err, at a malformed or cut-off request or when an answer cannot be
// written.
bool ServeRequests(int in_fd, int out_fd, const Served& served, std::string* err);

// The same over memory alone, with no record of the kernel's; what it
// serves is WalkTables over source and map.
bool ServeRequests(int in_fd, int out_fd, PageSource& source, const MemoryMap& map,
                   const std::optional<RsdpPointer>& rsdp, std::string* err);

}  // namespace norvane::winio::helper
