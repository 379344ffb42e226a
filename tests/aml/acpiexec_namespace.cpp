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

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/norvane-aml-XXXXXX";
  if (char* made = ::mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool RunIn(const std::string& dir, const std::string& command) {
  const std::string full = "cd '" + dir + "' && { " + command + "; } >>run.log 2>&1";
  return std::system(full.c_str()) == 0;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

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

namespace {

class Pages {
 public:
  explicit Pages(const std::string& pages_gz) {
    const std::string command = "gzip -dc '" + pages_gz + "'";
    std::FILE* in = ::popen(command.c_str(), "r");
    if (!in) return;
    char magic[8];
    if (std::fread(magic, 1, 8, in) == 8 && std::memcmp(magic, "NVPAGES1", 8) == 0) {
      uint8_t head[8];
      while (std::fread(head, 1, 8, in) == 8) {
        uint64_t address = 0;
        for (int i = 7; i >= 0; --i) address = address << 8 | head[i];
        std::vector<uint8_t> page(4096);
        if (std::fread(page.data(), 1, page.size(), in) != page.size()) break;
        pages_[address] = std::move(page);
      }
    }
    ::pclose(in);
  }
  std::vector<uint8_t> Read(uint64_t address, size_t n) const {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) {
      auto it = pages_.find((address + i) & ~uint64_t{4095});
      out[i] = it == pages_.end() ? 0 : it->second[(address + i) & 4095];
    }
    return out;
  }
  uint64_t Dword(uint64_t address) const {
    const auto b = Read(address, 4);
    return b[0] | b[1] << 8 | b[2] << 16 | uint64_t{b[3]} << 24;
  }
  std::vector<uint8_t> Table(uint64_t address) const { return Read(address, size_t(std::min<uint64_t>(Dword(address + 4), 1 << 24))); }

 private:
  std::map<uint64_t, std::vector<uint8_t>> pages_;
};

}  // namespace

std::vector<std::vector<uint8_t>> SampleAmlTables(const std::string& pages_gz) {
  const Pages m(pages_gz);
  std::optional<uint64_t> rsdp;
  for (uint64_t a = 0xE0000; a < 0x100000 && !rsdp; a += 16)
    if (m.Read(a, 8) == std::vector<uint8_t>{'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '}) rsdp = a;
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
