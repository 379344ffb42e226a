// Random ASL machines for the comparison with acpiexec: a DSDT of nested
// devices, scopes and every named-object kind, and one to three SSDTs that
// open a device of the DSDT's by External and Scope and define more in it
// (each a name DUPA or DUPB, so that some define one twice).  The same seed
// gives the same ASL.
#pragma once

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace norvane::aml::test {

class RandomAsl {
 public:
  explicit RandomAsl(unsigned seed) : r_(seed) {}

  // DSDT first, then the SSDTs: (file name, ASL).
  std::vector<std::pair<std::string, std::string>> Machine() {
    std::vector<std::string> devices;
    std::string dsdt = "DefinitionBlock (\"\", \"DSDT\", 2, \"GEN\", \"GENDSDT\", 1)\n{\nScope (\\_SB) {\n" +
                       Block(0, "\\_SB", &devices) + "\n}\n" + Block(0, "\\", &devices) + "\n}\n";
    std::vector<std::pair<std::string, std::string>> out = {{"dsdt", dsdt}};
    const int ssdts = 1 + Below(3);
    for (int i = 1; i <= ssdts; ++i) {
      const std::string target = devices.empty() ? "\\_SB" : devices[size_t(Below(int(devices.size())))];
      std::vector<std::string> none;
      out.emplace_back("ssdt" + std::to_string(i),
                       "DefinitionBlock (\"\", \"SSDT\", 2, \"GEN\", \"GENSSD" + std::to_string(i) +
                           "\", 1)\n{\nExternal (" + target + ", DeviceObj)\nScope (" + target + ") {\nName (" +
                           (Below(2) ? "DUPA" : "DUPB") + ", " + std::to_string(i) + ")\n" +
                           Block(2, target, &none) + "\n}\n}\n");
    }
    return out;
  }

 private:
  int Below(int n) { return int(r_() % unsigned(n)); }
  std::string Hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
  }
  std::string Name() {
    const int n = next_++;
    std::string s = "AA00";
    s[0] = char('A' + (n / 2600) % 24);
    s[1] = char('A' + (n / 100) % 26);
    s[2] = char('0' + (n / 10) % 10);
    s[3] = char('0' + n % 10);
    return s;
  }
  static std::string Join(const std::string& scope, const std::string& n) {
    return scope.back() == '\\' ? scope + n : scope + "." + n;
  }
  std::string Data() {
    switch (Below(7)) {
      case 0: return Below(2) ? "Zero" : "Ones";
      case 1: return Hex(r_() & ((uint64_t{1} << (8 << Below(3))) - 1));
      case 2: return "\"s" + std::to_string(Below(1000)) + "\"";
      case 3: return "Buffer (" + std::to_string(1 + Below(8)) + ") { 1, 2 }";
      case 4: return "Package () { One, \"x\", Package () { 2 } }";
      case 5: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "EisaId (\"PNP%04X\")", Below(0x10000));
        return buf;
      }
      default: return "ToUUID (\"33db4d5b-1ff7-401c-9657-7441c03dd766\")";
    }
  }
  std::string Body() {
    std::string s;
    for (int i = Below(4); i > 0; --i) {
      switch (Below(5)) {
        case 0:
          if (!methods_.empty()) {
            const auto& [path, args] = methods_[size_t(Below(int(methods_.size())))];
            s += "Local0 = " + path + " (";
            for (int a = 0; a < args; ++a) s += a ? ", Local1" : "Local1";
            s += ")\n";
          }
          break;
        case 1: s += "If ((Arg0 == " + Hex(uint64_t(Below(9))) + ")) { Return (\"r\") }\n"; break;
        case 2: s += "While ((Local0 < 0x03)) { Local0++ }\n"; break;
        case 3: s += "Name (LN" + std::to_string(10 + Below(89)) + ", Package () { 1, 2 })\n"; break;
        default: s += "Notify (\\_SB, 0x80)\n";
      }
    }
    return s;
  }
  std::string Block(int depth, const std::string& scope, std::vector<std::string>* devices) {
    std::string s;
    for (int i = 1 + Below(depth < 4 ? 5 : 1); i > 0; --i) {
      const std::string n = Name();
      switch (Below(14)) {
        case 0:
          if (depth < 5) {
            devices->push_back(Join(scope, n));
            s += "Device (" + n + ") {\n" + Block(depth + 1, Join(scope, n), devices) + "\n}\n";
            break;
          }
          [[fallthrough]];
        case 1: s += "Name (" + n + ", " + Data() + ")\n"; break;
        case 2: {
          const int args = Below(4);
          s += "Method (" + n + ", " + std::to_string(args) + ", " + (Below(2) ? "Serialized" : "NotSerialized") +
               ") {\n" + Body() + "Return (Zero)\n}\n";
          methods_.emplace_back(Join(scope, n), args);
          break;
        }
        case 3: {
          static const char* const kSpaces[] = {"SystemMemory", "SystemIO", "PCI_Config", "EmbeddedControl"};
          s += "OperationRegion (" + n + ", " + kSpaces[Below(4)] + ", " + Hex(uint64_t(Below(1 << 16))) +
               ", 0x100)\n";
          std::vector<std::string> fields;
          for (int f = 1 + Below(4); f > 0; --f) fields.push_back(Name());
          s += "Field (" + n + ", ByteAcc, NoLock, Preserve) { Offset (0x10), ";
          for (const std::string& f : fields) s += f + ", 8, ";
          s += ", 4, AccessAs (ByteAcc, 0), " + Name() + ", 4 }\n";
          if (fields.size() > 1 && Below(2)) {
            s += "IndexField (" + fields.front() + ", " + fields.back() + ", ByteAcc, NoLock, Preserve) { " + Name() +
                 ", 8, " + Name() + ", 8 }\n";
            s += "BankField (" + n + ", " + fields.front() + ", 0x01, ByteAcc, NoLock, Preserve) { Offset (0x20), " +
                 Name() + ", 8 }\n";
          }
          break;
        }
        case 4: s += "Mutex (" + n + ", 0)\n"; break;
        case 5: s += "Event (" + n + ")\n"; break;
        case 6: s += "PowerResource (" + n + ", 0, 0) { Method (_STA) { Return (One) } }\n"; break;
        case 7: s += "ThermalZone (" + n + ") { Name (_TMP, 3000) }\n"; break;
        case 8: {
          static const char* const kCreate[] = {"CreateBitField", "CreateByteField", "CreateWordField",
                                                "CreateDWordField", "CreateQWordField"};
          const std::string buffer = Name();
          s += "Name (" + buffer + ", Buffer (16) {})\n";
          s += std::string(kCreate[Below(5)]) + " (" + buffer + ", 2, " + n + ")\n";
          s += "CreateField (" + buffer + ", 3, 5, " + Name() + ")\n";
          break;
        }
        case 9: {
          const std::string mutex = Name();
          s += "Mutex (" + mutex + ", 1)\nAlias (" + mutex + ", " + n + ")\n";
          break;
        }
        case 10:
          s += "If ((" + Hex(uint64_t(Below(3))) + " == " + Hex(uint64_t(Below(3))) + ")) {\nName (" + n +
               ", 1)\n} Else {\nName (" + Name() + ", 2)\n}\n";
          break;
        case 11:
          if (depth > 0) {
            s += "Name (^" + n + ", " + Data() + ")\n";
            break;
          }
          [[fallthrough]];
        case 12:
          devices->push_back("\\_SB." + n);
          s += "Scope (\\_SB) {\nDevice (" + n + ") { Name (_ADR, " + Hex(uint64_t(Below(1 << 20))) + ") }\n}\n";
          break;
        default:
          s += "Processor (\\_PR." + n + ", " + std::to_string(Below(256)) + ", 0x810, 6) {}\n";
      }
    }
    return s;
  }

  std::mt19937 r_;
  int next_ = 0;
  std::vector<std::pair<std::string, int>> methods_;
};

}  // namespace norvane::aml::test
