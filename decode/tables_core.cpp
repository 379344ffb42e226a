// Descriptions of the root structures and the tables every x86 machine has:
// the common header, RSDP, FACS, RSDT, XSDT, FACP (FADT) and APIC (MADT).
// Field names are ACPI's own.
#include "descriptions.h"

namespace norvane::decode::desc {
namespace {

// ACPI 6.5, 5.2.6 System Description Table Header.
constexpr Field kHeader[] = {
    Chars(0, 4, "Signature"),
    Int(4, 4, "Length"),
    Int(8, 1, "Revision"),
    Int(9, 1, "Checksum"),
    Chars(10, 6, "OEMID"),
    Chars(16, 8, "OEM Table ID"),
    Int(24, 4, "OEM Revision"),
    Chars(28, 4, "Creator ID"),
    Int(32, 4, "Creator Revision"),
};

// ACPI 6.5, 5.2.5.3 Root System Description Pointer (RSDP) Structure.  The
// fields of revision 2 and later follow the first 20 bytes of ACPI 1.0.
constexpr Field kRsdp[] = {
    Chars(0, 8, "Signature"),
    Int(8, 1, "Checksum"),
    Chars(9, 6, "OEMID"),
    Int(15, 1, "Revision"),
    TablePointer(16, 4, "RsdtAddress"),
    Int(20, 4, "Length").Rev(2),
    TablePointer(24, 8, "XsdtAddress").Rev(2),
    Int(32, 1, "Extended Checksum").Rev(2),
    Reserved(33, 3).Rev(2),
};
constexpr Table kRsdpTable = {.signature = "RSDP", .name = "Root System Description Pointer", .fields = kRsdp};

// ACPI 6.5, 5.2.10 Firmware ACPI Control Structure (FACS), versions 0
// (ACPI 1.0) to 3; the version is its Version field (offset 32, reserved
// and zero in version 0).
constexpr Bit kGlobalLock[] = {{0, 0, "Pending"}, {1, 1, "Owned"}};
constexpr Bit kFacsFlags[] = {{0, 0, "S4BIOS_F"}, {1, 1, "64BIT_WAKE_SUPPORTED_F"}};
constexpr Bit kOspmFlags[] = {{0, 0, "64BIT_WAKE_F"}};
constexpr Field kFacs[] = {
    Chars(0, 4, "Signature"),
    Int(4, 4, "Length"),
    Int(8, 4, "Hardware Signature"),
    Address(12, 4, "Firmware_Waking_Vector"),
    Flags(16, 4, "Global Lock", kGlobalLock),
    Flags(20, 4, "Flags", kFacsFlags),
    Reserved(24, 40).Rev(0, 0),
    Address(24, 8, "X_Firmware_Waking_Vector").Rev(1),
    Int(32, 1, "Version").Rev(1),
    Reserved(33, 31).Rev(1, 1),
    Reserved(33, 3).Rev(2),
    Flags(36, 4, "OSPM Flags", kOspmFlags).Rev(2),
    Reserved(40, 24).Rev(2),
};
constexpr Table kFacsTable = {.signature = "FACS", .name = "Firmware ACPI Control Structure", .fields = kFacs};

// ACPI 6.5, 5.2.7 Root System Description Table (RSDT).
constexpr Array kRsdtEntry = {.name = "Entry", .size = 4, .kind = Kind::kTablePointer, .check = Check::kTable};
constexpr Field kRsdt[] = {Entries(36, "Entry", kRsdtEntry)};
constexpr Table kRsdtTable = {.signature = "RSDT", .name = "Root System Description Table", .fields = kRsdt};

// ACPI 6.5, 5.2.8 Extended System Description Table (XSDT).
constexpr Array kXsdtEntry = {.name = "Entry", .size = 8, .kind = Kind::kTablePointer, .check = Check::kTable};
constexpr Field kXsdt[] = {Entries(36, "Entry", kXsdtEntry)};
constexpr Table kXsdtTable = {.signature = "XSDT", .name = "Extended System Description Table", .fields = kXsdt};

// ACPI 6.5, 5.2.9 Fixed ACPI Description Table (FADT), revisions 1 (ACPI
// 1.0: 116 bytes) to 6 (276 bytes).  Revision 1 has INT_MODEL and reserved
// bytes where ACPI 2.0 put Preferred_PM_Profile, PSTATE_CNT, CST_CNT and
// IAPC_BOOT_ARCH; revisions 2 to 4 reserve the bytes at 129 that ACPI 5.1
// gave to ARM_BOOT_ARCH and the FADT Minor Version.
constexpr Value kPmProfile[] = {
    {0, "Unspecified"},  {1, "Desktop"},        {2, "Mobile"},
    {3, "Workstation"},  {4, "Enterprise Server"}, {5, "SOHO Server"},
    {6, "Appliance PC"}, {7, "Performance Server"}, {8, "Tablet"},
};
// ACPI 6.5, 5.2.9.3 IA-PC Boot Architecture Flags.
constexpr Bit kIapcBootArch[] = {
    {0, 0, "LEGACY_DEVICES"},     {1, 1, "8042"},
    {2, 2, "VGA Not Present"},    {3, 3, "MSI Not Supported"},
    {4, 4, "PCIe ASPM Controls"}, {5, 5, "CMOS RTC Not Present"},
};
// ACPI 6.5, 5.2.9.4 ARM Architecture Boot Flags.
constexpr Bit kArmBootArch[] = {{0, 0, "PSCI_COMPLIANT"}, {1, 1, "PSCI_USE_HVC"}};
// ACPI 6.5, 5.2.9 Table 5.10 Fixed ACPI Description Table Fixed Feature Flags.
constexpr Bit kFadtFlags[] = {
    {0, 0, "WBINVD"},
    {1, 1, "WBINVD_FLUSH"},
    {2, 2, "PROC_C1"},
    {3, 3, "P_LVL2_UP"},
    {4, 4, "PWR_BUTTON"},
    {5, 5, "SLP_BUTTON"},
    {6, 6, "FIX_RTC"},
    {7, 7, "RTC_S4"},
    {8, 8, "TMR_VAL_EXT"},
    {9, 9, "DCK_CAP"},
    {10, 10, "RESET_REG_SUP"},
    {11, 11, "SEALED_CASE"},
    {12, 12, "HEADLESS"},
    {13, 13, "CPU_SW_SLP"},
    {14, 14, "PCI_EXP_WAK"},
    {15, 15, "USE_PLATFORM_CLOCK"},
    {16, 16, "S4_RTC_STS_VALID"},
    {17, 17, "REMOTE_POWER_ON_CAPABLE"},
    {18, 18, "FORCE_APIC_CLUSTER_MODEL"},
    {19, 19, "FORCE_APIC_PHYSICAL_DESTINATION_MODE"},
    {20, 20, "HW_REDUCED_ACPI"},
    {21, 21, "LOW_POWER_S0_IDLE_CAPABLE"},
    {22, 23, "PERSISTENT_CPU_CACHES"},
};
constexpr Bit kFadtMinorVersion[] = {{0, 3, "Minor Version"}, {4, 7, "Errata Version"}};
constexpr Field kFacp[] = {
    TablePointer(36, 4, "FIRMWARE_CTRL"),
    TablePointer(40, 4, "DSDT"),
    Int(44, 1, "INT_MODEL").Rev(1, 1),
    // Formerly INT_MODEL; ACPI 2.0 and later allow 0 or 1 here.
    Int(44, 1, "Reserved").Rev(2),
    Reserved(45, 1).Rev(1, 1),
    Enum(45, 1, "Preferred_PM_Profile", kPmProfile).Rev(2),
    Int(46, 2, "SCI_INT"),
    Int(48, 4, "SMI_CMD"),
    Int(52, 1, "ACPI_ENABLE"),
    Int(53, 1, "ACPI_DISABLE"),
    Int(54, 1, "S4BIOS_REQ"),
    Reserved(55, 1).Rev(1, 1),
    Int(55, 1, "PSTATE_CNT").Rev(2),
    Int(56, 4, "PM1a_EVT_BLK"),
    Int(60, 4, "PM1b_EVT_BLK"),
    Int(64, 4, "PM1a_CNT_BLK"),
    Int(68, 4, "PM1b_CNT_BLK"),
    Int(72, 4, "PM2_CNT_BLK"),
    Int(76, 4, "PM_TMR_BLK"),
    Int(80, 4, "GPE0_BLK"),
    Int(84, 4, "GPE1_BLK"),
    Int(88, 1, "PM1_EVT_LEN"),
    Int(89, 1, "PM1_CNT_LEN"),
    Int(90, 1, "PM2_CNT_LEN"),
    Int(91, 1, "PM_TMR_LEN"),
    Int(92, 1, "GPE0_BLK_LEN"),
    Int(93, 1, "GPE1_BLK_LEN"),
    Int(94, 1, "GPE1_BASE"),
    Reserved(95, 1).Rev(1, 1),
    Int(95, 1, "CST_CNT").Rev(2),
    Int(96, 2, "P_LVL2_LAT"),
    Int(98, 2, "P_LVL3_LAT"),
    Int(100, 2, "FLUSH_SIZE"),
    Int(102, 2, "FLUSH_STRIDE"),
    Int(104, 1, "DUTY_OFFSET"),
    Int(105, 1, "DUTY_WIDTH"),
    Int(106, 1, "DAY_ALRM"),
    Int(107, 1, "MON_ALRM"),
    Int(108, 1, "CENTURY"),
    Reserved(109, 3).Rev(1, 1),
    Flags(109, 2, "IAPC_BOOT_ARCH", kIapcBootArch).Rev(2),
    Reserved(111, 1).Rev(2),
    Flags(112, 4, "Flags", kFadtFlags),
    Gas(116, "RESET_REG").Rev(2),
    Int(128, 1, "RESET_VALUE").Rev(2),
    Reserved(129, 3).Rev(2, 4),
    Flags(129, 2, "ARM_BOOT_ARCH", kArmBootArch).Rev(5),
    Flags(131, 1, "FADT Minor Version", kFadtMinorVersion).Rev(5),
    TablePointer(132, 8, "X_FIRMWARE_CTRL").Rev(3),
    TablePointer(140, 8, "X_DSDT").Rev(3),
    Gas(148, "X_PM1a_EVT_BLK").Rev(3),
    Gas(160, "X_PM1b_EVT_BLK").Rev(3),
    Gas(172, "X_PM1a_CNT_BLK").Rev(3),
    Gas(184, "X_PM1b_CNT_BLK").Rev(3),
    Gas(196, "X_PM2_CNT_BLK").Rev(3),
    Gas(208, "X_PM_TMR_BLK").Rev(3),
    Gas(220, "X_GPE0_BLK").Rev(3),
    Gas(232, "X_GPE1_BLK").Rev(3),
    Gas(244, "SLEEP_CONTROL_REG").Rev(5),
    Gas(256, "SLEEP_STATUS_REG").Rev(5),
    Int(268, 8, "Hypervisor Vendor Identity").Rev(6),
};
constexpr Agree kFacpAgree[] = {
    {36, 132, "FIRMWARE_CTRL and X_FIRMWARE_CTRL disagree"},
    {40, 140, "DSDT and X_DSDT disagree"},
};
constexpr Table kFacpTable = {
    .signature = "FACP", .name = "Fixed ACPI Description Table", .fields = kFacp, .agree = kFacpAgree};

// ACPI 6.5, 5.2.12 Multiple APIC Description Table (MADT), with the
// interrupt controller structures of x86 (5.2.12.2 to 5.2.12.12, and
// 5.2.12.19 Multiprocessor Wakeup Structure).
constexpr Bit kMadtFlags[] = {{0, 0, "PCAT_COMPAT"}};
constexpr Bit kLocalApicFlags[] = {{0, 0, "Enabled"}, {1, 1, "Online Capable"}};
// ACPI 6.5, 5.2.12.5 Table 5.26 MPS INTI Flags.
constexpr Bit kMpsIntiFlags[] = {{0, 1, "Polarity"}, {2, 3, "Trigger Mode"}};
constexpr Bit kPlatformIntSourceFlags[] = {{0, 0, "CPEI Processor Override"}};
constexpr Value kPlatformIntType[] = {{1, "PMI"}, {2, "INIT"}, {3, "Corrected Platform Error Interrupt"}};
constexpr Value kMadtTypes[] = {
    {0, "Processor Local APIC"},
    {1, "I/O APIC"},
    {2, "Interrupt Source Override"},
    {3, "Non-Maskable Interrupt (NMI) Source"},
    {4, "Local APIC NMI"},
    {5, "Local APIC Address Override"},
    {6, "I/O SAPIC"},
    {7, "Local SAPIC"},
    {8, "Platform Interrupt Sources"},
    {9, "Processor Local x2APIC"},
    {10, "Local x2APIC NMI"},
    {11, "GIC CPU Interface (GICC)"},
    {12, "GIC Distributor (GICD)"},
    {13, "GIC MSI Frame"},
    {14, "GIC Redistributor (GICR)"},
    {15, "GIC Interrupt Translation Service (ITS)"},
    {16, "Multiprocessor Wakeup"},
    {17, "Core Programmable Interrupt Controller (CORE PIC)"},
    {18, "Legacy I/O Programmable Interrupt Controller (LIO PIC)"},
    {19, "HyperTransport Programmable Interrupt Controller (HT PIC)"},
    {20, "Extend I/O Programmable Interrupt Controller (EIO PIC)"},
    {21, "MSI Programmable Interrupt Controller (MSI PIC)"},
    {22, "Bridge I/O Programmable Interrupt Controller (BIO PIC)"},
    {23, "Low Pin Count Programmable Interrupt Controller (LPC PIC)"},
    {24, "RISC-V Hart Local Interrupt Controller (RINTC)"},
    {25, "Incoming MSI Controller (IMSIC)"},
    {26, "Advanced Platform Level Interrupt Controller (APLIC)"},
    {27, "Platform Level Interrupt Controller (PLIC)"},
};
#define MADT_HEAD Enum(0, 1, "Type", kMadtTypes), Int(1, 1, "Length")
constexpr Field kMadtOther[] = {MADT_HEAD};
constexpr Field kLocalApic[] = {
    MADT_HEAD,
    Int(2, 1, "ACPI Processor UID"),
    Int(3, 1, "APIC ID"),
    Flags(4, 4, "Flags", kLocalApicFlags),
};
constexpr Field kIoApic[] = {
    MADT_HEAD,
    Int(2, 1, "I/O APIC ID"),
    Reserved(3, 1),
    Address(4, 4, "I/O APIC Address", Check::kDevice),
    Int(8, 4, "Global System Interrupt Base"),
};
constexpr Field kIntSourceOverride[] = {
    MADT_HEAD,
    Int(2, 1, "Bus"),
    Int(3, 1, "Source"),
    Int(4, 4, "Global System Interrupt"),
    Flags(8, 2, "Flags", kMpsIntiFlags),
};
constexpr Field kNmiSource[] = {
    MADT_HEAD,
    Flags(2, 2, "Flags", kMpsIntiFlags),
    Int(4, 4, "Global System Interrupt"),
};
constexpr Field kLocalApicNmi[] = {
    MADT_HEAD,
    Int(2, 1, "ACPI Processor UID"),
    Flags(3, 2, "Flags", kMpsIntiFlags),
    Int(5, 1, "Local APIC LINT#"),
};
constexpr Field kLocalApicOverride[] = {
    MADT_HEAD,
    Reserved(2, 2),
    Address(4, 8, "Local APIC Address", Check::kDevice),
};
constexpr Field kIoSapic[] = {
    MADT_HEAD,
    Int(2, 1, "I/O APIC ID"),
    Reserved(3, 1),
    Int(4, 4, "Global System Interrupt Base"),
    Address(8, 8, "I/O SAPIC Address", Check::kDevice),
};
constexpr Field kLocalSapic[] = {
    MADT_HEAD,
    Int(2, 1, "ACPI Processor ID"),
    Int(3, 1, "Local SAPIC ID"),
    Int(4, 1, "Local SAPIC EID"),
    Reserved(5, 3),
    Flags(8, 4, "Flags", kLocalApicFlags),
    Int(12, 4, "ACPI Processor UID Value"),
    String(16, kRest, "ACPI Processor UID String"),
};
constexpr Field kPlatformIntSource[] = {
    MADT_HEAD,
    Flags(2, 2, "Flags", kMpsIntiFlags),
    Enum(4, 1, "Interrupt Type", kPlatformIntType),
    Int(5, 1, "Processor ID"),
    Int(6, 1, "Processor EID"),
    Int(7, 1, "I/O SAPIC Vector"),
    Int(8, 4, "Global System Interrupt"),
    Flags(12, 4, "Platform Interrupt Source Flags", kPlatformIntSourceFlags),
};
constexpr Field kLocalX2apic[] = {
    MADT_HEAD,
    Reserved(2, 2),
    Int(4, 4, "X2APIC ID"),
    Flags(8, 4, "Flags", kLocalApicFlags),
    Int(12, 4, "ACPI Processor UID"),
};
constexpr Field kLocalX2apicNmi[] = {
    MADT_HEAD,
    Flags(2, 2, "Flags", kMpsIntiFlags),
    Int(4, 4, "ACPI Processor UID"),
    Int(8, 1, "Local x2APIC LINT#"),
    Reserved(9, 3),
};
constexpr Field kMpWakeup[] = {
    MADT_HEAD,
    Int(2, 2, "MailBox Version"),
    Reserved(4, 4),
    Address(8, 8, "MailBox Address"),
    // ACPI 6.6: Mailbox Version 1 adds the reset vector (Length 24).
    Address(16, 8, "ResetVector").Optional(),
};
#undef MADT_HEAD
// What each structure's collapsed row says.
constexpr Part kLocalApicSummary[] = {Say("UID", "ACPI Processor UID"), Say("APIC ID", "APIC ID"),
                                      Word("Flags", 0, "enabled", "disabled"), Word("Flags", 1, "online capable")};
constexpr Part kIoApicSummary[] = {Say("ID", "I/O APIC ID"), Say("Address", "I/O APIC Address"),
                                   Say("GSI base", "Global System Interrupt Base")};
constexpr Part kIntSourceOverrideSummary[] = {Say("Bus", "Bus"), Say("Source", "Source"),
                                              Say("GSI", "Global System Interrupt"), SetBits("Flags")};
constexpr Part kNmiSourceSummary[] = {Say("GSI", "Global System Interrupt"), SetBits("Flags")};
constexpr Part kLocalApicNmiSummary[] = {Say("UID", "ACPI Processor UID"), Say("LINT#", "Local APIC LINT#"),
                                         SetBits("Flags")};
constexpr Part kLocalApicOverrideSummary[] = {Say("Address", "Local APIC Address")};
constexpr Part kIoSapicSummary[] = {Say("ID", "I/O APIC ID"), Say("Address", "I/O SAPIC Address"),
                                    Say("GSI base", "Global System Interrupt Base")};
constexpr Part kLocalSapicSummary[] = {Say("Processor ID", "ACPI Processor ID"), Say("SAPIC ID", "Local SAPIC ID"),
                                       Say("EID", "Local SAPIC EID"), Word("Flags", 0, "enabled", "disabled")};
constexpr Part kPlatformIntSourceSummary[] = {Named("Interrupt Type"), Say("GSI", "Global System Interrupt"),
                                              Say("Processor ID", "Processor ID")};
constexpr Part kLocalX2apicSummary[] = {Say("UID", "ACPI Processor UID"), Say("x2APIC ID", "X2APIC ID"),
                                        Word("Flags", 0, "enabled", "disabled"),
                                        Word("Flags", 1, "online capable")};
constexpr Part kLocalX2apicNmiSummary[] = {Say("UID", "ACPI Processor UID"), Say("LINT#", "Local x2APIC LINT#"),
                                           SetBits("Flags")};
constexpr Part kMpWakeupSummary[] = {Say("Mailbox", "MailBox Address"), Say("Version", "MailBox Version")};
constexpr RecordType kMadtRecordTypes[] = {
    {0, "Processor Local APIC", kLocalApic, kLocalApicSummary},
    {1, "I/O APIC", kIoApic, kIoApicSummary},
    {2, "Interrupt Source Override", kIntSourceOverride, kIntSourceOverrideSummary},
    {3, "Non-Maskable Interrupt (NMI) Source", kNmiSource, kNmiSourceSummary},
    {4, "Local APIC NMI", kLocalApicNmi, kLocalApicNmiSummary},
    {5, "Local APIC Address Override", kLocalApicOverride, kLocalApicOverrideSummary},
    {6, "I/O SAPIC", kIoSapic, kIoSapicSummary},
    {7, "Local SAPIC", kLocalSapic, kLocalSapicSummary},
    {8, "Platform Interrupt Sources", kPlatformIntSource, kPlatformIntSourceSummary},
    {9, "Processor Local x2APIC", kLocalX2apic, kLocalX2apicSummary},
    {10, "Local x2APIC NMI", kLocalX2apicNmi, kLocalX2apicNmiSummary},
    {16, "Multiprocessor Wakeup", kMpWakeup, kMpWakeupSummary},
};
constexpr Records kMadtRecords = {
    .type = {0, 1}, .length = {1, 1}, .types = kMadtRecordTypes, .other = kMadtOther,
    .defined = kMadtTypes, .oem_first = 0x80, .more = &kMadtArmRecords};
constexpr Field kMadt[] = {
    Address(36, 4, "Local Interrupt Controller Address", Check::kDevice),
    Flags(40, 4, "Flags", kMadtFlags),
    RecordList(44, "Interrupt Controller Structure", kMadtRecords),
};
constexpr Table kMadtTable = {.signature = "APIC", .name = "Multiple APIC Description Table", .fields = kMadt};

constexpr const Table* kCoreTables[] = {&kRsdtTable, &kXsdtTable, &kFacpTable, &kMadtTable};

}  // namespace

std::span<const Field> HeaderFields() { return kHeader; }
const Table& RsdpTable() { return kRsdpTable; }
const Table& FacsTable() { return kFacsTable; }
std::span<const Table* const> CoreTables() { return kCoreTables; }

}  // namespace norvane::decode::desc
