#include "aml_tables.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <unordered_map>

#include "table_details.h"
#include "table_view.h"

namespace norvane {
namespace {

bool IsAmlSignature(const std::string& s) { return s == "DSDT" || s == "SSDT"; }

// t's number among the tables of its signature, as the kernel's copies are
// numbered: each address once, in the tree's order.
int InstanceOf(const ShownTable& t, const std::vector<ShownTable>& all) {
  const std::string signature = NodeSignature(t);
  std::vector<uint64_t> seen;
  int n = 0;
  for (const ShownTable& u : all) {
    if (u.kind == TableKind::kRsdp || NodeSignature(u) != signature) continue;
    if (u.address) {
      if (std::find(seen.begin(), seen.end(), *u.address) != seen.end()) continue;
      seen.push_back(*u.address);
    }
    ++n;
    if (t.address ? u.address == t.address : !u.address && u.node == t.node) return n;
  }
  return n + 1;
}

uint64_t Le(const std::vector<uint8_t>& b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{b[at + i]} << (8 * i);
  return v;
}

class Gathering {
 public:
  Gathering(PhysMemory& memory, const ShownTable& t, const std::vector<ShownTable>& all)
      : memory_(memory), list_(all) {
    TableBytes own;
    std::string ignored;
    if (ReadTableBytes(memory, t, all, &own, &ignored)) Known(own.bytes);
  }

  // A table read, for iasl unless it is not AML, its bytes are had already,
  // or it passes a limit.
  void Offer(const std::string& title, const std::string& label, std::vector<uint8_t> bytes) {
    if (!IsAmlTable(bytes)) {
      out_.left_out.push_back(title + ": its bytes are not a DSDT or SSDT");
      return;
    }
    if (!Known(bytes)) return;
    if (out_.tables.size() >= kMaxExternalAmlTables) {
      out_.left_out.push_back(title + ": iasl is given at most " + std::to_string(kMaxExternalAmlTables) +
                              " other tables");
    } else if (bytes.size() > kMaxExternalAmlBytes - total_) {
      out_.left_out.push_back(title + ": the other tables hold " + std::to_string(kMaxExternalAmlBytes >> 20) +
                              " MiB already");
    } else {
      total_ += bytes.size();
      const bool dsdt = std::memcmp(bytes.data(), "DSDT", 4) == 0;
      AmlTable table{title, label, std::move(bytes)};
      // The DSDT first, as the kernel loads it.
      if (dsdt)
        out_.tables.insert(out_.tables.begin() + static_cast<std::ptrdiff_t>(dsdts_++), std::move(table));
      else
        out_.tables.push_back(std::move(table));
    }
  }

  // Reads u (a node of the tree, or one added to the list) and offers it.
  void Read(const ShownTable& u) {
    TableBytes read;
    std::string error;
    const std::string title = Title(u);
    if (!ReadTableBytes(memory_, u, list_, &read, &error))
      out_.left_out.push_back(u.address ? error : title + ": " + error);
    else
      Offer(title, AmlLabel(u, list_), std::move(read.bytes));
  }

  std::string Title(const ShownTable& u) const {
    if (u.address) return TableTitle(u);
    return NodeSignature(u) + std::to_string(InstanceOf(u, list_)) + " (its address is not known)";
  }

  // A table found past the tree: added to the list, so that its kernel's
  // copy is numbered after the tree's.
  const ShownTable& Add(const std::string& signature, std::optional<uint64_t> address) {
    ShownTable u;
    u.kind = TableKind::kEntry;
    u.signature = signature;
    u.address = address;
    list_.push_back(u);
    return list_.back();
  }

  void LeftOut(std::string why) { out_.left_out.push_back(std::move(why)); }
  const std::vector<ShownTable>& List() const { return list_; }
  OtherAml Take() { return std::move(out_); }

 private:
  // False when these bytes were had before; else notes them.
  bool Known(const std::vector<uint8_t>& bytes) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t hash = std::hash<std::string_view>{}(view);
    auto [from, to] = had_.equal_range(hash);
    for (auto it = from; it != to; ++it)
      if (it->second == bytes) return false;
    had_.emplace(hash, bytes);
    return true;
  }

  PhysMemory& memory_;
  std::vector<ShownTable> list_;
  std::unordered_multimap<size_t, std::vector<uint8_t>> had_;
  size_t total_ = 0;
  size_t dsdts_ = 0;
  OtherAml out_;
};

}  // namespace

