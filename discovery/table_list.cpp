#include "table_list.h"

#include <map>
#include <optional>

#include "table_export.h"
#include "table_view.h"

namespace norvane {
namespace {

uint8_t Sum(const std::vector<uint8_t>& b, size_t n) {
  uint8_t sum = 0;
  for (size_t i = 0; i < n && i < b.size(); ++i) sum = static_cast<uint8_t>(sum + b[i]);
  return sum;
}

std::string Text(const std::vector<uint8_t>& b, size_t at, size_t n) {
  if (b.size() < at + n) return {};
  std::string text = FirmwareText(b.data() + at, n);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TableListRow RowOf(const ShownTable& t, const TableView& view) {
  TableListRow row;
  const std::vector<uint8_t>& b = view.bytes;
  if (b.empty()) return row;
  row[0] = std::to_string(b.size());
  switch (TableLayout(t, b)) {
    case decode::Layout::kRsdp: {
      if (b.size() >= 20) {
        row[1] = std::to_string(b[15]);
        row[2] = Text(b, 9, 6);
        bool ok = Sum(b, 20) == 0;
        if (b[15] >= 2 && b.size() >= 36) ok = ok && Sum(b, b.size()) == 0;
        row[4] = ok ? "ok" : "wrong";
      }
      break;
    }
    case decode::Layout::kFacs:
      if (b.size() >= 33) row[1] = std::to_string(b[32]);
      break;
    case decode::Layout::kTable:
      if (b.size() >= kTableHeaderSize) {
        row[1] = std::to_string(b[8]);
        row[2] = Text(b, 10, 6);
        row[3] = Text(b, 16, 8);
      }
      row[4] = Sum(b, b.size()) == 0 ? "ok" : "wrong";
      break;
    default:
      break;
  }
  row[5] = std::to_string(view.decoded.findings.size());
  return row;
}

// A table that holds a product key (by its label, or by the signature its
// header gives) is not read past its header for the list: its key is read
// only when the user asks for the table (selects, opens, saves or exports
// it), and norvane-helper hands it over only then.  Its row is the
// header's fields; its checksum and findings are the table window's.
std::optional<TableListRow> ProductKeyRow(PhysMemory& memory, const ShownTable& t) {
  if (t.kind == TableKind::kRsdp) return std::nullopt;
  std::vector<uint8_t> header;
  if (t.address) {
    header.resize(kTableHeaderSize);
    int error = 0;
    uint64_t failed_at = 0;
    if (!memory.ReadBlock(*t.address, header.data(), header.size(), &error, &failed_at)) header.clear();
  }
  if (!TableHoldsProductKey(t, header)) return std::nullopt;
  TableListRow row;
  if (header.size() == kTableHeaderSize) {
    row[0] = std::to_string(uint32_t{header[4]} | uint32_t{header[5]} << 8 | uint32_t{header[6]} << 16 |
                            uint32_t{header[7]} << 24);
    row[1] = std::to_string(header[8]);
    row[2] = Text(header, 10, 6);
    row[3] = Text(header, 16, 8);
  }
  return row;
}

}  // namespace

std::vector<TableListRow> TableListRows(PhysMemory& memory, const std::vector<ShownTable>& all,
                                        const std::vector<MemoryRegion>& regions) {
  std::vector<TableListRow> rows;
  rows.reserve(all.size());
  std::map<std::pair<uint64_t, int>, size_t> read;  // address and kind: the row made for it
  for (const ShownTable& t : all) {
    const std::pair<uint64_t, int> key{t.address.value_or(0), static_cast<int>(t.kind == TableKind::kRsdp)};
    if (t.address) {
      if (const auto found = read.find(key); found != read.end()) {
        rows.push_back(rows[found->second]);
        continue;
      }
      read.emplace(key, rows.size());
    }
    if (std::optional<TableListRow> keyed = ProductKeyRow(memory, t)) {
      rows.push_back(*keyed);
      continue;
    }
    rows.push_back(RowOf(t, OpenTableView(memory, t, all, regions)));
  }
  return rows;
}

}  // namespace norvane
