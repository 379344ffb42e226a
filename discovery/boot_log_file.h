// The boot log of another machine, from a file: what `dmesg` prints (with
// or without "[    0.000000] " time stamps) or `journalctl -k` (with the
// journal's date, host and "kernel:" before each message).  Two things are
// taken from it: the lines that can make up the kernel's table list (for
// ParseKernelLog), and the firmware's memory map, from the kernel's
//
//   BIOS-e820: [mem 0x0000000000000000-0x000000000009fbff] usable
//   BIOS-e820: 0000000000000000 - 000000000009fc00 (usable)        (before 3.7)
//
// lines, or where there are none, from the UEFI memory map that the kernel
// prints with efi=debug:
//
//   efi: mem00: [Conventional|   |  |  |  |  |  |  |  |  |   |WB|WT|WC|UC] range=[0x0000000000000000-0x000000000009ffff] (0MB)
//   efi: mem00: type=7, attr=0xf, range=[0x0000000000000000-0x00000000000a0000) (0MB)   (before 3.18)
//
// The file is untrusted: it is read a piece at a time, and only those
// lines are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phys_memory.h"
#include "table_line.h"

namespace norvane {

inline constexpr uint64_t kMaxBootLogBytes = uint64_t{256} << 20;
// Lines longer than this are no table-list or map lines (the kernel's
// own limit on a message is 1 KiB); they are passed by.
inline constexpr size_t kMaxBootLogLineBytes = 4096;
// The most bytes of lines kept for the table list.
inline constexpr size_t kMaxTableListBytes = size_t{4} << 20;
// The most entries of the memory map.
inline constexpr size_t kMaxMemoryMapEntries = 1024;
// The most ACPI complaints kept, and the longest message kept of one.
inline constexpr size_t kMaxAcpiLogEntries = 20000;
inline constexpr size_t kMaxAcpiLogMessageBytes = 512;

// One of ACPICA's complaints (ParseAcpiLogLine) and where the log holds it.
struct AcpiLogEntry {
  size_t line = 0;      // 1-based line of the log
  std::string message;  // without time and host, at most kMaxAcpiLogMessageBytes
  AcpiLogLine what;
};

struct BootLog {
  std::string name;  // the file, as given
  // Every line that names ACPI (and the kernel's taint notice, which an
  // override line brings), in the log's order, whole; each run of other
  // lines between them as one empty line, so that the list still ends
  // where the log's list ends.
  std::string table_lines;
  // The firmware's memory map, in the program's words: "System RAM",
  // "ACPI Tables", "ACPI Non-volatile Storage", "Reserved", ...; empty when
  // the log holds none.
  std::vector<MemoryRegion> memory_map;
  // Where the map came from: "BIOS-e820", "efi", or empty.
  std::string map_from;
  // ACPICA's complaints and the firmware bugs the kernel saw, in the log's
  // order: the first kMaxAcpiLogEntries.
  std::vector<AcpiLogEntry> acpi_lines;
  // Whether more were passed by.
  bool acpi_lines_cut = false;
};

// One line of the firmware's memory map, when the line is one.
struct MemoryMapLine {
  bool efi = false;  // an "efi: memNN:" line, else a "BIOS-e820:" line
  MemoryRegion region;
};
std::optional<MemoryMapLine> ParseMemoryMapLine(std::string_view line);

// A boot log fed in pieces of any size.
class BootLogParser {
 public:
  explicit BootLogParser(std::string name);
  ~BootLogParser();
  BootLogParser(const BootLogParser&) = delete;
  BootLogParser& operator=(const BootLogParser&) = delete;

  // False where the first line holds a zero byte (a binary file), with
  // *err naming the file and line; later lines with zero bytes (what a
  // crash leaves in a syslog file) are passed by.
  bool Feed(std::string_view piece, std::string* err);
  bool Finish(BootLog* out, std::string* err);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

bool ParseBootLogText(std::string_view text, const std::string& name, BootLog* out, std::string* err);

// The boot log in the file at path; false with the reason in *err.
bool ReadBootLog(const std::string& path, BootLog* out, std::string* err);

}  // namespace norvane
