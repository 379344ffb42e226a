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

// A complaint of ACPICA or a firmware-bug notice that the boot log holds,
// in the wordings of every kernel since 2.6.21:
//
//   ACPI BIOS Error (bug): Could not resolve symbol [\_SB.PCI0.XHC.RHUB.HS14], AE_NOT_FOUND (20230628/dswload2-162)
//   ACPI Error: [_SB_.PCI0] Namespace lookup failure, AE_NOT_FOUND (20170831/dswload2-191)
//   ACPI Error (psargs-0359): [\_SB_.PCI0.GFX0] Namespace lookup failure, AE_NOT_FOUND
//   ACPI BIOS Error (bug): Failure creating named object [\_SB.PCI0.RP05._S0W], AE_ALREADY_EXISTS (20230628/dswload2-326)
//   ACPI Error: Aborting method \_SB.PCI0.LPCB.EC0._REG due to previous error (AE_NOT_FOUND) (20230628/psparse-529)
//   ACPI Error: Method parse/execution failed [\_SB_.PCI0.LPCB.EC0_._Q79] (Node ffff8801b1063fa0), AE_NOT_FOUND (20110623/psparse-536)
//   ACPI BIOS Error (bug): AE_AML_BUFFER_LIMIT, Field [CAP1] at bit offset/length 64/32 exceeds size of target Buffer (64 bits) (20200925/dsopcode-198)
//   ACPI BIOS Warning (bug): Incorrect checksum in table [DSDT] - 0x33, should be 0x31 (20160108/tbprint-229)
//   ACPI BIOS Warning (bug): 32/64X length mismatch in FADT/Gpe0Block: 128/64 (20160108/tbfadt-603)
//   ACPI Warning: SystemIO range 0x...428-0x...42F conflicts with OpRegion 0x...400-0x...47F (\PMIO) (20170831/utaddress-247)
//   ACPI Error: No handler for Region [ECOR] (00000000a1b2c3d4) [EmbeddedControl] (20170831/evregion-166)
//   ACPI: [Firmware Bug]: BIOS _OSI(Linux) query ignored
//
// with the "ACPI Error", "ACPI Exception", "ACPI Warning", "ACPI BIOS
// Error (bug)", "Firmware Error (ACPI)" heads (a module and line in
// parentheses after them before 2.6.24) and ACPICA's version at the end.
enum class AcpiLogKind {
  kUnresolved,     // a name that could not be found, or made (the status says which)
  kMethodAborted,  // "Aborting method X due to previous error", "Method parse/execution failed [X]"
  kAmlLimit,       // an AE_AML_* error that names a field or buffer
  kChecksum,       // "Incorrect checksum in table [SIG]"
  kFadt,           // a warning of the FADT's register blocks or pointers
  kOpRegion,       // "SystemIO range ... conflicts with OpRegion ... (\PATH)"
  kNoHandler,      // "No handler for Region [X]", "Region X (ID=n) has no handler"
  kFirmwareBug,    // "[Firmware Bug]" in a line about ACPI
};

// What the kernel said the FADT does wrong.
enum class FadtProblem {
  kNone,
  kLengthMismatch,   // "32/64X length mismatch in FADT/Gpe0Block: 128/64"
  kInvalidLength,    // "Invalid length for FADT/Pm1aControlBlock: 32, using default 16"
  kZeroAddress,      // "Optional FADT field Pm2ControlBlock has valid Length but zero Address"
  kZeroLength,       // "... has valid Address but zero Length"
  kRequiredZero,     // "Required FADT field Pm1aEventBlock has zero address and/or length"
  kAddressMismatch,  // "32/64X address mismatch in FADT/Pm1aEventBlock", "32/64X FACS address mismatch in FADT"
};

struct AcpiLogLine {
  AcpiLogKind kind = AcpiLogKind::kUnresolved;
  // The AE_ code the line gives or implies ("AE_NOT_FOUND"); empty where none.
  std::string status;
  // The object: a name path as printed ("\_SB_.PCI0.GFX0", "^^GFX0.DSWR",
  // "HS14"); the method of a kMethodAborted line; the field of kAmlLimit;
  // the region of kOpRegion and kNoHandler (kNoHandler may give only its
  // space); empty where the line names none.
  std::string path;
  // kAmlLimit: the region a field runs past, where named; kNoHandler: the
  // address space ("EmbeddedControl").
  std::string region;
  // kChecksum: the table's signature.
  std::string table;
  // kFadt: the register block as ACPICA names it ("Gpe0Block",
  // "Pm1aControlBlock"), or "FACS" / "DSDT" for their pointers.
  std::string fadt_field;
  FadtProblem fadt_problem = FadtProblem::kNone;
  // kFadt kAddressMismatch: the address used, 32 or 64 bits (0: not said).
  int fadt_used_bits = 0;
  // kOpRegion: the range of the driver's I/O or memory that the region overlaps.
  uint64_t first = 0, last = 0;
  // kFirmwareBug: the words after "[Firmware Bug]: ".
  std::string words;
};

// The complaint in a kernel message (its time and host prefixes removed:
// BootLogMessage), when it is one of the above.
std::optional<AcpiLogLine> ParseAcpiLogLine(std::string_view message);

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
