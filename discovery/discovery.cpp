#include "discovery.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace norvane {

namespace {

constexpr size_t kRsdpV1Size = 20;  // an ACPI 1.0 RSDP

uint32_t PatternWord(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // the build target is little-endian, as the tables are
  return v;
}

std::string NodeLabel(const std::string& signature, uint64_t address, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s:%0*" PRIx64, signature.c_str(), digits, address);
  return buf;
}

std::string Line(const char* label, const char* format, uint64_t value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return std::string(label) + buf;
}

}  // namespace

std::optional<uint64_t> FindSignature(PhysMemory& memory, uint64_t start, uint64_t end,
                                      const char (&pattern)[8]) {
  const uint32_t first = PatternWord(pattern);
  const uint32_t second = PatternWord(pattern + 4);
  for (uint64_t a = start; a < end; a += acpi::kRsdpScanStep) {
    if (memory.ReadDword(a) == first && memory.ReadDword(a + 4) == second) return a;
  }
  return std::nullopt;
}

RsdpRecord RsdpRecord::FromBytes(const uint8_t (&b)[kRsdpSize]) {
  RsdpRecord r;
  std::memcpy(r.signature, b + 0, 8);
  r.checksum = b[8];
  std::memcpy(r.oem_id, b + 9, 6);
  r.revision = b[acpi::kRsdpRevisionOffset];
  std::memcpy(&r.rsdt_address, b + acpi::kRsdpRsdtOffset, 4);
  std::memcpy(&r.length, b + acpi::kRsdpLengthOffset, 4);
  std::memcpy(&r.xsdt_address, b + acpi::kRsdpXsdtOffset, 8);
  r.extended_checksum = b[32];
  std::memcpy(r.reserved, b + 33, 3);
  return r;
}

