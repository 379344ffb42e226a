// The physical memory that devices claim, as /proc/iomem tells it: device
// registers (the HPET, the local and I/O APICs), PCI buses' windows and
// configuration space, PNP devices.  A read there can have side effects,
// and there are no firmware tables there: norvane-helper never reads it,
// and libwinio.so never reads a whole page of it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory_map.h"

namespace norvane::winio {

// The most of /proc/iomem that is read: entries, and bytes.
inline constexpr size_t kMaxIomemEntries = 16384;
inline constexpr size_t kMaxIomemBytes = size_t{2} << 20;

// What an entry of /proc/iomem is, by its name.
enum class IomemName {
  kMemory,   // RAM, ROM, the firmware's ACPI ranges: "System RAM", "System ROM",
             // "ACPI Tables", "Kernel code", ...
  kMarking,  // a mark of the firmware's map or the kernel's that says nothing of
             // what lies below it: "Reserved", "RAM buffer", ...
  kDevice,   // anything else: "HPET 0", "Local APIC", "PCI Bus 0000:00", "pnp 00:04"
};
IomemName ClassifyIomemName(std::string_view name);

// /proc/iomem's text, one entry a line ("START-END : NAME", hexadecimal,
// inclusive, two blanks of indent for each level of nesting): the ranges
// that devices claim.  A device's entry claims its range, but for the
// parts that an entry nested in it names as memory ("System ROM" in a PCI
// bus's window).  nullopt, with *err naming the line, when a line is
// malformed or nested deeper than the line before it allows, when there
// are more than kMaxIomemEntries entries, or when every address is zero
// (the file as a user who may not see the addresses reads it).
std::optional<std::vector<MemoryRange>> ParseIomem(std::string_view text, std::string* err);

// ParseIomem of the file at path, at most kMaxIomemBytes of it; nullopt
// when it cannot be read or parsed, or is longer.
std::optional<std::vector<MemoryRange>> LoadIomem(const std::string& path = "/proc/iomem");

}  // namespace norvane::winio
