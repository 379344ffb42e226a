#include "dump_memory.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>

#include "discovery.h"

namespace norvane {
namespace {

constexpr uint32_t kFirmwareCtrlOffset = 36;
constexpr uint32_t kDsdtOffset = 40;
constexpr uint32_t kXFirmwareCtrlOffset = 132;
constexpr uint32_t kXDsdtOffset = 140;

std::string Hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%" PRIX64, value);
  return buf;
}

uint64_t Le(const std::vector<uint8_t>& b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = n; i-- > 0;) v = v << 8 | b[at + i];
  return v;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool IsRsdp(const DumpTable& t) { return t.signature == "RSDP"; }

// The letters and digits of a text field: how the kernel prints an OEM ID
// (blanks for the zero bytes that end it, "?" for others) and how it
// stands in the table compare alike.
std::string Alnum(std::string_view field) {
  std::string kept;
  for (const char c : field)
    if (std::isalnum(static_cast<unsigned char>(c))) kept += c;
  return kept;
}

// How a table and the log's line for it disagree; empty when they agree:
// the address where the dump gives one, the length, the revision and the
// OEM's IDs where the line prints them.
std::string Disagreement(const DumpTable& t, const RecordTable& line) {
  const std::vector<uint8_t>& b = t.bytes;
  const std::string its = "its " + line.signature;
  if (t.address != 0 && line.address != t.address)
    return its + " lies at " + Hex(line.address) + ", the dump's at " + Hex(t.address);
  if (IsRsdp(t)) {
    if (line.revision && *line.revision != b[15])
      return "its RSDP has revision " + std::to_string(*line.revision) + ", the dump's " + std::to_string(b[15]);
    if (!line.oem_id.empty() && Alnum(line.oem_id) != Alnum(FirmwareText(b.data() + 9, 6)))
      return "its RSDP names the OEM \"" + line.oem_id + "\", the dump's \"" + FirmwareText(b.data() + 9, 6) + "\"";
    return {};
  }
  if (line.length != b.size())
    return its + " is " + Hex(line.length) + " bytes long, the dump's " + Hex(b.size());
  if (t.signature == "FACS" || b.size() < kTableHeaderSize) return {};
  if (line.revision && *line.revision != b[8])
    return its + " has revision " + std::to_string(*line.revision) + ", the dump's " + std::to_string(b[8]);
  const std::string table_id = FirmwareText(b.data() + 16, 8);
  if (!line.oem_table_id.empty() && Alnum(line.oem_table_id) != Alnum(table_id))
    return its + " is \"" + line.oem_table_id + "\", the dump's \"" + table_id + "\"";
  return {};
}

// "A, B and C"; past the first four names, "A, B, C, D and 596 more".
std::string Listed(const std::vector<std::string>& names) {
  constexpr size_t kNamed = 4;
  std::string text;
  const size_t shown = names.size() > kNamed ? kNamed : names.size();
  for (size_t i = 0; i < shown; ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  if (shown < names.size()) text += " and " + std::to_string(names.size() - shown) + " more";
  return text;
}

}  // namespace

DumpMemory::DumpMemory(AcpiDump dump, std::optional<BootLog> log)
    : dump_(std::move(dump)),
      log_(std::move(log)),
      line_(dump_.tables.size()),
      address_(dump_.tables.size()),
      placed_(dump_.tables.size(), Placed::kNowhere) {
  notes_ = dump_.notes;
  MatchBootLog();
  Place();
  // The dump's own layout is walked where it is whole, or where the boot
  // log fills its gaps; else the discovery lists the dump's tables itself.
  const std::optional<size_t> rsdp = First("RSDP");
  expose_rsdp_ = rsdp && address_[*rsdp] && (UsesBootLog() || LayoutWhole());
}

std::optional<size_t> DumpMemory::First(const char* signature) const {
  for (size_t i = 0; i < dump_.tables.size(); ++i)
    if (dump_.tables[i].signature == signature) return i;
  return std::nullopt;
}

// The log's list, matched with the dump's tables: by signature, the n-th
// table of a signature in the dump with the n-th line of it in the log.
void DumpMemory::MatchBootLog() {
  if (!log_) return;
  record_ = ParseKernelLog(log_->table_lines);
  if (!record_) {
    log_state_ = LogState::kNoList;
    log_problem_ = "The boot log " + log_->name +
                   " holds no table list (the kernel's log no longer held the boot's first lines when it was "
                   "saved): the tables' addresses are not known.";
    return;
  }
  std::map<std::string, std::vector<const RecordTable*>> lines;
  lines["RSDP"].push_back(&record_->rsdp);
  if (record_->root) lines[record_->root->signature].push_back(&*record_->root);
  for (const RecordTable& t : record_->tables) lines[t.signature].push_back(&t);

  // acpidump prints the kernel's copies in the order of their folder, not
  // the kernel's: a table pairs with the first line of its signature not
  // yet taken whose fields it agrees with.  A signature left with tables
  // and lines on both sides that agree with none: another machine.
  std::map<std::string, std::vector<bool>> taken;
  std::map<std::string, size_t> unpaired;  // a table of the signature without its line
  size_t pairs = 0;
  for (size_t i = 0; i < dump_.tables.size(); ++i) {
    const DumpTable& t = dump_.tables[i];
    const std::string signature = Trimmed(t.signature);
    const auto it = lines.find(signature);
    if (it == lines.end()) continue;
    std::vector<bool>& used = taken[signature];
    used.resize(it->second.size());
    for (size_t k = 0; k < it->second.size() && !line_[i]; ++k) {
      if (used[k] || !Disagreement(t, *it->second[k]).empty()) continue;
      used[k] = true;
      line_[i] = *it->second[k];
      ++pairs;
    }
    if (!line_[i] && !unpaired.count(signature)) unpaired[signature] = i;
  }
  for (const auto& [signature, table] : unpaired) {
    const std::vector<bool>& used = taken[signature];
    const auto left = std::find(used.begin(), used.end(), false);
    if (left == used.end()) continue;  // more tables than lines: loaded after boot
    log_state_ = LogState::kMismatch;
    log_problem_ = "The boot log " + log_->name + " does not match the dump: " +
                   Disagreement(dump_.tables[table], *lines[signature][static_cast<size_t>(left - used.begin())]) +
                   "; its addresses and memory map are not used.";
    std::fill(line_.begin(), line_.end(), std::nullopt);
    return;
  }
  if (pairs == 0) {
    log_state_ = LogState::kMismatch;
    log_problem_ = "The boot log " + log_->name +
                   " does not match the dump: it lists none of its tables; its addresses and memory map are "
                   "not used.";
    return;
  }
  log_state_ = LogState::kUsed;
}

bool DumpMemory::PlaceAt(size_t table, uint64_t address, Placed from) {
  const uint64_t size = dump_.tables[table].bytes.size();
  if (address == 0 || address >= kKernelVirtualStart || address > UINT64_MAX - (size - 1)) return false;
  for (const std::optional<uint64_t>& a : address_)
    if (a == address) return false;  // the first table placed there keeps it
  address_[table] = address;
  placed_[table] = from;
  return true;
}

void DumpMemory::Place() {
  const size_t n = dump_.tables.size();
  // The dump's own addresses (two tables at one address were refused when
  // it was read; one that runs past the end of the address space is none).
  for (size_t i = 0; i < n; ++i)
    if (dump_.tables[i].address != 0) PlaceAt(i, dump_.tables[i].address, Placed::kDump);
  // The boot log's, where the dump gives none; a table that an initrd
  // replaced at boot lies where the kernel took its replacement from.
  if (UsesBootLog()) {
    for (size_t i = 0; i < n; ++i)
      if (!address_[i] && line_[i]) PlaceAt(i, line_[i]->replaced_by.value_or(line_[i]->address), Placed::kBootLog);
  }
  // What the dump's RSDP and FACP point at.
  if (const std::optional<size_t> rsdp = First("RSDP")) {
    const std::vector<uint8_t>& b = dump_.tables[*rsdp].bytes;
    const std::optional<size_t> rsdt = First("RSDT"), xsdt = First("XSDT");
    if (rsdt && !address_[*rsdt]) PlaceAt(*rsdt, Le(b, 16, 4), Placed::kRsdp);
    if (xsdt && !address_[*xsdt] && b[15] >= 2 && b.size() >= 32) PlaceAt(*xsdt, Le(b, 24, 8), Placed::kRsdp);
  }
  if (const std::optional<size_t> facp = First("FACP")) {
    const std::vector<uint8_t>& b = dump_.tables[*facp].bytes;
    const char* names[2] = {"FACS", "DSDT"};
    const uint32_t narrow[2] = {kFirmwareCtrlOffset, kDsdtOffset};
    const uint32_t wide[2] = {kXFirmwareCtrlOffset, kXDsdtOffset};
    for (int k = 0; k < 2; ++k) {
      const std::optional<size_t> child = First(names[k]);
      if (!child || address_[*child] || b.size() < narrow[k] + 4) continue;
      uint64_t at = Le(b, narrow[k], 4);
      if (at == 0 && b.size() >= wide[k] + 8) at = Le(b, wide[k], 8);
      PlaceAt(*child, at, Placed::kFacp);
    }
  }
  for (size_t i = 0; i < n; ++i)
    if (address_[i]) spans_.push_back({*address_[i], *address_[i] + dump_.tables[i].bytes.size() - 1, i});
  std::stable_sort(spans_.begin(), spans_.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
  uint64_t reach = 0;
  for (const Span& span : spans_) reach_.push_back(reach = std::max(reach, span.last));
}

// The dump's RSDP, its root table and every entry of that root are all at
// known addresses.
bool DumpMemory::LayoutWhole() const {
  const std::optional<size_t> rsdp = First("RSDP");
  if (!rsdp) return false;
  const std::vector<uint8_t>& r = dump_.tables[*rsdp].bytes;
  const bool xsdt = r[15] >= 2 && r.size() >= 32 && Le(r, 24, 8) != 0;
  const uint64_t root = xsdt ? Le(r, 24, 8) : Le(r, 16, 4);
  const size_t entry = xsdt ? 8 : 4;
  auto table_at = [&](uint64_t a) -> const DumpTable* {
    for (size_t i = 0; i < address_.size(); ++i)
      if (address_[i] == a) return &dump_.tables[i];
    return nullptr;
  };
  const DumpTable* t = table_at(root);
  if (!t || t->signature != (xsdt ? "XSDT" : "RSDT")) return false;
  const uint32_t count = TableEntryCount(static_cast<uint32_t>(t->bytes.size()), static_cast<uint32_t>(entry));
  for (uint32_t i = 0; i < count; ++i)
    if (!table_at(Le(t->bytes, kTableHeaderSize + entry * i, entry))) return false;
  return true;
}

// n bytes at address from the tables that cover them (of overlapping
// tables, the one that starts last); bytes no table covers are zero, and
// the first of them goes to *failed_at.
bool DumpMemory::Fill(uint64_t address, uint8_t* out, size_t n, uint64_t* failed_at) const {
  bool ok = true;
  size_t done = 0;
  while (done < n) {
    const uint64_t at = address + done;
    if (at < address) {  // past the end of the address space
      std::memset(out + done, 0, n - done);
      if (ok) *failed_at = at;
      return false;
    }
    auto next = std::upper_bound(spans_.begin(), spans_.end(), at,
                                 [](uint64_t a, const Span& s) { return a < s.first; });
    const Span* cover = nullptr;
    for (auto it = next; it != spans_.begin();) {
      --it;
      if (reach_[static_cast<size_t>(it - spans_.begin())] < at) break;  // nothing before ends past at
      if (it->last >= at) {
        cover = &*it;
        break;
      }
    }
    if (cover) {
      const uint64_t run = std::min<uint64_t>(n - done, cover->last - at + 1);
      // A later table that starts inside this run takes over from its start.
      const uint64_t until = next != spans_.end() ? std::min<uint64_t>(run, next->first - at) : run;
      std::memcpy(out + done, dump_.tables[cover->table].bytes.data() + (at - cover->first), until);
      done += until;
    } else {
      const uint64_t gap = next != spans_.end() ? std::min<uint64_t>(n - done, next->first - at) : n - done;
      std::memset(out + done, 0, gap);
      if (ok) *failed_at = at;
      ok = false;
      done += gap;
    }
  }
  return ok;
}

void DumpMemory::Failed(uint64_t address) {
  if (failures_.count++ == 0) {
    failures_.first_address = address;
    failures_.first_error = ENODATA;
  }
  failures_.last_error = ENODATA;
}

bool DumpMemory::ReadBlock(uint64_t address, uint8_t* out, size_t n, int* error, uint64_t* failed_at) {
  uint64_t at = address;
  if (Fill(address, out, n, &at)) return true;
  Failed(at);
  if (error) *error = ENODATA;
  if (failed_at) *failed_at = at;
  return false;
}

uint8_t DumpMemory::ReadByte(uint64_t address) {
  uint8_t b = 0;
  ReadBlock(address, &b, 1, nullptr, nullptr);
  return b;
}

uint32_t DumpMemory::ReadDword(uint64_t address) {
  uint8_t b[4];
  ReadBlock(address, b, 4, nullptr, nullptr);
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

std::optional<FirmwareRsdp> DumpMemory::FirmwareRsdpAddress() {
  const std::optional<size_t> rsdp = First("RSDP");
  if (!expose_rsdp_ || !rsdp) return std::nullopt;
  return FirmwareRsdp{*address_[*rsdp], RsdpSource::kDump};
}

std::string DumpMemory::SourceName() const { return "the dump " + dump_.name; }

std::optional<KernelLogText> DumpMemory::KernelLog() {
  if (!UsesBootLog()) return std::nullopt;
  return KernelLogText{log_->table_lines, "the boot log " + log_->name};
}

bool DumpMemory::KernelTableCopy(const std::string& signature, int instance, size_t max,
                                 std::vector<uint8_t>* out, std::string* err) {
  out->clear();
  int n = 0;
  for (size_t i = 0; i < dump_.tables.size(); ++i) {
    if (Trimmed(dump_.tables[i].signature) != signature || ++n != instance) continue;
    // A table at a known address is read there: a read that failed was
    // not of it.
    if (address_[i]) break;
    if (dump_.tables[i].bytes.size() > max) {
      if (err)
        *err = signature + " of the dump " + dump_.name + " is " + std::to_string(dump_.tables[i].bytes.size()) +
               " bytes, more than " + std::to_string(max);
      return false;
    }
    *out = dump_.tables[i].bytes;
    return true;
  }
  if (err) *err = "not in the dump " + dump_.name;
  return false;
}

std::vector<MemoryRegion> DumpMemory::MemoryRegions() {
  if (!log_ || log_state_ == LogState::kMismatch) return {};
  return log_->memory_map;
}

std::optional<SourceTableList> DumpMemory::OwnTableList() {
  SourceTableList list;
  if (const std::optional<size_t> rsdp = First("RSDP")) {
    list.rsdp = dump_.tables[*rsdp].bytes;
    list.rsdp_address = address_[*rsdp];
  }
  for (size_t i = 0; i < dump_.tables.size(); ++i) {
    const std::string& s = dump_.tables[i].signature;
    if (s == "RSDP" || s == "RSDT" || s == "XSDT" || placed_[i] == Placed::kFacp) continue;
    list.tables.push_back({s, address_[i]});
  }
  return list;
}

std::vector<ListedTable> DumpMemory::SourceTables() {
  // The addresses that the dump's own root tables list.
  std::vector<uint64_t> entries;
  for (const DumpTable& t : dump_.tables) {
    const size_t size = t.signature == "XSDT" ? 8 : t.signature == "RSDT" ? 4 : 0;
    for (size_t at = kTableHeaderSize; size != 0 && at + size <= t.bytes.size(); at += size)
      entries.push_back(Le(t.bytes, at, size));
  }
  std::sort(entries.begin(), entries.end());
  std::vector<ListedTable> tables;
  std::map<std::string, int> instances;
  for (size_t i = 0; i < dump_.tables.size(); ++i) {
    const std::string& s = dump_.tables[i].signature;
    const int instance = ++instances[Trimmed(s)];
    if (s == "RSDP") continue;
    const bool listed = (UsesBootLog() && line_[i]) || placed_[i] == Placed::kRsdp || placed_[i] == Placed::kFacp ||
                        s == "RSDT" || s == "XSDT" ||
                        (address_[i] && std::binary_search(entries.begin(), entries.end(), *address_[i]));
    tables.push_back({s, address_[i], instance, listed});
  }
  return tables;
}

std::string DumpMemory::SourceStatus() const {
  const size_t total = dump_.tables.size();
  size_t own = 0, logged = 0, unknown = 0;
  std::vector<std::string> by_rsdp, by_facp;
  for (size_t i = 0; i < total; ++i) {
    switch (placed_[i]) {
      case Placed::kDump: ++own; break;
      case Placed::kBootLog: ++logged; break;
      case Placed::kRsdp: by_rsdp.push_back(dump_.tables[i].signature); break;
      case Placed::kFacp: by_facp.push_back(dump_.tables[i].signature); break;
      case Placed::kNowhere: ++unknown; break;
    }
  }
  std::vector<std::string> parts;
  if (own != 0) parts.push_back(own == total ? "each at the address it gives"
                                             : std::to_string(own) + " at the addresses it gives");
  if (logged != 0)
    parts.push_back(std::to_string(logged) + " at the addresses in the boot log " + log_->name);
  if (!by_rsdp.empty()) parts.push_back("the " + Listed(by_rsdp) + " where its RSDP points");
  if (!by_facp.empty()) parts.push_back("the " + Listed(by_facp) + " where its FACP points");
  if (unknown != 0) parts.push_back(std::to_string(unknown) + " at addresses not known");
  std::string line = "Tables from " + SourceName() + ": ";
  for (size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? "" : ", ") + parts[i];
  line += ".";

  if (!log_) {
    line += " No boot log: no memory map";
    if (!expose_rsdp_) line += ", and the tables stand in the dump's order";
    line += ".";
  } else {
    if (!log_problem_.empty()) line += " " + log_problem_;
    if (log_state_ != LogState::kMismatch)
      line += log_->memory_map.empty()
                  ? " " + log_->name + " holds no memory map (no BIOS-e820 or efi: mem lines)."
                  : " The memory map from " + log_->name + " (its " + log_->map_from + " lines).";
  }
  // The entries of the root the tree lists: the dump's own XSDT or RSDT,
  // the boot log's list, or the dump's own list.
  size_t listed = 0;
  if (expose_rsdp_) {
    for (const char* root : {"XSDT", "RSDT"})
      if (const std::optional<size_t> r = First(root); r && address_[*r])
        listed = std::max(listed, (dump_.tables[*r].bytes.size() - std::min<size_t>(36, dump_.tables[*r].bytes.size())) /
                                      (root[0] == 'X' ? 8 : 4));
  } else if (UsesBootLog()) {
    listed = record_->RootEntries(kMaxRecordTables).size();
  } else {
    for (size_t i = 0; i < total; ++i) {
      const std::string& s = dump_.tables[i].signature;
      if (s != "RSDP" && s != "RSDT" && s != "XSDT" && placed_[i] != Placed::kFacp) ++listed;
    }
  }
  if (listed > kMaxTableEntries)
    line += " The tree lists the first " + std::to_string(kMaxTableEntries) + " of " + std::to_string(listed) +
            " tables, as it lists at most " + std::to_string(kMaxTableEntries) + " entries of a root table.";
  for (const std::string& note : notes_) line += " " + note;
  return line;
}

std::unique_ptr<DumpMemory> OpenDump(const std::string& dump_path, const std::string& boot_log_path,
                                     std::string* err) {
  AcpiDump dump;
  if (!ReadAcpiDump(dump_path, &dump, err)) return nullptr;
  std::optional<BootLog> log;
  if (!boot_log_path.empty()) {
    BootLog read;
    if (!ReadBootLog(boot_log_path, &read, err)) return nullptr;
    log = std::move(read);
  }
  return std::make_unique<DumpMemory>(std::move(dump), std::move(log));
}

}  // namespace norvane