std::string FirmwareText(const uint8_t* bytes, size_t max) {
  std::string text;
  for (size_t i = 0; i < max && bytes[i] != 0; ++i) {
    const uint8_t c = bytes[i];
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      text += '.';  // a control character, never a line break in a label
    } else if (c < 0x80) {
      text += static_cast<char>(c);
    } else {  // Latin-1 to UTF-8
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

std::string SignatureText(uint32_t first_word) {
  uint8_t bytes[4];
  std::memcpy(bytes, &first_word, 4);
  return FirmwareText(bytes, 4);
}

uint32_t TableEntryCount(uint32_t length, uint32_t entry_size) {
  return acpi::RootEntryCount(length, entry_size);
}

std::vector<std::string> SummaryLines(const RsdpRecord& r, size_t known) {
  // A field at offset `at` of `digits` hex digits, or "?" digits where the
  // source does not hold it.
  auto field = [known](const char* label, const char* format, uint64_t value, size_t at, int digits) {
    return at < known ? Line(label, format, value)
                      : std::string(label) + std::string(static_cast<size_t>(digits), '?') + "h";
  };
  return {
      "Signature:  " + FirmwareText(r.signature, sizeof r.signature),
      Line("Checksum:   ", "%02" PRIX64 "h", r.checksum),
      "OEMID:      " + FirmwareText(r.oem_id, sizeof r.oem_id),
      Line("Revision:   ", "%02" PRIX64 "h", r.revision),
      Line("RSDT Offset:", "%08" PRIX64 "h", r.rsdt_address),
      field("Length:     ", "%08" PRIX64 "h", r.length, 20, 8),
      field("XSDT Offset:", "%016" PRIX64 "h", r.xsdt_address, 24, 16),
      field("Extended:   ", "%02" PRIX64 "h", r.extended_checksum, 32, 2),
  };
}

const char* DiscoveryMessage(DiscoveryStatus status) {
  switch (status) {
    case DiscoveryStatus::kOk:
      return "";
    case DiscoveryStatus::kRsdpNotFound:
      return "RSDP PTR not found!";
    case DiscoveryStatus::kOutOfMemory:
      return "Memory not enough!";
  }
  return "";
}

namespace {

std::string Hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%" PRIX64, value);
  return buf;
}

// What a failed read's errno means here: the words, and what to do.
struct FailureMeaning {
  std::string what;
  std::string remedy;
};

FailureMeaning MeaningOf(int error) {
  switch (error) {
    case EPERM:
      return {"refused by the kernel",
              "ACPI memory is closed by CONFIG_IO_STRICT_DEVMEM; boot with iomem=relaxed to read it"};
    case EFAULT:
      return {"failed", "the address lies outside the kernel's map of memory and could not be mapped"};
    case EIO:
      return {"failed with an I/O error", "nothing answered at that address"};
    case EPIPE:
      return {"failed", "the helper that reads physical memory has ended; start Norvane again"};
    // norvane-helper's refusals (libwinio's page_reader.h).
    case EACCES:
      return {"refused by norvane-helper", "outside the firmware tables"};
    case EBUSY:
      return {"refused by norvane-helper", "device memory"};
    case EADDRINUSE:
      return {"refused by norvane-helper", "System RAM"};
    case ETIMEDOUT:
      return {"failed", "norvane-helper took too long to answer and was ended; start Norvane again"};
    case ENODATA:  // an opened dump holds no table there
      return {"failed", "not in the dump"};
    default:
      return {"failed", std::strerror(error)};
  }
}

std::string WithRemedy(const FailureMeaning& m) {
  return m.remedy.empty() ? m.what : m.what + " (" + m.remedy + ")";
}

const char* SourceWords(RsdpSource source) {
  switch (source) {
    case RsdpSource::kBiosArea: return "in the BIOS area";
    case RsdpSource::kEfiSystemTable: return "at the address in the EFI system table";
    case RsdpSource::kBootParams: return "at the address in the boot parameters";
    case RsdpSource::kKernelLog: return "at the address in the kernel's boot log";
    case RsdpSource::kDump: return "at the address in the dump";
  }
  return "";
}

// The RSDP at the address the firmware handed the kernel, for when the
// BIOS area holds none.  When there is none there either, *reason says why.
std::optional<FirmwareRsdp> RsdpFromFirmware(PhysMemory& memory, std::string* reason) {
  const ReadFailures scan = memory.Failures();
  const std::optional<FirmwareRsdp> firmware = memory.FirmwareRsdpAddress();
  if (!firmware) {
    *reason = scan.count == 0
                  ? "There is no RSDP in the BIOS area (0xF0000-0xFFFFF)"
                  : "The BIOS area (0xF0000-0xFFFFF) could not be read: " +
                        WithRemedy(MeaningOf(scan.first_error));
    *reason += ", and the firmware gave the kernel no other address for the RSDP.";
    return std::nullopt;
  }

  const bool signature = memory.ReadDword(firmware->address) == PatternWord(kRsdpSignature) &&
                         memory.ReadDword(firmware->address + 4) == PatternWord(kRsdpSignature + 4);
  const ReadFailures after = memory.Failures();
  if (after.count != scan.count) {
    *reason = "The firmware's RSDP at " + Hex(firmware->address) +
              " could not be read: " + WithRemedy(MeaningOf(after.last_error)) + ".";
    return std::nullopt;
  }
  if (!signature) {
    *reason = "The firmware's RSDP at " + Hex(firmware->address) +
              " does not start with \"RSD PTR \".";
    return std::nullopt;
  }
  return firmware;
}

}  // namespace

std::string ReadFailureText(const ReadFailures& failures) {
  if (failures.count == 0) return {};
  const FailureMeaning m = MeaningOf(failures.first_error);
  std::string text = std::to_string(failures.count) + (failures.count == 1 ? " read " : " reads ") +
                     m.what + " from " + Hex(failures.first_address) + " on";
  if (!m.remedy.empty()) text += " (" + m.remedy + ")";
  return text;
}

std::string ReadErrorText(int error) { return WithRemedy(MeaningOf(error)); }

std::string NoTableListText(const RecordUse& record) {
  return record.table_list_never_printed ? "The kernel's boot log holds no table list."
                                         : "The kernel's boot log no longer holds its table list.";
}

namespace {

// What the walk took from the kernel's record after the RSDP, one part
// each: the root tables' entries, the FACS and DSDT addresses (from the
// kernel's FACP copy too where copy_words), the signatures.
std::vector<std::string> RecordParts(const RecordUse& record, bool copy_words) {
  std::vector<std::string> parts;
  auto entries = [&](const char* table, uint32_t count) {
    parts.push_back(std::string("the ") + table + "'s " + std::to_string(count) +
                    (count == 1 ? " entry from " : " entries from ") + record.source);
  };
  if (record.rsdt_from_record) entries("RSDT", record.rsdt_entries);
  if (record.xsdt_from_record) entries("XSDT", record.xsdt_entries);
  if (copy_words && record.facp_fields == FacpFieldsFrom::kKernelCopy)
    parts.push_back("the FACS and DSDT addresses from the kernel's FACP copy");
  if (record.facp_fields == FacpFieldsFrom::kKernelLog)
    parts.push_back("the FACS and DSDT addresses from " + record.source);
  if (record.signatures != 0)
    parts.push_back(std::to_string(record.signatures) +
                    (record.signatures == 1 ? " signature from " : " signatures from ") + record.source);
  return parts;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string line;
  for (size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? "" : "; ") + parts[i];
  return line;
}

// The line of a source that is not the machine's memory: its own words,
// then what came from the kernel's record (the copies are the source's
// own), then the reads that failed.
std::string SourceLine(const DiscoveryReport& report, const std::string& failed) {
  const RecordUse& record = report.record;
  std::vector<std::string> parts;
  if (record.rsdp) parts.push_back("the RSDP from " + record.source);
  for (std::string& part : RecordParts(record, false)) parts.push_back(std::move(part));
  std::string line = report.source_status;
  std::string taken = Joined(parts);
  if (!taken.empty()) {
    taken[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(taken[0])));
    line += " " + taken + (failed.empty() ? "." : ": " + failed + ".");
  } else if (!failed.empty()) {
    line += " " + failed + ".";
  }
  return line;
}

}  // namespace

