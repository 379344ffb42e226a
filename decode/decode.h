// What the fields of an ACPI table say: the table's bytes decoded into rows
// (offset, length, field name, value, meaning) and the findings of the
// checks, by one interpreter over table descriptions held as data
// (descriptions.h).  Plain C++, no Qt, nothing of the rest of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace norvane::decode {

// What kind of memory the firmware's map says an address range lies in.
enum class RegionKind { kAcpiTables, kAcpiNvs, kSystemRam, kReserved, kOtherType, kOutside, kMixed };

struct RegionInfo {
  std::string words;      // as the details line says it: "in ACPI Tables", "outside the memory map", ...
  RegionKind kind = RegionKind::kOutside;
};

// What the decoder may ask about the machine.  Either may be empty (then:
// no "-> SIG", and every address is "outside the memory map").
struct Context {
  // The signature of the table the tree shows at address, if any.
  std::function<std::optional<std::string>(uint64_t address)> table_at;
  // The region that holds bytes first..last (inclusive).
  std::function<RegionInfo(uint64_t first, uint64_t last)> region_of;
};

// Which layout the bytes have: the caller knows an RSDP (no common header)
// and a FACS (no common header) from the tree; kAuto goes by the first
// four bytes ("RSD PTR " -> RSDP, "FACS" -> FACS, else a table with the
// common 36-byte header).
enum class Layout { kAuto, kRsdp, kFacs, kTable };

struct Row {
  int depth = 0;               // 0 for a top-level field; children follow their parent with depth + 1
  uint32_t offset = 0;         // from the table's first byte; a bit row has its word's offset
  uint32_t length = 0;         // bytes; a bit row has its word's length
  int first_bit = -1;          // a bit row: bits first_bit..last_bit of its word; -1 otherwise
  int last_bit = -1;
  std::string field;           // the name ACPI gives it: "FIRMWARE_CTRL", "Local APIC Address"
  std::string value;           // in the copy format below; "(past the end of the table)" when past Length
                               // ("(past the end of the subtable)" past a subtable's own Length)
  std::string meaning;         // "→ FACS", "in ACPI Tables", the meaning of an enumerated value, ...; may be empty
  bool past_end = false;       // not read: it would run past the table's Length (or the bytes given)
  std::optional<uint64_t> target;  // the address of a table of the tree this field points at ("→ SIG")
  std::optional<size_t> link;  // the row of the structure of this table the field refers to ("→ 0x0034 ...")
  bool secret = false;         // a product key (MSDM): shown masked until the user asks
  // What the row's children hold, for its Value column while they are
  // hidden: a subtable's key fields ("UID 0x00, APIC ID 0x00, enabled"), a
  // flags word's set bits ("PCAT_COMPAT"), a GAS ("SystemIO 0xB2, 8
  // bits"); empty when there is nothing to say.
  std::string summary;
};

struct Finding {
  uint32_t offset = 0;                // in the table
  std::string text;                   // the whole line: "checksum wrong (sum 0x11)", "at 0x24: DSDT and X_DSDT disagree"
  std::optional<size_t> row;          // index into Decoded::rows of the field it is about
};

struct Decoded {
  std::string signature;       // as shown ("FACP", "RSDP", "FACS")
  bool decoded = false;        // false: only the header (or nothing) is described: the window says "not decoded"
  std::vector<Row> rows;       // depth-first pre-order
  std::vector<Finding> findings;
};

// Decodes a table's bytes (the whole table as read, bytes.size() bytes).
// Never reads outside bytes; bounded in time and memory for any input: at
// most kMaxRows rows (a last row then says that the rest is not shown).
Decoded DecodeTable(std::span<const uint8_t> bytes, Layout layout, const Context& context);

// Ctrl+A, Ctrl+C of the fields: every row in order, one line a row:
//   <2 blanks per depth>OFFSET \t LENGTH \t FIELD \t VALUE [\t MEANING]
// OFFSET "0x" + at least four upper-case hex digits; LENGTH decimal, or
// "bit N" / "bits N-M" for a bit row. Secret values masked unless reveal.
// Every line ends with "\n".
std::string RowsText(const std::vector<Row>& rows, bool reveal_secrets);
// The same, where summarised[i] says that rows[i] is collapsed: its VALUE
// then holds its summary ("VALUE (SUMMARY)", or the summary alone where the
// row has no value of its own).
std::string RowsText(const std::vector<Row>& rows, bool reveal_secrets, const std::vector<bool>& summarised);
// One row's VALUE: masked unless reveal_secrets, with its summary when
// summarised.
std::string ValueText(const Row& row, bool reveal_secrets, bool summarised);
// The checks list, one finding a line; "no findings" when there are none.
// Every line ends with "\n".
std::string FindingsText(const std::vector<Finding>& findings);
// A secret value masked except for its last five characters.
std::string MaskedValue(const std::string& value);
// Whether character i of a secret of n characters is masked: all but the
// last five, and but the dashes between a product key's groups.
bool MaskedCharacter(size_t i, size_t n, bool dash);
// Bytes first .. first + count - 1 of a table.
struct ByteRange {
  uint32_t first = 0;
  uint32_t count = 0;
  bool operator==(const ByteRange&) const = default;
};
// The bytes of the table that its masked secret values stand for: those
// MaskedValue hides of each secret row (a character a byte), in order;
// bytes gives the dashes.  The hex pane hides the same.
std::vector<ByteRange> MaskedBytes(const std::vector<Row>& rows, std::span<const uint8_t> bytes);
// The innermost row (deepest, not a bit row, not past the end) that holds
// byte offset; nullopt when none does.
std::optional<size_t> RowAt(const std::vector<Row>& rows, uint32_t offset);

// Additions to the agreed interface.

// The most rows one table gives (a 16 MiB table of one-byte entries would
// otherwise give millions).
inline constexpr size_t kMaxRows = 100000;
// The longest byte run shown in full in a value; longer runs show their
// first kMaxValueBytes bytes and " ..."; characters, their first
// kMaxValueBytes and " ... (N bytes)".
inline constexpr size_t kMaxValueBytes = 256;
// The name of the table with that signature ("Fixed ACPI Description
// Table" for "FACP"), empty when not known.
std::string TableName(const std::string& signature);
// Whether the table with that signature has a description (is decoded).
bool IsDecoded(const std::string& signature);

}  // namespace norvane::decode
