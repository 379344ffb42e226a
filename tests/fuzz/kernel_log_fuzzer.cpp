// Parses arbitrary text as a kernel boot log.  Whatever it holds, the
// record stays within its bounds, its text fields hold no line break and
// no more characters than the kernel prints, no table lies at a kernel
// address, and its RSDP came from a whole RSDP line of the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kernel_record.h"
#include "table_line.h"

namespace {

// A field of at most chars characters, each at most two bytes (Latin-1 as UTF-8).
void CheckText(const std::string& text, size_t chars) {
  if (text.size() > 2 * chars || text.find('\n') != std::string::npos ||
      text.find('\r') != std::string::npos || text.find('\0') != std::string::npos) {
    std::abort();
  }
}

void CheckTable(const norvane::RecordTable& t) {
  CheckText(t.signature, 4);
  CheckText(t.oem_id, 6);
  CheckText(t.oem_table_id, 8);
  CheckText(t.creator_id, 4);
  if (!t.signature.empty() && t.signature.back() == ' ') std::abort();
  if (t.address >= norvane::kKernelVirtualStart) std::abort();
  if (t.facp_child && t.signature != "FACS" && t.signature != "DSDT") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto record = norvane::ParseKernelLog(text);
  if (!record) return 0;
  if (record->rsdp.signature != "RSDP") std::abort();
  // The first whole RSDP line of the text is the one taken.
  bool found = false;
  for (size_t pos = 0; pos <= text.size() && !found;) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const auto line = norvane::ParseTableLine(norvane::BootLogMessage(text.substr(pos, end - pos)));
    if (line && line->signature == "RSDP" && !line->replaced_by) {
      if (line->address != record->rsdp.address || line->length != record->rsdp.length) std::abort();
      found = true;
    }
    pos = end + 1;
  }
  if (!found) std::abort();
  CheckText(record->rsdp.oem_id, 6);
  if (record->root) {
    CheckTable(*record->root);
    if (record->root->signature != "XSDT" && record->root->signature != "RSDT") std::abort();
  }
  if (record->tables.size() + (record->root ? 1 : 0) > norvane::kMaxRecordTables) std::abort();
  for (const auto& t : record->tables) {
    CheckTable(t);
    if (record->TableAt(t.address) == nullptr) std::abort();
  }
  if (record->overrides.size() > norvane::kMaxRecordOverrides) std::abort();
  for (const auto& o : record->overrides) {
    if (o.size() > norvane::kMaxOverrideBytes) std::abort();
    CheckText(o, norvane::kMaxOverrideBytes);
  }
  if (record->RootEntries(100).size() > 100) std::abort();
  for (const auto& t : record->FacpChildren()) {
    if (!t.facp_child) std::abort();
  }
  return 0;
}