std::string StatusLine(const std::string& source, const DiscoveryReport& report) {
  const RecordUse& record = report.record;
  const std::string memory = source.empty() ? std::string("physical memory") : source;
  const std::string failed = ReadFailureText(report.failures);
  std::string line;
  if (!report.source_status.empty()) {
    line = SourceLine(report, failed);
  } else if (!report.memory_closed.empty()) {
    line = report.status == DiscoveryStatus::kOk ? "RSDP and tables from " + record.source
                                                 : std::string("Nothing read");
    if (record.facp_fields == FacpFieldsFrom::kKernelCopy) line += " and its FACP copy";
    line += ": " + report.memory_closed + ".";
  } else if (!record.used()) {
    line = "Read from " + memory + ".";
    if (report.status == DiscoveryStatus::kOk)
      line += " RSDP " + std::string(SourceWords(report.rsdp_source)) + " at " +
              Hex(report.rsdp_address) + ".";
    line += failed.empty() ? " Every read succeeded." : " " + failed + ".";
  } else {
    std::vector<std::string> parts;
    parts.push_back(record.rsdp ? "RSDP from " + record.source
                                : "RSDP read from " + memory + " " +
                                      SourceWords(report.rsdp_source) + " at " +
                                      Hex(report.rsdp_address));
    for (std::string& part : RecordParts(record, true)) parts.push_back(std::move(part));
    line = Joined(parts);
    line += ": " + (failed.empty() ? std::string("memory refused them") : failed) + ".";
  }
  if (record.no_table_list && (report.failures.count != 0 || !report.memory_closed.empty()))
    line += " " + NoTableListText(record);
  if (!record.overrides.empty()) {
    line += " The kernel's boot log names tables replaced or added at boot: ";
    constexpr size_t kNamed = 4;
    for (size_t i = 0; i < record.overrides.size() && i < kNamed; ++i)
      line += (i == 0 ? "\"" : "; \"") + record.overrides[i] + "\"";
    if (record.overrides.size() > kNamed)
      line += " and " + std::to_string(record.overrides.size() - kNamed) + " more";
    line += ".";
  }
  for (const std::string& disagreement : record.disagreements) line += " " + disagreement;
  if (!report.not_listed.empty()) {
    const size_t n = report.not_listed.size();
    line += " " + std::to_string(n) + (n == 1 ? " table" : " tables") +
            " of the dump that no root table lists (loaded after boot?) " +
            (n == 1 ? "stands" : "stand") + " under \"" + kNotListedLabel + "\": ";
    constexpr size_t kNamed = 4;
    for (size_t i = 0; i < n && i < kNamed; ++i) line += (i == 0 ? "" : ", ") + report.not_listed[i];
    if (n > kNamed) line += " and " + std::to_string(n - kNamed) + " more";
    line += ".";
  }
  return line;
}

