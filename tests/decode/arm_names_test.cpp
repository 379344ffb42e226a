// The names of the Arm tables' fields against iasl's: over ACPICA's
// templates of the GTDT, IORT, PPTT, CSRT and SPCR, and the MADT's GIC
// subtables, every field iasl prints has a row of the same offset and
// length whose name is iasl's, or the defining document's where the list
// below gives it (each difference once, with iasl's name first).  A
// field that the list says has no row must have none.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "decode.h"
#include "iasl_compare.h"

namespace norvane::decode::test {
namespace {

// iasl 20200925's name, and the defining document's ("" where the decoder
// has no row of that offset and length: see why beside it).
struct NameDifference {
  const char* signature;
  const char* iasl;
  const char* ours;
};
constexpr NameDifference kDifferences[] = {
    {"GTDT", "Counter Block Address", "CntControlBase Physical Address"},
    {"GTDT", "Secure EL1 Interrupt", "Secure EL1 Timer GSIV"},
    {"GTDT", "EL1 Flags", "Secure EL1 Timer Flags"},
    {"GTDT", "Non-Secure EL1 Interrupt", "Non-Secure EL1 Timer GSIV"},
    {"GTDT", "NEL1 Flags", "Non-Secure EL1 Timer Flags"},
    {"GTDT", "Virtual Timer Interrupt", "Virtual EL1 Timer GSIV"},
    {"GTDT", "VT Flags", "Virtual EL1 Timer Flags"},
    {"GTDT", "Non-Secure EL2 Interrupt", "EL2 Timer GSIV"},
    {"GTDT", "NEL2 Flags", "EL2 Timer Flags"},
    {"GTDT", "Counter Read Block Address", "CntReadBase Physical Address"},
    {"GTDT", "Subtable Type", "Type"},
    {"GTDT", "Block Address", "GT Block Physical address (CntCtlBase)"},
    {"GTDT", "Timer Count", "GT Block Timer Count"},
    {"GTDT", "Timer Offset", "GT Block Timer Offset"},
    {"GTDT", "Frame Number", "GT Frame Number"},
    {"GTDT", "Base Address", "CntBaseX Physical Address"},
    {"GTDT", "EL0 Base Address", "CntEL0BaseX Physical Address"},
    {"GTDT", "Timer Interrupt", "GTx Physical Timer GSIV"},
    {"GTDT", "Timer Flags", "GTx Physical Timer Flags"},
    {"GTDT", "Virtual Timer Interrupt", "GTx Virtual Timer GSIV"},
    {"GTDT", "Virtual Timer Flags", "GTx Virtual Timer Flags"},
    {"GTDT", "Common Flags", "GTx Common Flags"},
    {"GTDT", "Refresh Frame Address", "RefreshFrame Physical Address"},
    {"GTDT", "Control Frame Address", "WatchdogControlFrame Physical Address"},
    {"GTDT", "Timer Interrupt", "Watchdog Timer GSIV"},
    {"GTDT", "Timer Flags", "Watchdog Timer Flags"},
    {"IORT", "Node Count", "Number of IORT Nodes"},
    {"IORT", "Node Offset", "Offset to Array of IORT Nodes"},
    {"IORT", "Optional Padding", ""},  // the bytes before the first node: no row
    {"IORT", "Reserved", "Identifier"},
    {"IORT", "Mapping Count", "Number of ID mappings"},
    {"IORT", "Mapping Offset", "Reference to ID Array"},
    {"IORT", "ItsCount", "Number of ITSs"},
    {"IORT", "Identifiers", "GIC ITS Identifier[0]"},
    {"IORT", "Memory Properties", "Memory access properties"},
    {"IORT", "Cache Coherency", "Cache Coherent Attribute"},
    {"IORT", "Hints", "Allocation Hints"},
    {"IORT", "Memory Flags", "Memory Access Flags"},
    {"IORT", "Memory Size Limit", "Device memory address size limit"},
    {"IORT", "Memory Size Limit", "Memory address size limit"},
    {"IORT", "Device Name", "Device object name"},
    {"IORT", "Reserved", ""},  // a root complex's bytes 33-35: PASID capabilities and Reserved
    {"IORT", "ID Count", "Number of IDs"},
    {"IORT", "Output Base", "Output base"},
    {"IORT", "Output Reference", "Output reference"},
    {"IORT", "PCI Segment Number", "PCI Segment number"},
    {"IORT", "Flags", "SMMU Flags"},
    {"IORT", "Global Interrupt Offset", "Reference to Global Interrupt Array"},
    {"IORT", "Context Interrupt Count", "Number of context interrupts"},
    {"IORT", "Context Interrupt Offset", "Reference to Context Interrupt Array"},
    {"IORT", "PMU Interrupt Count", "Number of PMU Interrupts"},
    {"IORT", "PMU Interrupt Offset", "Reference to PMU Interrupt Array"},
    {"IORT", "NSgIrpt", "SMMU_NSgIrpt"},
    {"IORT", "NSgIrpt Flags", "SMMU_NSgIrpt interrupt flags"},
    {"IORT", "NSgCfgIrpt", "SMMU_NSgCfgIrpt"},
    {"IORT", "NSgCfgIrpt Flags", "SMMU_NSgCfgIrpt interrupt flags"},
    {"IORT", "Event GSIV", "Event"},
    {"IORT", "PRI GSIV", "PRI"},
    {"IORT", "GERR GSIV", "GERR"},
    {"IORT", "Sync GSIV", "Sync"},
    {"IORT", "Proximity Domain", "Proximity domain"},
    {"IORT", "Device ID Mapping Index", "DeviceID mapping index"},
    {"IORT", "Overflow Interrupt GSIV", "Overflow interrupt GSIV"},
    {"IORT", "Node Reference", "Node reference"},
    {"PPTT", "Subtable Type", "Type"},
    {"PPTT", "Private Resource Number", "Number of private resources"},
    {"PPTT", "Private Resource", "Private resources[0]"},
    {"PPTT", "Number of Sets", "Number of sets"},
    {"PPTT", "Line Size", "Line size"},
    {"PPTT", "Vendor ID", "VENDOR_ID"},
    {"PPTT", "Level1 ID", "LEVEL_1_ID"},
    {"PPTT", "Level2 ID", "LEVEL_2_ID"},
    {"PPTT", "Major revision", "MAJOR_REV"},
    {"PPTT", "Minor revision", "MINOR_REV"},
    {"PPTT", "Spin revision", "SPIN_REV"},
    {"CSRT", "Vendor ID", "VendorID"},
    {"CSRT", "Subvendor ID", "SubvendorId"},
    {"CSRT", "Device ID", "DeviceId"},
    {"CSRT", "Subdevice ID", "SubdeviceId"},
    {"CSRT", "Shared Info Length", "SharedInfoLength"},
    // Intel's DMA controller layout of the shared information: one byte run.
    {"CSRT", "Major Version", ""},
    {"CSRT", "Minor Version", ""},
    {"CSRT", "MMIO Base Address Low", ""},
    {"CSRT", "MMIO Base Address High", ""},
    {"CSRT", "GSI Interrupt", ""},
    {"CSRT", "Interrupt Polarity", ""},
    {"CSRT", "Interrupt Mode", ""},
    {"CSRT", "Num Channels", ""},
    {"CSRT", "DMA Address Width", ""},
    {"CSRT", "Base Request Line", ""},
    {"CSRT", "Num Handshake Signals", ""},
    {"CSRT", "Max Block Size", ""},
    {"SPCR", "Serial Port Register", "Base Address"},
    {"SPCR", "Space ID", "Address Space ID"},
    {"SPCR", "Bit Width", "Register Bit Width"},
    {"SPCR", "Bit Offset", "Register Bit Offset"},
    {"SPCR", "Encoded Access Width", "Access Size"},
    {"SPCR", "PCAT-compatible IRQ", "IRQ"},
    {"SPCR", "Interrupt", "Global System Interrupt (GSIV)"},
    {"SPCR", "Baud Rate", "Configured Baud Rate"},
    {"SPCR", "Reserved", ""},  // iasl's byte at 76 is the Language byte (63)
    {"SPCR", "PCI Bus", "PCI Bus Number"},
    {"SPCR", "PCI Device", "PCI Device Number"},
    {"SPCR", "PCI Function", "PCI Function Number"},
    {"APIC", "Subtable Type", "Type"},
    {"APIC", "Processor UID", "ACPI Processor UID"},
    {"APIC", "Performance Interrupt", "Performance Interrupt GSIV"},
    {"APIC", "Base Address", "Physical Base Address"},
    {"APIC", "Virtual GIC Base Address", "GICV"},
    {"APIC", "Hypervisor GIC Base Address", "GICH"},
    {"APIC", "Virtual GIC Interrupt", "VGIC Maintenance interrupt"},
    {"APIC", "Redistributor Base Address", "GICR Base Address"},
    {"APIC", "ARM MPIDR", "MPIDR"},
    {"APIC", "Efficiency Class", "Processor Power Efficiency Class"},
    {"APIC", "SPE Overflow Interrupt", "SPE overflow Interrupt"},
    {"APIC", "Local GIC Hardware ID", "GIC ID"},
    {"APIC", "Interrupt Base", "System Vector Base"},
    {"APIC", "Version", "GIC version"},
    {"APIC", "MSI Frame ID", "GIC MSI Frame ID"},
    {"APIC", "Reserved", ""},  // a GICR's and an ITS's bytes 2-3: Flags and Reserved
    {"APIC", "Base Address", "Discovery Range Base Address"},
    {"APIC", "Length", "Discovery Range Length"},
    {"APIC", "Translation ID", "GIC ITS ID"},
};

// The MADT's subtables whose names are checked here.
const std::set<std::string> kGicSubtables = {
    "GIC CPU Interface (GICC)", "GIC Distributor (GICD)", "GIC MSI Frame", "GIC Redistributor (GICR)",
    "GIC Interrupt Translation Service (ITS)"};

TEST(ArmNames, TemplatesNameEachFieldAsIaslOrTheirDocument) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::map<std::string, int> compared;
  std::set<std::tuple<std::string, std::string, std::string>> used;
  for (const std::string sig : {"GTDT", "IORT", "PPTT", "CSRT", "SPCR", "APIC"}) {
    SCOPED_TRACE(sig);
    std::string name = sig;
    for (char& c : name) c = static_cast<char>(c - 'A' + 'a');
    ASSERT_TRUE(RunIn(dir.path(), "iasl -T " + sig + " && iasl -p out-" + name + " " + name + ".asl"))
        << ReadText(dir.path() + "/run.log");
    const std::vector<uint8_t> bytes = ReadFile(dir.path() + "/out-" + name + ".aml");
    ASSERT_GE(bytes.size(), 36u);
    const Decoded d = DecodeTable(bytes, Layout::kAuto, {});
    ASSERT_TRUE(d.decoded);
    const auto fields = Disassemble(dir.path(), "out-" + name, bytes);
    ASSERT_TRUE(fields);
    for (const IaslField& f : *fields) {
      if (f.offset < 36) continue;
      // iasl's name without its "(decoded below)".
      std::string iasl = f.name;
      if (const size_t at = iasl.find(" (decoded below)"); at != std::string::npos) iasl.erase(at);
      // The record row that holds the field (the MADT: only its GIC ones).
      const Row* record = nullptr;
      for (const Row& r : d.rows)
        if (r.depth == 0 && r.offset <= f.offset && f.offset - r.offset < r.length) record = &r;
      if (sig == "APIC" && (!record || !kGicSubtables.count(record->field))) continue;
      std::vector<std::string> ours;
      for (const Row& r : d.rows)
        if (r.offset == f.offset && r.length == f.length && r.first_bit < 0 && !r.past_end) ours.push_back(r.field);
      bool named = false;
      std::string listed;
      for (const std::string& o : ours) named = named || o == iasl;
      for (const NameDifference& n : kDifferences) {
        if (sig != n.signature || iasl != n.iasl) continue;
        const bool none = *n.ours == 0;
        for (const std::string& o : ours)
          if (!none && o == n.ours) named = true, used.insert({sig, iasl, o});
        if (none && ours.empty()) named = true, used.insert({sig, iasl, ""});
        listed += std::string(listed.empty() ? "" : ", ") + (none ? "(no row)" : n.ours);
      }
      ++compared[sig];
      std::string shown;
      for (const std::string& o : ours) shown += (shown.empty() ? "" : " or ") + o;
      EXPECT_TRUE(named) << sig << " [" << f.offset << " " << f.length << "] iasl \"" << iasl << "\", ours \""
                         << (ours.empty() ? "(no row)" : shown) << "\""
                         << (listed.empty() ? "" : ", listed: " + listed);
    }
  }
  // Every difference listed is met (a stale entry would hide a rename).
  for (const NameDifference& n : kDifferences)
    EXPECT_TRUE(used.count({n.signature, n.iasl, n.ours})) << n.signature << " " << n.iasl << " -> " << n.ours;
  for (const auto& [sig, n] : compared) std::printf("%s: %d names compared\n", sig.c_str(), n);
  EXPECT_GT(compared["IORT"], 100);
  EXPECT_GT(compared["GTDT"], 40);
  EXPECT_GT(compared["APIC"], 40);
}

}  // namespace
}  // namespace norvane::decode::test
