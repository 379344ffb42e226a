#include "machine_namespace.h"

#include <algorithm>
#include <cstring>

#include "table_details.h"
#include "table_view.h"

namespace norvane {
namespace {

std::string SignatureOf(const ShownTable& t) {
  if ((t.signature.empty() || t.signature == "????") && t.record && !t.record->signature.empty())
    return t.record->signature;
  return t.signature;
}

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
  std::vector<uint64_t> seen;
  // The kernel loads the DSDT first, then the SSDTs in the root table's order.
  for (int pass = 0; pass < 2; ++pass) {
    size_t ssdts = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      const ShownTable& u = all[i];
      const std::string signature = SignatureOf(u);
      if (u.kind == TableKind::kRsdp || (signature != "DSDT" && signature != "SSDT")) continue;
      if (signature == "SSDT") ++ssdts;
      if ((pass == 0) != (signature == "DSDT")) continue;
      if (pass == 0 && !m.tables.empty()) continue;  // one DSDT
      if (u.address && std::find(seen.begin(), seen.end(), *u.address) != seen.end()) continue;
      if (u.address) seen.push_back(*u.address);
      TableBytes read;
      std::string error;
      if (!ReadTableBytes(memory, u, all, &read, &error)) {
        m.left_out.push_back(error);
        continue;
      }
      if (read.bytes.size() < 36 || std::memcmp(read.bytes.data(), signature.data(), 4) != 0) {
        m.left_out.push_back(TableTitle(u) + ": its bytes are not a " + signature);
        continue;
      }
      m.tables.push_back({i, signature == "DSDT" ? std::string("DSDT") : "SSDT" + std::to_string(ssdts),
                          std::move(read.bytes)});
    }
  }
  m.ns = ReadNamespaceOf(m.tables);
  return m;
}

}  // namespace norvane
