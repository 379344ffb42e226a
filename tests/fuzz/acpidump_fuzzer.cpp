// Reads arbitrary bytes as acpidump text, whole and in pieces, then opens
// what it gives as a dump and runs the discovery over it.  Whatever the
// text holds: both reads agree, every table kept holds exactly the bytes
// its header asks for, the tables' bytes stay within what the text can
// hold, the tables read write back as acpidump text that reads as the same
// tables, the discovery finishes with a bounded tree, and what it found
// round-trips through the export (export_round_trip.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "acpidump_file.h"
#include "discovery.h"
#include "export_round_trip.h"
#include "dump_memory.h"
#include "table_details.h"
#include "tree_export.h"

namespace {

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the size of the pieces of the second read.
  const size_t piece = 1 + data[0] % 97;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  norvane::AcpiDump whole;
  std::string err;
  const bool ok = norvane::ParseAcpidumpText(text, "fuzz.txt", &whole, &err);
  norvane::AcpidumpTextParser parser("fuzz.txt", text.size());
  norvane::AcpiDump pieces;
  std::string piece_err;
  bool pieces_ok = true;
  for (size_t at = 0; pieces_ok && at < text.size(); at += piece)
    pieces_ok = parser.Feed(text.substr(at, piece), &piece_err);
  pieces_ok = pieces_ok && parser.Finish(&pieces, &piece_err);
  if (ok != pieces_ok || err != piece_err) std::abort();
  if (!ok) {
    if (err.empty()) std::abort();
    return 0;
  }
  if (whole.tables.empty() || whole.tables.size() > norvane::kMaxDumpTables) std::abort();
  if (whole.TableBytes() > text.size() / 3 + 16) std::abort();
  for (size_t i = 0; i < whole.tables.size(); ++i) {
    const norvane::DumpTable& t = whole.tables[i];
    if (t.bytes != pieces.tables[i].bytes || t.address != pieces.tables[i].address) std::abort();
    if (t.signature == "RSDP") {
      if (t.bytes.size() < 20 || std::memcmp(t.bytes.data(), "RSD PTR ", 8) != 0) std::abort();
    } else if (t.bytes.size() < 8 || Le32(t.bytes, 4) != t.bytes.size()) {
      std::abort();
    }
  }

  // The tables read, written back as acpidump prints them, read the same.
  std::string again;
  for (const norvane::DumpTable& t : whole.tables) again += norvane::AcpidumpText(t.signature, t.address, t.bytes);
  norvane::AcpiDump reread;
  if (!norvane::ParseAcpidumpText(again, "again.txt", &reread, &err) || reread.tables.size() != whole.tables.size())
    std::abort();
  for (size_t i = 0; i < whole.tables.size(); ++i) {
    const norvane::DumpTable& a = whole.tables[i];
    const norvane::DumpTable& b = reread.tables[i];
    if (a.signature != b.signature || a.address != b.address || a.bytes != b.bytes) std::abort();
  }

  norvane::DumpMemory memory(std::move(whole), std::nullopt);
  norvane::PlainTableTree tree;
  norvane::PlainSummary summary;
  const norvane::DiscoveryReport report = norvane::RunDiscovery(memory, tree, summary);
  if (tree.size() > 1 + 1 + 2 * (1 + norvane::kMaxTableEntries + 2)) std::abort();
  if (report.status != norvane::DiscoveryStatus::kOk || summary.lines.size() != 8) std::abort();
  (void)norvane::FormatTree(tree);
  (void)norvane::StatusLine(memory.SourceName(), report);
  for (const norvane::ShownTable& t : report.tables)
    (void)norvane::DescribeTable(memory, t, report.tables, memory.MemoryRegions());
  norvane::fuzz::CheckExportRoundTrip(memory, report.tables);
  return 0;
}
