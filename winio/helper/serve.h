// The request loop of norvane-helper, apart from its start-up so that it
// can be run in-process over any page source.
#pragma once

#include <optional>
#include <string>

#include "memory_map.h"
#include "page_reader.h"

namespace norvane::winio::helper {

// Answers requests (helper_protocol.h) read from in_fd on out_fd, reading
// from source: pages only where map calls it firmware memory (elsewhere the
// answer is kRefusedPageError), exact reads anywhere, and rsdp for the
// firmware's RSDP.  Returns true at the end of the input between requests;
// false, with the reason in *err, at a malformed or cut-off request or when
// an answer cannot be written.
bool ServeRequests(int in_fd, int out_fd, PageSource& source, const MemoryMap& map,
                   const std::optional<RsdpPointer>& rsdp, std::string* err);

}  // namespace norvane::winio::helper
