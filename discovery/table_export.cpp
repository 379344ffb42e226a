#include "table_export.h"

#include <cctype>
#include <set>

#include "table_details.h"
#include "table_view.h"

namespace norvane {

bool HoldsProductKey(std::string_view signature) { return signature == "MSDM" || signature == "SLIC"; }

bool TableHoldsProductKey(const ShownTable& t, std::span<const uint8_t> bytes) {
  if (HoldsProductKey(t.signature)) return true;
  if (bytes.size() < 4) return false;
  return HoldsProductKey(std::string_view(reinterpret_cast<const char*>(bytes.data()), 4));
}

std::string DumpSignature(const ShownTable& t, std::span<const uint8_t> bytes) {
  if (t.kind == TableKind::kRsdp) return "RSDP";
  std::string signature;
  for (size_t i = 0; i < 4; ++i) {
    const uint8_t c = i < bytes.size() ? bytes[i] : 0;
    signature += (c > 0x20 && c < 0x7F && c != '/' && c != '\\') ? static_cast<char>(c) : '_';
  }
  return signature;
}

std::string SuggestedTableFileName(const ShownTable& t) {
  std::string name;
  bool any = false;
  for (const char c : t.signature) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool kept = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9');
    name += kept ? lower : '_';
    any = any || kept;
  }
  if (!any) name = "table";
  return name + ".dat";
}

std::string ProductKeyLeftOut(const ShownTable& t) {
  return TableTitle(t) +
         " holds a product key (a licence of the machine's Windows); product keys are "
         "exported only with \"Include product keys (MSDM, SLIC)\" checked";
}

ExportPlan PlanExport(PhysMemory& memory, const std::vector<const ShownTable*>& order,
                      const std::vector<ShownTable>& all, bool include_product_keys) {
  ExportPlan plan;
  size_t total = 0;
  std::set<uint64_t> seen;
  auto leave_out = [&plan](const ShownTable& t, std::string why) {
    plan.left_out.push_back(TableTitle(t));
    plan.reasons.push_back(std::move(why));
  };
  for (const ShownTable* table : order) {
    if (!table || (table->address && !seen.insert(*table->address).second)) continue;
    // A product key stays where it is, unread, unless asked for.
    if (!include_product_keys && HoldsProductKey(table->signature)) {
      leave_out(*table, ProductKeyLeftOut(*table));
      continue;
    }
    TableBytes bytes;
    std::string error;
    if (!ReadTableBytes(memory, *table, all, &bytes, &error)) {
      leave_out(*table, error);
      continue;
    }
    if (!include_product_keys && TableHoldsProductKey(*table, bytes.bytes)) {
      leave_out(*table, ProductKeyLeftOut(*table));
      continue;
    }
    if (bytes.bytes.size() > kMaxExportBytes - total) {
      leave_out(*table, TableTitle(*table) + ": the export holds " + std::to_string(kMaxExportBytes >> 20) +
                            " MiB of tables already");
      continue;
    }
    total += bytes.bytes.size();
    plan.text += AcpidumpText(DumpSignature(*table, bytes.bytes), table->address.value_or(0), bytes.bytes);
    ++plan.exported;
  }
  return plan;
}

}  // namespace norvane
