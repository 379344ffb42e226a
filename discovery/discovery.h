// Finding the RSDP in the BIOS area and walking the RSDT and XSDT into the
// table tree.  Everything is read through PhysMemory; nothing is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "acpi_layout.h"
#include "kernel_record.h"
#include "phys_memory.h"
#include "table_tree.h"

namespace norvane {

// Where tables point is acpi_layout.h's, shared with norvane-helper.
inline constexpr uint64_t kBiosAreaStart = acpi::kBiosAreaFirst;
inline constexpr uint64_t kBiosAreaEnd = acpi::kBiosAreaLast;
inline constexpr const char (&kRsdpSignature)[8] = acpi::kRsdpSignature;
inline constexpr size_t kRsdpSize = acpi::kRsdpBytes;
inline constexpr uint32_t kTableHeaderSize = acpi::kHeaderBytes;
// At most this many entries of one RSDT or XSDT are listed.
inline constexpr uint32_t kMaxTableEntries = acpi::kMaxRootEntries;
static_assert(kMaxTableBytes == acpi::kMaxTableBytes);

// Tries every 4-byte step from start while below end: one 32-bit read per
// place, a second one only when the first four bytes match.  Gives the
// address where the pattern starts, or nothing.
std::optional<uint64_t> FindSignature(PhysMemory& memory, uint64_t start, uint64_t end,
                                      const char (&pattern)[8]);

// The RSDP as read, whatever its revision: an ACPI 1.0 RSDP is 20 bytes,
// so its last 16 here are whatever memory follows it.
struct RsdpRecord {
  uint8_t signature[8];
  uint8_t checksum;
  uint8_t oem_id[6];
  uint8_t revision;
  uint32_t rsdt_address;
  uint32_t length;
  uint64_t xsdt_address;
  uint8_t extended_checksum;
  uint8_t reserved[3];

  static RsdpRecord FromBytes(const uint8_t (&bytes)[kRsdpSize]);
};

// The eight lines of the summary pane.  Fields that lie at or past byte
// `known` of the RSDP (a source that holds only an ACPI 1.0 RSDP's 20
// bytes) show "?" digits.
std::vector<std::string> SummaryLines(const RsdpRecord& rsdp, size_t known = kRsdpSize);
// The eight lines for an RSDP known only from the kernel's record: what the
// record gives, "?" digits for the rest.  root is the table the kernel used.
std::vector<std::string> RecordSummaryLines(const RecordTable& rsdp,
                                            const std::optional<RecordTable>& root);

// 8-bit firmware text up to its first zero byte (or max bytes), as UTF-8:
// Latin-1, with the control characters 0x01-0x1F and 0x7F-0x9F shown as
// "." so that no label or line can be broken by firmware bytes.
std::string FirmwareText(const uint8_t* bytes, size_t max);
// The signature of a table: the four bytes of its first 32-bit word.
std::string SignatureText(uint32_t first_word);

// Entries listed for a table of the given Length: none below a whole
// header, at most kMaxTableEntries.
uint32_t TableEntryCount(uint32_t length, uint32_t entry_size);

enum class DiscoveryStatus { kOk, kRsdpNotFound, kOutOfMemory };

// The message a failed run is reported with; empty for kOk.
const char* DiscoveryMessage(DiscoveryStatus status);

// A table the tree shows, for the details of the selected node.
enum class TableKind {
  kRsdp,
  kRsdt,
  kXsdt,
  kEntry,          // listed by the RSDT or the XSDT
  kFirmwareCtrl,   // a FACP's first child: its FIRMWARE_CTRL field (the FACS)
  kDsdt,           // a FACP's second child: its DSDT field
};

struct ShownTable {
  TableTree::Node node = nullptr;
  TableKind kind = TableKind::kEntry;
  // As the label shows it: "FACP", "RSDT", "????" when not known.
  std::string signature;
  // nullopt where the label shows "?" digits.
  std::optional<uint64_t> address;
  // The kernel's boot-log line for this table, when the record was read and
  // has one at this address.
  std::optional<RecordTable> record;
  // Under "Not listed at boot": its instance among the source's tables of
  // its signature, for KernelTableCopy.
  std::optional<int> copy_instance;
};

// The node under the tree's first node that holds a source's tables that
// no root table reaches (an opened dump's tables loaded after boot).
inline constexpr const char kNotListedLabel[] = "Not listed at boot";

// Where the FACS and DSDT under a FACP came from, when not from memory.
enum class FacpFieldsFrom { kMemory, kKernelCopy, kKernelLog };

// What of the tree came from the kernel's record, and why.
struct RecordUse {
  // Where the record was read ("the kernel's boot log (journal)"); empty
  // when the run did not need it or could not read it.
  std::string source;
  // The record was read but holds no table list: no more (a rotated log),
  // or never (the kernel printed none).
  bool no_table_list = false;
  bool table_list_never_printed = false;
  bool rsdp = false;            // the RSDP's values came from its RSDP line
  uint32_t rsdt_entries = 0;    // entries the RSDT took from it
  uint32_t xsdt_entries = 0;    // entries the XSDT took from it
  bool rsdt_from_record = false;
  bool xsdt_from_record = false;
  FacpFieldsFrom facp_fields = FacpFieldsFrom::kMemory;
  uint32_t signatures = 0;      // refused signatures taken from its lines
  // Where memory and the record disagree, one sentence each.
  std::vector<std::string> disagreements;
  // Override lines of the list (an initrd replaced or added tables).
  std::vector<std::string> overrides;

