// Descriptions of the error-reporting tables of ACPI 6.5, chapter 18
// (APEI): BERT, HEST, ERST and EINJ.  Field names are ACPI's own.
#include "descriptions.h"

namespace norvane::decode::desc {
namespace {

// ACPI 6.5, 18.3.1 Boot Error Record Table (BERT).
constexpr Field kBert[] = {
    Int(36, 4, "Boot Error Region Length"),
    Address(40, 8, "Boot Error Region"),
};
constexpr Table kBertTable = {.signature = "BERT", .name = "Boot Error Record Table", .fields = kBert};

// ACPI 6.5, 18.3.2.9 Hardware Error Notification Structure.
constexpr Value kNotificationTypes[] = {
    {0, "Polled"},
    {1, "External Interrupt"},
    {2, "Local Interrupt"},
    {3, "SCI"},
    {4, "NMI"},
    {5, "CMCI"},
    {6, "MCE"},
    {7, "GPIO-Signal"},
    {8, "ARMv8 SEA"},
    {9, "ARMv8 SEI"},
    {10, "External Interrupt - GSIV"},
    {11, "Software Delegated Exception"},
};
constexpr Bit kConfigurationWriteEnable[] = {
    {0, 0, "Type"},
    {1, 1, "Poll Interval"},
    {2, 2, "Switch To Polling Threshold Value"},
    {3, 3, "Switch To Polling Threshold Window"},
    {4, 4, "Error Threshold Value"},
    {5, 5, "Error Threshold Window"},
};
constexpr Field kNotification[] = {
    Enum(0, 1, "Type", kNotificationTypes),
    Int(1, 1, "Length"),
    Flags(2, 2, "Configuration Write Enable", kConfigurationWriteEnable),
    Int(4, 4, "Poll Interval"),
    Int(8, 4, "Vector"),
    Int(12, 4, "Switch To Polling Threshold Value"),
    Int(16, 4, "Switch To Polling Threshold Window"),
    Int(20, 4, "Error Threshold Value"),
    Int(24, 4, "Error Threshold Window"),
};
constexpr Part kNotificationSummary[] = {Named("Type"), Say("Vector", "Vector"), Say("Poll Interval", "Poll Interval")};

// ACPI 6.5, 18.3.2.1.1 IA-32 Architecture Machine Check Bank Structure.
constexpr Value kStatusDataFormats[] = {{0, "IA-32 MCA"}, {1, "Intel 64 MCA"}, {2, "AMD64 MCA"}};
constexpr Field kBank[] = {
    Int(0, 1, "Bank Number"),
    Int(1, 1, "Clear Status On Initialization"),
    Enum(2, 1, "Status Data Format", kStatusDataFormats),
    Reserved(3, 1),
    Int(4, 4, "Control Register MSR Address"),
    Int(8, 8, "Control Init Data"),
    Int(16, 4, "Status Register MSR Address"),
    Int(20, 4, "Address Register MSR Address"),
    Int(24, 4, "Misc Register MSR Address"),
};
constexpr Part kBankSummary[] = {Say("Bank", "Bank Number"), Named("Status Data Format"),
                                 Say("Control MSR", "Control Register MSR Address")};
constexpr Array kBanks = {.name = "Machine Check Bank Structure",
                          .size = 28,
                          .kind = Kind::kStruct,
                          .fields = kBank,
                          .summary = kBankSummary};

constexpr Value kHestTypes[] = {
    {0, "IA-32 Architecture Machine Check Exception"},
    {1, "IA-32 Architecture Corrected Machine Check"},
    {2, "IA-32 Architecture NMI Error Source"},
    {6, "PCI Express Root Port AER Structure"},
    {7, "PCI Express Device AER Structure"},
    {8, "PCI Express/PCI-X Bridge AER Structure"},
    {9, "Generic Hardware Error Source"},
    {10, "Generic Hardware Error Source version 2"},
    {11, "IA-32 Architecture Deferred Machine Check"},
};
constexpr Bit kMachineCheckFlags[] = {{0, 0, "FIRMWARE_FIRST"}, {2, 2, "GHES_ASSIST"}};
constexpr Bit kAerFlags[] = {{0, 0, "FIRMWARE_FIRST"}, {1, 1, "GLOBAL"}};
#define HEST_HEAD Enum(0, 2, "Type", kHestTypes), Int(2, 2, "Source Id")
constexpr Field kHestOther[] = {HEST_HEAD};
// 18.3.2.1
constexpr Field kMachineCheck[] = {
    HEST_HEAD,
    Reserved(4, 2),
    Flags(6, 1, "Flags", kMachineCheckFlags),
    Int(7, 1, "Enabled"),
    Int(8, 4, "Number of Records To Pre-allocate"),
    Int(12, 4, "Max Sections Per Record"),
    Int(16, 8, "Global Capability Init Data"),
    Int(24, 8, "Global Control Init Data"),
    Int(32, 1, "Number Of Hardware Banks"),
    Reserved(33, 7),
    Entries(40, "Machine Check Bank Structure", kBanks).CountFrom({32, 1}),
};
// 18.3.2.2 and 18.3.2.10 (Deferred Machine Check: the same layout).
constexpr Field kCorrectedMachineCheck[] = {
    HEST_HEAD,
    Reserved(4, 2),
    Flags(6, 1, "Flags", kMachineCheckFlags),
    Int(7, 1, "Enabled"),
    Int(8, 4, "Number of Records To Pre-allocate"),
    Int(12, 4, "Max Sections Per Record"),
    Struct(16, 28, "Notification Structure", kNotification).Summary(kNotificationSummary),
    Int(44, 1, "Number Of Hardware Banks"),
    Reserved(45, 3),
    Entries(48, "Machine Check Bank Structure", kBanks).CountFrom({44, 1}),
};
// 18.3.2.3
constexpr Field kNmi[] = {
    HEST_HEAD,
    Reserved(4, 4),
    Int(8, 4, "Number of Records To Pre-allocate"),
    Int(12, 4, "Max Sections Per Record"),
    Int(16, 4, "Max Raw Data Length"),
};
#define AER_COMMON                                                                                      \
  HEST_HEAD, Reserved(4, 2), Flags(6, 1, "Flags", kAerFlags), Int(7, 1, "Enabled"),                      \
      Int(8, 4, "Number of Records To Pre-allocate"), Int(12, 4, "Max Sections Per Record"),             \
      Int(16, 4, "Bus"), Int(20, 2, "Device"), Int(22, 2, "Function"), Int(24, 2, "Device Control"),      \
      Reserved(26, 2), Int(28, 4, "Uncorrectable Error Mask"), Int(32, 4, "Uncorrectable Error Severity"), \
      Int(36, 4, "Correctable Error Mask"), Int(40, 4, "Advanced Error Capabilities and Control")
// 18.3.2.4
constexpr Field kRootPortAer[] = {AER_COMMON, Int(44, 4, "Root Error Command")};
// 18.3.2.5
constexpr Field kDeviceAer[] = {AER_COMMON};
// 18.3.2.6
constexpr Field kBridgeAer[] = {
    AER_COMMON,
    Int(44, 4, "Secondary Uncorrectable Error Mask"),
    Int(48, 4, "Secondary Uncorrectable Error Severity"),
    Int(52, 4, "Secondary Advanced Error Capabilities and Control"),
};
#undef AER_COMMON
// A GHES's Related Source Id names the error source it stands in for, by
// its Source Id; 0xFFFF: none.
constexpr Key kRelatedSource = {.field = "Source Id", .what = "an error source", .has_none = true, .none = 0xFFFF};
#define GHES_COMMON                                                                                           \
  HEST_HEAD, Int(4, 2, "Related Source Id").Names(kRelatedSource), Reserved(6, 1), Int(7, 1, "Enabled"),                           \
      Int(8, 4, "Number of Records To Pre-allocate"), Int(12, 4, "Max Sections Per Record"),                 \
      Int(16, 4, "Max Raw Data Length"), Gas(20, "Error Status Address"),                                   \
      Struct(32, 28, "Notification Structure", kNotification).Summary(kNotificationSummary), Int(60, 4, "Error Status Block Length")
// 18.3.2.7
constexpr Field kGhes[] = {GHES_COMMON};
// 18.3.2.8
constexpr Field kGhesV2[] = {
    GHES_COMMON,
    Gas(64, "Read Ack Register"),
    Int(76, 8, "Read Ack Preserve"),
    Int(84, 8, "Read Ack Write"),
};
#undef GHES_COMMON
#undef HEST_HEAD
// The source and whether it is enabled; what it is where that says more.
constexpr Part kMachineCheckSummary[] = {Say("Source", "Source Id"), Word("Enabled", 0, "enabled", "disabled"),
                                         Say("Banks", "Number Of Hardware Banks")};
constexpr Part kNmiSummary[] = {Say("Source", "Source Id"), Say("Records", "Number of Records To Pre-allocate")};
constexpr Part kAerSummary[] = {Say("Source", "Source Id"), Word("Enabled", 0, "enabled", "disabled"),
                                Word("Flags", 0, "firmware first")};
constexpr Part kGhesSummary[] = {Say("Source", "Source Id"), Word("Enabled", 0, "enabled", "disabled"),
                                 Say("Related", "Related Source Id")};
constexpr RecordType kHestRecordTypes[] = {
    {0, "IA-32 Architecture Machine Check Exception", kMachineCheck, kMachineCheckSummary, 40, {32, 1}, 28},
    {1, "IA-32 Architecture Corrected Machine Check", kCorrectedMachineCheck, kMachineCheckSummary, 48, {44, 1}, 28},
    {2, "IA-32 Architecture NMI Error Source", kNmi, kNmiSummary, 20},
    {6, "PCI Express Root Port AER Structure", kRootPortAer, kAerSummary, 48},
    {7, "PCI Express Device AER Structure", kDeviceAer, kAerSummary, 44},
    {8, "PCI Express/PCI-X Bridge AER Structure", kBridgeAer, kAerSummary, 56},
    {9, "Generic Hardware Error Source", kGhes, kGhesSummary, 64},
    {10, "Generic Hardware Error Source version 2", kGhesV2, kGhesSummary, 92},
    {11, "IA-32 Architecture Deferred Machine Check", kCorrectedMachineCheck, kMachineCheckSummary, 48, {44, 1}, 28},
};
constexpr Records kHestRecords = {.type = {0, 2}, .length = {}, .types = kHestRecordTypes, .other = kHestOther};
// ACPI 6.5, 18.3.2 Hardware Error Source Table (HEST).
constexpr Field kHest[] = {
    Int(36, 4, "Error Source Count"),
    // Walked to the end of the table, as far as the bytes go, whatever
    // the count says.
    RecordList(40, "Error Source Structure", kHestRecords),
};
constexpr Table kHestTable = {.signature = "HEST", .name = "Hardware Error Source Table", .fields = kHest};

// ACPI 6.5, 18.5.1.1 Serialization Instruction Entries and 18.6.2
// Injection Instruction Entries: the same 32-byte layout.
constexpr Bit kInstructionFlags[] = {{0, 0, "PRESERVE_REGISTER"}};
constexpr Value kErstActions[] = {
    {0x0, "BEGIN_WRITE_OPERATION"},
    {0x1, "BEGIN_READ_OPERATION"},
    {0x2, "BEGIN_CLEAR_OPERATION"},
    {0x3, "END_OPERATION"},
    {0x4, "SET_RECORD_OFFSET"},
    {0x5, "EXECUTE_OPERATION"},
    {0x6, "CHECK_BUSY_STATUS"},
    {0x7, "GET_COMMAND_STATUS"},
    {0x8, "GET_RECORD_IDENTIFIER"},
    {0x9, "SET_RECORD_IDENTIFIER"},
    {0xA, "GET_RECORD_COUNT"},
    {0xB, "BEGIN_DUMMY_WRITE_OPERATION"},
    {0xD, "GET_ERROR_LOG_ADDRESS_RANGE"},
    {0xE, "GET_ERROR_LOG_ADDRESS_RANGE_LENGTH"},
    {0xF, "GET_ERROR_LOG_ADDRESS_RANGE_ATTRIBUTES"},
    {0x10, "GET_EXECUTE_OPERATION_TIMINGS"},
};
constexpr Value kErstInstructions[] = {
    {0x00, "READ_REGISTER"},
    {0x01, "READ_REGISTER_VALUE"},
    {0x02, "WRITE_REGISTER"},
    {0x03, "WRITE_REGISTER_VALUE"},
    {0x04, "NOOP"},
    {0x05, "LOAD_VAR1"},
    {0x06, "LOAD_VAR2"},
    {0x07, "STORE_VAR1"},
    {0x08, "ADD"},
    {0x09, "SUBTRACT"},
    {0x0A, "ADD_VALUE"},
    {0x0B, "SUBTRACT_VALUE"},
    {0x0C, "STALL"},
    {0x0D, "STALL_WHILE_TRUE"},
    {0x0E, "SKIP_NEXT_INSTRUCTION_IF_TRUE"},
    {0x0F, "GOTO"},
    {0x10, "SET_SRC_ADDRESS_BASE"},
    {0x11, "SET_DST_ADDRESS_BASE"},
    {0x12, "MOVE_DATA"},
};
constexpr Field kSerializationEntry[] = {
    Enum(0, 1, "Serialization Action", kErstActions),
    Enum(1, 1, "Instruction", kErstInstructions),
    Flags(2, 1, "Flags", kInstructionFlags),
    Reserved(3, 1),
    Gas(4, "Register Region"),
    Int(16, 8, "Value"),
    Int(24, 8, "Mask"),
};
// The action, the instruction and the register it works on.
constexpr Part kSerializationEntrySummary[] = {Named("Serialization Action"), Named("Instruction"),
                                               Say("", "Register Region")};
constexpr Array kSerializationEntries = {.name = "Serialization Instruction Entry",
                                         .size = 32,
                                         .kind = Kind::kStruct,
                                         .fields = kSerializationEntry,
                                         .summary = kSerializationEntrySummary};
// ACPI 6.5, 18.5 Error Record Serialization Table (ERST).
constexpr Field kErst[] = {
    Int(36, 4, "Serialization Header Size"),
    Reserved(40, 4),
    Int(44, 4, "Instruction Entry Count"),
    Entries(48, "Serialization Instruction Entry", kSerializationEntries).CountFrom({44, 4}),
};
constexpr Table kErstTable = {.signature = "ERST", .name = "Error Record Serialization Table", .fields = kErst};

constexpr Value kEinjActions[] = {
    {0x0, "BEGIN_INJECTION_OPERATION"},
    {0x1, "GET_TRIGGER_ERROR_ACTION_TABLE"},
    {0x2, "SET_ERROR_TYPE"},
    {0x3, "GET_ERROR_TYPE"},
    {0x4, "END_OPERATION"},
    {0x5, "EXECUTE_OPERATION"},
    {0x6, "CHECK_BUSY_STATUS"},
    {0x7, "GET_COMMAND_STATUS"},
    {0x8, "SET_ERROR_TYPE_WITH_ADDRESS"},
    {0x9, "GET_EXECUTE_OPERATION_TIMINGS"},
    {0xFF, "TRIGGER_ERROR"},
};
constexpr Value kEinjInstructions[] = {
    {0, "READ_REGISTER"}, {1, "READ_REGISTER_VALUE"}, {2, "WRITE_REGISTER"}, {3, "WRITE_REGISTER_VALUE"}, {4, "NOOP"},
};
constexpr Field kInjectionEntry[] = {
    Enum(0, 1, "Injection Action", kEinjActions),
    Enum(1, 1, "Instruction", kEinjInstructions),
    Flags(2, 1, "Flags", kInstructionFlags),
    Reserved(3, 1),
    Gas(4, "Register Region"),
    Int(16, 8, "Value"),
    Int(24, 8, "Mask"),
};
constexpr Part kInjectionEntrySummary[] = {Named("Injection Action"), Named("Instruction"), Say("", "Register Region")};
constexpr Array kInjectionEntries = {.name = "Injection Instruction Entry",
                                     .size = 32,
                                     .kind = Kind::kStruct,
                                     .fields = kInjectionEntry,
                                     .summary = kInjectionEntrySummary};
// ACPI 6.5, 18.6.1 Error Injection Table (EINJ).
constexpr Field kEinj[] = {
    Int(36, 4, "Injection Header Size"),
    Int(40, 1, "Injection Flags"),
    Reserved(41, 3),
    Int(44, 4, "Injection Entry Count"),
    Entries(48, "Injection Instruction Entry", kInjectionEntries).CountFrom({44, 4}),
};
constexpr Table kEinjTable = {.signature = "EINJ", .name = "Error Injection Table", .fields = kEinj};

constexpr const Table* kRasTables[] = {&kBertTable, &kHestTable, &kErstTable, &kEinjTable};

}  // namespace

std::span<const Table* const> RasTables() { return kRasTables; }

}  // namespace norvane::decode::desc
