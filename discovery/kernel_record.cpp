#include "kernel_record.h"

#include <cstring>

#include "discovery.h"

namespace norvane {
namespace {

// A table line is under a hundred characters; escapes make it at most four
// times that.  Longer lines are never table lines, and are not copied.
constexpr size_t kMaxTableLineBytes = 1024;

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// The run of hex digits at the start of s, when it has min to max digits;
// s then starts after them.
std::optional<uint64_t> TakeHex(std::string_view* s, size_t min, size_t max) {
  size_t n = 0;
  while (n < s->size() && n <= max && IsHexDigit((*s)[n])) ++n;
  if (n < min || n > max) return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value = (value << 4) | static_cast<uint64_t>(HexValue((*s)[i]));
  s->remove_prefix(n);
  return value;
}

// A fixed-width hexadecimal field: "%08X" or "%8X" (blank-padded on the left).
std::optional<uint32_t> FieldHex(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  const size_t width = field.size();
  auto value = TakeHex(&field, 1, 8);
  if (!value || !field.empty() || width == 0) return std::nullopt;
  return static_cast<uint32_t>(*value);
}

// Bytes as the program shows firmware text: control bytes as '.'.
std::string ShowText(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    text += b == 0 ? std::string(".") : FirmwareText(&b, 1);
  }
  return text;
}

// ShowText, cut to at most max bytes without splitting a character.
std::string ShowTextBounded(std::string_view bytes, size_t max) {
  std::string text;
  for (const char c : bytes) {
    const std::string shown = ShowText(std::string_view(&c, 1));
    if (text.size() + shown.size() > max) break;
    text += shown;
  }
  return text;
}

// The line without its "<6>" level and "[    0.002860] " time prefix.
std::string_view MessageOf(std::string_view line) {
  if (StartsWith(line, "<")) {
    size_t i = 1;
    while (i < line.size() && i < 8 && line[i] >= '0' && line[i] <= '9') ++i;
    if (i > 1 && i < line.size() && line[i] == '>') line.remove_prefix(i + 1);
  }
  if (StartsWith(line, "[")) {
    size_t i = 1;
    while (i < line.size() && i < 40 &&
           (line[i] == ' ' || line[i] == '.' || (line[i] >= '0' && line[i] <= '9'))) {
      ++i;
    }
    if (i < line.size() && line[i] == ']') {
      line.remove_prefix(i + 1);
      if (StartsWith(line, " ")) line.remove_prefix(1);
    }
  }
  return line;
}

// "\xNN" escapes, as /dev/kmsg writes bytes that are not printable, back
// to the bytes.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && IsHexDigit(s[i + 2]) &&
        IsHexDigit(s[i + 3])) {
      out += static_cast<char>(HexValue(s[i + 2]) * 16 + HexValue(s[i + 3]));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The parenthesised header fields: "v01 BOCHS  BXPC     00000001 BXPC 00000001"
// (or "r1 ..." in the older form), or "v02 BOCHS " on the RSDP line.  The
// text fields are fixed-width and may hold blanks, so they are cut by
// position.
bool ParseHeaderFields(std::string_view s, RecordTable* t) {
  if (s.empty() || (s.front() != 'v' && s.front() != 'r')) return false;
  s.remove_prefix(1);
  size_t n = 0;
  unsigned revision = 0;
  while (n < s.size() && n < 4 && s[n] >= '0' && s[n] <= '9') revision = revision * 10 + (s[n++] - '0');
  if (n == 0 || n > 3 || revision > 255 || n >= s.size() || s[n] != ' ') return false;
  s.remove_prefix(n + 1);
  if (s.size() <= 6) {  // the RSDP line: the OEM ID alone
    t->revision = static_cast<uint8_t>(revision);
    t->oem_id = ShowText(s);
    return true;
  }
  // OEM ID 6, OEM table ID 8, OEM revision 8, creator ID 4, creator revision 8.
  if (s.size() != 38 || s[6] != ' ' || s[15] != ' ' || s[24] != ' ' || s[29] != ' ') return false;
  const auto oem_revision = FieldHex(s.substr(16, 8));
  const auto creator_revision = FieldHex(s.substr(30, 8));
  if (!oem_revision || !creator_revision) return false;
  t->revision = static_cast<uint8_t>(revision);
  t->oem_id = ShowText(s.substr(0, 6));
  t->oem_table_id = ShowText(s.substr(7, 8));
  t->oem_revision = oem_revision;
  t->creator_id = ShowText(s.substr(25, 4));
  t->creator_revision = creator_revision;
  return true;
}

struct TableLine {
  RecordTable table;
  bool override = false;  // "... table override, new table: ..."
};

// A table line's message after "ACPI: ":
//   "XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)"
//   "FACS 0x000000001F7DD000 000040"
//   "XSDT 7FEEE8F4, 005C (r1 PTLTD  ...)"
//   "DSDT 0x000000007BCF1000 Physical table override, new table: 0x00000000792E9000"
std::optional<TableLine> ParseTableLine(std::string_view s) {
  if (s.size() < 6 || s[4] != ' ') return std::nullopt;
  TableLine line;
  std::string signature = ShowText(s.substr(0, 4));
  while (!signature.empty() && signature.back() == ' ') signature.pop_back();
  line.table.signature = std::move(signature);
  s.remove_prefix(5);

  if (StartsWith(s, "0x") || StartsWith(s, "0X")) s.remove_prefix(2);
  const auto address = TakeHex(&s, 8, 16);
  if (!address) return std::nullopt;
  line.table.address = *address;
  if (StartsWith(s, ",")) s.remove_prefix(1);

  for (const std::string_view tail : {std::string_view(" Physical table override, new table: 0x"),
                                      std::string_view(" Logical table override, new table: 0x")}) {
    if (!StartsWith(s, tail)) continue;
    s.remove_prefix(tail.size());
    const auto replacement = TakeHex(&s, 1, 16);
    if (!replacement || !s.empty()) return std::nullopt;
    line.table.replaced_by = *replacement;
    line.override = true;
    return line;
  }

  if (!StartsWith(s, " ")) return std::nullopt;
  while (StartsWith(s, " ")) s.remove_prefix(1);
  const auto length = TakeHex(&s, 4, 8);
  if (!length || (!s.empty() && s.front() != ' ')) return std::nullopt;
  line.table.length = static_cast<uint32_t>(*length);
  // The header fields, when they are whole; a cut or odd one leaves the
  // line a table line without them.
  if (StartsWith(s, " (") && s.back() == ')') ParseHeaderFields(s.substr(2, s.size() - 3), &line.table);
  return line;
}

// ACPICA's warning and error lines, which the kernel prints among the
// table lines.
bool IsAcpicaMessage(std::string_view m) {
  for (const std::string_view prefix :
       {"ACPI Warning", "ACPI Error", "ACPI Exception", "ACPI BIOS Warning (bug)",
        "ACPI BIOS Error (bug)"}) {
    if (StartsWith(m, prefix) && m.size() > prefix.size() &&
        (m[prefix.size()] == ':' || m[prefix.size()] == ' ')) {
      return true;
    }
  }
  return false;
}

class Parser {
 public:
  explicit Parser(KernelRecord* record) : record_(record) {}

  // Takes one line of the list; false when it ends the list.
  bool Take(std::string_view m) {
    if (IsAcpicaMessage(m)) return true;
    if (after_taint_override_ && m == "Disabling lock debugging due to kernel taint") {
      after_taint_override_ = false;
      return true;
    }
    after_taint_override_ = false;
    if (!StartsWith(m, "ACPI: ")) return false;
    const std::string_view body = m.substr(6);
    if (StartsWith(body, "Table Upgrade: override [") || StartsWith(body, "Override [")) {
      after_taint_override_ = StartsWith(body, "Override [");
      Note(m);
      return true;
    }
    if (StartsWith(body, "Table Upgrade: install [")) {
      Note(m);
      installing_ = true;
      return true;
    }
    if (m.size() > kMaxTableLineBytes) return false;
    auto line = ParseTableLine(Unescape(body));
    if (!line || line->table.signature == "RSDP") return false;
    RecordTable& t = line->table;

    if (installing_) {  // a table from the initrd, not one the root lists
      installing_ = false;
      return true;
    }
    if (replaced_ && t.signature == replaced_signature_ && t.address == replaced_address_) {
      // The replacing table's own line: its fields go to the line it replaced.
      replaced_ = false;
      RecordTable& old = EntryAt(replaced_entry_);
      old.length = t.length;
      old.revision = t.revision;
      old.oem_id = t.oem_id;
      old.oem_table_id = t.oem_table_id;
      old.oem_revision = t.oem_revision;
      old.creator_id = t.creator_id;
      old.creator_revision = t.creator_revision;
      return true;
    }
    replaced_ = false;
    if (line->override) Note(m);
    if (t.address >= kKernelVirtualStart) return true;
    if (taken_ >= kMaxRecordTables) return false;
    ++taken_;

    const bool is_root = !record_->root && (t.signature == "XSDT" || t.signature == "RSDT");
    if (line->override) {
      replaced_ = true;
      replaced_signature_ = t.signature;
      replaced_address_ = *t.replaced_by;
      replaced_entry_ = is_root ? kRootEntry : record_->tables.size();
    }
    if (is_root) {
      record_->root = std::move(t);
      in_facp_ = false;
      return true;
    }
    if (t.signature == "FACS" || t.signature == "DSDT") {
      t.facp_child = in_facp_;
    } else {
      in_facp_ = t.signature == "FACP";
    }
    record_->tables.push_back(std::move(t));
    return true;
  }

 private:
  static constexpr size_t kRootEntry = static_cast<size_t>(-1);

  RecordTable& EntryAt(size_t entry) {
    return entry == kRootEntry ? *record_->root : record_->tables[entry];
  }

  void Note(std::string_view m) {
    if (record_->overrides.size() >= kMaxRecordOverrides) return;
    record_->overrides.push_back(ShowTextBounded(Unescape(m.substr(0, kMaxOverrideBytes * 4)),
                                                 kMaxOverrideBytes));
  }

  KernelRecord* record_;
  size_t taken_ = 0;
  bool in_facp_ = false;  // the last table taken was a FACP or one of its children
  bool installing_ = false;
  bool after_taint_override_ = false;
  bool replaced_ = false;
  std::string replaced_signature_;
  uint64_t replaced_address_ = 0;
  size_t replaced_entry_ = 0;
};

}  // namespace