  bool used() const {
    return rsdp || rsdt_from_record || xsdt_from_record || facp_fields != FacpFieldsFrom::kMemory ||
           signatures != 0;
  }
};

struct DiscoveryReport {
  DiscoveryStatus status = DiscoveryStatus::kOk;
  // Where the RSDP was found, with kOk.
  uint64_t rsdp_address = 0;
  RsdpSource rsdp_source = RsdpSource::kBiosArea;
  // Why memory could not be read at all (PhysMemory::MemoryClosed), when so.
  std::string memory_closed;
  RecordUse record;
  // With kRsdpNotFound: why, in one line, with what to do where something can be.
  std::string reason;
  // The reads that failed during the run.
  ReadFailures failures;
  // Every node the run added below the root, in the order it added them
  // (a FACP's children after the entries of its table).
  std::vector<ShownTable> tables;
  // What a source that is not the machine's memory says of itself
  // (PhysMemory::SourceStatus); empty for memory.
  std::string source_status;
  // The signatures under "Not listed at boot", in the tree's order.
  std::vector<std::string> not_listed;
};

// Finds the RSDP, fills the summary and adds the RSDP, RSDT and XSDT nodes
// (with their tables) below the tree's first node.  The BIOS area is
// scanned first; only when it holds no RSDP is the address that the
// firmware handed the kernel tried, then the address in the kernel's boot
// log.  Whatever memory refuses (or all, where it is closed) is taken from
// the kernel's record (PhysMemory::KernelLog, KernelTableCopy) where it
// has it; the record is read only then.  A source without a BIOS area (an
// opened dump) is not scanned; where it gives neither an RSDP nor a record,
// its own list of tables (PhysMemory::OwnTableList) stands under an XSDT
// whose address is not known, with "?" digits where an address is not known.
DiscoveryReport RunDiscovery(PhysMemory& memory, TableTree& tree, SummaryPane& summary);

// What failed reads mean, in plain words: "12 reads refused by the kernel
// from 0x1F77D000 on (...remedy...)".  Empty when none failed.
std::string ReadFailureText(const ReadFailures& failures);
// What one failed read's errno means, in the same words: "refused by the
// kernel (...remedy...)".
std::string ReadErrorText(int error);

// Why the record gave nothing, where it was read without a table list:
// "The kernel's boot log no longer holds its table list."
std::string NoTableListText(const RecordUse& record);

// The main window's status line: where memory came from, where the RSDP
// was found, and which reads failed.  For a source that is not the
// machine's memory, its own words (report.source_status), then what the
// walk took from the kernel's record and which reads failed.
std::string StatusLine(const std::string& source, const DiscoveryReport& report);

}  // namespace norvane