namespace {

constexpr size_t kMaxFacpCopy = 4096;

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// One run of the discovery: memory first, then the kernel's record for
// whatever memory refuses.  The record is read at the first need of it.
class Run {
 public:
  Run(PhysMemory& memory, TableTree& tree, SummaryPane& summary, DiscoveryReport& report)
      : memory_(memory), tree_(tree), summary_(summary), report_(report) {
    report_.memory_closed = memory_.MemoryClosed();
  }

  void Go();

 private:
  bool Closed() const { return !report_.memory_closed.empty(); }

  // The dword at address, or nothing when memory refused it.
  std::optional<uint32_t> Dword(uint64_t address) {
    if (Closed()) return std::nullopt;
    const uint64_t before = memory_.Failures().count;
    const uint32_t value = memory_.ReadDword(address);
    if (memory_.Failures().count != before) return std::nullopt;
    return value;
  }

  const KernelRecord* Record() {
    if (!record_tried_) {
      record_tried_ = true;
      if (std::optional<KernelLogText> log = memory_.KernelLog()) {
        record_ = ParseKernelLog(log->lines);
        if (record_) {
          report_.record.source = log->source;
          report_.record.overrides = record_->overrides;
        } else {
          report_.record.no_table_list = true;
          report_.record.table_list_never_printed = log->source == kBootLogWithoutListSource;
        }
      }
    }
    return record_ ? &*record_ : nullptr;
  }

  // The kernel's copy of the FACP, read once.
  const std::vector<uint8_t>* FacpCopy() {
    if (!facp_copy_tried_) {
      facp_copy_tried_ = true;
      std::vector<uint8_t> bytes;
      std::string err;
      // At least up to the end of the 32-bit fields.
      if (memory_.KernelTableCopy(acpi::kFadtSignature, 1, kMaxFacpCopy, &bytes, &err) &&
          bytes.size() >= acpi::kFadtPointers[1].narrow_offset + 4)
        facp_copy_ = std::move(bytes);
    }
    return facp_copy_ ? &*facp_copy_ : nullptr;
  }

  TableTree::Node Add(TableTree::Node parent, TableKind kind, const std::string& signature,
                      std::optional<uint64_t> address, int digits) {
    std::string label;
    if (address) {
      label = NodeLabel(signature, *address, digits);
    } else {
      label = signature + ":" + std::string(static_cast<size_t>(digits), '?');
    }
    TableTree::Node node = tree_.AddChild(parent, label);
    ShownTable shown{node, kind, signature, address, std::nullopt, std::nullopt};
    if (record_ && address) {
      if (kind == TableKind::kRsdp) {
        if (record_->rsdp.address == *address) shown.record = record_->rsdp;
      } else if ((kind == TableKind::kRsdt || kind == TableKind::kXsdt) && record_->root &&
                 record_->root->address == *address) {
        shown.record = record_->root;
      } else if (const RecordTable* line = record_->TableAt(*address)) {
        shown.record = *line;
      }
    }
    report_.tables.push_back(std::move(shown));
    return node;
  }