std::optional<KernelRecord> ParseKernelLog(std::string_view text) {
  std::optional<KernelRecord> record;
  std::optional<Parser> parser;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view m = MessageOf(line);

    if (!record) {
      if (!StartsWith(m, "ACPI: RSDP ") || m.size() > kMaxTableLineBytes) continue;
      auto rsdp = ParseTableLine(Unescape(m.substr(6)));
      if (!rsdp || rsdp->override) continue;
      record.emplace();
      record->rsdp = std::move(rsdp->table);
      parser.emplace(&*record);
      continue;
    }
    if (!parser->Take(m)) break;
  }
  return record;
}

std::vector<RecordTable> KernelRecord::RootEntries(size_t max) const {
  std::vector<RecordTable> entries;
  for (const RecordTable& t : tables) {
    if (entries.size() >= max) break;
    if (!t.facp_child) entries.push_back(t);
  }
  return entries;
}

const RecordTable* KernelRecord::TableAt(uint64_t address) const {
  if (rsdp.address == address) return &rsdp;
  if (root && root->address == address) return &*root;
  for (const RecordTable& t : tables) {
    if (t.address == address) return &t;
  }
  return nullptr;
}

std::vector<RecordTable> KernelRecord::FacpChildren() const {
  size_t last_facp = tables.size();
  for (size_t i = 0; i < tables.size(); ++i) {
    if (tables[i].signature == "FACP" && !tables[i].facp_child) last_facp = i;
  }
  std::vector<RecordTable> children;
  for (size_t i = last_facp + 1; i < tables.size() && tables[i].facp_child; ++i) {
    children.push_back(tables[i]);
  }
  return children;
}

}  // namespace norvane
