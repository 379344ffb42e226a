#include "table_line.h"

namespace norvane {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

std::string UnescapeKernelText(std::string_view s) {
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

namespace {

// The rest of a line, read from the front.
struct Cursor {
  std::string_view s;

  bool Eat(std::string_view literal) {
    if (!StartsWith(s, literal)) return false;
    s.remove_prefix(literal.size());
    return true;
  }
  // n bytes, whatever they are.
  std::optional<std::string_view> Bytes(size_t n) {
    if (s.size() < n) return std::nullopt;
    const std::string_view taken = s.substr(0, n);
    s.remove_prefix(n);
    return taken;
  }
  // The run of hex digits here, when it has min to max of them; *digits
  // (if given) gets how many.
  std::optional<uint64_t> Hex(size_t min, size_t max, size_t* digits = nullptr) {
    size_t n = 0;
    while (n < s.size() && n <= max && IsHexDigit(s[n])) ++n;
    if (n < min || n > max) return std::nullopt;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value = (value << 4) | static_cast<uint64_t>(HexValue(s[i]));
    s.remove_prefix(n);
    if (digits) *digits = n;
    return value;
  }
  // A pointer as the kernel's %p printed it: 8 or 16 digits.
  std::optional<uint64_t> Pointer() {
    size_t digits = 0;
    const std::optional<uint64_t> value = Hex(8, 16, &digits);
    return value && (digits == 8 || digits == 16) ? value : std::nullopt;
  }
  // A decimal of min to max digits, at most 255.
  std::optional<uint8_t> Byte(size_t min, size_t max) {
    size_t n = 0;
    unsigned value = 0;
    while (n < s.size() && n <= max && IsDigit(s[n])) value = value * 10 + static_cast<unsigned>(s[n++] - '0');
    if (n < min || n > max || value > 255) return std::nullopt;
    s.remove_prefix(n);
    return static_cast<uint8_t>(value);
  }
  // "%8X": eight characters, blanks before the digits.
  std::optional<uint32_t> PaddedHex() {
    const std::optional<std::string_view> field = Bytes(8);
    if (!field) return std::nullopt;
    Cursor digits{*field};
    while (digits.Eat(" ")) {
    }
    const std::optional<uint64_t> value = digits.Hex(1, 8);
    if (!value || !digits.s.empty()) return std::nullopt;
    return static_cast<uint32_t>(*value);
  }
};

// The forms the kernel printed the list in, newest first.
enum class Form {
  kHex,      // "XSDT 0x%8.8X%8.8X %06X (v%.2d ...)", ACPICA 2014 on
  kPointer,  // "XSDT %p %05X (v%.2d ...)" (later %06X)
  kComma,    // "XSDT %08lX, %04X (r%d ...)"
  kAt,       // "XSDT @ 0x%p/0x%04X (v%3.3d ...)"
};

// " Physical table override, new table: ADDRESS" after a table's address.
// A line with those words is an override line whole or no table line at
// all: what follows a bad address is never read as a length and header.
enum class Override { kNone, kWhole, kBad };
Override TakeOverride(Cursor* c, bool hex_form, TableLine* t) {
  if (!c->Eat(" Physical table override, new table: ") && !c->Eat(" Logical table override, new table: "))
    return Override::kNone;
  const std::optional<uint64_t> replacement = hex_form ? (c->Eat("0x") ? c->Hex(16, 16) : std::nullopt)
                                                       : c->Pointer();
  if (!replacement || !c->s.empty()) return Override::kBad;
  t->replaced_by = *replacement;
  return Override::kWhole;
}

// "(v01 BOCHS  BXPC     00000001 BXPC 00000001)", each field in its form's
// width, or "(v02 BOCHS )" on the RSDP line; nothing after it.
bool TakeHeader(Cursor* c, Form form, bool rsdp, TableLine* t) {
  if (!c->Eat(" (") || !c->Eat(form == Form::kComma ? "r" : "v")) return false;
  const std::optional<uint8_t> revision =
      form == Form::kComma ? c->Byte(1, 3) : form == Form::kAt ? c->Byte(3, 3) : c->Byte(2, 3);
  if (!revision || !c->Eat(" ")) return false;
  const std::optional<std::string_view> oem_id = c->Bytes(6);
  if (!oem_id) return false;
  t->revision = revision;
  t->oem_id = *oem_id;
  if (rsdp) return c->Eat(")") && c->s.empty();

  // OEM revision and creator revision: "%08X", "%8X" or "0x%08X".
  auto revision_field = [&]() -> std::optional<uint32_t> {
    if (form == Form::kComma) return c->PaddedHex();
    if (form == Form::kAt && !c->Eat("0x")) return std::nullopt;
    const std::optional<uint64_t> value = c->Hex(8, 8);
    if (!value) return std::nullopt;
    return static_cast<uint32_t>(*value);
  };
  if (!c->Eat(" ")) return false;
  const std::optional<std::string_view> table_id = c->Bytes(8);
  if (!table_id || !c->Eat(" ")) return false;
  const std::optional<uint32_t> oem_revision = revision_field();
  if (!oem_revision || !c->Eat(" ")) return false;
  const std::optional<std::string_view> creator = c->Bytes(4);
  if (!creator || !c->Eat(" ")) return false;
  const std::optional<uint32_t> creator_revision = revision_field();
  if (!creator_revision || !c->Eat(")") || !c->s.empty()) return false;
  t->oem_table_id = *table_id;
  t->oem_revision = oem_revision;
  t->creator_id = *creator;
  t->creator_revision = creator_revision;
  return true;
}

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

}  // namespace

std::optional<TableLine> ParseTableLine(std::string_view message) {
  if (!StartsWith(message, "ACPI: ") || message.size() > kMaxTableLineBytes) return std::nullopt;
  const std::string bytes = UnescapeKernelText(message.substr(6));
  Cursor c{bytes};
  TableLine t;
  const std::optional<std::string_view> signature = c.Bytes(4);
  if (!signature) return std::nullopt;
  t.signature = *signature;

  Form form;
  std::optional<uint64_t> address, length;
  if (c.Eat(" @ 0x")) {
    form = Form::kAt;
    address = c.Pointer();
    if (!address || !c.Eat("/0x")) return std::nullopt;
    length = c.Hex(4, 8);
  } else if (c.Eat(" 0x")) {
    form = Form::kHex;
    address = c.Hex(16, 16);
    if (!address) return std::nullopt;
    t.address = *address;
    if (const Override o = TakeOverride(&c, true, &t); o != Override::kNone)
      return o == Override::kWhole ? std::optional<TableLine>(t) : std::nullopt;
    if (!c.Eat(" ")) return std::nullopt;
    length = c.Hex(6, 8);
  } else if (c.Eat(" ")) {
    size_t digits = 0;
    address = c.Hex(8, 16, &digits);
    if (!address) return std::nullopt;
    if (c.Eat(", ")) {
      form = Form::kComma;
      length = c.Hex(4, 8);
    } else {
      form = Form::kPointer;
      if (digits != 8 && digits != 16) return std::nullopt;
      t.address = *address;
      if (const Override o = TakeOverride(&c, false, &t); o != Override::kNone)
        return o == Override::kWhole ? std::optional<TableLine>(t) : std::nullopt;
      if (!c.Eat(" ")) return std::nullopt;
      length = c.Hex(5, 8);
    }
  } else {
    return std::nullopt;
  }
  if (!length) return std::nullopt;
  t.address = *address;
  t.length = static_cast<uint32_t>(*length);

  // The kernel prints the FACS without header fields, the RSDP with its
  // revision and OEM ID alone, every other table with all of them.
  if (t.signature == "FACS") {
    if (!c.s.empty()) return std::nullopt;
    return t;
  }
  if (!TakeHeader(&c, form, t.signature == "RSDP", &t)) return std::nullopt;
  return t;
}

TableListBlock::Step TableListBlock::Take(std::string_view m, ListLine* line) {
  if (ended_) return Step::kEnded;
  *line = ListLine{};
  if (!started_) {
    std::optional<TableLine> rsdp = ParseTableLine(m);
    if (!rsdp || rsdp->signature != "RSDP" || rsdp->replaced_by) return Step::kBefore;
    started_ = true;
    line->table = std::move(rsdp);
    return Step::kLine;
  }
  const bool after_old_override = after_old_override_;
  after_old_override_ = false;
  if (IsAcpicaMessage(m)) {
    line->kind = ListLineKind::kAcpica;
    return Step::kLine;
  }
  if (after_old_override && m == "Disabling lock debugging due to kernel taint") {
    line->kind = ListLineKind::kTaint;
    return Step::kLine;
  }
  if (StartsWith(m, "ACPI: Table Upgrade: override [")) {
    line->kind = ListLineKind::kUpgradeOverride;
    return Step::kLine;
  }
  if (StartsWith(m, "ACPI: Table Upgrade: install [")) {
    line->kind = ListLineKind::kUpgradeInstall;
    return Step::kLine;
  }
  if (StartsWith(m, "ACPI: Override [")) {
    line->kind = ListLineKind::kOldOverride;
    after_old_override_ = true;
    return Step::kLine;
  }
  std::optional<TableLine> table = ParseTableLine(m);
  if (!table || table->signature == "RSDP") {
    ended_ = true;
    return Step::kEnded;
  }
  line->table = std::move(table);
  return Step::kLine;
}

namespace {

// "[    0.004604] ", "[Fri Dec 15 10:00:00 2023] ", "[  +0.000012] ",
// "[    0.004604 <    0.000012>] ": a time in brackets, with at least one
// digit, then one blank.
std::string_view WithoutBracketTime(std::string_view line) {
  if (!StartsWith(line, "[")) return line;
  size_t i = 1;
  bool digit = false;
  for (; i < line.size() && i < 40; ++i) {
    const char c = line[i];
    digit = digit || IsDigit(c);
    const bool part = IsDigit(c) || c == ' ' || c == '.' || c == ':' || c == ',' || c == '+' ||
                      c == '-' || c == '<' || c == '>' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!part) break;
  }
  if (i >= line.size() || line[i] != ']' || !digit) return line;
  line.remove_prefix(i + 1);
  if (StartsWith(line, " ")) line.remove_prefix(1);
  return line;
}

// "2023-12-15T10:00:00,123456+01:00 " (dmesg --time-format iso): a word
// that starts with a date and holds a 'T', then one blank.
std::string_view WithoutIsoTime(std::string_view line) {
  if (line.size() < 11 || !IsDigit(line[0]) || !IsDigit(line[3]) || line[4] != '-' || line[7] != '-')
    return line;
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos || blank > 40 || line.substr(0, blank).find('T') == std::string_view::npos)
    return line;
  return line.substr(blank + 1);
}

// "Dec 15 10:00:00 host kernel: ", "2023-12-15T10:00:00+0100 host kernel: ",
// "[    0.004604] host kernel: ": a time (any words with a digit among
// them), a host name, then "kernel: ".
std::string_view WithoutJournalPrefix(std::string_view line) {
  constexpr std::string_view kKernel = " kernel: ";
  const size_t at = line.substr(0, 128).find(kKernel);
  if (at == std::string_view::npos) return line;
  const std::string_view before = line.substr(0, at);
  // Times and host names hold no parentheses; a table line's header does.
  if (before.find('(') != std::string_view::npos) return line;
  const size_t host = before.rfind(' ');
  if (host == std::string_view::npos || host + 1 == before.size()) return line;
  bool digit = false;
  for (const char c : before.substr(0, host)) digit = digit || IsDigit(c);
  if (!digit) return line;
  return line.substr(at + kKernel.size());
}

// "kern  :info  : " (dmesg -x): a facility and a level, each padded.
std::string_view WithoutDecodedLevel(std::string_view line) {
  size_t i = 0;
  for (int part = 0; part < 2; ++part) {
    const size_t start = i;
    while (i < line.size() && line[i] >= 'a' && line[i] <= 'z') ++i;
    if (i == start) return line;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size() || line[i] != ':') return line;
    ++i;
  }
  if (i >= line.size() || line[i] != ' ') return line;
  return line.substr(i + 1);
}

}  // namespace

std::string_view BootLogMessage(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // "<6>": the level, as dmesg -r prints it.
  if (StartsWith(line, "<")) {
    size_t i = 1;
    while (i < line.size() && i < 8 && IsDigit(line[i])) ++i;
    if (i > 1 && i < line.size() && line[i] == '>') line.remove_prefix(i + 1);
  }
  line = WithoutJournalPrefix(line);
  line = WithoutDecodedLevel(line);
  line = WithoutBracketTime(line);
  line = WithoutIsoTime(line);
  return line;
}

}  // namespace norvane
