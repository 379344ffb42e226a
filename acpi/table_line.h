// The lines of the table list that the kernel prints to its boot log while
// it takes over ACPI, one line per table, in the forms of every kernel
// since 2.6.21:
//
//   ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)   3.15 on
//   ACPI: XSDT 00000000bf790068 0004C (v01 ALASKA    A M I 01072009 AMI  00010013)     3.x (%p)
//   ACPI: XSDT 7FEEE8F4, 005C (r1 PTLTD  \t XSDT   6040000  LTP        0)           2.6.22 to 3.x
//   ACPI: XSDT @ 0x7fee0000/0x0044 (v001 PTLTD  \t XSDT   0x06040000  LTP 0x00000000)  2.6.21
//
// The RSDP's line has the revision and OEM ID alone ("(v02 BOCHS )"), the
// FACS's none.  A line is a table line only whole: signature, address,
// length and, but for the FACS, the header fields, each in the width the
// kernel prints it, and nothing after them; anything else (a process's
// name that starts "ACPI: RSDP 0xFF" in a segfault report, a cut line) is
// not.  Plain C++ without Qt or Linux: the discovery, libwinio.so and
// norvane-helper all read the list through this one parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvane {

// Addresses from here up are the kernel's own memory: tables loaded later.
inline constexpr uint64_t kKernelVirtualStart = 0xffff800000000000;
// A table line is under 160 bytes; escapes make it at most four times that.
inline constexpr size_t kMaxTableLineBytes = 1024;

// Where a table list was read, in the words the program shows.
inline constexpr char kBootLogSource[] = "the kernel's boot log";
inline constexpr char kJournalSource[] = "the kernel's boot log (journal)";
// The source of a list with no lines from a log that holds the boot from
// its first record on: the kernel printed none (a machine without ACPI
// tables).  A list with no lines from kBootLogSource was written over.
inline constexpr char kBootLogWithoutListSource[] = "the kernel's boot log, which holds no table list";

// One table line.  The text fields are the bytes printed (an "\xNN" escape
// of /dev/kmsg undone), blanks that pad them included.
struct TableLine {
  std::string signature;  // four bytes
  uint64_t address = 0;
  uint32_t length = 0;    // 0 on an override line
  std::optional<uint8_t> revision;  // but for the FACS
  std::string oem_id;               // six bytes; with the revision
  std::string oem_table_id;         // eight bytes; the tables but the RSDP
  std::optional<uint32_t> oem_revision;
  std::string creator_id;           // four bytes
  std::optional<uint32_t> creator_revision;
  // "SSDT 0x... Physical table override, new table: 0x...": the table
  // the kernel took in place of the one at address.
  std::optional<uint64_t> replaced_by;
};

// The table of a kernel message ("ACPI: RSDP 0x..."), when it is a whole
// table line or a table override line of one of the kernel's forms.
std::optional<TableLine> ParseTableLine(std::string_view message);

// What a message is to the list.
enum class ListLineKind {
  kTable,            // a table line or a table override line
  kUpgradeOverride,  // "ACPI: Table Upgrade: override [...]"
  kUpgradeInstall,   // "ACPI: Table Upgrade: install [...]": the next table is the initrd's
  kOldOverride,      // "ACPI: Override [...], this is unsafe: tainting kernel"
  kTaint,            // "Disabling lock debugging due to kernel taint", after an override
  kAcpica,           // "ACPI Warning: ...", "ACPI BIOS Error (bug): ...", ...
};

struct ListLine {
  ListLineKind kind = ListLineKind::kTable;
  std::optional<TableLine> table;  // with kTable
};

// The list in a log read a message at a time: its first whole RSDP line,
// then the table lines, notes of overrides and ACPICA's warnings and
// errors the kernel printed among them, up to the first message of any
// other kind (the "ACPI: Reserving ..." block, a second RSDP line, a blank
// line, anything else).
class TableListBlock {
 public:
  enum class Step {
    kBefore,  // the list has not started
    kLine,    // a line of the list, in *line
    kEnded,   // the list has ended (at this message or before)
  };
  Step Take(std::string_view message, ListLine* line);

 private:
  bool started_ = false;
  bool ended_ = false;
  bool after_old_override_ = false;
};

// "\xNN" escapes, as /dev/kmsg writes the bytes it does not print, back
// to the bytes.
std::string UnescapeKernelText(std::string_view text);

// The message of one line of a boot log saved as text: without a "\r" at
// its end, and without the prefixes of dmesg ("<6>", "[    0.004604] ",
// "[Fri Dec 15 10:00:00 2023] ", "kern  :info  : ", an ISO time), of
// journalctl -k and syslog ("Dec 15 10:00:00 host kernel: ", in any of
// journalctl's short forms: short-iso, short-monotonic, ...).
std::string_view BootLogMessage(std::string_view line);

}  // namespace norvane
