#include "discovery.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace norvane {

namespace {

constexpr uint32_t kFirmwareCtrlOffset = 36;
constexpr uint32_t kDsdtOffset = 40;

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

// Lists the entries of an RSDT (4-byte entries) or XSDT (8-byte entries)
// under its node, then the FACS and DSDT of the last FADT among them.
void WalkTable(PhysMemory& memory, TableTree& tree, TableTree::Node table_node, uint64_t table,
               uint32_t entry_size, int digits) {
  if (table == 0) return;  // nothing lies at address 0
  const uint32_t count = TableEntryCount(memory.ReadDword(table + 4), entry_size);

  uint64_t fadt = 0;
  TableTree::Node facp_node = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t slot = table + kTableHeaderSize + uint64_t{entry_size} * i;
    uint64_t entry = memory.ReadDword(slot);
    if (entry_size == 8) entry |= uint64_t{memory.ReadDword(slot + 4)} << 32;
    const std::string signature = SignatureText(memory.ReadDword(entry));
    TableTree::Node node = tree.AddChild(table_node, NodeLabel(signature, entry, digits));
    if (signature == "FACP") {
      fadt = entry;
      facp_node = node;
    }
  }
  if (!facp_node) return;

  for (uint32_t offset : {kFirmwareCtrlOffset, kDsdtOffset}) {
    const uint32_t child = memory.ReadDword(fadt + offset);
    if (child != 0)
      tree.AddChild(facp_node, NodeLabel(SignatureText(memory.ReadDword(child)), child, digits));
  }
}

}  // namespace

std::optional<uint64_t> FindSignature(PhysMemory& memory, uint64_t start, uint64_t end,
                                      const char (&pattern)[8]) {
  const uint32_t first = PatternWord(pattern);
  const uint32_t second = PatternWord(pattern + 4);
  for (uint64_t a = start; a < end; a += 4) {
    if (memory.ReadDword(a) == first && memory.ReadDword(a + 4) == second) return a;
  }
  return std::nullopt;
}

RsdpRecord RsdpRecord::FromBytes(const uint8_t (&b)[kRsdpSize]) {
  RsdpRecord r;
  std::memcpy(r.signature, b + 0, 8);
  r.checksum = b[8];
  std::memcpy(r.oem_id, b + 9, 6);
  r.revision = b[15];
  std::memcpy(&r.rsdt_address, b + 16, 4);
  std::memcpy(&r.length, b + 20, 4);
  std::memcpy(&r.xsdt_address, b + 24, 8);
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
  if (length < kTableHeaderSize) return 0;
  const uint32_t count = (length - kTableHeaderSize) / entry_size;
  return count < kMaxTableEntries ? count : kMaxTableEntries;
}

std::vector<std::string> SummaryLines(const RsdpRecord& r) {
  return {
      "Signature:  " + FirmwareText(r.signature, sizeof r.signature),
      Line("Checksum:   ", "%02" PRIX64 "h", r.checksum),
      "OEMID:      " + FirmwareText(r.oem_id, sizeof r.oem_id),
      Line("Revision:   ", "%02" PRIX64 "h", r.revision),
      Line("RSDT Offset:", "%08" PRIX64 "h", r.rsdt_address),
      Line("Length:     ", "%08" PRIX64 "h", r.length),
      Line("XSDT Offset:", "%016" PRIX64 "h", r.xsdt_address),
      Line("Extended:   ", "%02" PRIX64 "h", r.extended_checksum),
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

std::string StatusLine(const std::string& source, const DiscoveryReport& report) {
  std::string line = "Read from " + (source.empty() ? std::string("physical memory") : source) + ".";
  if (report.status == DiscoveryStatus::kOk)
    line += " RSDP " + std::string(SourceWords(report.rsdp_source)) + " at " +
            Hex(report.rsdp_address) + ".";
  const std::string failed = ReadFailureText(report.failures);
  line += failed.empty() ? " Every read succeeded." : " " + failed + ".";
  return line;
}

DiscoveryReport RunDiscovery(PhysMemory& memory, TableTree& tree, SummaryPane& summary) {
  DiscoveryReport report;
  TableTree::Node root = tree.First();

  std::optional<uint64_t> found = FindSignature(memory, kBiosAreaStart, kBiosAreaEnd, kRsdpSignature);
  if (!found) {
    // Firmware that hands the kernel the RSDP's address (UEFI) often leaves
    // no copy in the BIOS area.
    if (const std::optional<FirmwareRsdp> firmware = RsdpFromFirmware(memory, &report.reason)) {
      found = firmware->address;
      report.rsdp_source = firmware->source;
    }
  }
  if (!found) {
    report.status = DiscoveryStatus::kRsdpNotFound;
    report.failures = memory.Failures();
    return report;
  }
  const uint64_t rsdp_address = *found;
  report.rsdp_address = rsdp_address;
  tree.AddChild(root, NodeLabel("RSDP", rsdp_address, 8));

  RsdpRecord rsdp;
  {
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kRsdpSize]);
    if (!block) {
      report.status = DiscoveryStatus::kOutOfMemory;
      report.failures = memory.Failures();
      return report;
    }
    for (size_t i = 0; i < kRsdpSize; ++i) block[i] = memory.ReadByte(rsdp_address + i);
    uint8_t bytes[kRsdpSize];
    std::memcpy(bytes, block.get(), kRsdpSize);
    rsdp = RsdpRecord::FromBytes(bytes);
  }

  summary.Clear();
  for (const std::string& line : SummaryLines(rsdp)) summary.AddLine(line);

  TableTree::Node rsdt_node = tree.AddChild(root, NodeLabel("RSDT", rsdp.rsdt_address, 8));
  WalkTable(memory, tree, rsdt_node, rsdp.rsdt_address, 4, 8);

  // An ACPI 1.0 RSDP has no XsdtAddress: those bytes belong to whatever follows it.
  if (rsdp.revision >= 2 && rsdp.xsdt_address != 0) {
    TableTree::Node xsdt_node = tree.AddChild(root, NodeLabel("XSDT", rsdp.xsdt_address, 16));
    WalkTable(memory, tree, xsdt_node, rsdp.xsdt_address, 8, 16);
  }
  report.failures = memory.Failures();
  return report;
}

}  // namespace norvane
