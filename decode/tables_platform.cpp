// Descriptions of platform tables past those of every PC: PCCT, PDTT,
// RASF, SDEV, HMAT, NFIT, MPST and PHAT (ACPI), CEDT (CXL), PRMT (PRM) and NHLT
// (Intel).  Field names are those of each table's defining document.
#include "descriptions.h"

namespace norvane::decode::desc {
namespace {

// ACPI 6.5, 14.1 Platform Communications Channel Table (PCCT), with the
// subspace structures of 14.1.3 to 14.1.7.
constexpr Bit kPcctFlags[] = {{0, 0, "Platform Interrupt"}};
constexpr Value kPcctTypes[] = {
    {0, "Generic Communications Subspace"},
    {1, "HW-Reduced Communications Subspace"},
    {2, "HW-Reduced Communications Subspace (type 2)"},
    {3, "Extended PCC Subspace (master)"},
    {4, "Extended PCC Subspace (slave)"},
    {5, "HW Registers based Communications Subspace"},
};
constexpr Bit kPlatformInterruptFlags[] = {{0, 0, "Interrupt Polarity"}, {1, 1, "Interrupt Mode"}};
#define PCC_HEAD Enum(0, 1, "Type", kPcctTypes), Int(1, 1, "Length")
constexpr Field kPcctOther[] = {PCC_HEAD};
#define PCC_COMMON                                                                                     \
  Address(8, 8, "Base Address"), Int(16, 8, "Length"), Gas(24, "Doorbell Register"),                   \
      Int(36, 8, "Doorbell Preserve"), Int(44, 8, "Doorbell Write"), Int(52, 4, "Nominal Latency"),    \
      Int(56, 4, "Maximum Periodic Access Rate"), Int(60, 2, "Minimum Request Turnaround Time")
#define PCC_INTERRUPT \
  Int(2, 4, "Platform Interrupt"), Flags(6, 1, "Platform Interrupt Flags", kPlatformInterruptFlags), Reserved(7, 1)
constexpr Field kPcctGeneric[] = {PCC_HEAD, Reserved(2, 6), PCC_COMMON};
constexpr Field kPcctReduced[] = {PCC_HEAD, PCC_INTERRUPT, PCC_COMMON};
constexpr Field kPcctReduced2[] = {
    PCC_HEAD, PCC_INTERRUPT, PCC_COMMON,
    Gas(62, "Platform Interrupt Ack Register"),
    Int(74, 8, "Platform Interrupt Ack Preserve"),
    Int(82, 8, "Platform Interrupt Ack Write"),
};
constexpr Field kPcctExtended[] = {
    PCC_HEAD,
    PCC_INTERRUPT,
    Address(8, 8, "Base Address"),
    Int(16, 4, "Length"),
    Gas(20, "Doorbell Register"),
    Int(32, 8, "Doorbell Preserve"),
    Int(40, 8, "Doorbell Write"),
    Int(48, 4, "Nominal Latency"),
    Int(52, 4, "Maximum Periodic Access Rate"),
    Int(56, 4, "Minimum Request Turnaround Time"),
    Gas(60, "Platform Interrupt Ack Register"),
    Int(72, 8, "Platform Interrupt Ack Preserve"),
    Int(80, 8, "Platform Interrupt Ack Set"),
    Reserved(88, 8),
    Gas(96, "Command Complete Check Register"),
    Int(108, 8, "Command Complete Check Mask"),
    Gas(116, "Command Update Register"),
    Int(128, 8, "Command Update Preserve Mask"),
    Int(136, 8, "Command Update Set Mask"),
    Gas(144, "Error Status Register"),
    Int(156, 8, "Error Status Mask"),
};
constexpr Field kPcctRegisters[] = {
    PCC_HEAD,
    Int(2, 2, "Version"),
    Address(4, 8, "Base Address"),
    Int(12, 8, "Length"),
    Gas(20, "Doorbell Register"),
    Int(32, 8, "Doorbell Preserve"),
    Int(40, 8, "Doorbell Write"),
    Gas(48, "Command Complete Check Register"),
    Int(60, 8, "Command Complete Check Mask"),
    Gas(68, "Error Status Register"),
    Int(80, 8, "Error Status Mask"),
    Int(88, 4, "Nominal Latency"),
    Int(92, 4, "Minimum Request Turnaround Time"),
};
#undef PCC_INTERRUPT
#undef PCC_COMMON
#undef PCC_HEAD
// The shared memory region and the doorbell that rings it.
constexpr Part kPcctSummary[] = {Say("Base", "Base Address"), Say("Length", "Length"),
                                 Say("Doorbell", "Doorbell Register")};
constexpr Part kPcctInterruptSummary[] = {Say("Base", "Base Address"), Say("Length", "Length"),
                                          Say("Interrupt", "Platform Interrupt")};
constexpr RecordType kPcctRecordTypes[] = {
    {0, "Generic Communications Subspace", kPcctGeneric, kPcctSummary},
    {1, "HW-Reduced Communications Subspace", kPcctReduced, kPcctInterruptSummary},
    {2, "HW-Reduced Communications Subspace (type 2)", kPcctReduced2, kPcctInterruptSummary},
    {3, "Extended PCC Subspace (master)", kPcctExtended, kPcctInterruptSummary},
    {4, "Extended PCC Subspace (slave)", kPcctExtended, kPcctInterruptSummary},
    {5, "HW Registers based Communications Subspace", kPcctRegisters, kPcctSummary},
};
constexpr Records kPcctRecords = {.type = {0, 1}, .length = {1, 1}, .types = kPcctRecordTypes, .other = kPcctOther};
constexpr Field kPcct[] = {
    Flags(36, 4, "Flags", kPcctFlags),
    Reserved(40, 8),
    RecordList(48, "PCC Subspace Structure", kPcctRecords),
};
constexpr Table kPcctTable = {.signature = "PCCT", .name = "Platform Communications Channel Table", .fields = kPcct};

// ACPI 6.5, 5.2.29 Platform Debug Trigger Table (PDTT).
constexpr Bit kPdttFlags[] = {{0, 0, "Runtime"}, {1, 1, "Wait for Completion"}, {2, 2, "Trigger Order"}};
constexpr Field kPdttTrigger[] = {Int(0, 1, "PCC Sub-channel Identifier"), Flags(1, 1, "Flags", kPdttFlags)};
constexpr Part kPdttTriggerSummary[] = {Say("Sub-channel", "PCC Sub-channel Identifier"), SetBits("Flags")};
constexpr Array kPdttTriggers = {.name = "Platform Debug Trigger Identifier",
                                 .size = 2,
                                 .kind = Kind::kStruct,
                                 .fields = kPdttTrigger,
                                 .summary = kPdttTriggerSummary};
constexpr Field kPdtt[] = {
    Int(36, 1, "Trigger Count"),
    Reserved(37, 3),
    Int(40, 4, "Trigger Identifier Array Offset"),
    Entries(0, "Platform Debug Trigger Identifier", kPdttTriggers).At({40, 4}).CountFrom({36, 1}),
};
constexpr Table kPdttTable = {.signature = "PDTT", .name = "Platform Debug Trigger Table", .fields = kPdtt};

// ACPI 6.5, 5.2.20 ACPI RAS Feature Table (RASF).
constexpr Field kRasf[] = {Bytes(36, 12, "RASF Platform Communication Channel Identifier")};
constexpr Table kRasfTable = {.signature = "RASF", .name = "ACPI RAS Feature Table", .fields = kRasf};

// ACPI 6.5, 5.2.27 Secure Devices Table (SDEV), with the structures of
// 5.2.27.3 and 5.2.27.4; their identifiers and vendor data lie at the
// offsets the structure gives.
constexpr Value kSdevTypes[] = {
    {0, "ACPI_NAMESPACE_DEVICE based Secure Device"}, {1, "PCIe Endpoint Device based Secure Device"}};
constexpr Bit kSdevFlags[] = {{0, 0, "Allow handoff to non-secure OS"}, {1, 1, "Secure Access Components Present"}};
#define SDEV_HEAD Enum(0, 1, "Type", kSdevTypes), Flags(1, 1, "Flags", kSdevFlags), Int(2, 2, "Length")
constexpr Field kSdevOther[] = {SDEV_HEAD};
constexpr Field kSdevNamespace[] = {
    SDEV_HEAD,
    Int(4, 2, "Device Identifier Offset"),
    Int(6, 2, "Device Identifier Length"),
    Int(8, 2, "Vendor Specific Data Offset"),
    Int(10, 2, "Vendor Specific Data Length"),
    String(0, 0, "Device Identifier").At({4, 2}).LengthFrom({6, 2}),
    Bytes(0, 0, "Vendor Specific Data").At({8, 2}).LengthFrom({10, 2}),
};
constexpr Field kPathEntry[] = {Int(0, 1, "Device"), Int(1, 1, "Function")};
constexpr Part kSdevPathSummary[] = {Say("", "Device"), Say("", "Function").Sep(".")};
constexpr Array kSdevPath = {
    .name = "PCI Path", .size = 2, .kind = Kind::kStruct, .fields = kPathEntry, .summary = kSdevPathSummary};
constexpr Field kSdevPcie[] = {
    SDEV_HEAD,
    Int(4, 2, "PCI Segment Number"),
    Int(6, 2, "Start Bus Number"),
    Int(8, 2, "PCI Path Offset"),
    Int(10, 2, "PCI Path Length"),
    Int(12, 2, "Vendor Specific Data Offset"),
    Int(14, 2, "Vendor Specific Data Length"),
    Entries(0, "PCI Path", kSdevPath).At({8, 2}).LengthFrom({10, 2}),
    Bytes(0, 0, "Vendor Specific Data").At({12, 2}).LengthFrom({14, 2}),
};
#undef SDEV_HEAD
constexpr Part kSdevNamespaceSummary[] = {Say("", "Device Identifier"), SetBits("Flags")};
constexpr Part kSdevPcieSummary[] = {Say("Segment", "PCI Segment Number"), Say("Bus", "Start Bus Number"),
                                     Say("Path", "PCI Path[0]"), SetBits("Flags")};
constexpr RecordType kSdevRecordTypes[] = {
    {0, "ACPI_NAMESPACE_DEVICE based Secure Device", kSdevNamespace, kSdevNamespaceSummary},
    {1, "PCIe Endpoint Device based Secure Device", kSdevPcie, kSdevPcieSummary},
};
constexpr Records kSdevRecords = {.type = {0, 1}, .length = {2, 2}, .types = kSdevRecordTypes, .other = kSdevOther};
constexpr Field kSdev[] = {RecordList(36, "Secure Device Structure", kSdevRecords)};
constexpr Table kSdevTable = {.signature = "SDEV", .name = "Secure Devices Table", .fields = kSdev};

// ACPI 6.5, 5.2.28 Heterogeneous Memory Attribute Table (HMAT), with the
// structures of 5.2.28.4 to 5.2.28.6.
constexpr Value kHmatTypes[] = {
    {0, "Memory Proximity Domain Attributes Structure"},
    {1, "System Locality Latency and Bandwidth Information Structure"},
    {2, "Memory Side Cache Information Structure"},
};
#define HMAT_HEAD Enum(0, 2, "Type", kHmatTypes), Reserved(2, 2), Int(4, 4, "Length")
constexpr Field kHmatOther[] = {HMAT_HEAD};
constexpr Bit kHmatDomainFlags[] = {{0, 0, "Initiator Proximity Domain Valid"}};
constexpr Field kHmatDomain[] = {
    HMAT_HEAD,
    Flags(8, 2, "Flags", kHmatDomainFlags),
    Reserved(10, 2),
    Int(12, 4, "Proximity Domain for the Attached Initiator"),
    Int(16, 4, "Proximity Domain for the Memory"),
    Reserved(20, 4),
    Reserved(24, 8),
    Reserved(32, 8),
};
constexpr Bit kHmatLocalityFlags[] = {{0, 3, "Memory Hierarchy"}, {4, 5, "Access Attributes"}};
constexpr Value kHmatDataTypes[] = {
    {0, "Access Latency"}, {1, "Read Latency"},   {2, "Write Latency"},
    {3, "Access Bandwidth"}, {4, "Read Bandwidth"}, {5, "Write Bandwidth"},
};
constexpr Array kInitiatorList = {.name = "Initiator Proximity Domain List", .size = 4};
constexpr Array kTargetList = {.name = "Target Proximity Domain List", .size = 4};
constexpr Array kLocalityEntries = {.name = "Entry", .size = 2};
constexpr Field kHmatLocality[] = {
    HMAT_HEAD,
    Flags(8, 1, "Flags", kHmatLocalityFlags),
    Enum(9, 1, "Data Type", kHmatDataTypes),
    Int(10, 1, "Minimum Transfer Size"),
    Reserved(11, 1),
    Int(12, 4, "Number of Initiator Proximity Domains (s)"),
    Int(16, 4, "Number of Target Proximity Domains (t)"),
    Reserved(20, 4),
    Int(24, 8, "Entry Base Unit"),
    Entries(32, "Initiator Proximity Domain List", kInitiatorList).CountFrom({12, 4}),
    Entries(0, "Target Proximity Domain List", kTargetList).CountFrom({16, 4}).Follows(),
    Entries(0, "Entry", kLocalityEntries).Follows(),
};
constexpr Bit kCacheAttributes[] = {
    {0, 3, "Total Cache Levels"}, {4, 7, "Cache Level"}, {8, 11, "Cache Associativity"},
    {12, 15, "Write Policy"},     {16, 31, "Cache Line Size"},
};
constexpr Array kSmbiosHandles = {.name = "SMBIOS Handles", .size = 2};
constexpr Field kHmatCache[] = {
    HMAT_HEAD,
    Int(8, 4, "Proximity Domain for the Memory"),
    Reserved(12, 4),
    Int(16, 8, "Memory Side Cache Size"),
    Flags(24, 4, "Cache Attributes", kCacheAttributes),
    Reserved(28, 2),
    Int(30, 2, "Number of SMBIOS handles (n)"),
    Entries(32, "SMBIOS Handles", kSmbiosHandles).CountFrom({30, 2}),
};
#undef HMAT_HEAD
constexpr Part kHmatDomainSummary[] = {Say("Initiator", "Proximity Domain for the Attached Initiator"),
                                       Say("Memory", "Proximity Domain for the Memory"), SetBits("Flags")};
constexpr Part kHmatLocalitySummary[] = {Named("Data Type"), Say("Initiators", "Number of Initiator Proximity Domains (s)"),
                                         Say("Targets", "Number of Target Proximity Domains (t)")};
constexpr Part kHmatCacheSummary[] = {Say("Memory", "Proximity Domain for the Memory"),
                                      Say("Size", "Memory Side Cache Size"), SetBits("Cache Attributes")};
constexpr RecordType kHmatRecordTypes[] = {
    {0, "Memory Proximity Domain Attributes Structure", kHmatDomain, kHmatDomainSummary},
    {1, "System Locality Latency and Bandwidth Information Structure", kHmatLocality, kHmatLocalitySummary},
    {2, "Memory Side Cache Information Structure", kHmatCache, kHmatCacheSummary},
};
constexpr Records kHmatRecords = {.type = {0, 2}, .length = {4, 4}, .types = kHmatRecordTypes, .other = kHmatOther};
constexpr Field kHmat[] = {Reserved(36, 4), RecordList(40, "HMAT Structure", kHmatRecords)};
constexpr Table kHmatTable = {.signature = "HMAT", .name = "Heterogeneous Memory Attribute Table", .fields = kHmat};

// ACPI 6.5, 5.2.26 NVDIMM Firmware Interface Table (NFIT), with the
// structures of 5.2.26.2 to 5.2.26.9.
constexpr Value kNfitTypes[] = {
    {0, "System Physical Address (SPA) Range Structure"},
    {1, "NVDIMM Region Mapping Structure"},
    {2, "Interleave Structure"},
    {3, "SMBIOS Management Information Structure"},
    {4, "NVDIMM Control Region Structure"},
    {5, "NVDIMM Block Data Window Region Structure"},
    {6, "Flush Hint Address Structure"},
    {7, "Platform Capabilities Structure"},
};
#define NFIT_HEAD Enum(0, 2, "Type", kNfitTypes), Int(2, 2, "Length")
constexpr Field kNfitOther[] = {NFIT_HEAD};
constexpr Bit kSpaFlags[] = {
    {0, 0, "Control region only for hot add"}, {1, 1, "Proximity Domain valid"}, {2, 2, "SPA Location Cookie valid"}};
constexpr Field kNfitSpa[] = {
    NFIT_HEAD,
    Int(4, 2, "SPA Range Structure Index"),
    Flags(6, 2, "Flags", kSpaFlags),
    Reserved(8, 4),
    Int(12, 4, "Proximity Domain"),
    Guid(16, "Address Range Type GUID"),
    Int(32, 8, "System Physical Address Range Base"),
    Int(40, 8, "System Physical Address Range Length"),
    Int(48, 8, "Address Range Memory Mapping Attribute"),
    Int(56, 8, "SPA Location Cookie").Optional(),
};
constexpr Bit kNvdimmStateFlags[] = {
    {0, 0, "Previous SAVE failed"},         {1, 1, "Last RESTORE failed"},
    {2, 2, "Platform flush failed"},        {3, 3, "Not armed"},
    {4, 4, "SMART and health events observed"}, {5, 5, "SMART and health event notifications enabled"},
    {6, 6, "Memory not mapped"},
};
// A structure's index names another NFIT structure by that structure's
// own index field; 0 says none where the mapping may lack one.
constexpr Key kSpaIndex = {.field = "SPA Range Structure Index",
                           .record = "System Physical Address (SPA) Range Structure",
                           .what = "a System Physical Address (SPA) Range Structure", .has_none = true};
constexpr Key kControlRegionIndex = {.field = "NVDIMM Control Region Structure Index",
                                     .record = "NVDIMM Control Region Structure",
                                     .what = "an NVDIMM Control Region Structure"};
constexpr Key kInterleaveIndex = {.field = "Interleave Structure Index", .record = "Interleave Structure",
                                  .what = "an Interleave Structure", .has_none = true};
constexpr Field kNfitMapping[] = {
    NFIT_HEAD,
    Int(4, 4, "NFIT Device Handle"),
    Int(8, 2, "NVDIMM Physical ID"),
    Int(10, 2, "NVDIMM Region ID"),
    Int(12, 2, "SPA Range Structure Index").Names(kSpaIndex),
    Int(14, 2, "NVDIMM Control Region Structure Index").Names(kControlRegionIndex),
    Int(16, 8, "NVDIMM Region Size"),
    Int(24, 8, "Region Offset"),
    Int(32, 8, "NVDIMM Physical Address Region Base"),
    Int(40, 2, "Interleave Structure Index").Names(kInterleaveIndex),
    Int(42, 2, "Interleave Ways"),
    Flags(44, 2, "NVDIMM State Flags", kNvdimmStateFlags),
    Reserved(46, 2),
};
constexpr Array kLineOffsets = {.name = "Line Offset", .size = 4};
constexpr Field kNfitInterleave[] = {
    NFIT_HEAD,
    Int(4, 2, "Interleave Structure Index"),
    Reserved(6, 2),
    Int(8, 4, "Number of Lines Described (m)"),
    Int(12, 4, "Line Size"),
    Entries(16, "Line Offset", kLineOffsets).CountFrom({8, 4}),
};
constexpr Field kNfitSmbios[] = {NFIT_HEAD, Reserved(4, 4), Bytes(8, kRest, "SMBIOS Table Data")};
constexpr Bit kControlRegionFlags[] = {{0, 0, "Block Data Windows buffered"}};
constexpr Field kNfitControl[] = {
    NFIT_HEAD,
    Int(4, 2, "NVDIMM Control Region Structure Index"),
    Int(6, 2, "Vendor ID"),
    Int(8, 2, "Device ID"),
    Int(10, 2, "Revision ID"),
    Int(12, 2, "Subsystem Vendor ID"),
    Int(14, 2, "Subsystem Device ID"),
    Int(16, 2, "Subsystem Revision ID"),
    Int(18, 1, "Valid Fields"),
    Int(19, 1, "Manufacturing Location"),
    Int(20, 2, "Manufacturing Date"),
    Reserved(22, 2),
    Int(24, 4, "Serial Number"),
    Int(28, 2, "Region Format Interface Code"),
    Int(30, 2, "Number of Block Control Windows"),
    Int(32, 8, "Size of Block Control Window"),
    Int(40, 8, "Command Register Offset in Block Control Window"),
    Int(48, 8, "Size of Command Register in Block Control Windows"),
    Int(56, 8, "Status Register Offset in Block Control Window"),
    Int(64, 8, "Size of Status Register in Block Control Windows"),
    Flags(72, 2, "NVDIMM Control Region Flag", kControlRegionFlags),
    Reserved(74, 6),
};
constexpr Field kNfitWindow[] = {
    NFIT_HEAD,
    Int(4, 2, "NVDIMM Control Region Structure Index").Names(kControlRegionIndex),
    Int(6, 2, "Number of Block Data Windows"),
    Int(8, 8, "Block Data Window Start Offset"),
    Int(16, 8, "Size of Block Data Window"),
    Int(24, 8, "Block Accessible Memory Capacity"),
    Int(32, 8, "Beginning address of First Block in Block Accessible Memory"),
};
constexpr Array kFlushHints = {.name = "Flush Hint Address", .size = 8, .kind = Kind::kAddress};
constexpr Field kNfitFlush[] = {
    NFIT_HEAD,
    Int(4, 4, "NFIT Device Handle"),
    Int(8, 2, "Number of Flush Hint Addresses"),
    Reserved(10, 6),
    Entries(16, "Flush Hint Address", kFlushHints).CountFrom({8, 2}),
};
constexpr Bit kPlatformCapabilities[] = {
    {0, 0, "CPU Cache Flush to NVDIMM Durability on Power Loss Capable"},
    {1, 1, "Memory Controller Flush to NVDIMM Durability on Power Loss Capable"},
    {2, 2, "Byte Addressable Persistent Memory Hardware Mirroring Capable"},
};
constexpr Field kNfitCapabilities[] = {
    NFIT_HEAD,
    Int(4, 1, "Highest Valid Capability"),
    Reserved(5, 3),
    Flags(8, 4, "Capabilities", kPlatformCapabilities),
    Reserved(12, 4),
};
#undef NFIT_HEAD
constexpr Part kNfitSpaSummary[] = {Say("Index", "SPA Range Structure Index"),
                                    Say("Base", "System Physical Address Range Base"),
                                    Say("Length", "System Physical Address Range Length")};
constexpr Part kNfitMappingSummary[] = {Say("Handle", "NFIT Device Handle"), Say("SPA", "SPA Range Structure Index"),
                                        Say("Size", "NVDIMM Region Size")};
constexpr Part kNfitInterleaveSummary[] = {Say("Index", "Interleave Structure Index"),
                                           Say("Lines", "Number of Lines Described (m)"), Say("Size", "Line Size")};
constexpr Part kNfitSmbiosSummary[] = {Say("", "SMBIOS Table Data")};
constexpr Part kNfitControlSummary[] = {Say("Index", "NVDIMM Control Region Structure Index"),
                                        Say("Vendor", "Vendor ID"), Say("Device", "Device ID"),
                                        Say("Serial", "Serial Number")};
constexpr Part kNfitWindowSummary[] = {Say("Control region", "NVDIMM Control Region Structure Index"),
                                       Say("Windows", "Number of Block Data Windows")};
constexpr Part kNfitFlushSummary[] = {Say("Handle", "NFIT Device Handle"),
                                      Say("Hints", "Number of Flush Hint Addresses")};
constexpr Part kNfitCapabilitiesSummary[] = {SetBits("Capabilities")};
constexpr RecordType kNfitRecordTypes[] = {
    {0, "System Physical Address (SPA) Range Structure", kNfitSpa, kNfitSpaSummary},
    {1, "NVDIMM Region Mapping Structure", kNfitMapping, kNfitMappingSummary},
    {2, "Interleave Structure", kNfitInterleave, kNfitInterleaveSummary},
    {3, "SMBIOS Management Information Structure", kNfitSmbios, kNfitSmbiosSummary},
    {4, "NVDIMM Control Region Structure", kNfitControl, kNfitControlSummary},
    {5, "NVDIMM Block Data Window Region Structure", kNfitWindow, kNfitWindowSummary},
    {6, "Flush Hint Address Structure", kNfitFlush, kNfitFlushSummary},
    {7, "Platform Capabilities Structure", kNfitCapabilities, kNfitCapabilitiesSummary},
};
constexpr Records kNfitRecords = {.type = {0, 2}, .length = {2, 2}, .types = kNfitRecordTypes, .other = kNfitOther};
constexpr Field kNfit[] = {Reserved(36, 4), RecordList(40, "NFIT Structure", kNfitRecords)};
constexpr Table kNfitTable = {.signature = "NFIT", .name = "NVDIMM Firmware Interface Table", .fields = kNfit};

// ACPI 6.5, 5.2.30 Platform Health Assessment Table (PHAT): the firmware
// version data records (5.2.30.1) and health data records (5.2.30.2).
constexpr Value kPhatTypes[] = {{0, "Firmware Version Data Record"}, {1, "Firmware Health Data Record"}};
#define PHAT_HEAD Enum(0, 2, "Platform Record Type", kPhatTypes), Int(2, 2, "Record Length"), Int(4, 1, "Revision")
constexpr Field kPhatOther[] = {PHAT_HEAD};
constexpr Field kVersionElement[] = {
    Guid(0, "Component ID"),
    Int(16, 8, "Version Value"),
    Chars(24, 4, "Producer ID"),
};
constexpr Part kVersionElementSummary[] = {Say("", "Component ID"), Say("Version", "Version Value"),
                                           Say("Producer", "Producer ID")};
constexpr Array kVersionElements = {.name = "Firmware Version Element",
                                    .size = 28,
                                    .kind = Kind::kStruct,
                                    .fields = kVersionElement,
                                    .summary = kVersionElementSummary};
constexpr Field kPhatVersion[] = {
    PHAT_HEAD,
    Reserved(5, 3),
    Int(8, 4, "Record Count"),
    Entries(12, "Firmware Version Element", kVersionElements).CountFrom({8, 4}),
};
constexpr Value kAmHealthy[] = {{0, "Errors found"}, {1, "No errors found"}, {2, "Unknown"}, {3, "Advisory"}};
constexpr Field kPhatHealth[] = {
    PHAT_HEAD,
    Reserved(5, 2),
    Enum(7, 1, "AmHealthy", kAmHealthy),
    Guid(8, "Device Signature"),
    Int(24, 4, "Device-specific Data Offset"),
    Field{.offset = 28, .length = kRest, .name = "Device Path", .kind = Kind::kUtf16},
    Bytes(0, kRest, "Device-specific Data").At({24, 4}),
};
#undef PHAT_HEAD
constexpr Part kPhatVersionSummary[] = {Say("Elements", "Record Count")};
constexpr Part kPhatHealthSummary[] = {Named("AmHealthy"), Say("", "Device Path")};
constexpr RecordType kPhatRecordTypes[] = {
    {0, "Firmware Version Data Record", kPhatVersion, kPhatVersionSummary},
    {1, "Firmware Health Data Record", kPhatHealth, kPhatHealthSummary},
};
constexpr Records kPhatRecords = {.type = {0, 2}, .length = {2, 2}, .types = kPhatRecordTypes, .other = kPhatOther};
constexpr Field kPhat[] = {RecordList(36, "Platform Telemetry Records", kPhatRecords)};
constexpr Table kPhatTable = {.signature = "PHAT", .name = "Platform Health Assessment Table", .fields = kPhat};

// Compute Express Link 3.0, 9.17.1 CXL Early Discovery Table (CEDT), with
// the structures of 9.17.1.2 to 9.17.1.5.
constexpr Value kCedtTypes[] = {
    {0, "CXL Host Bridge Structure (CHBS)"},
    {1, "CXL Fixed Memory Window Structure (CFMWS)"},
    {2, "CXL XOR Interleave Math Structure (CXIMS)"},
    {3, "RCEC Downstream Port Association Structure (RDPAS)"},
};
#define CEDT_HEAD Enum(0, 1, "Type", kCedtTypes), Reserved(1, 1), Int(2, 2, "Record Length")
constexpr Field kCedtOther[] = {CEDT_HEAD};
constexpr Value kCxlVersions[] = {{0, "RCH (CXL 1.1)"}, {1, "Host Bridge (CXL 2.0)"}};
constexpr Field kChbs[] = {
    CEDT_HEAD,
    Int(4, 4, "UID"),
    Enum(8, 4, "CXL Version", kCxlVersions),
    Reserved(12, 4),
    Address(16, 8, "Base", Check::kDevice),
    Int(24, 8, "Length"),
};
constexpr Value kInterleaveArithmetic[] = {{0, "Standard Modulo arithmetic"}, {1, "Modulo arithmetic combined with XOR"}};
constexpr Bit kWindowRestrictions[] = {
    {0, 0, "Device Coherent"}, {1, 1, "Host-only Coherent"}, {2, 2, "Volatile"},
    {3, 3, "Persistent"},      {4, 4, "Fixed Device Configuration"},
};
// Each interleave target is a host bridge, by its CHBS's UID.
constexpr Key kHostBridgeUid = {.field = "UID", .record = "CXL Host Bridge Structure (CHBS)",
                                .what = "a CXL Host Bridge Structure (CHBS)"};
constexpr Array kInterleaveTargets = {.name = "Interleave Target List", .size = 4, .link = Link::kKey,
                                      .key = &kHostBridgeUid};
constexpr Field kCfmws[] = {
    CEDT_HEAD,
    Reserved(4, 4),
    Int(8, 8, "Base HPA"),
    Int(16, 8, "Window Size"),
    Int(24, 1, "Encoded Number of Interleave Ways (ENIW)"),
    Enum(25, 1, "Interleave Arithmetic", kInterleaveArithmetic),
    Reserved(26, 2),
    Int(28, 4, "Host Bridge Interleave Granularity (HBIG)"),
    Flags(32, 2, "Window Restrictions", kWindowRestrictions),
    Int(34, 2, "QTG ID"),
    Entries(36, "Interleave Target List", kInterleaveTargets),
};
constexpr Array kXormaps = {.name = "XORMAP List", .size = 8};
constexpr Field kCxims[] = {
    CEDT_HEAD,
    Reserved(4, 2),
    Int(6, 1, "HBIG"),
    Int(7, 1, "Number of Bitmap Entries (NIB)"),
    Entries(8, "XORMAP List", kXormaps).CountFrom({7, 1}),
};
constexpr Value kRdpasProtocols[] = {{0, "CXL.io"}, {1, "CXL.cachemem"}};
constexpr Field kRdpas[] = {
    CEDT_HEAD,
    Reserved(4, 2),
    Int(6, 2, "Segment Number"),
    Int(8, 2, "BDF"),
    Enum(10, 1, "Protocol Type", kRdpasProtocols),
    Address(11, 8, "Base Address", Check::kDevice),
};
#undef CEDT_HEAD
constexpr Part kChbsSummary[] = {Say("UID", "UID"), Named("CXL Version"), Say("Base", "Base")};
constexpr Part kCfmwsSummary[] = {Say("Base", "Base HPA"), Say("Size", "Window Size"), SetBits("Window Restrictions")};
constexpr Part kCximsSummary[] = {Say("HBIG", "HBIG"), Say("Bitmaps", "Number of Bitmap Entries (NIB)")};
constexpr Part kRdpasSummary[] = {Say("Segment", "Segment Number"), Say("BDF", "BDF"), Named("Protocol Type")};
constexpr RecordType kCedtRecordTypes[] = {
    {0, "CXL Host Bridge Structure (CHBS)", kChbs, kChbsSummary},
    {1, "CXL Fixed Memory Window Structure (CFMWS)", kCfmws, kCfmwsSummary},
    {2, "CXL XOR Interleave Math Structure (CXIMS)", kCxims, kCximsSummary},
    {3, "RCEC Downstream Port Association Structure (RDPAS)", kRdpas, kRdpasSummary},
};
constexpr Records kCedtRecords = {.type = {0, 1}, .length = {2, 2}, .types = kCedtRecordTypes, .other = kCedtOther};
constexpr Field kCedt[] = {RecordList(36, "CEDT Structure", kCedtRecords)};
constexpr Table kCedtTable = {.signature = "CEDT", .name = "CXL Early Discovery Table", .fields = kCedt};

// Platform Runtime Mechanism 1.1, the PRMT: its module information
// structures and each module's handler information structures, at the
// offsets they give.
constexpr Field kPrmHandler[] = {
    Int(0, 2, "Structure Revision"),
    Int(2, 2, "Structure Length"),
    Guid(4, "Handler GUID"),
    Address(20, 8, "Handler Address"),
    Address(28, 8, "Static Data Buffer Address"),
    Address(36, 8, "ACPI Parameter Buffer Address"),
};
constexpr Part kPrmHandlerSummary[] = {Say("", "Handler GUID"), Say("at", "Handler Address")};
constexpr RecordType kPrmHandlerType[] = {{0, "PRM Handler Information Structure", kPrmHandler, kPrmHandlerSummary}};
constexpr Records kPrmHandlers = {.type = {}, .length = {2, 2}, .types = kPrmHandlerType};
constexpr Field kPrmModule[] = {
    Int(0, 2, "Structure Revision"),
    Int(2, 2, "Structure Length"),
    Guid(4, "Module GUID"),
    Int(20, 2, "Major Revision"),
    Int(22, 2, "Minor Revision"),
    Int(24, 2, "Handler Info Count"),
    Int(26, 4, "Handler Info Offset"),
    Address(30, 8, "Runtime MMIO Pages"),
    RecordList(0, "PRM Handler Information Structure", kPrmHandlers).At({26, 4}).CountFrom({24, 2}),
};
constexpr Part kPrmModuleSummary[] = {Say("", "Module GUID"), Say("Revision", "Major Revision"),
                                      Say("", "Minor Revision").Sep("."), Say("Handlers", "Handler Info Count")};
constexpr RecordType kPrmModuleType[] = {{0, "PRM Module Information Structure", kPrmModule, kPrmModuleSummary}};
constexpr Records kPrmModules = {.type = {}, .length = {2, 2}, .types = kPrmModuleType};
constexpr Field kPrmt[] = {
    Guid(36, "Platform GUID"),
    Int(52, 4, "Module Info Offset"),
    Int(56, 4, "Module Info Count"),
    RecordList(0, "PRM Module Information Structure", kPrmModules).At({52, 4}).CountFrom({56, 4}),
};
constexpr Table kPrmtTable = {.signature = "PRMT", .name = "Platform Runtime Mechanism Table", .fields = kPrmt};

// Intel Smart Sound Technology Non HD Audio Link Table (NHLT) 0.8.1: its
// endpoint descriptors, each with its specific configuration and its
// formats (a WAVEFORMATEXTENSIBLE and a specific configuration each).
constexpr Value kNhltLinkTypes[] = {{0, "HD-Audio"}, {1, "DSP"}, {2, "PDM"}, {3, "SSP"}, {4, "Slimbus"}, {5, "SoundWire"}};
constexpr Value kNhltDirections[] = {{0, "Render"}, {1, "Capture"}, {2, "Render with loopback"}, {3, "Feedback for render"}};
constexpr Field kWaveFormat[] = {
    Int(0, 2, "wFormatTag"),
    Int(2, 2, "nChannels"),
    Int(4, 4, "nSamplesPerSec"),
    Int(8, 4, "nAvgBytesPerSec"),
    Int(12, 2, "nBlockAlign"),
    Int(14, 2, "wBitsPerSample"),
    Int(16, 2, "cbSize"),
    Int(18, 2, "wValidBitsPerSample"),
    Int(20, 4, "dwChannelMask"),
    Guid(24, "SubFormat"),
};
constexpr Part kWaveFormatSummary[] = {Say("Channels", "nChannels"), Say("Rate", "nSamplesPerSec"),
                                       Say("Bits", "wBitsPerSample")};
constexpr Field kFormatConfig[] = {
    Struct(0, 40, "Format", kWaveFormat).Summary(kWaveFormatSummary),
    Int(40, 4, "Capabilities Size"),
    Bytes(44, 0, "Capabilities").LengthFrom({40, 4}),
};
constexpr Part kFormatConfigSummary[] = {Say("", "Format")};
constexpr RecordType kFormatConfigType[] = {
    {0, "Format Configuration", kFormatConfig, kFormatConfigSummary, 44, {40, 4}, 1}};
constexpr Records kFormatConfigs = {.type = {}, .length = {}, .types = kFormatConfigType};
constexpr Field kEndpoint[] = {
    Int(0, 4, "Endpoint Descriptor Length"),
    Enum(4, 1, "Link Type", kNhltLinkTypes),
    Int(5, 1, "Instance ID"),
    Int(6, 2, "Vendor ID"),
    Int(8, 2, "Device ID"),
    Int(10, 2, "Revision ID"),
    Int(12, 4, "Subsystem ID"),
    Int(16, 1, "Device Type"),
    Enum(17, 1, "Direction", kNhltDirections),
    Int(18, 1, "Virtual Bus ID"),
    Int(19, 4, "Capabilities Size"),
    Bytes(23, 0, "Capabilities").LengthFrom({19, 4}),
    Int(0, 1, "Formats Count").Follows(),
    RecordList(0, "Format Configuration", kFormatConfigs).Follows(),
};
constexpr Part kEndpointSummary[] = {Named("Link Type"), Named("Direction"), Say("Formats", "Formats Count")};
constexpr RecordType kEndpointType[] = {{0, "Endpoint Descriptor", kEndpoint, kEndpointSummary}};
constexpr Records kEndpoints = {.type = {}, .length = {0, 4}, .types = kEndpointType};
constexpr Field kNhlt[] = {
    Int(36, 1, "Endpoint Descriptor Count"),
    RecordList(37, "Endpoint Descriptor", kEndpoints).CountFrom({36, 1}),
    Bytes(0, kRest, "OED Configuration").Follows(),
};
constexpr Table kNhltTable = {.signature = "NHLT", .name = "Non HD Audio Link Table", .fields = kNhlt};

// ACPI 6.5, 5.2.21 Memory Power State Table (MPST): the memory power node
// structures (5.2.21.4), each sized by its counts, then the memory power
// state characteristics structures (5.2.21.6).
constexpr Bit kMpstNodeFlags[] = {{0, 0, "Enabled"}, {1, 1, "Power Managed"}, {2, 2, "Hot Pluggable"}};
constexpr Field kPowerState[] = {Int(0, 1, "Power State Value"), Int(1, 1, "Power State Information Index")};
constexpr Part kPowerStateSummary[] = {Say("State", "Power State Value"),
                                       Say("Characteristics", "Power State Information Index")};
constexpr Array kPowerStates = {.name = "Memory Power State Structure", .size = 2, .kind = Kind::kStruct,
                                .fields = kPowerState, .summary = kPowerStateSummary};
constexpr Array kComponents = {.name = "Physical Component Identifier", .size = 2};
constexpr Field kMpstNode[] = {
    Flags(0, 1, "Flag", kMpstNodeFlags),
    Reserved(1, 1),
    Int(2, 2, "Memory Power Node Id"),
    Int(4, 4, "Length"),
    Int(8, 4, "Base Address Low"),
    Int(12, 4, "Base Address High"),
    Int(16, 4, "Length Low"),
    Int(20, 4, "Length High"),
    Int(24, 4, "Number of Power States (n)"),
    Int(28, 4, "Number of Physical Components (m)"),
    Entries(32, "Memory Power State Structure", kPowerStates).CountFrom({24, 4}),
    Entries(0, "Physical Component Identifier", kComponents).CountFrom({28, 4}).Follows(),
};
// Base and length as one 64-bit number each: the high half, then the low.
constexpr Part kMpstNodeSummary[] = {Say("Node", "Memory Power Node Id"), Say("Base", "Base Address High"),
                                     Join("Base Address Low"),            Say("Length", "Length High"),
                                     Join("Length Low"),                  Word("Flag", 0, "enabled", "disabled")};
constexpr RecordType kMpstNodeType[] = {
    {0, "Memory Power Node Structure", kMpstNode, kMpstNodeSummary, 32, {24, 4}, 2, {28, 4}, 2}};
constexpr Records kMpstNodes = {.type = {}, .length = {}, .types = kMpstNodeType};
constexpr Bit kPowerStateId[] = {{0, 5, "Power State Structure ID"}, {6, 7, "Revision"}};
constexpr Bit kCharacteristicFlags[] = {
    {0, 0, "Memory Content Preserved"}, {1, 1, "Autonomous Memory Power State Entry"},
    {2, 2, "Autonomous Memory Power State Exit"}};
constexpr Field kCharacteristic[] = {
    Flags(0, 1, "Power State Structure ID", kPowerStateId),
    Flags(1, 1, "Flag", kCharacteristicFlags),
    Reserved(2, 2),
    Int(4, 4, "Average Power Consumed in MPS0 state"),
    Int(8, 4, "Relative Power Saving to MPS0 state"),
    Int(12, 8, "Exit Latency"),
    Reserved(20, 8),
};
constexpr Part kCharacteristicSummary[] = {SetBits("Power State Structure ID"),
                                           Say("Power", "Average Power Consumed in MPS0 state"),
                                           Say("Exit latency", "Exit Latency")};
constexpr Array kCharacteristics = {.name = "Memory Power State Characteristics Structure", .size = 28,
                                    .kind = Kind::kStruct, .fields = kCharacteristic,
                                    .summary = kCharacteristicSummary};
constexpr Field kMpst[] = {
    Int(36, 1, "PCC Identifier"),
    Reserved(37, 3),
    Int(40, 2, "Memory Power Node Count"),
    Reserved(42, 2),
    RecordList(44, "Memory Power Node Structure", kMpstNodes).CountFrom({40, 2}),
    Int(0, 2, "Memory Power State Characteristics Count").Follows(),
    Reserved(0, 2).Follows(),
    Entries(0, "Memory Power State Characteristics Structure", kCharacteristics).Follows(),
};
constexpr Table kMpstTable = {.signature = "MPST", .name = "Memory Power State Table", .fields = kMpst};

constexpr const Table* kPlatformTables[] = {
    &kPcctTable, &kPdttTable, &kRasfTable, &kSdevTable, &kHmatTable, &kNfitTable,
    &kPhatTable, &kCedtTable, &kPrmtTable, &kNhltTable, &kMpstTable,
};
}  // namespace

std::span<const Table* const> PlatformTables() { return kPlatformTables; }

}  // namespace norvane::decode::desc
