// Descriptions of the other decoded tables: MCFG, HPET, BGRT, FPDT, WSMT,
// TPM2, DMAR, LPIT, UEFI, WAET, SRAT, SLIT, ECDT, SBST, BOOT, DBGP, DBG2 and
// MSDM.  Field names are those of each table's defining document.
#include "descriptions.h"

namespace norvane::decode::desc {
namespace {

// PCI Firmware 3.3, 4.1.2 MCFG Table Description (the
// signature reserved by ACPI 6.5, 5.2.6).
constexpr Field kMcfgAllocation[] = {
    Address(0, 8, "Base Address", Check::kDevice),
    Int(8, 2, "PCI Segment Group Number"),
    Int(10, 1, "Start Bus Number"),
    Int(11, 1, "End Bus Number"),
    Reserved(12, 4),
};
constexpr Part kMcfgAllocationSummary[] = {Say("Base", "Base Address"), Say("Segment", "PCI Segment Group Number"),
                                           Say("Buses", "Start Bus Number"), Say("", "End Bus Number").Sep("-")};
constexpr Array kMcfgAllocations = {.name = "Configuration Space Base Address Allocation Structure",
                                    .size = 16,
                                    .kind = Kind::kStruct,
                                    .fields = kMcfgAllocation,
                                    .summary = kMcfgAllocationSummary};
constexpr Field kMcfg[] = {
    Reserved(36, 8),
    Entries(44, "Configuration Space Base Address Allocation Structure", kMcfgAllocations),
};
constexpr Table kMcfgTable = {
    .signature = "MCFG", .name = "PCI Express Memory-mapped Configuration Space base address Description Table",
    .fields = kMcfg};

// IA-PC HPET (High Precision Event Timers) 1.0a, 3.2.4 The
// ACPI 2.0 HPET Description Table (HPET).
constexpr Bit kHpetBlockId[] = {
    {0, 7, "Hardware Rev ID"},
    {8, 12, "Number of Comparators in 1st Timer Block"},
    {13, 13, "COUNT_SIZE_CAP counter size"},
    {15, 15, "LegacyReplacement IRQ Routing Capable"},
    {16, 31, "PCI Vendor ID of 1st Timer Block"},
};
constexpr Bit kHpetAttributes[] = {{0, 3, "Page Protection"}, {4, 7, "OEM Attribute"}};
constexpr Field kHpet[] = {
    Flags(36, 4, "Event Timer Block ID", kHpetBlockId),
    Gas(40, "BASE_ADDRESS Lower 32-bit", Check::kDevice),
    Int(52, 1, "HPET Number"),
    Int(53, 2, "Main Counter Minimum Clock_tick in Periodic Mode"),
    Flags(55, 1, "Page Protection and OEM Attribute", kHpetAttributes),
};
constexpr Table kHpetTable = {.signature = "HPET", .name = "High Precision Event Timer Table", .fields = kHpet};

// ACPI 6.5, 5.2.23 Boot Graphics Resource Table (BGRT).
constexpr Bit kBgrtStatus[] = {{0, 0, "Displayed"}, {1, 2, "Orientation Offset"}};
constexpr Value kBgrtImageType[] = {{0, "Bitmap"}};
constexpr Field kBgrt[] = {
    Int(36, 2, "Version"),
    Flags(38, 1, "Status", kBgrtStatus),
    Enum(39, 1, "Image Type", kBgrtImageType),
    Address(40, 8, "Image Address", Check::kImage),
    Int(48, 4, "Image Offset X"),
    Int(52, 4, "Image Offset Y"),
};
constexpr Table kBgrtTable = {.signature = "BGRT", .name = "Boot Graphics Resource Table", .fields = kBgrt};

// ACPI 6.5, 5.2.24 Firmware Performance Data Table (FPDT): its performance
// records (5.2.24.2 to 5.2.24.4).
constexpr Value kFpdtRecordTypes[] = {
    {0x0000, "Firmware Basic Boot Performance Pointer Record"},
    {0x0001, "S3 Performance Table Pointer Record"},
};
#define FPDT_HEAD \
  Enum(0, 2, "Performance Record Type", kFpdtRecordTypes), Int(2, 1, "Record Length"), Int(3, 1, "Revision")
constexpr Field kFpdtOther[] = {FPDT_HEAD};
constexpr Field kFbptPointer[] = {FPDT_HEAD, Reserved(4, 4), Address(8, 8, "FBPT Pointer", Check::kTable)};
constexpr Field kS3ptPointer[] = {FPDT_HEAD, Reserved(4, 4), Address(8, 8, "S3PT Pointer", Check::kTable)};
#undef FPDT_HEAD
constexpr Part kFbptPointerSummary[] = {Say("FBPT", "FBPT Pointer")};
constexpr Part kS3ptPointerSummary[] = {Say("S3PT", "S3PT Pointer")};
constexpr RecordType kFpdtRecordTypeList[] = {
    {0x0000, "Firmware Basic Boot Performance Pointer Record", kFbptPointer, kFbptPointerSummary},
    {0x0001, "S3 Performance Table Pointer Record", kS3ptPointer, kS3ptPointerSummary},
};
constexpr Records kFpdtRecords = {
    .type = {0, 2}, .length = {2, 1}, .types = kFpdtRecordTypeList, .other = kFpdtOther,
    .oem_first = 0x1000};  // 0x1000 on: the firmware's and hardware vendors'
constexpr Field kFpdt[] = {RecordList(36, "Performance Records", kFpdtRecords)};
constexpr Table kFpdtTable = {.signature = "FPDT", .name = "Firmware Performance Data Table", .fields = kFpdt};

// Windows SMM Security Mitigations Table (WSMT) 1.0, 3.2.
constexpr Bit kWsmtFlags[] = {
    {0, 0, "FIXED_COMM_BUFFERS"},
    {1, 1, "COMM_BUFFER_NESTED_PTR_PROTECTION"},
    {2, 2, "SYSTEM_RESOURCE_PROTECTION"},
};
constexpr Field kWsmt[] = {Flags(36, 4, "Protection Flags", kWsmtFlags)};
constexpr Table kWsmtTable = {
    .signature = "WSMT", .name = "Windows SMM Security Mitigations Table", .fields = kWsmt};

// TCG ACPI 1.3, 8.3 ACPI Table for TPM 2.0 (revision 4):
// the start method's parameters and the log area are optional.
constexpr Value kTpm2PlatformClass[] = {{0, "Client platform"}, {1, "Server platform"}};
constexpr Value kTpm2StartMethods[] = {
    {0, "Not allowed"},
    {1, "Legacy use"},
    {2, "ACPI Start Method"},
    {3, "Legacy use"},
    {4, "Legacy use"},
    {5, "Legacy use"},
    {6, "Memory mapped I/O"},
    {7, "Command Response Buffer"},
    {8, "Command Response Buffer with ACPI Start Method"},
    {11, "Command Response Buffer with Arm Secure Monitor or Hypervisor Call"},
    {12, "FIFO interface over I2C bus"},
};
constexpr Field kTpm2[] = {
    Enum(36, 2, "Platform Class", kTpm2PlatformClass),
    Reserved(38, 2),
    Address(40, 8, "Address of CRB Control Area"),
    Enum(48, 4, "Start Method", kTpm2StartMethods),
    Bytes(52, 12, "Start Method Specific Parameters").Optional(),
    Int(64, 4, "Log Area Minimum Length (LAML)").Optional(),
    Address(68, 8, "Log Area Start Address (LASA)").Optional(),
};
constexpr Table kTpm2Table = {.signature = "TPM2", .name = "Trusted Platform Module 2 Table", .fields = kTpm2};

// Intel Virtualization Technology for Directed I/O Architecture 4.1, 8.1
// DMA Remapping Reporting Structure, with the remapping structures of 8.3
// to 8.8 and the device scopes of 8.3.1.
constexpr Bit kDmarFlags[] = {
    {0, 0, "INTR_REMAP"}, {1, 1, "X2APIC_OPT_OUT"}, {2, 2, "DMA_CTRL_PLATFORM_OPT_IN_FLAG"}};
constexpr Value kDeviceScopeTypes[] = {
    {1, "PCI Endpoint Device"}, {2, "PCI Sub-hierarchy"},         {3, "IOAPIC"},
    {4, "MSI_CAPABLE_HPET"},    {5, "ACPI_NAMESPACE_DEVICE"},
};
constexpr Field kPathEntry[] = {Int(0, 1, "Device"), Int(1, 1, "Function")};
// A path entry as device.function: "0x1F.0x03".
constexpr Part kPathSummary[] = {Say("", "Device"), Say("", "Function").Sep(".")};
constexpr Array kPath = {
    .name = "Path", .size = 2, .kind = Kind::kStruct, .fields = kPathEntry, .summary = kPathSummary};
constexpr Field kDeviceScope[] = {
    Enum(0, 1, "Type", kDeviceScopeTypes),
    Int(1, 1, "Length"),
    Reserved(2, 2),
    Int(4, 1, "Enumeration ID"),
    Int(5, 1, "Start Bus Number"),
    Entries(6, "Path", kPath),
};
constexpr Part kDeviceScopeSummary[] = {Named("Type"), Say("Bus", "Start Bus Number"), Say("Path", "Path[0]"),
                                        Say("ID", "Enumeration ID")};
constexpr RecordType kDeviceScopeType[] = {{0, "Device Scope", kDeviceScope, kDeviceScopeSummary}};
constexpr Records kDeviceScopes = {.type = {}, .length = {1, 1}, .types = kDeviceScopeType};
constexpr Value kDmarTypes[] = {
    {0, "DMA Remapping Hardware Unit Definition (DRHD)"},
    {1, "Reserved Memory Region Reporting (RMRR)"},
    {2, "Root Port ATS Capability Reporting (ATSR)"},
    {3, "Remapping Hardware Static Affinity (RHSA)"},
    {4, "ACPI Name-space Device Declaration (ANDD)"},
    {5, "SoC Integrated Address Translation Cache (SATC)"},
    {6, "SoC Integrated Device Property (SIDP)"},
};
#define DMAR_HEAD Enum(0, 2, "Type", kDmarTypes), Int(2, 2, "Length")
constexpr Field kDmarOther[] = {DMAR_HEAD};
constexpr Bit kDrhdFlags[] = {{0, 0, "INCLUDE_PCI_ALL"}};
constexpr Field kDrhd[] = {
    DMAR_HEAD,
    Flags(4, 1, "Flags", kDrhdFlags),
    Int(5, 1, "Size"),  // bits 3:0: the register set is 2^N 4 KB pages
    Int(6, 2, "Segment Number"),
    Address(8, 8, "Register Base Address", Check::kDevice),
    RecordList(16, "Device Scope", kDeviceScopes),
};
constexpr Field kRmrr[] = {
    DMAR_HEAD,
    Reserved(4, 2),
    Int(6, 2, "Segment Number"),
    Address(8, 8, "Reserved Memory Region Base Address"),
    Address(16, 8, "Reserved Memory Region Limit Address"),
    RecordList(24, "Device Scope", kDeviceScopes),
};
constexpr Bit kAtsrFlags[] = {{0, 0, "ALL_PORTS"}};
constexpr Field kAtsr[] = {
    DMAR_HEAD,
    Flags(4, 1, "Flags", kAtsrFlags),
    Reserved(5, 1),
    Int(6, 2, "Segment Number"),
    RecordList(8, "Device Scope", kDeviceScopes),
};
constexpr Field kRhsa[] = {
    DMAR_HEAD,
    Reserved(4, 4),
    Address(8, 8, "Register Base Address", Check::kDevice),
    Int(16, 4, "Proximity Domain"),
};
constexpr Field kAndd[] = {
    DMAR_HEAD,
    Reserved(4, 3),
    Int(7, 1, "ACPI Device Number"),
    String(8, kRest, "ACPI Object Name"),
};
constexpr Bit kSatcFlags[] = {{0, 0, "ATC_REQUIRED"}};
constexpr Field kSatc[] = {
    DMAR_HEAD,
    Flags(4, 1, "Flags", kSatcFlags),
    Reserved(5, 1),
    Int(6, 2, "Segment Number"),
    RecordList(8, "Device Scope", kDeviceScopes),
};
#undef DMAR_HEAD
constexpr Part kDrhdSummary[] = {Say("Segment", "Segment Number"), Say("Base", "Register Base Address"),
                                 SetBits("Flags")};
constexpr Part kRmrrSummary[] = {Say("Segment", "Segment Number"), Say("Base", "Reserved Memory Region Base Address"),
                                 Say("Limit", "Reserved Memory Region Limit Address")};
constexpr Part kAtsrSummary[] = {Say("Segment", "Segment Number"), SetBits("Flags")};
constexpr Part kRhsaSummary[] = {Say("Base", "Register Base Address"), Say("Domain", "Proximity Domain")};
constexpr Part kAnddSummary[] = {Say("Device", "ACPI Device Number"), Say("", "ACPI Object Name")};
constexpr Part kSatcSummary[] = {Say("Segment", "Segment Number"), SetBits("Flags")};
constexpr RecordType kDmarRecordTypes[] = {
    {0, "DMA Remapping Hardware Unit Definition (DRHD)", kDrhd, kDrhdSummary},
    {1, "Reserved Memory Region Reporting (RMRR)", kRmrr, kRmrrSummary},
    {2, "Root Port ATS Capability Reporting (ATSR)", kAtsr, kAtsrSummary},
    {3, "Remapping Hardware Static Affinity (RHSA)", kRhsa, kRhsaSummary},
    {4, "ACPI Name-space Device Declaration (ANDD)", kAndd, kAnddSummary},
    {5, "SoC Integrated Address Translation Cache (SATC)", kSatc, kSatcSummary},
};
constexpr Records kDmarRecords = {
    .type = {0, 2}, .length = {2, 2}, .types = kDmarRecordTypes, .other = kDmarOther, .defined = kDmarTypes};
constexpr Field kDmar[] = {
    Int(36, 1, "Host Address Width"),
    Flags(37, 1, "Flags", kDmarFlags),
    Reserved(38, 10),
    RecordList(48, "Remapping Structures", kDmarRecords),
};
constexpr Table kDmarTable = {.signature = "DMAR", .name = "DMA Remapping Reporting Table", .fields = kDmar};

// Intel Low Power Idle Table (LPIT) 1.0, 2.2 LPI Structure Types: the
// Native C-state based LPI structure.
constexpr Value kLpitTypes[] = {{0, "Native C-state based LPI structure"}};
constexpr Bit kLpiFlags[] = {{0, 0, "Disabled"}, {1, 1, "Counter Unavailable"}};
#define LPIT_HEAD Enum(0, 4, "Type", kLpitTypes), Int(4, 4, "Length")
constexpr Field kLpitOther[] = {LPIT_HEAD};
constexpr Field kNativeCstate[] = {
    LPIT_HEAD,
    Int(8, 2, "Unique ID"),
    Reserved(10, 2),
    Flags(12, 4, "Flags", kLpiFlags),
    Gas(16, "Entry Trigger"),
    Int(28, 4, "Residency"),
    Int(32, 4, "Latency"),
    Gas(36, "Residency Counter"),
    Int(48, 8, "Residency Counter Frequency"),
};
#undef LPIT_HEAD
constexpr Part kNativeCstateSummary[] = {Say("ID", "Unique ID"), Word("Flags", 0, "disabled", "enabled"),
                                         Say("Residency", "Residency"), Say("Latency", "Latency")};
constexpr RecordType kLpitRecordTypes[] = {
    {0, "Native C-state based LPI structure", kNativeCstate, kNativeCstateSummary}};
constexpr Records kLpitRecords = {.type = {0, 4}, .length = {4, 4}, .types = kLpitRecordTypes, .other = kLpitOther};
constexpr Field kLpit[] = {RecordList(36, "LPI Structures", kLpitRecords)};
constexpr Table kLpitTable = {.signature = "LPIT", .name = "Low Power Idle Table", .fields = kLpit};

// UEFI 2.10, Appendix O UEFI ACPI Data Table.
constexpr Field kUefi[] = {
    Guid(36, "Identifier"),
    Int(52, 2, "DataOffset"),
    Bytes(0, kRest, "Data").At({52, 2}),
};
constexpr Table kUefiTable = {.signature = "UEFI", .name = "UEFI ACPI Data Table", .fields = kUefi};

// Windows ACPI Emulated Devices Table (WAET) 1.0, 3.
constexpr Bit kWaetFlags[] = {{0, 0, "RTC Good"}, {1, 1, "ACPI PM Timer Good"}};
constexpr Field kWaet[] = {Flags(36, 4, "Emulated Device Flags", kWaetFlags)};
constexpr Table kWaetTable = {.signature = "WAET", .name = "Windows ACPI Emulated Devices Table", .fields = kWaet};

// ACPI 6.5, 5.2.16 System Resource Affinity Table (SRAT), with the
// structures of 5.2.16.1 to 5.2.16.7.
constexpr Value kSratTypes[] = {
    {0, "Processor Local APIC/SAPIC Affinity Structure"},
    {1, "Memory Affinity Structure"},
    {2, "Processor Local x2APIC Affinity Structure"},
    {3, "GICC Affinity Structure"},
    {4, "GIC Interrupt Translation Service (ITS) Affinity Structure"},
    {5, "Generic Initiator Affinity Structure"},
    {6, "Generic Port Affinity Structure"},
    {7, "RINTC Affinity Structure"},
};
constexpr Bit kEnabled[] = {{0, 0, "Enabled"}};
constexpr Bit kMemoryAffinityFlags[] = {{0, 0, "Enabled"}, {1, 1, "Hot Pluggable"}, {2, 2, "NonVolatile"}};
constexpr Bit kInitiatorFlags[] = {{0, 0, "Enabled"}, {1, 1, "Architectural Transactions"}};
constexpr Value kDeviceHandleTypes[] = {{0, "ACPI Device Handle"}, {1, "PCI Device Handle"}};
#define SRAT_HEAD Enum(0, 1, "Type", kSratTypes), Int(1, 1, "Length")
constexpr Field kSratOther[] = {SRAT_HEAD};
constexpr Field kApicAffinity[] = {
    SRAT_HEAD,
    Int(2, 1, "Proximity Domain [7:0]"),
    Int(3, 1, "APIC ID"),
    Flags(4, 4, "Flags", kEnabled),
    Int(8, 1, "Local SAPIC EID"),
    Int(9, 3, "Proximity Domain [31:8]"),
    Int(12, 4, "Clock Domain"),
};
constexpr Field kMemoryAffinity[] = {
    SRAT_HEAD,
    Int(2, 4, "Proximity Domain"),
    Reserved(6, 2),
    Int(8, 4, "Base Address Low"),
    Int(12, 4, "Base Address High"),
    Int(16, 4, "Length Low"),
    Int(20, 4, "Length High"),
    Reserved(24, 4),
    Flags(28, 4, "Flags", kMemoryAffinityFlags),
    Reserved(32, 8),
};
constexpr Field kX2apicAffinity[] = {
    SRAT_HEAD,
    Reserved(2, 2),
    Int(4, 4, "Proximity Domain"),
    Int(8, 4, "X2APIC ID"),
    Flags(12, 4, "Flags", kEnabled),
    Int(16, 4, "Clock Domain"),
    Reserved(20, 4),
};
constexpr Field kGiccAffinity[] = {
    SRAT_HEAD,
    Int(2, 4, "Proximity Domain"),
    Int(6, 4, "ACPI Processor UID"),
    Flags(10, 4, "Flags", kEnabled),
    Int(14, 4, "Clock Domain"),
};
constexpr Field kItsAffinity[] = {
    SRAT_HEAD,
    Int(2, 4, "Proximity Domain"),
    Reserved(6, 2),
    Int(8, 4, "ITS ID"),
};
constexpr Field kInitiatorAffinity[] = {
    SRAT_HEAD,
    Reserved(2, 1),
    Enum(3, 1, "Device Handle Type", kDeviceHandleTypes),
    Int(4, 4, "Proximity Domain"),
    Bytes(8, 16, "Device Handle"),
    Flags(24, 4, "Flags", kInitiatorFlags),
    Reserved(28, 4),
};
#undef SRAT_HEAD
constexpr Part kApicAffinitySummary[] = {Say("Domain", "Proximity Domain [7:0]"), Say("APIC ID", "APIC ID"),
                                         Word("Flags", 0, "enabled", "disabled")};
// Base and length as one 64-bit number each: the high half, then the low.
constexpr Part kMemoryAffinitySummary[] = {
    Say("Domain", "Proximity Domain"), Say("Base", "Base Address High"), Join("Base Address Low"),
    Say("Length", "Length High"),      Join("Length Low"),               Word("Flags", 0, "enabled", "disabled"),
    Word("Flags", 1, "hot pluggable"), Word("Flags", 2, "non-volatile")};
constexpr Part kX2apicAffinitySummary[] = {Say("Domain", "Proximity Domain"), Say("x2APIC ID", "X2APIC ID"),
                                           Word("Flags", 0, "enabled", "disabled")};
constexpr Part kGiccAffinitySummary[] = {Say("Domain", "Proximity Domain"), Say("UID", "ACPI Processor UID"),
                                         Word("Flags", 0, "enabled", "disabled")};
constexpr Part kItsAffinitySummary[] = {Say("Domain", "Proximity Domain"), Say("ITS ID", "ITS ID")};
constexpr Part kInitiatorAffinitySummary[] = {Say("Domain", "Proximity Domain"), Named("Device Handle Type"),
                                              Word("Flags", 0, "enabled", "disabled")};
constexpr RecordType kSratRecordTypes[] = {
    {0, "Processor Local APIC/SAPIC Affinity Structure", kApicAffinity, kApicAffinitySummary},
    {1, "Memory Affinity Structure", kMemoryAffinity, kMemoryAffinitySummary},
    {2, "Processor Local x2APIC Affinity Structure", kX2apicAffinity, kX2apicAffinitySummary},
    {3, "GICC Affinity Structure", kGiccAffinity, kGiccAffinitySummary},
    {4, "GIC Interrupt Translation Service (ITS) Affinity Structure", kItsAffinity, kItsAffinitySummary},
    {5, "Generic Initiator Affinity Structure", kInitiatorAffinity, kInitiatorAffinitySummary},
    {6, "Generic Port Affinity Structure", kInitiatorAffinity, kInitiatorAffinitySummary},
};
constexpr Records kSratRecords = {.type = {0, 1}, .length = {1, 1}, .types = kSratRecordTypes, .other = kSratOther,
                                  .defined = kSratTypes, .more = &kSratRiscvRecords};
constexpr Field kSrat[] = {
    // "Reserved to be 1 for backward compatibility": not zero.
    Int(36, 4, "Reserved"),
    Reserved(40, 8),
    RecordList(48, "Static Resource Allocation Structure", kSratRecords),
};
constexpr Table kSratTable = {.signature = "SRAT", .name = "System Resource Affinity Table", .fields = kSrat};

// ACPI 6.5, 5.2.17 System Locality Information Table (SLIT).
constexpr Array kSlitEntries = {.name = "Entry", .size_from = {36, 8}, .kind = Kind::kBytes, .matrix = true};
constexpr Field kSlit[] = {
    Int(36, 8, "Number of System Localities"),
    Entries(44, "Entry", kSlitEntries).CountFrom({36, 8}),
};
constexpr Table kSlitTable = {.signature = "SLIT", .name = "System Locality Information Table", .fields = kSlit};

// ACPI 6.5, 5.2.15 Embedded Controller Boot Resources Table (ECDT).
constexpr Field kEcdt[] = {
    Gas(36, "EC_CONTROL"),
    Gas(48, "EC_DATA"),
    Int(60, 4, "UID"),
    Int(64, 1, "GPE_BIT"),
    String(65, kRest, "EC_ID"),
};
constexpr Table kEcdtTable = {
    .signature = "ECDT", .name = "Embedded Controller Boot Resources Table", .fields = kEcdt};

// ACPI 6.5, 5.2.14 Smart Battery Table (SBST).
constexpr Field kSbst[] = {
    Int(36, 4, "Warning Energy Level"),
    Int(40, 4, "Low Energy Level"),
    Int(44, 4, "Critical Energy Level"),
};
constexpr Table kSbstTable = {.signature = "SBST", .name = "Smart Battery Table", .fields = kSbst};

// Simple Boot Flag 2.1, 3 The BOOT table.
constexpr Field kBoot[] = {Int(36, 1, "CMOS Index"), Reserved(37, 3)};
constexpr Table kBootTable = {.signature = "BOOT", .name = "Simple Boot Flag Table", .fields = kBoot};

// Debug Port 1.00, 3 Debug Port Table (DBGP).
constexpr Value kDbgpInterfaceTypes[] = {
    {0, "Full 16550 interface"}, {1, "16550 subset compatible with DBGP Revision 1"}};
constexpr Field kDbgp[] = {
    Enum(36, 1, "Interface Type", kDbgpInterfaceTypes),
    Reserved(37, 3),
    Gas(40, "Base Address"),
};
constexpr Table kDbgpTable = {.signature = "DBGP", .name = "Debug Port Table", .fields = kDbgp};

// Microsoft Debug Port Table 2 (DBG2), 3.1 and 3.2 Debug Device Information
// structure: its registers, address sizes, namespace string and OEM data
// lie at the offsets the structure gives.
constexpr Value kDbg2PortTypes[] = {
    {0x8000, "Serial"}, {0x8001, "1394"}, {0x8002, "USB"}, {0x8003, "Net"}};
constexpr Array kDbg2Registers = {.name = "BaseAddressRegister", .size = 12, .kind = Kind::kGas};
constexpr Array kDbg2Sizes = {.name = "AddressSize", .size = 4, .kind = Kind::kInteger};
constexpr Field kDbg2Device[] = {
    Int(0, 1, "Revision"),
    Int(1, 2, "Length"),
    Int(3, 1, "NumberofGenericAddressRegisters"),
    Int(4, 2, "NameSpaceStringLength"),
    Int(6, 2, "NameSpaceStringOffset"),
    Int(8, 2, "OemDataLength"),
    Int(10, 2, "OemDataOffset"),
    Enum(12, 2, "Port Type", kDbg2PortTypes),
    Int(14, 2, "Port Subtype"),
    Reserved(16, 2),
    Int(18, 2, "BaseAddressRegisterOffset"),
    Int(20, 2, "AddressSizeOffset"),
    Entries(0, "BaseAddressRegister", kDbg2Registers).At({18, 2}).CountFrom({3, 1}),
    Entries(0, "AddressSize", kDbg2Sizes).At({20, 2}).CountFrom({3, 1}),
    String(0, 0, "NamespaceString").At({6, 2}).LengthFrom({4, 2}),
    Bytes(0, 0, "OemData").At({10, 2}).LengthFrom({8, 2}),
};
constexpr Part kDbg2DeviceSummary[] = {Named("Port Type"), Say("Subtype", "Port Subtype"),
                                       Say("Namespace", "NamespaceString")};
constexpr RecordType kDbg2DeviceType[] = {{0, "Debug Device Information", kDbg2Device, kDbg2DeviceSummary}};
constexpr Records kDbg2Devices = {.type = {}, .length = {1, 2}, .types = kDbg2DeviceType};
constexpr Field kDbg2[] = {
    Int(36, 4, "OffsetDbgDeviceInfo"),
    Int(40, 4, "NumberDbgDeviceInfo"),
    RecordList(0, "Debug Device Information", kDbg2Devices).At({36, 4}).CountFrom({40, 4}),
};
constexpr Table kDbg2Table = {.signature = "DBG2", .name = "Debug Port Table 2", .fields = kDbg2};

// Microsoft Software Licensing Tables (SLIC and MSDM) 1.0, 2.1 MSDM: the
// Data is a product key, a secret.
constexpr Field kMsdm[] = {
    Int(36, 4, "Version"),
    Reserved(40, 4),
    Int(44, 4, "Data Type"),
    Int(48, 4, "Data Reserved"),
    Int(52, 4, "Data Length"),
    Chars(56, 0, "Data").LengthFrom({52, 4}).Secret(),
};
constexpr Table kMsdmTable = {.signature = "MSDM", .name = "Microsoft Data Management Table", .fields = kMsdm};

constexpr const Table* kMoreTables[] = {
    &kMcfgTable, &kHpetTable, &kBgrtTable, &kFpdtTable, &kWsmtTable, &kTpm2Table,
    &kDmarTable, &kLpitTable, &kUefiTable, &kWaetTable, &kSratTable, &kSlitTable,
    &kEcdtTable, &kSbstTable, &kBootTable, &kDbgpTable, &kDbg2Table, &kMsdmTable,
};

}  // namespace

std::span<const Table* const> MoreTables() { return kMoreTables; }

}  // namespace norvane::decode::desc
