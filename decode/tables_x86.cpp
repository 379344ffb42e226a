// Descriptions of tables of x86 firmware defined outside ACPI: ASF!, IVRS,
// TCPA, WDAT, WDRT, WDDT, WPBT, SLIC, SPMI and MCHI.  Field names are those
// of each table's defining document.
#include "descriptions.h"

namespace norvane::decode::desc {
namespace {

// DMTF Alert Standard Format (ASF) 2.0 (DSP0136), 4.1.2 ASF! Description
// Table.  A record's Type has bit 7 set on the last record.
constexpr Value kAsfTypes[] = {
    {0x00, "ASF_INFO"}, {0x01, "ASF_ALRT"}, {0x02, "ASF_RCTL"}, {0x03, "ASF_RMCP"}, {0x04, "ASF_ADDR"},
    {0x80, "ASF_INFO (last record)"}, {0x81, "ASF_ALRT (last record)"}, {0x82, "ASF_RCTL (last record)"},
    {0x83, "ASF_RMCP (last record)"}, {0x84, "ASF_ADDR (last record)"},
};
#define ASF_HEAD Enum(0, 1, "Type", kAsfTypes), Reserved(1, 1), Int(2, 2, "Length")
constexpr Field kAsfOther[] = {ASF_HEAD};
// 4.1.2.1
constexpr Bit kAsfFeatureFlags[] = {{0, 0, "SMBus Alerts"}};
constexpr Field kAsfInfo[] = {
    ASF_HEAD,
    Int(4, 1, "Min Watchdog Reset Value"),
    Int(5, 1, "Min ASF Sensor Inter-poll Wait Time"),
    Int(6, 2, "System ID"),
    Int(8, 4, "IANA Manufacturer ID"),
    Flags(12, 1, "Feature Flags", kAsfFeatureFlags),
    Reserved(13, 3),
};
// 4.1.2.2
constexpr Field kAsfAlert[] = {
    Int(0, 1, "Device Address"),   Int(1, 1, "Command"),       Int(2, 1, "Data Mask"),
    Int(3, 1, "Compare Value"),    Int(4, 1, "Event Sensor Type"), Int(5, 1, "Event Type"),
    Int(6, 1, "Event Offset"),     Int(7, 1, "Event Source Type"), Int(8, 1, "Event Severity"),
    Int(9, 1, "Sensor Number"),    Int(10, 1, "Entity"),       Int(11, 1, "Entity Instance"),
};
constexpr Part kAsfAlertSummary[] = {Say("Address", "Device Address"), Say("Command", "Command"),
                                     Say("Sensor", "Sensor Number")};
constexpr Array kAsfAlerts = {.name = "Device Array",
                              .size_from = {7, 1},
                              .kind = Kind::kStruct,
                              .fields = kAsfAlert,
                              .summary = kAsfAlertSummary};
constexpr Field kAsfAlrt[] = {
    ASF_HEAD,
    Int(4, 1, "Assertion Event Bit Mask"),
    Int(5, 1, "Deassertion Event Bit Mask"),
    Int(6, 1, "Number Of Alerts"),
    Int(7, 1, "Array Element Length"),
    Entries(8, "Device Array", kAsfAlerts).CountFrom({6, 1}),
};
// 4.1.2.3
constexpr Field kAsfControl[] = {
    Int(0, 1, "Function"), Int(1, 1, "Device Address"), Int(2, 1, "Command"), Int(3, 1, "Data Value")};
constexpr Part kAsfControlSummary[] = {Say("Function", "Function"), Say("Address", "Device Address"),
                                       Say("Command", "Command")};
constexpr Array kAsfControls = {.name = "Control Array",
                                .size_from = {5, 1},
                                .kind = Kind::kStruct,
                                .fields = kAsfControl,
                                .summary = kAsfControlSummary};
constexpr Field kAsfRctl[] = {
    ASF_HEAD,
    Int(4, 1, "Number of Controls"),
    Int(5, 1, "Array Element Length"),
    Reserved(6, 2),
    Entries(8, "Control Array", kAsfControls).CountFrom({4, 1}),
};
// 4.1.2.4
constexpr Field kAsfRmcp[] = {
    ASF_HEAD,
    Bytes(4, 7, "Remote Control Capabilities"),
    Int(11, 1, "RMCP Boot Options Completion Code"),
    Int(12, 4, "RMCP IANA Enterprise ID"),
    Int(16, 1, "RMCP Special Command"),
    Int(17, 2, "RMCP Special Command Parameter"),
    Int(19, 2, "RMCP Boot Options"),
    Int(21, 2, "RMCP OEM Parameters"),
};
// 4.1.2.5
constexpr Array kAsfAddresses = {.name = "Fixed SMBus Address", .size = 1};
constexpr Field kAsfAddr[] = {
    ASF_HEAD,
    Int(4, 1, "SEEPROM Address"),
    Int(5, 1, "Number Of Devices"),
    Entries(6, "Fixed SMBus Address", kAsfAddresses).CountFrom({5, 1}),
};
#undef ASF_HEAD
constexpr Part kAsfInfoSummary[] = {Say("Manufacturer", "IANA Manufacturer ID"), Say("System", "System ID"),
                                    SetBits("Feature Flags")};
constexpr Part kAsfAlrtSummary[] = {Say("Alerts", "Number Of Alerts")};
constexpr Part kAsfRctlSummary[] = {Say("Controls", "Number of Controls")};
constexpr Part kAsfRmcpSummary[] = {Say("Enterprise", "RMCP IANA Enterprise ID"),
                                    Say("Command", "RMCP Special Command")};
constexpr Part kAsfAddrSummary[] = {Say("SEEPROM", "SEEPROM Address"), Say("Devices", "Number Of Devices")};
constexpr RecordType kAsfRecordTypes[] = {
    {0x00, "ASF_INFO", kAsfInfo, kAsfInfoSummary}, {0x01, "ASF_ALRT", kAsfAlrt, kAsfAlrtSummary},
    {0x02, "ASF_RCTL", kAsfRctl, kAsfRctlSummary}, {0x03, "ASF_RMCP", kAsfRmcp, kAsfRmcpSummary},
    {0x04, "ASF_ADDR", kAsfAddr, kAsfAddrSummary}, {0x80, "ASF_INFO", kAsfInfo, kAsfInfoSummary},
    {0x81, "ASF_ALRT", kAsfAlrt, kAsfAlrtSummary}, {0x82, "ASF_RCTL", kAsfRctl, kAsfRctlSummary},
    {0x83, "ASF_RMCP", kAsfRmcp, kAsfRmcpSummary}, {0x84, "ASF_ADDR", kAsfAddr, kAsfAddrSummary},
};
constexpr Records kAsfRecords = {.type = {0, 1}, .length = {2, 2}, .types = kAsfRecordTypes, .other = kAsfOther};
constexpr Field kAsf[] = {RecordList(36, "Information Records", kAsfRecords)};
constexpr Table kAsfTable = {.signature = "ASF!", .name = "Alert Standard Format Table", .fields = kAsf};

// AMD I/O Virtualization Technology (IOMMU), document 48882 rev 3.08,
// 5.2 IVRS: the I/O virtualization definition blocks of types 10h, 11h
// and 40h with their device entries (5.2.2.2), and the memory definition
// blocks (5.2.2.3).
constexpr Bit kIvinfo[] = {
    {0, 0, "EFRSup"}, {1, 1, "DMA Guard Optional Support"}, {5, 7, "GVAsize"}, {8, 14, "PAsize"},
    {15, 21, "VAsize"}, {22, 22, "HATDis"},
};
constexpr Value kIvrsTypes[] = {
    {0x10, "IVHD type 10h"}, {0x11, "IVHD type 11h"}, {0x40, "IVHD type 40h"},
    {0x20, "IVMD type 20h (all peripherals)"}, {0x21, "IVMD type 21h (a peripheral)"},
    {0x22, "IVMD type 22h (a range of peripherals)"},
};
constexpr Bit kIvhdFlags[] = {
    {0, 0, "HtTunEn"}, {1, 1, "PassPW"}, {2, 2, "ResPassPW"}, {3, 3, "Isoc"},
    {4, 4, "IotlbSup"}, {5, 5, "Coherent"}, {6, 6, "PreFSup"}, {7, 7, "PPRSup"},
};
constexpr Bit kIvmdFlags[] = {{0, 0, "Unity"}, {1, 1, "IR"}, {2, 2, "IW"}, {3, 3, "ExclusionRange"}};
constexpr Value kDeviceEntryTypes[] = {
    {0, "Reserved (padding)"}, {1, "All"},           {2, "Select"},           {3, "Start of Range"},
    {4, "End of Range"},       {0x42, "Alias Select"}, {0x43, "Alias Start of Range"}, {0x46, "Extended Select"},
    {0x47, "Extended Start of Range"}, {0x48, "Special"}, {0xF0, "ACPI_HID"},
};
#define DEV_HEAD Enum(0, 1, "Type", kDeviceEntryTypes), Int(1, 2, "DeviceID"), Int(3, 1, "DTE Setting")
constexpr Field kDevice4[] = {DEV_HEAD};
constexpr Field kDeviceAlias[] = {DEV_HEAD, Reserved(4, 1), Int(5, 2, "Source DeviceID"), Reserved(7, 1)};
constexpr Field kDeviceExtended[] = {DEV_HEAD, Int(4, 4, "Extended DTE Setting")};
constexpr Field kDevice8[] = {DEV_HEAD, Reserved(4, 4)};
constexpr Value kSpecialVarieties[] = {{1, "IOAPIC"}, {2, "HPET"}};
constexpr Field kDeviceSpecial[] = {
    DEV_HEAD, Int(4, 1, "Handle"), Int(5, 2, "Source DeviceID"), Enum(7, 1, "Variety", kSpecialVarieties)};
constexpr Value kUidFormats[] = {{0, "not present"}, {1, "integer"}, {2, "character string"}};
constexpr Field kDeviceHid[] = {
    DEV_HEAD,
    Chars(4, 8, "Hardware ID"),
    Chars(12, 8, "Compatible ID"),
    Enum(20, 1, "UID Format", kUidFormats),
    Int(21, 1, "UID Length"),
    Bytes(22, 0, "UID").LengthFrom({21, 1}),
};
#undef DEV_HEAD
constexpr Part kDevice4Summary[] = {Say("DeviceID", "DeviceID"), Say("DTE", "DTE Setting")};
constexpr Part kDeviceAliasSummary[] = {Say("DeviceID", "DeviceID"), Say("Source", "Source DeviceID"),
                                        Say("DTE", "DTE Setting")};
constexpr Part kDeviceExtendedSummary[] = {Say("DeviceID", "DeviceID"), Say("DTE", "DTE Setting"),
                                           Say("Extended DTE", "Extended DTE Setting")};
constexpr Part kDeviceSpecialSummary[] = {Named("Variety"), Say("Handle", "Handle"),
                                          Say("Source", "Source DeviceID")};
constexpr Part kDeviceHidSummary[] = {Say("", "Hardware ID"), Say("DeviceID", "DeviceID"), Say("UID", "UID")};
constexpr RecordType kDeviceEntryTypeList[] = {
    {0, "Reserved (padding)", kDevice4, kDevice4Summary, 4},
    {1, "All", kDevice4, kDevice4Summary, 4},
    {2, "Select", kDevice4, kDevice4Summary, 4},
    {3, "Start of Range", kDevice4, kDevice4Summary, 4},
    {4, "End of Range", kDevice4, kDevice4Summary, 4},
    {0x42, "Alias Select", kDeviceAlias, kDeviceAliasSummary, 8},
    {0x43, "Alias Start of Range", kDeviceAlias, kDeviceAliasSummary, 8},
    {0x46, "Extended Select", kDeviceExtended, kDeviceExtendedSummary, 8},
    {0x47, "Extended Start of Range", kDeviceExtended, kDeviceExtendedSummary, 8},
    {0x48, "Special", kDeviceSpecial, kDeviceSpecialSummary, 8},
    {0xF0, "ACPI_HID", kDeviceHid, kDeviceHidSummary, 22, {21, 1}, 1},
    // Types 40h to 7Fh not defined: eight bytes each.
    {0x40, "Reserved", kDevice8, kDevice4Summary, 8},
    {0x41, "Reserved", kDevice8, kDevice4Summary, 8},
    {0x44, "Reserved", kDevice8, kDevice4Summary, 8},
    {0x45, "Reserved", kDevice8, kDevice4Summary, 8},
};
constexpr Field kDeviceOther[] = {Enum(0, 1, "Type", kDeviceEntryTypes)};
constexpr Records kDeviceEntries = {
    .type = {0, 1}, .length = {}, .types = kDeviceEntryTypeList, .other = kDeviceOther};
#define IVHD_HEAD                                                                                     \
  Enum(0, 1, "Type", kIvrsTypes), Flags(1, 1, "Flags", kIvhdFlags), Int(2, 2, "Length"),                \
      Int(4, 2, "IOMMU DeviceID"), Int(6, 2, "Capability Offset"),                                      \
      Address(8, 8, "IOMMU Base Address", Check::kDevice), Int(16, 2, "PCI Segment Group"),           \
      Int(18, 2, "IOMMU Info")
constexpr Field kIvhd10[] = {
    IVHD_HEAD,
    Int(20, 4, "IOMMU Feature Reporting"),
    RecordList(24, "IVHD Device Entries", kDeviceEntries),
};
constexpr Field kIvhd11[] = {
    IVHD_HEAD,
    Int(20, 4, "IOMMU Attributes"),
    Int(24, 8, "EFR Register Image"),
    Reserved(32, 8),
    RecordList(40, "IVHD Device Entries", kDeviceEntries),
};
constexpr Field kIvhd40[] = {
    IVHD_HEAD,
    Int(20, 4, "IOMMU Attributes"),
    Int(24, 8, "EFR Register Image"),
    Int(32, 8, "EFR Register Image 2"),
    RecordList(40, "IVHD Device Entries", kDeviceEntries),
};
#undef IVHD_HEAD
constexpr Field kIvmd[] = {
    Enum(0, 1, "Type", kIvrsTypes),
    Flags(1, 1, "Flags", kIvmdFlags),
    Int(2, 2, "Length"),
    Int(4, 2, "DeviceID"),
    Int(6, 2, "Auxiliary Data"),
    Reserved(8, 8),
    Address(16, 8, "IVMD Start Address"),
    Int(24, 8, "IVMD Memory Block Length"),
};
constexpr Field kIvrsOther[] = {Enum(0, 1, "Type", kIvrsTypes), Int(1, 1, "Flags"), Int(2, 2, "Length")};
constexpr Part kIvhdSummary[] = {Say("IOMMU", "IOMMU DeviceID"), Say("Base", "IOMMU Base Address"),
                                 Say("Segment", "PCI Segment Group")};
constexpr Part kIvmdSummary[] = {Say("DeviceID", "DeviceID"), Say("Start", "IVMD Start Address"),
                                 Say("Length", "IVMD Memory Block Length")};
constexpr RecordType kIvrsRecordTypes[] = {
    {0x10, "I/O Virtualization Hardware Definition (IVHD) type 10h", kIvhd10, kIvhdSummary},
    {0x11, "I/O Virtualization Hardware Definition (IVHD) type 11h", kIvhd11, kIvhdSummary},
    {0x40, "I/O Virtualization Hardware Definition (IVHD) type 40h", kIvhd40, kIvhdSummary},
    {0x20, "I/O Virtualization Memory Definition (IVMD) type 20h", kIvmd, kIvmdSummary},
    {0x21, "I/O Virtualization Memory Definition (IVMD) type 21h", kIvmd, kIvmdSummary},
    {0x22, "I/O Virtualization Memory Definition (IVMD) type 22h", kIvmd, kIvmdSummary},
};
constexpr Records kIvrsRecords = {.type = {0, 1}, .length = {2, 2}, .types = kIvrsRecordTypes, .other = kIvrsOther};
constexpr Field kIvrs[] = {
    Flags(36, 4, "IVinfo", kIvinfo),
    Reserved(40, 8),
    RecordList(48, "I/O Virtualization Definition Blocks", kIvrsRecords),
};
constexpr Table kIvrsTable = {.signature = "IVRS", .name = "I/O Virtualization Reporting Structure", .fields = kIvrs};

// TCG ACPI 1.3, 7.1 TCPA: the client (7.1.1) and server
// (7.1.2) layouts, told by the Platform Class.
constexpr Value kTcpaPlatformClass[] = {{0, "Client platform"}, {1, "Server platform"}};
constexpr Field kTcpaClient[] = {
    Enum(0, 2, "Platform Class", kTcpaPlatformClass),
    Int(2, 4, "Log Area Minimum Length (LAML)"),
    Address(6, 8, "Log Area Start Address (LASA)"),
};
constexpr Bit kTcpaDeviceFlags[] = {{0, 0, "PCI Device"}, {1, 1, "Bus is Pnp"}, {2, 2, "Address Valid"}};
constexpr Bit kTcpaInterruptFlags[] = {
    {0, 0, "Mode"}, {1, 1, "Polarity"}, {2, 2, "GPE"}, {3, 3, "Global System Interrupt"}};
constexpr Field kTcpaServer[] = {
    Enum(0, 2, "Platform Class", kTcpaPlatformClass),
    Reserved(2, 2),
    Int(4, 8, "Log Area Minimum Length (LAML)"),
    Address(12, 8, "Log Area Start Address (LASA)"),
    Int(20, 2, "TCG Revision"),  // the revision of the TCG document the platform follows
    Flags(22, 1, "Device Flags", kTcpaDeviceFlags),
    Flags(23, 1, "Interrupt Flags", kTcpaInterruptFlags),
    Int(24, 1, "GPE"),
    Reserved(25, 3),
    Int(28, 4, "Global System Interrupt"),
    Gas(32, "Base Address"),
    Reserved(44, 4),
    Gas(48, "Configuration Address"),
    Int(60, 1, "PCI Segment Group Number"),
    Int(61, 1, "PCI Bus Number"),
    Int(62, 1, "PCI Device Number"),
    Int(63, 1, "PCI Function Number"),
};
constexpr Field kTcpaOther[] = {Enum(0, 2, "Platform Class", kTcpaPlatformClass)};
constexpr Part kTcpaSummary[] = {Say("Log at", "Log Area Start Address (LASA)"),
                                 Say("Minimum length", "Log Area Minimum Length (LAML)")};
constexpr RecordType kTcpaLayouts[] = {
    {0, "Client platform", kTcpaClient, kTcpaSummary, 14},
    {1, "Server platform", kTcpaServer, kTcpaSummary, 64},
};
constexpr Records kTcpaRecords = {.type = {0, 2}, .length = {}, .types = kTcpaLayouts, .other = kTcpaOther};
constexpr Field kTcpa[] = {RecordList(36, "Platform", kTcpaRecords)};
constexpr Table kTcpaTable = {.signature = "TCPA", .name = "Trusted Computing Platform Alliance Capabilities Table",
                              .fields = kTcpa};

// Microsoft Hardware Watchdog Timers Design 1.00, WDAT:
// the watchdog action table and its instruction entries.
constexpr Bit kWatchdogFlags[] = {{0, 0, "Enabled"}, {7, 7, "Stopped In Sleep State"}};
constexpr Value kWatchdogActions[] = {
    {0x01, "WATCHDOG_ACTION_RESET"},
    {0x04, "WATCHDOG_ACTION_QUERY_CURRENT_COUNTDOWN_PERIOD"},
    {0x05, "WATCHDOG_ACTION_QUERY_COUNTDOWN_PERIOD"},
    {0x06, "WATCHDOG_ACTION_SET_COUNTDOWN_PERIOD"},
    {0x08, "WATCHDOG_ACTION_QUERY_RUNNING_STATE"},
    {0x09, "WATCHDOG_ACTION_SET_RUNNING_STATE"},
    {0x0A, "WATCHDOG_ACTION_QUERY_STOPPED_STATE"},
    {0x0B, "WATCHDOG_ACTION_SET_STOPPED_STATE"},
    {0x10, "WATCHDOG_ACTION_QUERY_REBOOT"},
    {0x11, "WATCHDOG_ACTION_SET_REBOOT"},
    {0x12, "WATCHDOG_ACTION_QUERY_SHUTDOWN"},
    {0x13, "WATCHDOG_ACTION_SET_SHUTDOWN"},
    {0x20, "WATCHDOG_ACTION_QUERY_WATCHDOG_STATUS"},
    {0x21, "WATCHDOG_ACTION_SET_WATCHDOG_STATUS"},
};
constexpr Bit kWatchdogInstructionFlags[] = {{0, 6, "Instruction"}, {7, 7, "WATCHDOG_INSTRUCTION_PRESERVE_REGISTER"}};
constexpr Field kWatchdogEntry[] = {
    Enum(0, 1, "Watchdog Action", kWatchdogActions),
    Flags(1, 1, "Instruction Flags", kWatchdogInstructionFlags),
    Reserved(2, 2),
    Gas(4, "Register Region"),
    Int(16, 4, "Value"),
    Int(20, 4, "Mask"),
};
constexpr Part kWatchdogEntrySummary[] = {Named("Watchdog Action"), Say("", "Register Region"), Say("Value", "Value")};
constexpr Array kWatchdogEntries = {.name = "Watchdog Instruction Entry",
                                    .size = 24,
                                    .kind = Kind::kStruct,
                                    .fields = kWatchdogEntry,
                                    .summary = kWatchdogEntrySummary};
constexpr Field kWdat[] = {
    Int(36, 4, "Watchdog Header Length"),
    Int(40, 2, "PCI Segment"),
    Int(42, 1, "PCI Bus Number"),
    Int(43, 1, "PCI Device Number"),
    Int(44, 1, "PCI Function Number"),
    Reserved(45, 3),
    Int(48, 4, "Timer Period"),
    Int(52, 4, "Maximum Count"),
    Int(56, 4, "Minimum Count"),
    Flags(60, 1, "Watchdog Flags", kWatchdogFlags),
    Reserved(61, 3),
    Int(64, 4, "Number Watchdog Instruction Entries"),
    Entries(68, "Watchdog Instruction Entry", kWatchdogEntries).CountFrom({64, 4}),
};
constexpr Table kWdatTable = {.signature = "WDAT", .name = "Watchdog Action Table", .fields = kWdat};

// Microsoft Watchdog Timer Resource Table (WDRT) 1.00.
constexpr Value kWdrtUnits[] = {{0, "1 second"}, {1, "100 milliseconds"}, {2, "10 milliseconds"}};
constexpr Field kWdrt[] = {
    Gas(36, "Control Register Address", Check::kDevice),
    Gas(48, "Count Register Address", Check::kDevice),
    Int(60, 2, "PCI Device ID"),
    Int(62, 2, "PCI Vendor ID"),
    Int(64, 1, "PCI Bus Number"),
    Int(65, 1, "PCI Device Number"),
    Int(66, 1, "PCI Function Number"),
    Int(67, 1, "PCI Segment"),
    Int(68, 2, "Max Count"),
    Enum(70, 1, "Units", kWdrtUnits),
};
constexpr Table kWdrtTable = {.signature = "WDRT", .name = "Watchdog Resource Table", .fields = kWdrt};

// Intel ICH Family Watchdog Timer (WDT) Application Note (AP-725), the
// Watchdog Timer Description Table (WDDT).
constexpr Bit kWddtStatus[] = {
    {0, 0, "Available"},         {1, 1, "Active"},          {2, 2, "Owned by OS"},
    {11, 11, "User Reset Event"}, {12, 12, "WDT Event"},     {13, 13, "Power Fail Event"},
    {14, 14, "Unknown Reset Event"},
};
constexpr Bit kWddtCapability[] = {
    {0, 0, "Auto Reset"}, {1, 1, "Alert Support"}, {2, 2, "Platform Shutdown"}, {3, 3, "Immediate Shutdown"},
    {4, 4, "BIOS Handoff Support"}};
constexpr Field kWddt[] = {
    Int(36, 2, "Format Version"),  // the version of the WDDT document the table follows
    Int(38, 2, "Table Version"),
    Int(40, 2, "Vendor ID"),
    Gas(42, "Base Address"),
    Int(54, 2, "Timer Max Count"),
    Int(56, 2, "Timer Min Count"),
    Int(58, 2, "Timer Count Period"),
    Flags(60, 2, "Status", kWddtStatus),
    Flags(62, 2, "Capability", kWddtCapability),
};
constexpr Table kWddtTable = {.signature = "WDDT", .name = "Watchdog Timer Description Table", .fields = kWddt};

// Windows Platform Binary Table (WPBT) 1.0: the binary's place and its
// command line (UTF-16 characters).
constexpr Value kWpbtLayouts[] = {{1, "Image location"}};
constexpr Value kWpbtTypes[] = {{1, "Native PE image"}};
constexpr Field kWpbt[] = {
    Int(36, 4, "Handoff Memory Size"),
    Address(40, 8, "Handoff Memory Location"),
    Enum(48, 1, "Content Layout", kWpbtLayouts),
    Enum(49, 1, "Content Type", kWpbtTypes),
    Int(50, 2, "Command Line Arguments Length"),
    Field{.offset = 52, .name = "Command Line Arguments", .kind = Kind::kUtf16}.LengthFrom({50, 2}),
};
constexpr Table kWpbtTable = {.signature = "WPBT", .name = "Windows Platform Binary Table", .fields = kWpbt};

// Microsoft Software Licensing Tables (SLIC and MSDM) 1.0, 2.2 SLIC: the
// OEM public key and the Windows marker.  The key's modulus and the
// marker's signature are held as secrets: masked until asked.
constexpr Value kSlicTypes[] = {{0, "OEM Public Key Structure"}, {1, "SLIC Marker Structure"}};
constexpr Field kSlicOther[] = {Enum(0, 4, "Type", kSlicTypes), Int(4, 4, "Length")};
constexpr Field kSlicPublicKey[] = {
    Enum(0, 4, "Type", kSlicTypes),
    Int(4, 4, "Length"),
    Int(8, 1, "bType"),
    Int(9, 1, "bVersion"),
    Reserved(10, 2),
    Int(12, 4, "aiKeyAlg"),
    Chars(16, 4, "magic"),
    Int(20, 4, "bitlen"),
    Int(24, 4, "pubexp"),
    Bytes(28, 128, "modulus").Secret(),
};
constexpr Field kSlicMarker[] = {
    Enum(0, 4, "Type", kSlicTypes),
    Int(4, 4, "Length"),
    Int(8, 4, "dwVersion"),
    Chars(12, 6, "sOEMID"),
    Chars(18, 8, "sOEMTABLEID"),
    Chars(26, 8, "sWINDOWS"),
    Int(34, 4, "SLIC Version"),
    Reserved(38, 16),
    Bytes(54, 128, "Signature").Secret(),
};
// Never the key or the signature: they are secrets.
constexpr Part kSlicPublicKeySummary[] = {Say("", "magic"), Say("Bits", "bitlen")};
constexpr Part kSlicMarkerSummary[] = {Say("OEM", "sOEMID"), Say("Table", "sOEMTABLEID"), Say("Version", "dwVersion")};
constexpr RecordType kSlicRecordTypes[] = {
    {0, "OEM Public Key Structure", kSlicPublicKey, kSlicPublicKeySummary},
    {1, "SLIC Marker Structure", kSlicMarker, kSlicMarkerSummary},
};
constexpr Records kSlicRecords = {.type = {0, 4}, .length = {4, 4}, .types = kSlicRecordTypes, .other = kSlicOther};
constexpr Field kSlic[] = {RecordList(36, "Licensing Structures", kSlicRecords)};
constexpr Table kSlicTable = {.signature = "SLIC", .name = "Software Licensing Description Table", .fields = kSlic};

// Intelligent Platform Management Interface (IPMI) 2.0, Appendix C1
// Service Processor Management Interface Description Table (SPMI).
constexpr Value kSpmiInterfaceTypes[] = {
    {1, "Keyboard Controller Style (KCS)"}, {2, "Server Management Interface Chip (SMIC)"},
    {3, "Block Transfer (BT)"}, {4, "SMBus System Interface (SSIF)"}};
constexpr Bit kSpmiInterruptType[] = {{0, 0, "SCI triggered through GPE"}, {1, 1, "I/O APIC/SAPIC interrupt"}};
constexpr Bit kSpmiPciDeviceFlag[] = {{0, 0, "PCI Device"}};
constexpr Field kSpmi[] = {
    Enum(36, 1, "Interface Type", kSpmiInterfaceTypes),
    // "This field must always be 01h".
    Int(37, 1, "Reserved"),
    Int(38, 2, "IPMI Revision"),  // the IPMI version the interface follows (BCD)
    Flags(40, 1, "Interrupt Type", kSpmiInterruptType),
    Int(41, 1, "GPE"),
    Reserved(42, 1),
    Flags(43, 1, "PCI Device Flag", kSpmiPciDeviceFlag),
    Int(44, 4, "Global System Interrupt"),
    Gas(48, "Base Address"),
    Int(60, 1, "PCI Segment Group Number"),
    Int(61, 1, "PCI Bus Number"),
    Int(62, 1, "PCI Device Number"),
    Int(63, 1, "PCI Function Number"),
    Int(64, 1, "Reserved").Optional(),
};
constexpr Table kSpmiTable = {
    .signature = "SPMI", .name = "Service Processor Management Interface Table", .fields = kSpmi};

// DMTF Management Component Transport Protocol (MCTP) Host Interface
// 1.0 (DSP0256), 6.1 Management Controller Host Interface Table (MCHI).
constexpr Field kMchi[] = {
    Int(36, 1, "Interface Type"),
    Int(37, 1, "MHI Protocol Identifier"),
    Bytes(38, 8, "MHI Protocol Data"),
    Flags(46, 1, "Interrupt Type", kSpmiInterruptType),
    Int(47, 1, "GPE"),
    Flags(48, 1, "PCI Device Flag", kSpmiPciDeviceFlag),
    Int(49, 4, "Global System Interrupt"),
    Gas(53, "Base Address"),
    Int(65, 1, "PCI Segment Group Number"),
    Int(66, 1, "PCI Bus Number"),
    Int(67, 1, "PCI Device Number"),
    Int(68, 1, "PCI Function Number"),
};
constexpr Table kMchiTable = {.signature = "MCHI", .name = "Management Controller Host Interface Table",
                              .fields = kMchi};

constexpr const Table* kX86Tables[] = {
    &kAsfTable, &kIvrsTable, &kTcpaTable, &kWdatTable, &kWdrtTable,
    &kWddtTable, &kWpbtTable, &kSlicTable, &kSpmiTable, &kMchiTable,
};

}  // namespace

std::span<const Table* const> X86Tables() { return kX86Tables; }

}  // namespace norvane::decode::desc
