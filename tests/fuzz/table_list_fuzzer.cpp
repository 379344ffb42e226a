// The table list's row of one table over arbitrary bytes.  The input's
// first byte picks the node's kind (bits 0-1: the RSDP, an entry, the
// FACS under a FACP) and whether the Length field is set to the size of
// the bytes (bit 7); the rest are the table's bytes at 0x1000, zeros
// around them.  A Length beyond the bytes by more than 4 KiB is set to
// their size, to keep a run short.  Whatever the bytes hold, the row's
// cells are empty or well formed, and its Length is the one the details
// line gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "table_details.h"
#include "table_list.h"

namespace {

using norvane::fuzz::Check;

constexpr uint64_t kAt = 0x1000;

class TableMemory : public norvane::PhysMemory {
 public:
  explicit TableMemory(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool Init() override { return true; }
  void Shutdown() override {}
  uint8_t ReadByte(uint64_t a) override { return a >= kAt && a - kAt < bytes_.size() ? bytes_[a - kAt] : 0; }
  uint32_t ReadDword(uint64_t a) override {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | ReadByte(a + static_cast<uint64_t>(i));
    return v;
  }

 private:
  std::vector<uint8_t> bytes_;
};

bool Decimal(const std::string& s) {
  if (s.empty() || s.size() > 10) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  const bool set_length = selector & 0x80;
  if (bytes.size() >= 8) {
    uint32_t length = 0;
    for (int i = 3; i >= 0; --i) length = (length << 8) | bytes[4 + static_cast<size_t>(i)];
    if (set_length || length > bytes.size() + (4u << 10))
      for (int i = 0; i < 4; ++i) bytes[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(bytes.size() >> (8 * i));
  }
  norvane::ShownTable t;
  t.address = kAt;
  switch (selector & 3) {
    case 0: t.kind = norvane::TableKind::kRsdp; t.signature = "RSDP"; break;
    case 1: t.kind = norvane::TableKind::kFirmwareCtrl; t.signature = "FACS"; break;
    default: t.kind = norvane::TableKind::kEntry; t.signature = "SSDT"; break;
  }
  TableMemory memory(std::move(bytes));
  const std::vector<norvane::ShownTable> all = {t, t};  // listed twice: read once, the same row
  const std::vector<norvane::TableListRow> rows = norvane::TableListRows(memory, all, {});
  Check(rows.size() == 2 && rows[0] == rows[1]);
  const norvane::TableListRow& row = rows[0];
  if (row[0].empty()) {
    for (const std::string& cell : row) Check(cell.empty());
    return 0;
  }
  Check(Decimal(row[0]) && Decimal(row[5]));
  Check(row[1].empty() || Decimal(row[1]));
  Check(row[4].empty() || row[4] == "ok" || row[4] == "wrong");
  Check(row[2].size() <= 6 * 2 && row[3].size() <= 8 * 2);  // Latin-1 as UTF-8: two bytes a character at most
  // The same Length as the details line's.
  const std::string details = norvane::DescribeTable(memory, t, all, {});
  Check(details.find(", " + row[0] + " bytes (0x") != std::string::npos);
  return 0;
}