  // The signature of the table at address: from memory, else from the
  // record's line at that address.
  std::string Signature(uint64_t address) {
    if (const std::optional<uint32_t> word = Dword(address)) {
      std::string signature = SignatureText(*word);
      if (record_) {
        const RecordTable* line = record_->TableAt(address);
        if (line && line->signature != Trimmed(signature))
          report_.record.disagreements.push_back("The table at " + HexAddress(address) + " is \"" +
                                                 signature + "\" in memory but \"" + line->signature +
                                                 "\" in " + report_.record.source + ".");
      }
      return signature;
    }
    const KernelRecord* record = Record();
    if (!record) return {};  // a failed read gives zeros, as everywhere
    if (const RecordTable* line = record->TableAt(address)) {
      ++report_.record.signatures;
      return line->signature;
    }
    return "????";
  }

  // An entry of a root table: its address, and its signature where known
  // without reading memory (the record's line, the source's own list).
  struct Entry {
    std::optional<uint64_t> address;
    std::optional<std::string> signature;
  };

  void WalkRoot(TableTree::Node node, std::optional<uint64_t> table, bool xsdt);
  void ListEntries(TableTree::Node table_node, const std::vector<Entry>& entries, int digits);
  void ListOwnTables(TableTree::Node root, const SourceTableList& list);
  void AddFacpChildren(TableTree::Node facp_node, std::optional<uint64_t> fadt, int digits);
  void ListNotReached(TableTree::Node root);
  static std::string HexAddress(uint64_t value);