std::string AmlLabel(const ShownTable& t, const std::vector<ShownTable>& all) {
  const std::string signature = NodeSignature(t);
  if (!t.address) return signature + std::to_string(InstanceOf(t, all));
  char address[24];
  std::snprintf(address, sizeof address, "%08" PRIx64, *t.address);
  return signature + ":" + address;
}

OtherAml OtherAmlTables(PhysMemory& memory, const ShownTable& t, const std::vector<ShownTable>& all) {
  Gathering g(memory, t, all);
  std::set<uint64_t> seen;  // addresses of AML tables offered or passed over
  if (t.address) seen.insert(*t.address);
  std::set<uint64_t> in_tree;
  std::map<std::string, int> tree_unknown;  // nodes without an address, by signature

  // The tree's.
  for (const ShownTable& u : all) {
    if (u.address) in_tree.insert(*u.address);
    const std::string signature = NodeSignature(u);
    if (u.kind == TableKind::kRsdp || !IsAmlSignature(signature)) continue;
    if (!u.address) ++tree_unknown[signature];
    // A table whose address is not known may still have the kernel's copy.
    if (u.node == t.node || (u.address && !seen.insert(*u.address).second)) continue;
    g.Read(u);
  }

  // The root tables' entries that the tree does not list.
  for (const ShownTable& root : all) {
    if ((root.kind != TableKind::kRsdt && root.kind != TableKind::kXsdt) || !root.address) continue;
    TableBytes read;
    std::string error;
    if (!ReadTableBytes(memory, root, all, &read, &error) || read.bytes.size() < kTableHeaderSize) continue;
    const size_t entry = std::memcmp(read.bytes.data(), "XSDT", 4) == 0 ? 8 : 4;
    const size_t count = (read.bytes.size() - kTableHeaderSize) / entry;
    if (count <= kMaxTableEntries) continue;
    for (size_t i = kMaxTableEntries; i < count; ++i) {
      if (i - kMaxTableEntries >= kMaxRootEntriesLookedAt) {
        g.LeftOut(TableTitle(root) + ": its entries past the " +
                  std::to_string(kMaxTableEntries + kMaxRootEntriesLookedAt) + "th are not looked at");
        break;
      }
      const uint64_t address = Le(read.bytes, kTableHeaderSize + entry * i, entry);
      if (in_tree.count(address) || !seen.insert(address).second) continue;
      uint8_t signature[4];
      if (!memory.ReadBlock(address, signature, 4, nullptr, nullptr)) {
        char words[96];
        std::snprintf(words, sizeof words, "the table at 0x%08" PRIX64 " (entry %zu of ", address, i + 1);
        g.LeftOut(words + TableTitle(root) + "): its signature could not be read");
        continue;
      }
      const std::string text(reinterpret_cast<const char*>(signature), 4);
      if (IsAmlSignature(text)) g.Read(g.Add(text, address));
    }
  }

  // A dump's own list: its tables whether or not a root table lists them.
  std::map<std::string, int> instance;
  if (const std::optional<SourceTableList> own = memory.OwnTableList()) {
    for (const ListedTable& listed : own->tables) {
      if (!IsAmlSignature(listed.signature)) continue;
      const int n = ++instance[listed.signature];
      if (listed.address) {
        if (in_tree.count(*listed.address) || !seen.insert(*listed.address).second) continue;
        g.Read(g.Add(listed.signature, listed.address));
      } else if (n > tree_unknown[listed.signature]) {
        const std::string title = listed.signature + std::to_string(n) + " (its address is not known)";
        std::vector<uint8_t> bytes;
        std::string error;
        if (memory.KernelTableCopy(listed.signature, n, kMaxTableBytes, &bytes, &error))
          g.Offer(title, listed.signature + std::to_string(n), std::move(bytes));
        else
          g.LeftOut(title + ": " + error);
      }
    }
  }

  // The kernel's copies numbered past every SSDT known so far.
  ShownTable past;
  past.signature = "SSDT";
  past.address = UINT64_MAX;  // after every one of the list
  int next = std::max(instance["SSDT"], InstanceOf(past, g.List()) - 1);
  for (size_t read = 0; read <= kMaxExternalAmlTables; ++read) {
    ++next;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!memory.KernelTableCopy("SSDT", next, kMaxTableBytes, &bytes, &error)) break;
    g.Offer("SSDT" + std::to_string(next) + " (the kernel's copy)", "SSDT" + std::to_string(next),
            std::move(bytes));
  }
  return g.Take();
}

}  // namespace norvane
