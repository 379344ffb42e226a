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

namespace norvane {
namespace {

// The longest complaint read; the kernel's own limit on a message is 1 KiB.
constexpr size_t kMaxAcpiLogLineBytes = 4096;
// The longest name path taken from one.
constexpr size_t kMaxLogPathBytes = 512;

bool Take(std::string_view* s, std::string_view word) {
  if (!StartsWith(*s, word)) return false;
  s->remove_prefix(word.size());
  return true;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The message after ACPICA's head ("ACPI Error: ", "ACPI BIOS Warning
// (bug): ", "ACPI Error (psargs-0359): ", "Firmware Error (ACPI): "),
// without its version at the end (" (20230628/dswload2-162)", " [20070126]").
std::optional<std::string_view> AcpicaBody(std::string_view m) {
  static constexpr std::string_view kHeads[] = {
      "ACPI BIOS Error (bug)", "ACPI BIOS Warning (bug)", "ACPI Error", "ACPI Exception",
      "ACPI Warning",          "Firmware Error (ACPI)",   "Firmware Warning (ACPI)",
  };
  std::string_view s = m;
  bool found = false;
  for (const std::string_view head : kHeads) {
    if (Take(&s, head)) {
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  // "ACPI Error (psargs-0359): ": a module and line before 2.6.24.
  if (StartsWith(s, " (")) {
    const size_t close = s.find("): ");
    if (close == std::string_view::npos || close > 40) return std::nullopt;
    s.remove_prefix(close + 1);
  }
  if (!Take(&s, ": ")) return std::nullopt;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  // " (20230628/dswload2-162)" or " [20070126]": eight digits, then a module or nothing.
  for (const auto& [open, close] : {std::pair{'(', ')'}, std::pair{'[', ']'}}) {
    if (s.empty() || s.back() != close) continue;
    const size_t at = s.rfind(open);
    if (at == std::string_view::npos || at == 0 || s[at - 1] != ' ' || s.size() - at < 10) continue;
    const std::string_view tag = s.substr(at + 1, s.size() - at - 2);
    bool date = true;
    for (size_t i = 0; i < 8; ++i) date = date && IsDigit(tag[i]);
    if (date && (tag.size() == 8 || tag[8] == '/')) s = s.substr(0, at - 1);
  }
  return s;
}

// A name path as the kernel prints one: printable, no blanks, bounded.
bool IsPath(std::string_view p) {
  if (p.empty() || p.size() > kMaxLogPathBytes) return false;
  for (const char c : p)
    if (c <= ' ' || c > '~' || c == '[' || c == ']' || c == '(' || c == ')' || c == ',') return false;
  return true;
}

// "[NAME]" at the front of *s.
std::optional<std::string> TakeBracketed(std::string_view* s) {
  if (!StartsWith(*s, "[")) return std::nullopt;
  const size_t close = s->find(']');
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view name = s->substr(1, close - 1);
  if (!IsPath(name)) return std::nullopt;
  s->remove_prefix(close + 1);
  return std::string(name);
}

// A path up to the first blank or comma.
std::optional<std::string> TakeWord(std::string_view* s) {
  size_t n = 0;
  while (n < s->size() && (*s)[n] != ' ' && (*s)[n] != ',') ++n;
  const std::string_view word = s->substr(0, n);
  if (!IsPath(word)) return std::nullopt;
  s->remove_prefix(n);
  return std::string(word);
}

// "AE_NOT_FOUND" at the front of *s.
std::optional<std::string> TakeStatus(std::string_view* s) {
  if (!StartsWith(*s, "AE_")) return std::nullopt;
  size_t n = 3;
  while (n < s->size() && n < 40 && (((*s)[n] >= 'A' && (*s)[n] <= 'Z') || IsDigit((*s)[n]) || (*s)[n] == '_')) ++n;
  if (n == 3) return std::nullopt;
  std::string status(s->substr(0, n));
  s->remove_prefix(n);
  return status;
}

// The AE_ code after the last ", " of s ("..., AE_NOT_FOUND").
std::string TrailingStatus(std::string_view s) {
  const size_t at = s.rfind(", AE_");
  if (at == std::string_view::npos) return {};
  std::string_view rest = s.substr(at + 2);
  const std::optional<std::string> status = TakeStatus(&rest);
  return status && rest.empty() ? *status : std::string();
}

// "0x0000000000000428-0x000000000000042F".
bool TakeRange(std::string_view* s, uint64_t* first, uint64_t* last) {
  Cursor c{*s};
  if (!c.Eat("0x")) return false;
  const std::optional<uint64_t> a = c.Hex(1, 16);
  if (!a || !c.Eat("-0x")) return false;
  const std::optional<uint64_t> b = c.Hex(1, 16);
  if (!b) return false;
  *first = *a;
  *last = *b;
  *s = c.s;
  return true;
}

std::optional<AcpiLogLine> Unresolved(std::string_view b) {
  AcpiLogLine line;
  line.kind = AcpiLogKind::kUnresolved;
  std::string_view s = b;
  // "Could not resolve symbol [X], AE_NOT_FOUND" (5.x on), "Could not
  // resolve [X], AE_NOT_FOUND" (4.17 to 4.20); "Failure creating named
  // object [X], AE_ALREADY_EXISTS", "Failure creating [X], ...".
  if (Take(&s, "Could not resolve symbol ") || Take(&s, "Could not resolve ") ||
      Take(&s, "Failure creating named object ") || Take(&s, "Failure creating ")) {
    const std::optional<std::string> name = TakeBracketed(&s);
    if (!name) return std::nullopt;
    line.path = *name;
    line.status = TrailingStatus(s);
    if (line.status.empty()) line.status = StartsWith(b, "Failure") ? "AE_ALREADY_EXISTS" : "AE_NOT_FOUND";
    return line;
  }
  // "[X] Namespace lookup failure, AE_NOT_FOUND" (before 4.17).
  if (const std::optional<std::string> name = TakeBracketed(&s);
      name && Take(&s, " Namespace lookup failure, ")) {
    const std::optional<std::string> status = TakeStatus(&s);
    if (!status) return std::nullopt;
    line.path = *name;
    line.status = *status;
    return line;
  }
  // The names of a package's elements: "AE_NOT_FOUND, While resolving a
  // named reference package element - LNKD", "Could not find/resolve
  // named package element: SKC1".
  s = b;
  if (Take(&s, "AE_NOT_FOUND, While resolving a named reference package element - ") ||
      Take(&s, "Could not find/resolve named package element: ")) {
    const std::optional<std::string> name = TakeWord(&s);
    if (!name || !s.empty()) return std::nullopt;
    line.path = *name;
    line.status = "AE_NOT_FOUND";
    return line;
  }
  return std::nullopt;
}

std::optional<AcpiLogLine> MethodAborted(std::string_view b) {
  AcpiLogLine line;
  line.kind = AcpiLogKind::kMethodAborted;
  std::string_view s = b;
  // "Aborting method \_SB.X due to previous error (AE_NOT_FOUND)" (4.17 on).
  if (Take(&s, "Aborting method ")) {
    const std::optional<std::string> name = TakeWord(&s);
    if (!name || !Take(&s, " due to previous error (")) return std::nullopt;
    const std::optional<std::string> status = TakeStatus(&s);
    if (!status || s != ")") return std::nullopt;
    line.path = *name;
    line.status = *status;
    return line;
  }
  // "Method parse/execution failed [\_SB_.X] (Node ffff...), AE_NOT_FOUND",
  // "Method parse/execution failed \_SB.X, AE_NOT_FOUND" (4.14 to 4.16),
  // "Method execution failed [\_SB_.X] (Node ...), AE_..." and
  // "AE_NOT_FOUND, Method execution failed [\_SB_.X] (Node ...)" (2.6.2x).
  std::string leading;
  if (const std::optional<std::string> status = TakeStatus(&s); status && Take(&s, ", ")) leading = *status;
  else s = b;
  if (!Take(&s, "Method parse/execution failed ") && !Take(&s, "Method execution failed ")) return std::nullopt;
  std::optional<std::string> name = TakeBracketed(&s);
  if (!name) name = TakeWord(&s);
  if (!name) return std::nullopt;
  line.path = *name;
  line.status = leading.empty() ? TrailingStatus(s) : leading;
  if (line.status.empty()) return std::nullopt;  // cut before its status
  return line;
}

std::optional<AcpiLogLine> AmlLimit(std::string_view b) {
  AcpiLogLine line;
  line.kind = AcpiLogKind::kAmlLimit;
  std::string_view s = b;
  if (const std::optional<std::string> status = TakeStatus(&s)) {
    if (!StartsWith(*status, "AE_AML_") || !Take(&s, ", ")) return std::nullopt;
    line.status = *status;
  }
  if (Take(&s, "Field ")) {
    const std::optional<std::string> name = TakeBracketed(&s);
    if (!name) return std::nullopt;
    line.path = *name;
    // "... at bit offset/length 64/32 exceeds size of target Buffer (64 bits)"
    if (s.find("exceeds size of target Buffer") != std::string_view::npos) {
      if (line.status.empty()) line.status = "AE_AML_BUFFER_LIMIT";
      return line;
    }
    // "... Base+Offset+Width 256+0+1 is beyond end of region [ECOR] (length 255)",
    // "... access width (4 bytes) too large for region [ECOR] (length 2)".
    for (const std::string_view region : {std::string_view(" region ["), std::string_view(" Region [")}) {
      const size_t at = s.find(region);
      if (at == std::string_view::npos) continue;
      std::string_view r = s.substr(at + region.size() - 1);
      if (const std::optional<std::string> name = TakeBracketed(&r)) line.region = *name;
    }
    if (line.status.empty()) {
      if (s.find("is beyond end of region") != std::string_view::npos) line.status = "AE_AML_REGION_LIMIT";
      else if (s.find("too large for region") != std::string_view::npos) line.status = "AE_AML_OPERAND_VALUE";
      else return std::nullopt;
    }
    return line;
  }
  // Any other AE_AML_ error that names its field or buffer in brackets.
  if (line.status.empty()) return std::nullopt;
  const size_t open = s.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view rest = s.substr(open);
  const std::optional<std::string> name = TakeBracketed(&rest);
  if (!name) return std::nullopt;
  line.path = *name;
  return line;
}

std::optional<AcpiLogLine> Checksum(std::string_view s) {
  if (!Take(&s, "Incorrect checksum in table ")) return std::nullopt;
  const std::optional<std::string> sig = TakeBracketed(&s);
  if (!sig || sig->size() != 4) return std::nullopt;
  AcpiLogLine line;
  line.kind = AcpiLogKind::kChecksum;
  line.table = *sig;
  return line;
}

// A register block's name, as ACPICA's FADT table names it.
std::optional<std::string> TakeFadtField(std::string_view* s) {
  size_t n = 0;
  while (n < s->size() && n < 32 && (((*s)[n] >= 'A' && (*s)[n] <= 'Z') || ((*s)[n] >= 'a' && (*s)[n] <= 'z') ||
                                     IsDigit((*s)[n])))
    ++n;
  if (n == 0) return std::nullopt;
  std::string name(s->substr(0, n));
  s->remove_prefix(n);
  return name;
}

std::optional<AcpiLogLine> Fadt(std::string_view s) {
  AcpiLogLine line;
  line.kind = AcpiLogKind::kFadt;
  // "32/64X length mismatch in FADT/Gpe0Block: 128/64", before 2.6.37 or
  // so "32/64X length mismatch in Gpe0Block: 128/64".
  auto field_after = [&](std::string_view head, FadtProblem problem) -> bool {
    std::string_view r = s;
    if (!Take(&r, head)) return false;
    Take(&r, "FADT/");
    const std::optional<std::string> field = TakeFadtField(&r);
    if (!field || !StartsWith(r, ":")) return false;
    line.fadt_field = *field;
    line.fadt_problem = problem;
    s = r;
    return true;
  };
  if (field_after("32/64X length mismatch in ", FadtProblem::kLengthMismatch) ||
      field_after("Invalid length for ", FadtProblem::kInvalidLength))
    return line;
  if (field_after("32/64X address mismatch in ", FadtProblem::kAddressMismatch)) {
    if (s.find("using 32") != std::string_view::npos) line.fadt_used_bits = 32;
    if (s.find("using 64") != std::string_view::npos) line.fadt_used_bits = 64;
    return line;
  }
  // "32/64X FACS address mismatch in FADT - 0x.../0x..., using 32" (3.x),
  // "32/64X DSDT address mismatch in FADT: 0x.../0x..., using 32-bit address".
  {
    std::string_view r = s;
    if (Take(&r, "32/64X ")) {
      const std::optional<std::string> which = TakeFadtField(&r);
      if (which && Take(&r, " address mismatch in FADT")) {
        line.fadt_field = *which;
        line.fadt_problem = FadtProblem::kAddressMismatch;
        if (r.find("using 32") != std::string_view::npos) line.fadt_used_bits = 32;
        if (r.find("using 64") != std::string_view::npos) line.fadt_used_bits = 64;
        return line;
      }
    }
  }
  // "Optional FADT field Pm2ControlBlock has valid Length but zero Address: ...",
  // before 3.x "Optional field Pm2ControlBlock has zero address or length: ...";
  // "Required FADT field Pm1aEventBlock has zero address and/or length: ...".
  for (const std::string_view head : {std::string_view("Optional FADT field "), std::string_view("Optional field "),
                                      std::string_view("Required FADT field "), std::string_view("Required field ")}) {
    std::string_view r = s;
    if (!Take(&r, head)) continue;
    const std::optional<std::string> field = TakeFadtField(&r);
    if (!field) return std::nullopt;
    line.fadt_field = *field;
    if (StartsWith(head, "Required")) {
      if (!StartsWith(r, " has zero address and/or length")) return std::nullopt;
      line.fadt_problem = FadtProblem::kRequiredZero;
    } else if (StartsWith(r, " has valid Address but zero Length")) {
      line.fadt_problem = FadtProblem::kZeroLength;
    } else if (StartsWith(r, " has valid Length but zero Address") || StartsWith(r, " has zero address or length")) {
      line.fadt_problem = FadtProblem::kZeroAddress;
    } else {
      return std::nullopt;
    }
    return line;
  }
  return std::nullopt;
}

std::optional<AcpiLogLine> OpRegion(std::string_view s) {
  AcpiLogLine line;
  line.kind = AcpiLogKind::kOpRegion;
  // "SystemIO range 0x...-0x... conflicts with OpRegion 0x...-0x... (\PMIO)" (3.4 on).
  {
    std::string_view r = s;
    if ((Take(&r, "SystemIO range ") || Take(&r, "SystemMemory range ")) &&
        TakeRange(&r, &line.first, &line.last) && Take(&r, " conflicts with OpRegion ")) {
      uint64_t a = 0, b = 0;
      if (!TakeRange(&r, &a, &b) || !Take(&r, " (") || r.empty() || r.back() != ')') return std::nullopt;
      const std::string_view path = r.substr(0, r.size() - 1);
      if (!IsPath(path)) return std::nullopt;
      line.path = std::string(path);
      return line;
    }
  }
  // "0x...428-0x...42f SystemIO conflicts with Region \PMIO 1" (3.3).
  std::string_view r = s;
  if (TakeRange(&r, &line.first, &line.last) &&
      (Take(&r, " SystemIO conflicts with Region ") || Take(&r, " SystemMemory conflicts with Region "))) {
    const std::optional<std::string> path = TakeWord(&r);
    if (!path) return std::nullopt;
    line.path = *path;
    return line;
  }
  return std::nullopt;
}

std::optional<AcpiLogLine> NoHandler(std::string_view s) {
  AcpiLogLine line;
  line.kind = AcpiLogKind::kNoHandler;
  line.status = "AE_NOT_EXIST";
  // "No handler for Region [ECOR] (00000000a1b2c3d4) [EmbeddedControl]".
  if (Take(&s, "No handler for Region ")) {
    const std::optional<std::string> name = TakeBracketed(&s);
    if (!name) return std::nullopt;
    line.path = *name;
    const size_t open = s.rfind('[');
    if (open != std::string_view::npos) {
      std::string_view space = s.substr(open);
      if (const std::optional<std::string> words = TakeBracketed(&space)) line.region = *words;
    }
    return line;
  }
  // "Region EmbeddedControl (ID=3) has no handler", "Region SystemCMOS(5) has no handler".
  if (Take(&s, "Region ") && EndsWith(s, " has no handler")) {
    std::string_view space = s.substr(0, s.size() - 15);
    space = space.substr(0, space.find_first_of(" ("));
    if (space.empty() || !IsPath(space)) return std::nullopt;
    line.region = std::string(space);
    return line;
  }
  return std::nullopt;
}

// A "\_SB.PCI0..." path anywhere in s.
std::string PathIn(std::string_view s) {
  for (size_t at = s.find('\\'); at != std::string_view::npos; at = s.find('\\', at + 1)) {
    std::string_view rest = s.substr(at);
    size_t n = 1;
    while (n < rest.size() && ((rest[n] >= 'A' && rest[n] <= 'Z') || IsDigit(rest[n]) || rest[n] == '_' ||
                               rest[n] == '.'))
      ++n;
    while (n > 1 && rest[n - 1] == '.') --n;
    if (n > 1 && n <= kMaxLogPathBytes) return std::string(rest.substr(0, n));
  }
  return {};
}

}  // namespace

std::optional<AcpiLogLine> ParseAcpiLogLine(std::string_view m) {
  if (m.size() > kMaxAcpiLogLineBytes) return std::nullopt;
  if (const std::optional<std::string_view> body = AcpicaBody(m)) {
    for (auto* parse : {Unresolved, MethodAborted, AmlLimit, Checksum, Fadt, OpRegion, NoHandler}) {
      if (std::optional<AcpiLogLine> line = parse(*body)) return line;
    }
  }
  // "ACPI: [Firmware Bug]: BIOS _OSI(Linux) query ignored", "[Firmware
  // Bug]: ACPI: ...", "tpm_crb MSFT0101:00: [Firmware Bug]: ACPI region
  // does not cover ...": a firmware bug in a line that names ACPI.
  constexpr std::string_view kBug = "[Firmware Bug]";
  const size_t bug = m.find(kBug);
  if (bug == std::string_view::npos || m.find("ACPI") == std::string_view::npos) return std::nullopt;
  AcpiLogLine line;
  line.kind = AcpiLogKind::kFirmwareBug;
  std::string_view words = m.substr(bug + kBug.size());
  Take(&words, ":");
  while (Take(&words, " ")) {
  }
  line.words = std::string(words);
  line.path = PathIn(m);
  return line;
}

}  // namespace norvane