  PhysMemory& memory_;
  TableTree& tree_;
  SummaryPane& summary_;
  DiscoveryReport& report_;
  bool record_tried_ = false;
  std::optional<KernelRecord> record_;
  bool facp_copy_tried_ = false;
  std::optional<std::vector<uint8_t>> facp_copy_;
};

std::string Run::HexAddress(uint64_t value) { return Hex(value); }

// Lists the entries of an RSDT (4-byte entries) or XSDT (8-byte entries)
// under its node, then the FACS and DSDT of the last FADT among them.
void Run::WalkRoot(TableTree::Node table_node, std::optional<uint64_t> table, bool xsdt) {
  if (!table || *table == 0) return;  // nothing lies at address 0
  const uint32_t entry_size = (xsdt ? acpi::kXsdt : acpi::kRsdt).entry_bytes;
  const int digits = xsdt ? 16 : 8;

  std::vector<Entry> entries;
  bool whole = !Closed();
  if (whole) {
    const std::optional<uint32_t> length = Dword(*table + 4);
    const uint32_t count = TableEntryCount(length.value_or(0), entry_size);
    whole = length.has_value();
    for (uint32_t i = 0; i < count; ++i) {
      const uint64_t slot = acpi::RootEntryAddress(*table, i, entry_size);
      const std::optional<uint32_t> low = Dword(slot);
      std::optional<uint32_t> high = 0;
      if (xsdt) high = Dword(slot + 4);
      if (!low || !high) whole = false;
      entries.push_back({uint64_t{low.value_or(0)} | uint64_t{high.value_or(0)} << 32, std::nullopt});
    }
  }
  if (!whole) {
    // Memory refused the table: its entries as the kernel listed them, when
    // the kernel used this very table.
    const KernelRecord* record = Record();
    const char* name = (xsdt ? acpi::kXsdt : acpi::kRsdt).signature;
    if (record && record->root && record->root->signature == name && record->root->address == *table) {
      entries.clear();
      for (const RecordTable& line : record->RootEntries(kMaxTableEntries))
        entries.push_back({line.address, line.signature});
      (xsdt ? report_.record.xsdt_from_record : report_.record.rsdt_from_record) = true;
      (xsdt ? report_.record.xsdt_entries : report_.record.rsdt_entries) =
          static_cast<uint32_t>(entries.size());
    }
  }

  ListEntries(table_node, entries, digits);
}

// The entries under a root table's node, then the FACS and DSDT of the
// last FADT among them.
void Run::ListEntries(TableTree::Node table_node, const std::vector<Entry>& entries, int digits) {
  std::optional<uint64_t> fadt;
  TableTree::Node facp_node = nullptr;
  for (const Entry& entry : entries) {
    const std::string signature = entry.signature ? *entry.signature : Signature(*entry.address);
    TableTree::Node node = Add(table_node, TableKind::kEntry, signature, entry.address, digits);
    if (signature == acpi::kFadtSignature) {
      fadt = entry.address;
      facp_node = node;
    }
  }
  if (facp_node) AddFacpChildren(facp_node, fadt, digits);
}

// A source's own tables, where it gives no RSDP and no record: the RSDP and
// RSDT where they are not known, its tables under an XSDT whose address is
// not known.
void Run::ListOwnTables(TableTree::Node root, const SourceTableList& list) {
  report_.reason.clear();
  report_.rsdp_address = list.rsdp_address.value_or(0);
  report_.rsdp_source = RsdpSource::kDump;
  Add(root, TableKind::kRsdp, "RSDP", list.rsdp_address, 8);
  summary_.Clear();
  if (list.rsdp && list.rsdp->size() >= kRsdpV1Size) {
    uint8_t bytes[kRsdpSize] = {};
    const size_t known = std::min(list.rsdp->size(), kRsdpSize);
    std::memcpy(bytes, list.rsdp->data(), known);
    for (const std::string& line : SummaryLines(RsdpRecord::FromBytes(bytes), known)) summary_.AddLine(line);
  } else {
    RecordTable unknown;
    unknown.oem_id = "??????";
    for (const std::string& line : RecordSummaryLines(unknown, std::nullopt)) summary_.AddLine(line);
  }
  Add(root, TableKind::kRsdt, "RSDT", std::nullopt, 8);
  TableTree::Node xsdt_node = Add(root, TableKind::kXsdt, "XSDT", std::nullopt, 16);
  std::vector<Entry> entries;
  for (const ListedTable& t : list.tables) {
    if (entries.size() >= kMaxTableEntries) break;
    entries.push_back({t.address, t.signature});
  }
  ListEntries(xsdt_node, entries, 16);
}

void Run::AddFacpChildren(TableTree::Node facp_node, std::optional<uint64_t> fadt, int digits) {
  // The FACS and the DSDT, each from its 32-bit field, or from its 64-bit
  // one where the firmware filled in only that (acpi::UsesWideField).
  const acpi::FadtPointer (&pointers)[2] = acpi::kFadtPointers;
  std::optional<uint64_t> fields[2];
  if (fadt) {
    for (int i = 0; i < 2; ++i) {
      if (const std::optional<uint32_t> value = Dword(*fadt + pointers[i].narrow_offset)) fields[i] = *value;
    }
    std::optional<uint32_t> fadt_length;
    for (int i = 0; i < 2; ++i) {
      if (fields[i] != uint64_t{0}) continue;
      if (!fadt_length) fadt_length = Dword(*fadt + acpi::kLengthOffset).value_or(0);
      if (!acpi::UsesWideField(0, *fadt_length, pointers[i])) continue;
      const std::optional<uint32_t> low = Dword(*fadt + pointers[i].wide_offset);
      const std::optional<uint32_t> high = Dword(*fadt + pointers[i].wide_offset + 4);
      if (low && high) fields[i] = uint64_t{*low} | uint64_t{*high} << 32;
    }
  }

  if (!fields[0] || !fields[1]) {
    if (const std::vector<uint8_t>* copy = FacpCopy()) {
      for (int i = 0; i < 2; ++i) {
        if (fields[i]) continue;
        uint32_t narrow;
        std::memcpy(&narrow, copy->data() + pointers[i].narrow_offset, 4);
        fields[i] = narrow;
        if (acpi::UsesWideField(narrow, copy->size(), pointers[i])) {
          uint64_t wide;
          std::memcpy(&wide, copy->data() + pointers[i].wide_offset, 8);
          fields[i] = wide;
        }
      }
      report_.record.facp_fields = FacpFieldsFrom::kKernelCopy;
    } else if (const KernelRecord* record = Record()) {
      // The FACS and DSDT lines the kernel printed after that FACP.
      std::optional<uint64_t> logged[2];
      for (const RecordTable& line : record->FacpChildren()) {
        for (int i = 0; i < 2; ++i)
          if (line.signature == pointers[i].signature && !logged[i]) logged[i] = line.address;
      }
      bool used = false;
      for (int i = 0; i < 2; ++i) {
        if (fields[i]) continue;
        fields[i] = logged[i].value_or(0);
        used = used || logged[i].has_value();
      }
      if (used) report_.record.facp_fields = FacpFieldsFrom::kKernelLog;
    }
  }
  const TableKind kinds[2] = {TableKind::kFirmwareCtrl, TableKind::kDsdt};
  for (int i = 0; i < 2; ++i) {
    const uint64_t child = fields[i].value_or(0);
    if (child != 0) Add(facp_node, kinds[i], Signature(child), child, digits);
  }
}

// A source's tables that the walk did not reach (none at their address in
// the tree, or no address known), under a node of their own, so that each
// can be opened.
void Run::ListNotReached(TableTree::Node root) {
  std::vector<ListedTable> missing;
  for (const ListedTable& t : memory_.SourceTables()) {
    bool shown = t.listed;
    if (t.address && !shown)
      for (const ShownTable& u : report_.tables) shown = shown || u.address == t.address;
    if (!shown) missing.push_back(t);
  }
  if (missing.empty()) return;
  TableTree::Node group = tree_.AddChild(root, kNotListedLabel);
  for (const ListedTable& t : missing) {
    Add(group, TableKind::kEntry, t.signature, t.address, 16);
    if (!t.address) report_.tables.back().copy_instance = t.instance;
    report_.not_listed.push_back(t.signature);
  }
}

void Run::Go() {
  TableTree::Node root = tree_.First();

  std::optional<uint64_t> found;
  if (!Closed()) {
    if (memory_.IsMachineMemory())
      found = FindSignature(memory_, kBiosAreaStart, kBiosAreaEnd, kRsdpSignature);
    // Firmware that hands the kernel the RSDP's address (UEFI) often leaves
    // no copy in the BIOS area.
    if (!found) {
      if (const std::optional<FirmwareRsdp> firmware = RsdpFromFirmware(memory_, &report_.reason)) {
        found = firmware->address;
        report_.rsdp_source = firmware->source;
      }
    }
  }
  const KernelRecord* record = nullptr;
  if (!found) {
    record = Record();
    // The address the kernel logged, read from memory (virtual machines
    // whose RSDP lies at 0xE0000, below the BIOS area).
    if (record && !Closed()) {
      const uint64_t at = record->rsdp.address;
      const std::optional<uint32_t> first = Dword(at), second = Dword(at + 4);
      if (first == PatternWord(kRsdpSignature) && second == PatternWord(kRsdpSignature + 4)) {
        found = at;
        report_.rsdp_source = RsdpSource::kKernelLog;
      }
    }
  }

  if (!found && !record) {
    if (const std::optional<SourceTableList> list = memory_.OwnTableList()) {
      ListOwnTables(root, *list);
      report_.failures = memory_.Failures();
      return;
    }
    report_.status = DiscoveryStatus::kRsdpNotFound;
    if (Closed()) report_.reason = "Physical memory cannot be read: " + report_.memory_closed + ".";
    if (report_.record.no_table_list) report_.reason += " " + NoTableListText(report_.record);
    report_.failures = memory_.Failures();
    return;
  }

  std::optional<uint64_t> rsdt, xsdt;
  if (found) {
    report_.reason.clear();
    report_.rsdp_address = *found;
    Add(root, TableKind::kRsdp, "RSDP", *found, 8);

    RsdpRecord rsdp;
    size_t known = 0;
    {
      std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kRsdpSize]);
      if (!block) {
        report_.status = DiscoveryStatus::kOutOfMemory;
        report_.failures = memory_.Failures();
        return;
      }
      // Memory shows what follows an ACPI 1.0 RSDP; another source holds nothing there.
      for (size_t i = 0; i < kRsdpSize; ++i) {
        if (i == kRsdpV1Size && !memory_.IsMachineMemory() && block[15] < 2) break;
        block[i] = memory_.ReadByte(*found + i);
        known = i + 1;
      }
      uint8_t bytes[kRsdpSize] = {};
      std::memcpy(bytes, block.get(), known);
      rsdp = RsdpRecord::FromBytes(bytes);
    }
    summary_.Clear();
    for (const std::string& line : SummaryLines(rsdp, known)) summary_.AddLine(line);
    rsdt = rsdp.rsdt_address;
    // An ACPI 1.0 RSDP has no XsdtAddress: those bytes belong to whatever follows it.
    if (acpi::RsdpNamesXsdt(rsdp.revision, rsdp.xsdt_address)) xsdt = rsdp.xsdt_address;
  } else {
    // Memory gave no RSDP: its values as the kernel logged them.
    report_.reason.clear();
    report_.rsdp_address = record->rsdp.address;
    report_.rsdp_source = RsdpSource::kKernelLog;
    report_.record.rsdp = true;
    Add(root, TableKind::kRsdp, "RSDP", record->rsdp.address, 8);
    summary_.Clear();
    for (const std::string& line : RecordSummaryLines(record->rsdp, record->root))
      summary_.AddLine(line);
    if (record->root && record->root->signature == "RSDT") rsdt = record->root->address;
    if (record->root && record->root->signature == "XSDT") xsdt = record->root->address;
  }

  TableTree::Node rsdt_node = Add(root, TableKind::kRsdt, "RSDT", rsdt, 8);
  WalkRoot(rsdt_node, rsdt, false);
  if (xsdt) {
    TableTree::Node xsdt_node = Add(root, TableKind::kXsdt, "XSDT", xsdt, 16);
    WalkRoot(xsdt_node, xsdt, true);
  }
  if (!memory_.IsMachineMemory()) ListNotReached(root);
  report_.failures = memory_.Failures();
}

}  // namespace

std::vector<std::string> RecordSummaryLines(const RecordTable& rsdp,
                                            const std::optional<RecordTable>& root) {
  const uint8_t revision = rsdp.revision.value_or(0);
  const bool rsdt = root && root->signature == "RSDT";
  const bool xsdt = root && root->signature == "XSDT";
  return {
      "Signature:  RSD PTR ",
      "Checksum:   ??h",
      "OEMID:      " + rsdp.oem_id,
      rsdp.revision ? Line("Revision:   ", "%02" PRIX64 "h", revision) : "Revision:   ??h",
      rsdt ? Line("RSDT Offset:", "%08" PRIX64 "h", root->address) : "RSDT Offset:????????h",
      revision >= 2 ? Line("Length:     ", "%08" PRIX64 "h", rsdp.length) : "Length:     ????????h",
      xsdt ? Line("XSDT Offset:", "%016" PRIX64 "h", root->address) : "XSDT Offset:????????????????h",
      "Extended:   ??h",
  };
}

DiscoveryReport RunDiscovery(PhysMemory& memory, TableTree& tree, SummaryPane& summary) {
  DiscoveryReport report;
  report.source_status = memory.SourceStatus();
  Run(memory, tree, summary, report).Go();
  return report;
}
}  // namespace norvane
