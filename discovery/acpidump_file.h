// Another machine's tables as people hand them over: the text that
// acpidump prints (every ACPICA version, and the older pmtools acpidump),
//
//   DSDT @ 0x0000000000000000
//       0000: 44 53 44 54 35 25 00 00 01 8B 42 4F 43 48 53 20  DSDT5%....BOCHS
//       ...
//       2530: 00 01 01 00 00                                   .....
//
// or a directory of binary tables: acpixtract's output (dsdt.dat,
// ssdt1.dat, ...) or a copy of /sys/firmware/acpi/tables (DSDT, SSDT1, ...,
// dynamic/SSDT12; data/ holds no tables).  The files are untrusted: a file
// over kMaxDumpBytes is refused before it is read, memory stays near the
// tables' own bytes, and any fault of the text is an error that names the
// file and the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace norvane {

// The most bytes of one dump file, or of all files of a directory.
inline constexpr uint64_t kMaxDumpBytes = uint64_t{256} << 20;
// The most tables of one dump.
inline constexpr size_t kMaxDumpTables = 1024;
// The longest line of acpidump text: a hex line is under 80 characters.
inline constexpr size_t kMaxDumpLineBytes = 4096;

struct DumpTable {
  // Its first four bytes as FirmwareText shows them; "RSDP" for the RSDP.
  std::string signature;
  // As the dump gives it; 0 where it gives none ("@ 0x0000000000000000",
  // "@ (nil)", a binary file).
  uint64_t address = 0;
  // The whole table: its Length, checked against its header.
  std::vector<uint8_t> bytes;
  // Where it stands, for messages: "acpi.txt line 12", "tables/SSDT3".
  std::string origin;
};

struct AcpiDump {
  std::string name;               // the file or directory, as given
  std::vector<DumpTable> tables;  // in the dump's order
  // What was odd but did no harm, one sentence each ("DSDT at 0x7FDF040
  // stands twice in acpi.txt (lines 5 and 940), the same bytes; it is
  // kept once.").
  std::vector<std::string> notes;

  uint64_t TableBytes() const;
};

// acpidump text, fed in pieces of any size.  size is the whole text's size
// (an upper bound on what a table's Length may reserve).
class AcpidumpTextParser {
 public:
  AcpidumpTextParser(std::string name, uint64_t size);
  ~AcpidumpTextParser();
  AcpidumpTextParser(const AcpidumpTextParser&) = delete;
  AcpidumpTextParser& operator=(const AcpidumpTextParser&) = delete;

  // False at the first fault, with *err naming the file and the line.
  bool Feed(std::string_view piece, std::string* err);
  // The end of the text: the last table is checked; the dump goes to *out.
  bool Finish(AcpiDump* out, std::string* err);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// The text at once; name is used in the messages.
bool ParseAcpidumpText(std::string_view text, const std::string& name, AcpiDump* out, std::string* err);

// The dump at path: a directory of binary tables, else a file of acpidump
// text.  False with the reason in *err; *out is then untouched.
bool ReadAcpiDump(const std::string& path, AcpiDump* out, std::string* err);

}  // namespace norvane
