#include "table_find.h"

#include <algorithm>
#include <cstdio>

#include "table_view.h"

namespace norvane {
namespace {

std::string Hex4(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool HoldsKey(std::string_view signature) { return signature == "MSDM" || signature == "SLIC"; }

// Firmware text on one line, appended to *out: at most 512 bytes, control
// bytes as '.'.  (A byte at a time: GCC 12 -O3 warns falsely, -Wrestrict,
// of the string copies otherwise.)
void AppendOneLine(std::string* out, std::string_view s) {
  for (const char c : s.substr(0, 512)) *out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '.' : c;
}

std::string OneLine(std::string_view s) {
  std::string out;
  AppendOneLine(&out, s);
  return out;
}

}  // namespace

std::optional<uint32_t> EisaIdValue(std::string_view t) {
  if (t.size() != 7) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (t[i] < 'A' || t[i] > 'Z') return std::nullopt;
    v = v << 5 | static_cast<uint32_t>(t[i] - 'A' + 1);
  }
  for (size_t i = 3; i < 7; ++i) {
    const char c = t[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    v = v << 4 | static_cast<uint32_t>(d);
  }
  // The integer holds the big-endian ID in little-endian byte order.
  return ((v & 0xff) << 24) | ((v & 0xff00) << 8) | ((v >> 8) & 0xff00) | (v >> 24);
}

void FindIndex::Add(FindResult r, std::string_view key) {
  starts_.push_back(text_.size());
  for (const char c : key) text_ += c == '\n' ? ' ' : Lower(c);
  text_ += '\n';
  entries_.push_back(std::move(r));
}

void FindIndex::AddNamespace(const MachineNamespace& m) {
  auto table_name = [&](int t) {
    return t >= 0 && static_cast<size_t>(t) < m.ns.tables.size() ? m.ns.tables[t].name : std::string("?");
  };
  auto shown = [&](int t) -> std::optional<size_t> {
    if (t >= 0 && static_cast<size_t>(t) < m.tables.size()) return m.tables[t].shown;
    return std::nullopt;
  };
  for (const aml::Object& o : m.ns.objects) {
    if (o.table < 0) continue;  // the predefined scopes: no place of their own
    FindResult r;
    r.kind = FindKind::kObject;
    r.table = table_name(o.table);
    r.place = o.path;
    r.shown = shown(o.table);
    r.offset = o.offset;
    r.aml_table = o.table;
    const std::string type(aml::TypeName(o.type));
    r.text = o.path + " (" + (o.external ? "External " : "") + type + ")";
    Add(r, r.text);
    // _HID and _CID: the value as text and, for an EISA ID, as its integer.
    if ((o.name == "_HID" || o.name == "_CID") && !o.value.empty()) {
      FindResult h = r;
      h.kind = FindKind::kHid;
      std::string value = o.value;
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      h.text = o.name + " " + OneLine(o.value);
      std::string key = h.text;
      if (const std::optional<uint32_t> eisa = EisaIdValue(value); eisa && o.value.front() != '"') {
        char buf[32];
        std::snprintf(buf, sizeof buf, " (0x%08X)", *eisa);
        h.text += buf;
        key = h.text;
      }
      Add(h, key);
    }
  }
  for (const aml::StringLiteral& s : m.ns.strings) {
    FindResult r;
    r.kind = FindKind::kString;
    r.table = table_name(s.table);
    r.place = s.scope.empty() ? std::string("\\") : s.scope;
    r.shown = shown(s.table);
    r.offset = s.offset;
    r.aml_table = s.table;
    r.text.push_back('"');
    AppendOneLine(&r.text, s.text);
    r.text += '"';
    Add(r, r.text);
  }
}

void FindIndex::AddTable(size_t shown, const std::string& name, const decode::Decoded& d) {
  const bool key_table = HoldsKey(d.signature) || HoldsKey(name.substr(0, 4));
  for (size_t i = 0; i < d.rows.size(); ++i) {
    const decode::Row& row = d.rows[i];
    if (row.secret || row.past_end) continue;
    FindResult r;
    r.kind = FindKind::kField;
    r.table = name;
    r.place = row.field + " at " + Hex4(row.offset);
    r.shown = shown;
    r.offset = row.offset;
    r.row = i;
    r.text = key_table ? row.field : row.field + ": " + OneLine(row.value);
    if (!key_table && !row.meaning.empty()) r.text += " (" + OneLine(row.meaning) + ")";
    Add(r, r.text);
  }
}

std::vector<FindResult> FindIndex::Search(std::string_view query, size_t max, size_t* total) const {
  std::vector<FindResult> out;
  size_t count = 0;
  std::string q;
  for (const char c : query) {
    if (c == '\n') break;
    q += Lower(c);
  }
  if (!q.empty()) {
    size_t at = 0;
    while ((at = text_.find(q, at)) != std::string::npos) {
      // The entry that holds the match; the next search starts after it.
      const size_t entry = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), at) - starts_.begin()) - 1;
      ++count;
      if (out.size() < max) out.push_back(entries_[entry]);
      at = entry + 1 < starts_.size() ? starts_[entry + 1] : text_.size();
    }
  }
  if (total) *total = count;
  return out;
}

std::vector<std::string> FindTableNames(const std::vector<ShownTable>& all, const MachineNamespace& m) {
  std::vector<std::string> names(all.size());
  std::vector<uint64_t> seen;
  std::vector<bool> first(all.size(), false);
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].address) {
      if (std::find(seen.begin(), seen.end(), *all[i].address) != seen.end()) continue;
      seen.push_back(*all[i].address);
    }
    first[i] = true;
  }
  for (const MachineNamespace::Table& t : m.tables)
    if (t.shown < names.size()) names[t.shown] = t.name;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!first[i] || !names[i].empty()) continue;
    const std::string sig = all[i].kind == TableKind::kRsdp ? std::string("RSDP") : all[i].signature;
    size_t same = 0, before = 0;
    for (size_t j = 0; j < all.size(); ++j) {
      if (!first[j]) continue;
      const std::string other = all[j].kind == TableKind::kRsdp ? std::string("RSDP") : all[j].signature;
      if (other != sig) continue;
      ++same;
      if (j < i) ++before;
    }
    names[i] = same > 1 ? sig + std::to_string(before + 1) : sig;
  }
  return names;
}

FindIndex BuildFindIndex(PhysMemory& memory, const std::vector<ShownTable>& all,
                         const std::vector<MemoryRegion>& regions, const MachineNamespace& machine) {
  FindIndex index;
  index.AddNamespace(machine);
  const std::vector<std::string> names = FindTableNames(all, machine);
  for (size_t i = 0; i < all.size(); ++i) {
    if (names[i].empty()) continue;
    // A product key's table is not read at all.
    if (HoldsKey(all[i].signature)) continue;
    const TableView view = OpenTableView(memory, all[i], all, regions);
    index.AddTable(i, names[i], view.decoded);
  }
  return index;
}

std::string FindResultLine(const FindResult& r) { return r.table + "\t" + r.place + "\t" + r.text; }

}  // namespace norvane
