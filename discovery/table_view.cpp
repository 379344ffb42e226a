#include "table_view.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>

#include "aml_tables.h"
#include "table_details.h"

namespace norvane {
namespace {

bool StartsWith(std::span<const uint8_t> bytes, const char (&signature)[5]) {
  return bytes.size() >= 4 && std::memcmp(bytes.data(), signature, 4) == 0;
}

}  // namespace

std::string NodeSignature(const ShownTable& t) {
  if ((t.signature.empty() || t.signature == "????") && t.record && !t.record->signature.empty())
    return t.record->signature;
  return t.signature;
}

bool IsAmlTable(std::span<const uint8_t> bytes) { return StartsWith(bytes, "DSDT") || StartsWith(bytes, "SSDT"); }

std::string TableTitle(const ShownTable& t) {
  if (!t.address) return t.signature + " (its address is not known)";
  char address[24];
  std::snprintf(address, sizeof address, "0x%08" PRIX64, *t.address);
  return t.signature + " at " + address;
}

decode::Layout TableLayout(const ShownTable& t, std::span<const uint8_t> bytes) {
  if (t.kind == TableKind::kRsdp) return decode::Layout::kRsdp;
  if (StartsWith(bytes, "FACS")) return decode::Layout::kFacs;
  return decode::Layout::kTable;
}

decode::RegionInfo RegionOf(const std::vector<MemoryRegion>& regions, uint64_t first, uint64_t last) {
  MapPlace place = RegionWords(regions, first, std::max(first, last));
  decode::RegionInfo info;
  info.words = std::move(place.words);
  using decode::RegionKind;
  if (place.types.empty()) {
    info.kind = RegionKind::kOutside;
  } else if (place.partly_outside || place.types.size() > 1) {
    info.kind = RegionKind::kMixed;
  } else {
    // The types as /sys/firmware/memmap names them.
    const std::string& type = place.types.front();
    info.kind = type == "ACPI Tables"                 ? RegionKind::kAcpiTables
                : type == "ACPI Non-volatile Storage" ? RegionKind::kAcpiNvs
                : type == "System RAM"                ? RegionKind::kSystemRam
                : type == "Reserved" || type == "reserved" ? RegionKind::kReserved
                                                      : RegionKind::kOtherType;
  }
  return info;
}

decode::Context MachineContext(const std::vector<ShownTable>& all, const std::vector<MemoryRegion>& regions) {
  std::map<uint64_t, std::string> signatures;
  for (const ShownTable& t : all)
    if (t.address) signatures.emplace(*t.address, NodeSignature(t));  // the first node at an address names it
  decode::Context context;
  context.table_at = [signatures = std::move(signatures)](uint64_t address) -> std::optional<std::string> {
    const auto found = signatures.find(address);
    if (found == signatures.end()) return std::nullopt;
    return found->second;
  };
  // Without a memory map there is nothing to judge an address by: the
  // decoder then says "outside the memory map", as the details do, and
  // finds no fault in it.
  if (!regions.empty())
    context.region_of = [regions](uint64_t first, uint64_t last) { return RegionOf(regions, first, last); };
  return context;
}

TableView OpenTableView(PhysMemory& memory, const ShownTable& t, const std::vector<ShownTable>& all,
                        const std::vector<MemoryRegion>& regions) {
  TableView view;
  view.title = TableTitle(t);
  TableBytes read;
  if (!ReadTableBytes(memory, t, all, &read, &view.error)) {
    view.details = DescribeTable(memory, t, all, regions);
    view.decoded.signature = NodeSignature(t);
    return view;
  }
  view.bytes = std::move(read.bytes);
  view.from_kernel_copy = read.from_kernel_copy;
  const decode::Layout layout = TableLayout(t, view.bytes);
  view.decoded = decode::DecodeTable(view.bytes, layout, MachineContext(all, regions));
  view.aml = layout == decode::Layout::kTable && IsAmlTable(view.bytes);
  if (view.aml) view.aml_label = AmlLabel(t, all);
  return view;
}

std::string TableSummary(const TableView& view) {
  if (!view.error.empty() || view.bytes.empty()) return view.details + "\n" + view.error;
  const std::string& signature = view.decoded.signature;
  const std::string name = decode::TableName(signature);
  char size[64];
  std::snprintf(size, sizeof size, "%zu bytes (0x%zX)", view.bytes.size(), view.bytes.size());
  std::string line = signature + ": " + (name.empty() ? "" : name + ", ") + size;
  if (view.from_kernel_copy) line += ", from the kernel's copy";
  if (!view.decoded.decoded) line += ", not decoded";
  return line;
}

}  // namespace norvane
