// Decodes arbitrary bytes under every decoded signature.  The input's first
// byte picks the signature (its low six bits), whether the table's Length
// field is set to the size of the bytes (bit 7) and whether the caller
// names the layout (bit 6); the rest are the table's bytes, up to 64 KiB,
// whatever their Length field says.  Whatever they hold, the decoder reads
// only within them (ASan), its rows lie in order and within bounds, every
// finding's row exists, summaries are one line, the bytes a masked product
// key stands for lie in order inside its row, each as its character is
// masked, and the copy texts and RowAt work on the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "decode.h"
#include "fuzz_check.h"

namespace {

using norvane::decode::Layout;
using norvane::fuzz::Check;

constexpr const char* kSignatures[] = {
    "RSDP", "FACS", "RSDT", "XSDT", "FACP", "APIC", "MCFG", "HPET", "BGRT", "FPDT", "WSMT", "TPM2", "DMAR",
    "LPIT", "UEFI", "WAET", "SRAT", "SLIT", "ECDT", "SBST", "BOOT", "DBGP", "DBG2", "MSDM", "SSDT", "BERT",
    "HEST", "ERST", "EINJ", "ASF!", "IVRS", "TCPA", "WDAT", "WDRT", "WDDT", "WPBT", "SLIC", "SPMI", "MCHI",
    "PCCT", "PDTT", "RASF", "SDEV", "HMAT", "NFIT", "PHAT", "CEDT", "PRMT", "NHLT", "CRAT", "CDIT", "VFCT", "MPST",
    "GTDT", "IORT", "PPTT", "CSRT", "SPCR", "RHCT",
};
static_assert(sizeof kSignatures / sizeof kSignatures[0] <= 64, "the selector's six bits name the signature");
constexpr size_t kCount = sizeof kSignatures / sizeof kSignatures[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const std::string sig = kSignatures[(selector & 0x3F) % kCount];
  // Exactly the bytes given, on the heap, so that a read past them is seen.
  std::vector<uint8_t> bytes(data + 1, data + std::min<size_t>(size, 1 + 65536));
  Layout layout = Layout::kAuto;
  if (sig == "RSDP") {
    if (bytes.size() >= 8) std::memcpy(bytes.data(), "RSD PTR ", 8);
    if (selector & 0x40) layout = Layout::kRsdp;
    if ((selector & 0x80) && bytes.size() >= 24) {
      const uint32_t n = static_cast<uint32_t>(bytes.size());
      std::memcpy(bytes.data() + 20, &n, 4);
    }
  } else {
    if (bytes.size() >= 4) std::memcpy(bytes.data(), sig.data(), 4);
    if (selector & 0x40) layout = sig == "FACS" ? Layout::kFacs : Layout::kTable;
    if ((selector & 0x80) && bytes.size() >= 8) {
      const uint32_t n = static_cast<uint32_t>(bytes.size());
      std::memcpy(bytes.data() + 4, &n, 4);
    }
  }

  // A machine whose map and tree depend on the address.
  norvane::decode::Context context;
  context.table_at = [](uint64_t a) -> std::optional<std::string> {
    if (a % 3 == 0) return std::string("DSDT");
    return std::nullopt;
  };
  context.region_of = [](uint64_t first, uint64_t last) {
    Check(first <= last);
    using norvane::decode::RegionKind;
    const RegionKind kinds[] = {RegionKind::kAcpiTables, RegionKind::kAcpiNvs, RegionKind::kSystemRam,
                                RegionKind::kReserved,   RegionKind::kOutside, RegionKind::kMixed};
    return norvane::decode::RegionInfo{"in somewhere", kinds[first % 6]};
  };

  const auto d = norvane::decode::DecodeTable(bytes, layout, context);
  Check(d.rows.size() <= norvane::decode::kMaxRows);
  int depth = -1;
  for (const auto& r : d.rows) {
    // Pre-order: a row is at most one level below the one before it.
    Check(r.depth >= 0 && r.depth <= depth + 1);
    depth = r.depth;
    Check((r.first_bit < 0) == (r.last_bit < 0) && r.first_bit <= r.last_bit && r.last_bit < 64);
    if (r.past_end) Check(r.value.rfind("(past the end of the", 0) == 0);
    // Every value is capped at kMaxValueBytes bytes of its field: a byte
    // run shows 3 characters a byte, characters up to 4 (\xNN) a byte,
    // UTF-16 text up to 6 (\uNNNN) a character of two bytes; then
    // " ... (N bytes)".
    Check(r.value.size() <= 4 * norvane::decode::kMaxValueBytes + 100);
    Check(r.summary.find_first_of("\t\n") == std::string::npos);
  }
  for (size_t i = 0; i < d.rows.size(); ++i) {
    // A reference goes to a structure (a record row) of the table: at the
    // offset its value gives, or one whose own field (another row, one
    // level below it) holds that value as its id.
    const auto& r = d.rows[i];
    if (!r.link) continue;
    Check(*r.link < d.rows.size() && *r.link != i);
    const auto& to = d.rows[*r.link];
    Check(r.meaning.rfind("→ ", 0) == 0 && !to.past_end);
    const uint64_t value = std::stoull(r.value, nullptr, 16);
    bool named = value == to.offset;
    for (size_t c = *r.link + 1; c < d.rows.size() && d.rows[c].depth > to.depth && !named; ++c) {
      const auto& id = d.rows[c];
      named = c != i && id.depth == to.depth + 1 && id.first_bit < 0 && !id.past_end &&
              id.value.rfind("0x", 0) == 0 && std::stoull(id.value, nullptr, 16) == value;
    }
    Check(named);
  }
  const auto masked = norvane::decode::MaskedBytes(d.rows, bytes);
  uint64_t masked_end = 0, masked_count = 0;
  for (const auto& m : masked) {
    Check(m.count > 0 && m.first >= masked_end && uint64_t{m.first} + m.count <= bytes.size());
    masked_end = uint64_t{m.first} + m.count;
    masked_count += m.count;
    bool inside = false;
    for (const auto& r : d.rows)
      inside = inside || (r.secret && m.first >= r.offset && masked_end <= uint64_t{r.offset} + r.length);
    Check(inside);
  }
  // Each byte of a product key masked as its character is in the field.
  uint64_t secret_masked = 0;
  for (const auto& r : d.rows)
    if (r.secret && !r.past_end)
      for (uint64_t at = r.offset; at < uint64_t{r.offset} + r.length && at < bytes.size(); ++at)
        secret_masked += norvane::decode::MaskedCharacter(at - r.offset, r.length, bytes[at] == '-');
  Check(secret_masked == masked_count);
  for (const auto& f : d.findings) {
    Check(!f.text.empty() && f.text.find('\n') == std::string::npos);
    if (f.row) Check(*f.row < d.rows.size());
  }
  const std::string rows = norvane::decode::RowsText(d.rows, selector & 1);
  const std::string summarised =
      norvane::decode::RowsText(d.rows, selector & 1, std::vector<bool>(d.rows.size(), true));
  Check(summarised.size() >= rows.size());
  const std::string findings = norvane::decode::FindingsText(d.findings);
  Check(!findings.empty());
  for (uint32_t at = 0; at < bytes.size() && at < 4096; at += 7) {
    if (const auto i = norvane::decode::RowAt(d.rows, at)) {
      const auto& r = d.rows[*i];
      Check(at >= r.offset && at - r.offset < r.length && !r.past_end && r.first_bit < 0);
    }
  }
  return 0;
}
