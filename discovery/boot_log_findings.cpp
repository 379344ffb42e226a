#include "boot_log_findings.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace norvane {
namespace {

// How far after a complaint the kernel's line on the method that met it
// may stand (its locals and arguments come between).
constexpr size_t kMethodLineReach = 40;
// The most places one finding lists.
constexpr size_t kMaxPlaces = 6;

std::string Hex4(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

std::string Capitalized(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

std::vector<std::string> Segments(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    const size_t dot = path.find('.');
    out.emplace_back(path.substr(0, dot));
    if (dot == std::string_view::npos) break;
    path.remove_prefix(dot + 1);
  }
  return out;
}

std::string Join(const std::vector<std::string>& segments, size_t n) {
  std::string out = "\\";
  for (size_t i = 0; i < n && i < segments.size(); ++i) {
    if (i) out += '.';
    out += segments[i];
  }
  return out;
}

// What the findings ask of the namespace, by path and by name.
class Lookup {
 public:
  Lookup(const MachineNamespace& m, const std::vector<ShownTable>& all) : m_(m), all_(all) {
    for (size_t i = 0; i < m.ns.objects.size(); ++i) {
      by_path_[m.ns.objects[i].path].push_back(i);
      by_name_[m.ns.objects[i].name].push_back(i);
    }
    for (size_t i = 0; i < m.ns.references.size(); ++i) refs_[m.ns.references[i].resolved].push_back(i);
  }

  const aml::Namespace& ns() const { return m_.ns; }

  const std::vector<size_t>& WithPath(const std::string& path) const { return Get(by_path_, path); }
  const std::vector<size_t>& WithName(const std::string& name) const { return Get(by_name_, name); }
  // The references that resolve to path.
  const std::vector<size_t>& ReferencesTo(const std::string& path) const { return Get(refs_, path); }

  // The definitions of path (refused ones too), not the rows that stand
  // for an External or a Scope nothing defines.
  std::vector<size_t> Definitions(const std::string& path) const {
    std::vector<size_t> out;
    for (size_t i : WithPath(path)) {
      const aml::Object& o = m_.ns.objects[i];
      if (!o.external && !o.undefined) out.push_back(i);
    }
    return out;
  }
  bool Exists(const std::string& path) const {
    for (size_t i : WithPath(path))
      if (!m_.ns.objects[i].undefined) return true;
    return false;
  }
  // The rows of Scope (path) or External (path) where nothing defines path.
  std::vector<size_t> Undefined(const std::string& path) const {
    std::vector<size_t> out;
    for (size_t i : WithPath(path))
      if (m_.ns.objects[i].undefined) out.push_back(i);
    return out;
  }
  // What table puts beneath path: the objects it defines there (they
  // follow path's rows, in tree order).
  std::vector<size_t> Beneath(const std::string& path, int table) const {
    std::vector<size_t> out;
    const std::string prefix = path + ".";
    for (size_t row : WithPath(path)) {
      for (size_t i = row + 1; i < m_.ns.objects.size() && out.size() < kMaxPlaces; ++i) {
        const aml::Object& o = m_.ns.objects[i];
        if (o.path.compare(0, prefix.size(), prefix) != 0) break;
        if (o.table == table && !o.external && !o.undefined) out.push_back(i);
      }
    }
    return out;
  }
  // Paths that end in the segments of a relative name ("GFX0.DSWR").
  std::vector<std::string> Ending(const std::string& tail) const {
    std::vector<std::string> out;
    const std::string dotted = "." + tail;
    const size_t dot = tail.rfind('.');
    for (size_t i : WithName(dot == std::string::npos ? tail : tail.substr(dot + 1))) {
      const aml::Object& o = m_.ns.objects[i];
      if (o.undefined || o.external) continue;
      const bool ends = o.path.size() > dotted.size() &&
                        o.path.compare(o.path.size() - dotted.size(), dotted.size(), dotted) == 0;
      if ((ends || o.path == "\\" + tail) && std::find(out.begin(), out.end(), o.path) == out.end())
        out.push_back(o.path);
    }
    return out;
  }

  // A name as the log printed it, made absolute: against scope (a
  // method's path) where given, else from the root; a name with '^'
  // prefixes and no scope by the one path that ends in it.
  std::string Resolve(std::string_view printed, const std::string& scope) const {
    std::string p = KernelFormPath(printed);
    if (p.empty() || p[0] == '\\') return p;
    size_t carets = 0;
    while (carets < p.size() && p[carets] == '^') ++carets;
    const std::string rest = p.substr(carets);
    if (rest.empty()) return p;
    if (scope.empty() || scope[0] != '\\') {
      if (carets == 0) {
        const std::string from_root = "\\" + rest;
        if (Exists(from_root) || rest.find('.') != std::string::npos) return from_root;
      }
      const std::vector<std::string> ending = Ending(rest);
      return ending.size() == 1 ? ending[0] : p;
    }
    const std::vector<std::string> at = Segments(std::string_view(scope).substr(1));
    if (carets > at.size()) return p;
    if (carets == 0 && rest.find('.') == std::string::npos) {
      // A lone name: the kernel looks in the scope, then upward.
      for (size_t n = at.size() + 1; n-- > 0;) {
        const std::string candidate = (n == 0 ? std::string("\\") : Join(at, n) + ".") + rest;
        if (Exists(candidate)) return candidate;
      }
    }
    const size_t keep = at.size() - carets;
    return keep == 0 ? "\\" + rest : Join(at, keep) + "." + rest;
  }

  FindingPlace Place(size_t object) const {
    const aml::Object& o = m_.ns.objects[object];
    FindingPlace p;
    p.table = TableName(o.table);
    p.offset = o.offset;
    p.what = o.path;
    p.aml_table = o.table;
    if (o.table >= 0 && static_cast<size_t>(o.table) < m_.tables.size()) p.shown = m_.tables[o.table].shown;
    return p;
  }
  FindingPlace Field(const std::string& signature, uint32_t offset, const std::string& field) const {
    FindingPlace p;
    p.table = signature;
    p.offset = offset;
    p.what = field;
    p.field = true;
    for (size_t i = 0; i < all_.size(); ++i) {
      if (all_[i].signature == signature && all_[i].kind != TableKind::kRsdp) {
        p.shown = i;
        break;
      }
    }
    return p;
  }
  std::string TableName(int table) const {
    if (table >= 0 && static_cast<size_t>(table) < m_.ns.tables.size()) return m_.ns.tables[table].name;
    return "?";
  }
  const MachineNamespace& machine() const { return m_; }

 private:
  using Index = std::unordered_map<std::string, std::vector<size_t>>;
  static const std::vector<size_t>& Get(const Index& index, const std::string& key) {
    static const std::vector<size_t> kNone;
    const auto found = index.find(key);
    return found == index.end() ? kNone : found->second;
  }

  const MachineNamespace& m_;
  const std::vector<ShownTable>& all_;
  Index by_path_, by_name_, refs_;
};

bool Conditional(const aml::Object& o) { return o.condition != aml::Condition::kNone; }

std::string ConditionWords(aml::Condition c) {
  switch (c) {
    case aml::Condition::kIf: return "an If block";
    case aml::Condition::kElse: return "an Else block";
    case aml::Condition::kWhile: return "a While block";
    case aml::Condition::kNone: break;
  }
  return "";
}

// "DSDT at 0x1234", "SSDT4 inside an If block at 0x0123".
std::string Where(const Lookup& look, const aml::Object& o) {
  std::string out = look.TableName(o.table);
  // iasl puts External declarations in an If (Zero) block of their own.
  if (Conditional(o) && !o.external) out += " inside " + ConditionWords(o.condition);
  return out + " at " + Hex4(o.offset);
}

void AddPlace(std::vector<FindingPlace>* places, FindingPlace p) {
  if (places->size() >= kMaxPlaces) return;
  for (const FindingPlace& q : *places)
    if (q.table == p.table && q.offset == p.offset && q.what == p.what) return;
  places->push_back(std::move(p));
}

// The kernel's line on the method that met the complaint at index i: the
// next "Aborting method" line with its status, before another complaint
// of a name.
const AcpiLogEntry* MethodAfter(const std::vector<AcpiLogEntry>& lines, size_t i, const std::string& status) {
  for (size_t j = i + 1; j < lines.size() && lines[j].line <= lines[i].line + kMethodLineReach; ++j) {
    const AcpiLogLine& w = lines[j].what;
    if (w.kind == AcpiLogKind::kMethodAborted) return status.empty() || w.status == status ? &lines[j] : nullptr;
    if (w.kind == AcpiLogKind::kUnresolved || w.kind == AcpiLogKind::kChecksum || w.kind == AcpiLogKind::kFadt)
      return nullptr;
  }
  return nullptr;
}

// "method \X (SSDT2) refers to it"; the method's place added.
std::string MethodWords(const Lookup& look, const std::string& method, std::vector<FindingPlace>* places) {
  const std::vector<size_t> defs = look.Definitions(method);
  if (defs.empty()) return "method " + method + ", which no table read defines,";
  AddPlace(places, look.Place(defs[0]));
  return "method " + method + " (" + look.TableName(look.ns().objects[defs[0]].table) + ")";
}

void NotFound(const Lookup& look, const std::vector<AcpiLogEntry>& lines, size_t i, BootLogFinding* f) {
  const AcpiLogEntry* method_line = MethodAfter(lines, i, lines[i].what.status);
  const std::string method = method_line ? KernelFormPath(method_line->what.path) : std::string();
  f->path = look.Resolve(lines[i].what.path, method);

  std::string who;
  bool later = false;  // the Scope came before the path's definition
  if (!method.empty()) {
    who = MethodWords(look, method, &f->places) + " refers to it";
  } else if (const std::vector<size_t> scopes = look.Undefined(f->path); !scopes.empty()) {
    const aml::Object& o = look.ns().objects[scopes[0]];
    later = o.defined_later;
    for (size_t s : scopes) AddPlace(&f->places, look.Place(s));
    // A table that puts objects beneath the path opens a Scope on it.
    const std::vector<size_t> beneath = look.Beneath(f->path, o.table);
    if (!beneath.empty()) {
      who = look.TableName(o.table) + " opens Scope (" + f->path + ") with " +
            look.ns().objects[beneath[0]].path + " in it";
      AddPlace(&f->places, look.Place(beneath[0]));
    } else if (o.external) {
      who = look.TableName(o.table) + " declares External (" + f->path + ") at " + Hex4(o.offset);
    } else {
      who = look.TableName(o.table) + " opens Scope (" + f->path + ") at " + Hex4(o.offset);
    }
  } else {
    // The methods whose bodies name it.
    std::vector<std::string> methods;
    for (size_t ref : look.ReferencesTo(f->path)) {
      const aml::Reference& r = look.ns().references[ref];
      if (r.method.empty()) continue;
      if (std::find(methods.begin(), methods.end(), r.method) != methods.end()) continue;
      methods.push_back(r.method);
      if (const std::vector<size_t> m = look.Definitions(r.method); !m.empty()) AddPlace(&f->places, look.Place(m[0]));
      if (methods.size() == 3) break;
    }
    if (methods.size() == 1) who = "method " + methods[0] + " refers to it";
    else if (!methods.empty()) who = "methods " + methods[0] + " and others refer to it";
    // Else a name the table looks up as it loads (a field's region, an
    // alias's source, a package element, module-level code).
    for (size_t ref : look.ReferencesTo(f->path)) {
      const aml::Reference& r = look.ns().references[ref];
      if (!who.empty() || !r.method.empty()) break;
      FindingPlace p;
      p.table = look.TableName(r.table);
      p.offset = r.offset;
      p.what = r.written;
      p.aml_table = r.table;
      if (r.table >= 0 && static_cast<size_t>(r.table) < look.machine().tables.size())
        p.shown = look.machine().tables[r.table].shown;
      AddPlace(&f->places, p);
      who = p.table + " refers to it at " + Hex4(r.offset) + ", outside any method";
    }
  }

  const std::vector<size_t> defs = look.Definitions(f->path);
  std::string defined;
  if (defs.empty()) {
    defined = "no table defines it";
  } else {
    for (size_t d : defs) AddPlace(&f->places, look.Place(d));
    const bool all_conditional =
        std::all_of(defs.begin(), defs.end(), [&](size_t d) { return Conditional(look.ns().objects[d]); });
    const aml::Object& first = look.ns().objects[defs[0]];
    defined = all_conditional ? "only " + look.TableName(first.table) + " defines it, inside " +
                                    ConditionWords(first.condition) + " at " + Hex4(first.offset) +
                                    " that the kernel did not take"
                              : Where(look, first) + (later ? " defines it only after that" : " defines it");
  }

  std::string did;
  if (!method.empty()) did = "the kernel aborted the method";
  else if (!who.empty() && who.find("Scope") != std::string::npos) did = "the kernel skipped the Scope and all it holds";
  else if (!who.empty() && who.find("External") != std::string::npos) did = "the kernel failed the lookup";
  else did = "the kernel skipped the object that names it";
  f->explanation = Capitalized(who.empty() ? defined : who + ", and " + defined) + "; " + did + ".";
}

void AlreadyExists(const Lookup& look, const std::vector<AcpiLogEntry>& lines, size_t i, BootLogFinding* f) {
  const AcpiLogEntry* method_line = MethodAfter(lines, i, lines[i].what.status);
  const std::string method = method_line ? KernelFormPath(method_line->what.path) : std::string();
  f->path = look.Resolve(lines[i].what.path, method);
  const std::vector<size_t> defs = look.Definitions(f->path);
  for (size_t d : defs) AddPlace(&f->places, look.Place(d));
  if (defs.size() >= 2) {
    f->explanation = Capitalized(Where(look, look.ns().objects[defs[1]])) + " defines it again after " +
                     Where(look, look.ns().objects[defs[0]]) +
                     "; the kernel refused the second definition and skipped all it holds.";
  } else if (defs.size() == 1) {
    f->explanation = "Only " + Where(look, look.ns().objects[defs[0]]) +
                     " defines it among the tables read; something ran or loaded before made it first, and the "
                     "kernel refused to make it again.";
  } else if (!method.empty()) {
    f->explanation = Capitalized(MethodWords(look, method, &f->places)) +
                     " makes it when it runs, and it was there already; the kernel aborted the method.";
  } else {
    f->explanation = "No table read defines it outside a method; the kernel refused to make it again.";
  }
}

void MethodAborted(const Lookup& look, const AcpiLogEntry& e, BootLogFinding* f) {
  f->path = KernelFormPath(e.what.path);
  const std::vector<size_t> defs = look.Definitions(f->path);
  if (!defs.empty()) AddPlace(&f->places, look.Place(defs[0]));
  f->explanation = "The kernel aborted the method on " + (e.what.status.empty() ? std::string("an error") : e.what.status) +
                   (defs.empty() ? ", which no table read defines," : "") + " and passed the error to its caller.";
}

// A field or region named by one segment: the objects of that name, those
// under the method's scope first.
std::vector<size_t> Named(const Lookup& look, const std::string& name, const std::string& scope) {
  std::vector<size_t> near, far;
  const std::string seg = KernelFormPath(name);
  for (size_t i : look.WithName(seg)) {
    const aml::Object& o = look.ns().objects[i];
    if (o.undefined || o.external) continue;
    const std::string parent = o.path.substr(0, o.path.rfind('.'));
    (!scope.empty() && scope.compare(0, parent.size(), parent) == 0 ? near : far).push_back(i);
  }
  near.insert(near.end(), far.begin(), far.end());
  return near;
}

void AmlLimit(const Lookup& look, const std::vector<AcpiLogEntry>& lines, size_t i, BootLogFinding* f) {
  const AcpiLogLine& w = lines[i].what;
  const AcpiLogEntry* method_line = MethodAfter(lines, i, w.status);
  const std::string method = method_line ? KernelFormPath(method_line->what.path) : std::string();
  const std::vector<size_t> named = Named(look, w.path, method);
  f->path = named.size() == 1 ? look.ns().objects[named[0]].path : KernelFormPath(w.path);
  for (size_t n = 0; n < named.size() && n < 3; ++n) AddPlace(&f->places, look.Place(named[n]));
  std::string what;
  if (w.status == "AE_AML_BUFFER_LIMIT") what = "Field " + KernelFormPath(w.path) + " reaches past the end of its buffer";
  else if (!w.region.empty()) {
    what = "Field " + KernelFormPath(w.path) + " reaches past the end of region " + KernelFormPath(w.region);
    for (size_t r : Named(look, w.region, method)) AddPlace(&f->places, look.Place(r));
  } else what = "The AML used " + KernelFormPath(w.path) + " wrongly (" + w.status + ")";
  if (!method.empty()) f->explanation = what + "; the kernel aborted " + MethodWords(look, method, &f->places) + ".";
  else f->explanation = what + "; the kernel aborted the method that used it.";
}

// The bytes of a table sum to zero.
bool SumsToZero(const std::vector<uint8_t>& bytes) {
  uint8_t sum = 0;
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return sum == 0;
}

void Checksum(const Lookup& look, const AcpiLogEntry& e, BootLogFinding* f) {
  const std::string& sig = e.what.table;
  for (size_t t = 0; t < look.machine().tables.size(); ++t) {
    const MachineNamespace::Table& table = look.machine().tables[t];
    if (table.bytes.size() >= 4 && std::string(table.bytes.begin(), table.bytes.begin() + 4) == sig &&
        !SumsToZero(table.bytes)) {
      FindingPlace p;
      p.table = table.name;
      p.offset = 9;
      p.what = "Checksum";
      p.field = true;
      p.aml_table = static_cast<int>(t);
      p.shown = table.shown;
      AddPlace(&f->places, p);
    }
  }
  if (f->places.empty()) AddPlace(&f->places, look.Field(sig, 9, "Checksum"));
  const std::string which = f->places.size() == 1 && f->places[0].aml_table >= 0 ? f->places[0].table : "The " + sig;
  f->explanation = which + "'s bytes do not sum to zero; the kernel warned and used the table all the same.";
}

struct FadtBlock {
  const char* acpica;  // ACPICA's name
  const char* field;   // the 32-bit field
  uint32_t offset;
  const char* length;  // its length field; none for the pointers
  uint32_t length_offset;
  const char* x_field;
  uint32_t x_offset;
};
constexpr FadtBlock kFadtBlocks[] = {
    {"Pm1aEventBlock", "PM1a_EVT_BLK", 56, "PM1_EVT_LEN", 88, "X_PM1a_EVT_BLK", 148},
    {"Pm1bEventBlock", "PM1b_EVT_BLK", 60, "PM1_EVT_LEN", 88, "X_PM1b_EVT_BLK", 160},
    {"Pm1aControlBlock", "PM1a_CNT_BLK", 64, "PM1_CNT_LEN", 89, "X_PM1a_CNT_BLK", 172},
    {"Pm1bControlBlock", "PM1b_CNT_BLK", 68, "PM1_CNT_LEN", 89, "X_PM1b_CNT_BLK", 184},
    {"Pm2ControlBlock", "PM2_CNT_BLK", 72, "PM2_CNT_LEN", 90, "X_PM2_CNT_BLK", 196},
    {"PmTimerBlock", "PM_TMR_BLK", 76, "PM_TMR_LEN", 91, "X_PM_TMR_BLK", 208},
    {"Gpe0Block", "GPE0_BLK", 80, "GPE0_BLK_LEN", 92, "X_GPE0_BLK", 220},
    {"Gpe1Block", "GPE1_BLK", 84, "GPE1_BLK_LEN", 93, "X_GPE1_BLK", 232},
    {"FACS", "FIRMWARE_CTRL", 36, nullptr, 0, "X_FIRMWARE_CTRL", 132},
    {"DSDT", "DSDT", 40, nullptr, 0, "X_DSDT", 140},
};

void Fadt(const Lookup& look, const AcpiLogEntry& e, BootLogFinding* f) {
  const AcpiLogLine& w = e.what;
  const FadtBlock* block = nullptr;
  for (const FadtBlock& b : kFadtBlocks)
    if (w.fadt_field == b.acpica) block = &b;
  bool address = false, length = false, x = false;
  std::string said;
  switch (w.fadt_problem) {
    case FadtProblem::kLengthMismatch:
      length = x = true;
      said = "The block's length and its 64-bit field's bit width disagree; the kernel used the 64-bit field.";
      break;
    case FadtProblem::kInvalidLength: {
      length = true;
      const size_t at = e.message.find("using default ");
      std::string n;
      for (size_t i = at == std::string::npos ? e.message.size() : at + 14;
           i < e.message.size() && e.message[i] >= '0' && e.message[i] <= '9'; ++i)
        n += e.message[i];
      said = "The block's length is not one ACPI allows; the kernel used the default length" +
             (n.empty() ? std::string() : ", " + n) + ", instead.";
      break;
    }
    case FadtProblem::kZeroAddress:
      address = length = x = true;
      said = "The block has a length but no address; the kernel does not use it.";
      break;
    case FadtProblem::kZeroLength:
      address = length = x = true;
      said = "The block has an address but no length; the kernel does not use it.";
      break;
    case FadtProblem::kRequiredZero:
      address = length = x = true;
      said = "A block the kernel needs has no address or no length; it cannot use ACPI's fixed hardware there.";
      break;
    case FadtProblem::kAddressMismatch:
      address = x = true;
      said = std::string("The 32-bit and 64-bit addresses disagree; the kernel used the ") +
             (w.fadt_used_bits == 64 ? "64-bit" : w.fadt_used_bits == 32 ? "32-bit" : "one it was told to") + " address.";
      break;
    case FadtProblem::kNone:
      break;
  }
  f->explanation = said;
  if (!block) return;
  if (address) AddPlace(&f->places, look.Field("FACP", block->offset, block->field));
  if (length && block->length) AddPlace(&f->places, look.Field("FACP", block->length_offset, block->length));
  if (x) AddPlace(&f->places, look.Field("FACP", block->x_offset, block->x_field));
}

void OpRegion(const Lookup& look, const AcpiLogEntry& e, BootLogFinding* f) {
  f->path = look.Resolve(e.what.path, {});
  const std::vector<size_t> defs = look.Definitions(f->path);
  for (size_t d : defs) AddPlace(&f->places, look.Place(d));
  char range[64];
  std::snprintf(range, sizeof range, "0x%llX-0x%llX", static_cast<unsigned long long>(e.what.first),
                static_cast<unsigned long long>(e.what.last));
  f->explanation = std::string("A driver asked for ") + range +
                   ", which this region's AML also uses; the kernel refused the driver the range "
                   "(unless booted with acpi_enforce_resources=lax).";
}

void NoHandler(const Lookup& look, const std::vector<AcpiLogEntry>& lines, size_t i, BootLogFinding* f) {
  const AcpiLogLine& w = lines[i].what;
  const AcpiLogEntry* method_line = MethodAfter(lines, i, "");
  const std::string method = method_line ? KernelFormPath(method_line->what.path) : std::string();
  std::string region = "the region";
  if (!w.path.empty()) {
    const std::vector<size_t> named = Named(look, w.path, method);
    f->path = named.size() == 1 ? look.ns().objects[named[0]].path : KernelFormPath(w.path);
    for (size_t n = 0; n < named.size() && n < 3; ++n) AddPlace(&f->places, look.Place(named[n]));
    region = "region " + KernelFormPath(w.path);
  }
  const std::string space = w.region.empty() ? std::string("its") : "the " + w.region;
  f->explanation = "No driver handles " + space + " address space of " + region + "; the kernel failed the access" +
                   (method.empty() ? std::string(" and the method that made it.")
                                   : " and aborted " + MethodWords(look, method, &f->places) + ".");
}

void FirmwareBug(const Lookup& look, const AcpiLogEntry& e, BootLogFinding* f) {
  if (!e.what.path.empty()) {
    f->path = KernelFormPath(e.what.path);
    for (size_t d : look.Definitions(f->path)) AddPlace(&f->places, look.Place(d));
  }
  f->explanation = "The kernel noted a firmware bug and carried on: " + e.what.words +
                   (e.what.words.empty() || e.what.words.back() == '.' ? "" : ".");
}

}  // namespace

std::string KernelFormPath(std::string_view printed) {
  std::string out;
  size_t i = 0;
  while (i < printed.size() && (printed[i] == '\\' || printed[i] == '^')) out += printed[i++];
  std::string_view rest = printed.substr(i);
  bool first = true;
  while (true) {
    const size_t dot = rest.find('.');
    std::string_view seg = rest.substr(0, dot);
    while (seg.size() > 1 && seg.back() == '_') seg.remove_suffix(1);
    if (!first) out += '.';
    out += seg;
    first = false;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return out;
}

std::vector<BootLogFinding> BootLogFindings(const std::vector<AcpiLogEntry>& lines, const MachineNamespace& machine,
                                            const std::vector<ShownTable>& all) {
  const Lookup look(machine, all);
  std::vector<BootLogFinding> out;
  out.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const AcpiLogEntry& e = lines[i];
    BootLogFinding f;
    f.log_line = e.line;
    f.message = e.message;
    f.kind = e.what.status;
    switch (e.what.kind) {
      case AcpiLogKind::kUnresolved:
        if (e.what.status == "AE_ALREADY_EXISTS") AlreadyExists(look, lines, i, &f);
        else NotFound(look, lines, i, &f);
        break;
      case AcpiLogKind::kMethodAborted:
        MethodAborted(look, e, &f);
        break;
      case AcpiLogKind::kAmlLimit:
        AmlLimit(look, lines, i, &f);
        break;
      case AcpiLogKind::kChecksum:
        f.kind = "checksum";
        Checksum(look, e, &f);
        break;
      case AcpiLogKind::kFadt:
        f.kind = "fadt";
        Fadt(look, e, &f);
        break;
      case AcpiLogKind::kOpRegion:
        f.kind = "opregion";
        OpRegion(look, e, &f);
        break;
      case AcpiLogKind::kNoHandler:
        NoHandler(look, lines, i, &f);
        break;
      case AcpiLogKind::kFirmwareBug:
        f.kind = "firmware-bug";
        FirmwareBug(look, e, &f);
        break;
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::vector<AcpiLogEntry> RecordComplaints(std::string_view lines) {
  std::vector<AcpiLogEntry> out;
  while (!lines.empty() && out.size() < kMaxAcpiLogEntries) {
    const size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    const size_t tab = line.find('\t');
    if (tab == 0 || tab == std::string_view::npos || tab > 19) continue;
    size_t position = 0;
    bool digits = true;
    for (const char c : line.substr(0, tab)) {
      digits = digits && c >= '0' && c <= '9';
      position = position * 10 + static_cast<size_t>(c - '0');
    }
    if (!digits || position == 0) continue;
    const std::string_view message = line.substr(tab + 1, kMaxAcpiLogMessageBytes);
    std::optional<AcpiLogLine> what = ParseAcpiLogLine(message);
    if (!what) continue;
    out.push_back(AcpiLogEntry{position, std::string(message), std::move(*what)});
  }
  return out;
}

std::vector<BootLogFinding> NamespaceFindings(const MachineNamespace& machine) {
  const std::vector<ShownTable> none;
  const Lookup look(machine, none);
  std::vector<BootLogFinding> out;
  const std::vector<aml::Object>& objects = machine.ns.objects;
  for (size_t i = 0; i < objects.size(); ++i) {
    const aml::Object& o = objects[i];
    if (o.table < 0) continue;  // a scope no table names itself: its children's rows say it
    BootLogFinding f;
    f.path = o.path;
    if (o.refused) {
      f.kind = "AE_ALREADY_EXISTS";
      const std::optional<size_t> first =
          o.duplicate_of && *o.duplicate_of < objects.size() ? o.duplicate_of : machine.ns.Find(o.path);
      if (first) AddPlace(&f.places, look.Place(*first));
      AddPlace(&f.places, look.Place(i));
      f.explanation = Capitalized(Where(look, o)) + " defines it again" +
                      (first ? " after " + Where(look, objects[*first]) : std::string()) +
                      "; the kernel refuses the second definition with AE_ALREADY_EXISTS and skips all it holds.";
    } else if (o.undefined) {
      f.kind = "AE_NOT_FOUND";
      AddPlace(&f.places, look.Place(i));
      const std::vector<size_t> beneath = look.Beneath(o.path, o.table);
      if (!beneath.empty()) AddPlace(&f.places, look.Place(beneath[0]));
      const std::optional<size_t> def = o.defined_later ? machine.ns.Find(o.path) : std::nullopt;
      if (def) AddPlace(&f.places, look.Place(*def));
      if (def)
        f.explanation = Capitalized(Where(look, o)) + " opens a Scope on it" +
                        (beneath.empty() ? std::string() : " with " + objects[beneath[0]].path + " in it") +
                        " before " + Where(look, objects[*def]) +
                        " defines it; the kernel skips the Scope and all it holds with AE_NOT_FOUND.";
      else if (!beneath.empty())
        f.explanation = look.TableName(o.table) + " opens a Scope on it with " + objects[beneath[0]].path +
                        " in it, and no table defines it; the kernel skips the Scope and all it holds with "
                        "AE_NOT_FOUND.";
      else if (o.external)
        f.explanation = Capitalized(Where(look, o)) +
                        " declares it External and no table defines it; a method that uses it fails with AE_NOT_FOUND.";
      else
        f.explanation = Capitalized(Where(look, o)) +
                        " opens a Scope on it and no table defines it; the kernel skips the Scope and all it holds "
                        "with AE_NOT_FOUND.";
    } else {
      continue;
    }
    out.push_back(std::move(f));
  }
  return out;
}

std::string PlacesText(const std::vector<FindingPlace>& places) {
  std::string out;
  for (const FindingPlace& p : places) {
    if (!out.empty()) out += ", ";
    out += p.table + " " + Hex4(p.offset);
    if (p.field) out += " " + p.what;
  }
  return out;
}

std::string FindingLine(const BootLogFinding& f) {
  return (f.log_line ? std::to_string(f.log_line) : std::string()) + "\t" + f.kind + "\t" + f.path + "\t" +
         PlacesText(f.places) + "\t" + f.explanation;
}

std::string FindingsCopyText(const std::vector<BootLogFinding>& findings) {
  std::string out;
  for (const BootLogFinding& f : findings) {
    out += FindingLine(f);
    out += '\n';
  }
  return out;
}

}  // namespace norvane
