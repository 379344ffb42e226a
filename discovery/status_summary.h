// The status line's one line: what is shown and where it came from.  The
// whole text (StatusLine: the files, what came from which, any mismatch)
// is what its Details show.
#pragma once

#include <string>

#include "discovery.h"

namespace norvane {

// For memory: "Read from /dev/mem. RSDP in the BIOS area at 0xF59E0.
// Every read succeeded." (failed reads counted, "2 reads refused by the
// kernel."), or where the kernel's record stood in, "Read from /dev/mem,
// with what it refused from the kernel's boot log."; memory closed: the
// whole line's first sentence.  For a dump: its first sentence ("Tables
// from the dump acpi.txt: 12 at the addresses in the boot log boot.txt."),
// then "No boot log." without one, or "The boot log does not match the
// dump." where it does not.  Where
// memory and the record disagree: "The kernel's record and memory
// disagree." at the end.
std::string StatusSummary(const std::string& source, const DiscoveryReport& report);

}  // namespace norvane
