// Descriptions of the tables of RISC-V machines (ACPI 6.6): the RHCT, the
// MADT's RINTC, IMSIC, APLIC and PLIC structures and the SRAT's RINTC
// Affinity Structure.  Field names are ACPI's own.
#include "descriptions.h"

namespace norvane::decode::desc {
namespace {

// ACPI 6.6, RISC-V Hart Capabilities Table (RHCT): its ISA string, CMO,
// MMU and hart info nodes; a hart info node's offsets are those of the
// nodes that hold its hart's capabilities.
constexpr Bit kRhctFlags[] = {{0, 0, "Timer Cannot Wake Up CPU"}};
constexpr Value kRhctTypes[] = {
    {0x0000, "ISA String Node"}, {0x0001, "CMO Extension Node"}, {0x0002, "MMU Node"}, {0xFFFF, "Hart Info Node"}};
constexpr Value kMmuTypes[] = {{0, "Sv39"}, {1, "Sv48"}, {2, "Sv57"}};
#define RHCT_HEAD Enum(0, 2, "Type", kRhctTypes), Int(2, 2, "Length"), Int(4, 2, "Revision")
constexpr Field kRhctOther[] = {RHCT_HEAD};
constexpr Field kIsaString[] = {
    RHCT_HEAD,
    Int(6, 2, "ISA Length"),
    String(8, kRest, "ISA String"),
};
constexpr Field kCmo[] = {
    RHCT_HEAD,
    Reserved(6, 1),
    Int(7, 1, "CBOM Block Size"),
    Int(8, 1, "CBOP Block Size"),
    Int(9, 1, "CBOZ Block Size"),
};
constexpr Field kMmu[] = {
    RHCT_HEAD,
    Reserved(6, 1),
    Enum(7, 1, "MMU Type", kMmuTypes),
};
constexpr Array kHartOffsets = {.name = "Offsets", .size = 4, .kind = Kind::kInteger, .link = Link::kStructure};
constexpr Field kHartInfo[] = {
    RHCT_HEAD,
    Int(6, 2, "Number of offsets"),
    Int(8, 4, "ACPI Processor UID"),
    Entries(12, "Offsets", kHartOffsets).CountFrom({6, 2}),
};
#undef RHCT_HEAD
constexpr Part kIsaStringSummary[] = {Say("", "ISA String")};
constexpr Part kCmoSummary[] = {Say("CBOM", "CBOM Block Size"), Say("CBOP", "CBOP Block Size"),
                                Say("CBOZ", "CBOZ Block Size")};
constexpr Part kMmuSummary[] = {Named("MMU Type")};
constexpr Part kHartInfoSummary[] = {Say("UID", "ACPI Processor UID"), Say("offsets", "Number of offsets")};
constexpr RecordType kRhctRecordTypes[] = {
    {0x0000, "ISA String Node", kIsaString, kIsaStringSummary},
    {0x0001, "CMO Extension Node", kCmo, kCmoSummary},
    {0x0002, "MMU Node", kMmu, kMmuSummary},
    {0xFFFF, "Hart Info Node", kHartInfo, kHartInfoSummary},
};
constexpr Records kRhctRecords = {
    .type = {0, 2}, .length = {2, 2}, .types = kRhctRecordTypes, .other = kRhctOther, .defined = kRhctTypes};
constexpr Field kRhct[] = {
    Flags(36, 4, "Flags", kRhctFlags),
    Int(40, 8, "Time Base Frequency"),
    Int(48, 4, "Number of RHCT nodes"),
    Int(52, 4, "Offset to the RHCT node array"),
    RecordList(0, "RHCT node", kRhctRecords).At({52, 4}).CountFrom({48, 4}),
};
constexpr Table kRhctTable = {.signature = "RHCT", .name = "RISC-V Hart Capabilities Table", .fields = kRhct};

// ACPI 6.6, 5.2.12: the MADT's RISC-V Hart Local Interrupt Controller,
// Incoming MSI Controller, Advanced Platform Level Interrupt Controller and
// Platform Level Interrupt Controller structures.
constexpr Value kMadtRiscvTypes[] = {
    {24, "RISC-V Hart Local Interrupt Controller (RINTC)"},
    {25, "Incoming MSI Controller (IMSIC)"},
    {26, "Advanced Platform Level Interrupt Controller (APLIC)"},
    {27, "Platform Level Interrupt Controller (PLIC)"},
};
constexpr Bit kRintcFlags[] = {{0, 0, "Enabled"}, {1, 1, "Online Capable"}};
#define MADT_HEAD Enum(0, 1, "Type", kMadtRiscvTypes), Int(1, 1, "Length"), Int(2, 1, "Version")
constexpr Field kRintc[] = {
    MADT_HEAD,
    Reserved(3, 1),
    Flags(4, 4, "Flags", kRintcFlags),
    Int(8, 8, "Hart ID"),
    Int(16, 4, "ACPI Processor UID"),
    Int(20, 4, "External Interrupt Controller ID"),
    Address(24, 8, "IMSIC Base Address", Check::kDevice),
    Int(32, 4, "IMSIC Size"),
};
constexpr Field kImsic[] = {
    MADT_HEAD,
    Reserved(3, 1),
    Int(4, 4, "Flags"),
    Int(8, 2, "Number of Supervisor Interrupt Identities"),
    Int(10, 2, "Number of Guest Interrupt Identities"),
    Int(12, 1, "Guest Index Bits"),
    Int(13, 1, "Hart Index Bits"),
    Int(14, 1, "Group Index Bits"),
    Int(15, 1, "Group Index Shift"),
};
constexpr Field kAplic[] = {
    MADT_HEAD,
    Int(3, 1, "APLIC ID"),
    Int(4, 4, "Flags"),
    Chars(8, 8, "Hardware ID"),
    Int(16, 2, "Number of IDCs"),
    Int(18, 2, "Total External Interrupt Sources Supported"),
    Int(20, 4, "Global System Interrupt Base"),
    Address(24, 8, "APLIC Address", Check::kDevice),
    Int(32, 4, "APLIC size"),
};
constexpr Field kPlic[] = {
    MADT_HEAD,
    Int(3, 1, "PLIC ID"),
    Chars(4, 8, "Hardware ID"),
    Int(12, 2, "Total External Interrupt Sources Supported"),
    Int(14, 2, "Max Priority"),
    Int(16, 4, "Flags"),
    Int(20, 4, "PLIC Size"),
    Address(24, 8, "PLIC Address", Check::kDevice),
    Int(32, 4, "Global System Interrupt Base"),
};
#undef MADT_HEAD
constexpr Part kRintcSummary[] = {Say("UID", "ACPI Processor UID"), Say("Hart ID", "Hart ID"),
                                  Word("Flags", 0, "enabled", "disabled"), Word("Flags", 1, "online capable")};
constexpr Part kImsicSummary[] = {Say("Supervisor identities", "Number of Supervisor Interrupt Identities"),
                                  Say("Guest identities", "Number of Guest Interrupt Identities")};
constexpr Part kAplicSummary[] = {Say("ID", "APLIC ID"), Say("Address", "APLIC Address"),
                                  Say("GSI base", "Global System Interrupt Base")};
constexpr Part kPlicSummary[] = {Say("ID", "PLIC ID"), Say("Address", "PLIC Address"),
                                 Say("GSI base", "Global System Interrupt Base")};
constexpr RecordType kMadtRiscvRecordTypes[] = {
    {24, "RISC-V Hart Local Interrupt Controller (RINTC)", kRintc, kRintcSummary},
    {25, "Incoming MSI Controller (IMSIC)", kImsic, kImsicSummary},
    {26, "Advanced Platform Level Interrupt Controller (APLIC)", kAplic, kAplicSummary},
    {27, "Platform Level Interrupt Controller (PLIC)", kPlic, kPlicSummary},
};

// ACPI 6.6, 5.2.16: the SRAT's RINTC Affinity Structure.
constexpr Value kSratRiscvTypes[] = {{7, "RINTC Affinity Structure"}};
constexpr Bit kEnabled[] = {{0, 0, "Enabled"}};
constexpr Field kRintcAffinity[] = {
    Enum(0, 1, "Type", kSratRiscvTypes),
    Int(1, 1, "Length"),
    Reserved(2, 2),
    Int(4, 4, "Proximity Domain"),
    Int(8, 4, "ACPI Processor UID"),
    Flags(12, 4, "Flags", kEnabled),
    Int(16, 4, "Clock Domain"),
};
constexpr Part kRintcAffinitySummary[] = {Say("Domain", "Proximity Domain"), Say("UID", "ACPI Processor UID"),
                                          Word("Flags", 0, "enabled", "disabled")};
constexpr RecordType kSratRiscvRecordTypes[] = {
    {7, "RINTC Affinity Structure", kRintcAffinity, kRintcAffinitySummary}};

constexpr const Table* kRiscvTables[] = {&kRhctTable};

}  // namespace

constexpr Records kMadtRiscvRecords = {.type = {0, 1}, .length = {1, 1}, .types = kMadtRiscvRecordTypes};
constexpr Records kSratRiscvRecords = {.type = {0, 1}, .length = {1, 1}, .types = kSratRiscvRecordTypes};

std::span<const Table* const> RiscvTables() { return kRiscvTables; }

}  // namespace norvane::decode::desc
