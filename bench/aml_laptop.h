// The AML of a typical laptop, made at bench time: ASL generated here and
// compiled by iasl into a DSDT of about 257 KiB and 18 SSDTs of about
// 102 KiB together, about 6,000 named objects (some 1,600 methods, 2,500
// field units, 230 devices).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace norvane::bench {

// One device of method bodies, a region and its fields, under prefix.
inline std::string LaptopDevice(const std::string& prefix, int n, int methods, int fields, int extra) {
  char buf[1024];
  std::string s;
  std::snprintf(buf, sizeof buf,
                "    Device (%s%02X) {\n      Name (_ADR, 0x%08X)\n      Name (_UID, 0x%X)\n"
                "      OperationRegion (R%s%02X, SystemMemory, 0x%08X, 0x100)\n"
                "      Field (R%s%02X, AnyAcc, NoLock, Preserve) {\n",
                prefix.c_str(), n, 0x1C0000 + n, n, prefix.c_str(), n, 0xFE000000 + n * 0x100, prefix.c_str(), n);
  s += buf;
  for (int f = 0; f < fields; ++f) {
    std::snprintf(buf, sizeof buf, "        F%c%02X, 8,\n", 'A' + f % 26, f);
    s += buf;
  }
  s += "      }\n";
  for (int m = 0; m < methods; ++m) {
    std::snprintf(buf, sizeof buf,
                  "      Method (M%03X, 2, Serialized) {\n"
                  "        Local0 = (Arg0 + 0x%X)\n"
                  "        If ((Local0 > 0x10)) { FA00 = Local0\n Return (Package () { One, 0x%X, \"%s%02X method %d\" }) }\n"
                  "        Local1 = FB01\n"
                  "        While (Local1) { Local1--\n Notify (^^%s%02X, 0x80) }\n"
                  "        If (CondRefOf (\\_SB.PCI0.LPCB.EC0.ECRD)) { Local2 = \\_SB.PCI0.LPCB.EC0.ECRD (Local0) }\n"
                  "        Return (Concatenate (\"Device \", ToHexString (Local1)))\n",
                  m, m * 3 + n, m, prefix.c_str(), n, m, prefix.c_str(), n);
    s += buf;
    for (int e = 0; e < extra; ++e) {
      std::snprintf(buf, sizeof buf,
                    "        If ((Arg1 == 0x%X)) { Local3 = (Local0 & 0xFF)\n Local3 |= (\\G%03d << 0x08)\n Return (Local3) }\n"
                    "        ElseIf ((Arg1 == 0x%X)) { Return (ToDecimalString (Local0)) }\n"
                    "        Else { Return (\"unknown %s%02X.M%03X %d\") }\n",
                    e * 2, (n + m + e) % 700, e * 2 + 1, prefix.c_str(), n, m, e);
      s += buf;
    }
    s += "      }\n";
  }
  s += "    }\n";
  return s;
}

inline std::string LaptopDsdt() {
  std::string s =
      "DefinitionBlock (\"\", \"DSDT\", 2, \"NORVAN\", \"LAPTOP\", 1)\n{\n"
      "  OperationRegion (GNVS, SystemMemory, 0x7F000000, 0x1000)\n  Field (GNVS, AnyAcc, Lock, Preserve) {\n";
  char buf[64];
  for (int f = 0; f < 700; ++f) {
    std::snprintf(buf, sizeof buf, "    G%03d, 8,\n", f);
    s += buf;
  }
  s += "  }\n  Scope (\\_SB) {\n  Device (PCI0) {\n    Name (_HID, EisaId (\"PNP0A08\"))\n"
       "    Name (_CID, EisaId (\"PNP0A03\"))\n"
       "    Device (LPCB) { Name (_ADR, 0x001F0000)\n"
       "      Device (EC0) { Name (_HID, EisaId (\"PNP0C09\")) Method (ECRD, 1) { Return (Arg0) } } }\n";
  for (int d = 0; d < 150; ++d) s += LaptopDevice("D", d, 6, 12, d < 120 && d % 2 == 0 ? 3 : 2);
  s += "  }\n  }\n}\n";
  return s;
}

inline std::string LaptopSsdt(int i) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "DefinitionBlock (\"\", \"SSDT\", 2, \"NORVAN\", \"LAPSSD%02d\", 1)\n{\n"
                "  External (\\_SB.PCI0, DeviceObj)\n  External (\\_SB.PCI0.LPCB.EC0.ECRD, MethodObj)\n"
                "  Scope (\\_SB.PCI0) {\n",
                i);
  std::string s = buf;
  const std::string prefix(1, char('E' + i));  // E.. for the SSDTs, D for the DSDT
  for (int d = 0; d < 4; ++d) s += LaptopDevice(prefix, d, 9, 12, 0);
  s += "  }\n}\n";
  return s;
}

struct LaptopTables {
  std::string dir;                           // the .aml files, dsdt.aml, ssdt1.aml, ...
  std::vector<std::string> files;            // in load order
  std::vector<std::vector<uint8_t>> tables;  // their bytes, in load order
};

// Compiles the laptop's ASL in a temporary directory; no tables where iasl
// fails.  The directory is removed by RemoveLaptop.
inline LaptopTables MakeLaptop() {
  LaptopTables t;
  char pattern[] = "/tmp/norvane-laptop-XXXXXX";
  if (!::mkdtemp(pattern)) return t;
  t.dir = pattern;
  std::vector<std::pair<std::string, std::string>> sources = {{"dsdt", LaptopDsdt()}};
  for (int i = 1; i <= 18; ++i) sources.emplace_back("ssdt" + std::to_string(i), LaptopSsdt(i));
  for (const auto& [name, asl] : sources) {
    std::ofstream(t.dir + "/" + name + ".asl") << asl;
    const std::string command = "cd '" + t.dir + "' && iasl -p " + name + " " + name + ".asl >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "iasl failed on %s/%s.asl\n", t.dir.c_str(), name.c_str());
      return {t.dir, {}, {}};
    }
    std::ifstream in(t.dir + "/" + name + ".aml", std::ios::binary);
    t.tables.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    t.files.push_back(name + ".aml");
  }
  return t;
}

inline void RemoveLaptop(const LaptopTables& t) {
  std::error_code ec;
  if (!t.dir.empty()) std::filesystem::remove_all(t.dir, ec);
}

}  // namespace norvane::bench
