#include "machine_namespace.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "table_details.h"
#include "table_view.h"

namespace norvane {
namespace {

std::string HeaderText(const std::vector<uint8_t>& bytes, size_t at, size_t n) {
  std::string s;
  for (size_t i = at; i < at + n && i < bytes.size(); ++i) {
    if (bytes[i] == 0) break;
    s += static_cast<char>(bytes[i]);
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

aml::Namespace ReadNamespaceOf(const std::vector<MachineNamespace::Table>& tables) {
  std::vector<aml::TableInput> in;
  in.reserve(tables.size());
  for (const MachineNamespace::Table& t : tables)
    in.push_back({HeaderText(t.bytes, 0, 4), HeaderText(t.bytes, 16, 8), t.name, t.bytes});
  return aml::ReadNamespace(in);
}

MachineNamespace ReadMachineNamespace(PhysMemory& memory, const std::vector<ShownTable>& all) {
  MachineNamespace m;
  // Names by the tree's order: the DSDT, and SSDTn counted among the tree's
  // SSDT nodes, a table listed twice (by the RSDT and the XSDT) named by
  // its first node.
  std::vector<std::string> names(all.size());
  std::vector<bool> first(all.size(), false);
  std::vector<uint64_t> seen;
  size_t ssdts = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const ShownTable& u = all[i];
    const std::string signature = NodeSignature(u);
    if (u.kind == TableKind::kRsdp || (signature != "DSDT" && signature != "SSDT")) continue;
    names[i] = signature == "DSDT" ? std::string("DSDT") : "SSDT" + std::to_string(++ssdts);
    if (u.address && std::find(seen.begin(), seen.end(), *u.address) != seen.end()) continue;
    if (u.address) seen.push_back(*u.address);
    first[i] = true;
  }
  // The kernel's order: the DSDT, then the SSDTs as the root table it uses
  // lists them, the XSDT where there is one (a dump without root tables:
  // the dump's order).
  std::optional<size_t> xsdt;
  for (size_t i = 0; i < all.size() && !xsdt; ++i)
    if (all[i].kind == TableKind::kXsdt) xsdt = i;
  std::vector<size_t> order;
  for (size_t i = 0; i < all.size(); ++i)
    if (first[i] && names[i] == "DSDT" && order.empty()) order.push_back(i);
  auto address_of = [&](size_t i) { return all[i].address; };
  std::vector<uint64_t> taken;
  std::vector<bool> in_order(all.size(), false);  // a node whose address is not known is taken once too
  auto take = [&](size_t i) {
    if (names[i].empty() || names[i] == "DSDT" || in_order[i]) return;
    const auto a = address_of(i);
    if (a && std::find(taken.begin(), taken.end(), *a) != taken.end()) return;
    if (!a && !first[i]) return;
    if (a) taken.push_back(*a);
    in_order[i] = true;
    order.push_back(i);
  };
  if (xsdt)
    for (size_t i = *xsdt + 1; i < all.size() && all[i].kind != TableKind::kRsdt && all[i].kind != TableKind::kXsdt;
         ++i)
      take(i);
  for (size_t i = 0; i < all.size(); ++i) take(i);
  for (size_t i : order) {
    const ShownTable& u = all[i];
    // A node listed twice is named by its first.
    std::string name = names[i];
    if (u.address)
      for (size_t j = 0; j < i; ++j)
        if (first[j] && all[j].address == u.address) name = names[j];
    TableBytes read;
    std::string error;
    if (!ReadTableBytes(memory, u, all, &read, &error)) {
      m.left_out.push_back(error);
      continue;
    }
    const std::string signature = NodeSignature(u);
    if (read.bytes.size() < 36 || std::memcmp(read.bytes.data(), signature.data(), 4) != 0) {
      m.left_out.push_back(TableTitle(u) + ": its bytes are not a " + signature);
      continue;
    }
    m.tables.push_back({i, name, std::move(read.bytes)});
  }
  m.ns = ReadNamespaceOf(m.tables);
  return m;
}

}  // namespace norvane
