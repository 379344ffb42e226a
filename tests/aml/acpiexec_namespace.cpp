#include "acpiexec_namespace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <unistd.h>

namespace norvane::aml::test {

std::vector<uint8_t> Compile(const std::string& dir, const std::string& name, const std::string& asl) {
  std::ofstream(dir + "/" + name + ".asl") << asl;
  RunIn(dir, "iasl -p " + name + " " + name + ".asl");
  return ReadFile(dir + "/" + name + ".aml");
}

std::optional<std::vector<AcpiexecObject>> ParseAcpiexecNamespace(const std::string& output) {
  std::istringstream in(output);
  std::string line;
  bool listing = false;
  std::vector<AcpiexecObject> objects;
  std::vector<std::string> stack;  // the path's segments so far, in our form
  while (std::getline(in, line)) {
    if (!listing) {
      listing = line.find("ACPI Namespace (from Namespace Root):") != std::string::npos;
      continue;
    }
    if (line.rfind("Namespace node count", 0) == 0) return objects;
    // " 2      _HID Integer      0x560ffd7f8a70 001 = ..."
    std::istringstream fields(line);
    int depth;
    std::string seg, type, address, owner;
    if (!(fields >> depth >> seg >> type >> address >> owner)) continue;
    if (depth < 0 || size_t(depth) > stack.size() || seg.size() != 4) return std::nullopt;
    stack.resize(size_t(depth));
    while (seg.size() > 1 && seg.back() == '_') seg.pop_back();
    stack.push_back(seg);
    std::string path = "\\";
    for (size_t i = 0; i < stack.size(); ++i) path += (i ? "." : "") + stack[i];
    objects.push_back({path, type, int(std::strtol(owner.c_str(), nullptr, 16))});
  }
  return std::nullopt;
}

std::optional<std::vector<AcpiexecObject>> AcpiexecNamespace(const std::string& dir,
                                                             const std::vector<std::string>& files) {
  std::string command = "acpiexec -di -l -b namespace";
  for (const std::string& f : files) command += " '" + f + "'";
  std::remove((dir + "/run.log").c_str());
  RunIn(dir, command + " </dev/null");
  return ParseAcpiexecNamespace(ReadText(dir + "/run.log"));
}

std::vector<TableInput> Inputs(const std::vector<std::vector<uint8_t>>& tables) {
  std::vector<TableInput> in;
  int ssdts = 0;
  for (const auto& b : tables) {
    std::string sig(b.begin(), b.begin() + std::min<size_t>(4, b.size()));
    std::string oem;
    for (size_t i = 16; i < 24 && i < b.size() && b[i]; ++i) oem += char(b[i]);
    while (!oem.empty() && oem.back() == ' ') oem.pop_back();
    in.push_back({sig, oem, sig == "SSDT" ? "SSDT" + std::to_string(++ssdts) : sig, b});
  }
  return in;
}

Comparison Compare(const std::vector<AcpiexecObject>& theirs, const Namespace& ours, int first_owner) {
  // What acpiexec makes itself before loading any table: the predefined
  // objects and its own test objects (\_TI_ and its method).
  static const std::set<std::string> kTheirOwn = {"\\_GPE", "\\_PR", "\\_SB", "\\_SI", "\\_TZ", "\\_REV",
                                                  "\\_OS", "\\_GL", "\\_OSI", "\\_TI", "\\_TI._T97"};
  Comparison c;
  std::set<std::string> listed;
  for (const AcpiexecObject& t : theirs) {
    listed.insert(t.path);
    if (kTheirOwn.count(t.path) && t.owner == 0) {
      ++c.excluded;
      continue;
    }
    auto i = ours.Find(t.path);
    if (!i) {
      c.differences.push_back(t.path + " " + t.type + ": acpiexec lists it, we do not");
      continue;
    }
    const Object& o = ours.objects[*i];
    const std::string type(TypeName(o.type));
    if (type != t.type || o.table != t.owner - first_owner) {
      c.differences.push_back(t.path + ": acpiexec " + t.type + " of table " + std::to_string(t.owner - first_owner) +
                              ", we " + type + " of table " + std::to_string(o.table));
      continue;
    }
    ++c.compared;
  }
  for (size_t i = 0; i < ours.objects.size(); ++i) {
    const Object& o = ours.objects[i];
    bool certain = !o.refused && !o.undefined && !o.external && o.condition == Condition::kNone && o.table >= 0;
    for (auto p = o.parent; certain && p; p = ours.objects[*p].parent)
      certain = !ours.objects[*p].undefined && !ours.objects[*p].refused;
    if (certain && !listed.count(o.path))
      c.differences.push_back(o.path + " " + std::string(TypeName(o.type)) + ": we list it, acpiexec does not");
  }
  return c;
}

std::vector<std::vector<uint8_t>> SampleAmlTables(const std::string& pages_gz) {
  const ::norvane::test::SamplePages m(pages_gz);
  const std::optional<uint64_t> rsdp = m.Rsdp();
  if (!rsdp) return {};
  const std::vector<uint8_t> root = m.Table(m.Dword(*rsdp + 16));
  std::vector<std::vector<uint8_t>> dsdt, ssdts;
  for (size_t i = 36; i + 4 <= root.size(); i += 4) {
    const uint64_t at = root[i] | root[i + 1] << 8 | root[i + 2] << 16 | uint64_t{root[i + 3]} << 24;
    std::vector<uint8_t> t = m.Table(at);
    if (t.size() < 4) continue;
    const std::string sig(t.begin(), t.begin() + 4);
    if (sig == "FACP") dsdt.push_back(m.Table(m.Dword(at + 40)));
    if (sig == "SSDT") ssdts.push_back(std::move(t));
  }
  dsdt.insert(dsdt.end(), ssdts.begin(), ssdts.end());
  return dsdt;
}

}  // namespace norvane::aml::test
