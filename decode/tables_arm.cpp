// Descriptions of the tables of Arm machines: GTDT, IORT, PPTT, CSRT and
// SPCR, and the MADT's GIC subtables.  Field names are those of each
// table's defining document.
#include "descriptions.h"

namespace norvane::decode::desc {
namespace {

// ACPI 6.5, 5.2.25 Generic Timer Description Table (GTDT), with the GT
// Block Structure (5.2.25.1) and the Arm Generic Watchdog Structure
// (5.2.25.2).
constexpr Bit kTimerFlags[] = {
    {0, 0, "Timer interrupt Mode"}, {1, 1, "Timer Interrupt Polarity"}, {2, 2, "Always-on Capability"}};
constexpr Bit kGtxTimerFlags[] = {{0, 0, "Timer interrupt Mode"}, {1, 1, "Timer Interrupt polarity"}};
constexpr Bit kGtxCommonFlags[] = {{0, 0, "Secure timer"}, {1, 1, "Always-on capability"}};
constexpr Bit kWatchdogFlags[] = {
    {0, 0, "Timer interrupt Mode"}, {1, 1, "Timer Interrupt polarity"}, {2, 2, "Secure Timer"}};
constexpr Value kGtdtTypes[] = {{0, "GT Block"}, {1, "Arm Generic Watchdog"}};
constexpr Field kGtBlockTimer[] = {
    Int(0, 1, "GT Frame Number"),
    Reserved(1, 3),
    Address(4, 8, "CntBaseX Physical Address", Check::kDevice),
    Address(12, 8, "CntEL0BaseX Physical Address", Check::kDevice),
    Int(20, 4, "GTx Physical Timer GSIV"),
    Flags(24, 4, "GTx Physical Timer Flags", kGtxTimerFlags),
    Int(28, 4, "GTx Virtual Timer GSIV"),
    Flags(32, 4, "GTx Virtual Timer Flags", kGtxTimerFlags),
    Flags(36, 4, "GTx Common Flags", kGtxCommonFlags),
};
constexpr Part kGtBlockTimerSummary[] = {Say("Frame", "GT Frame Number"), Say("Base", "CntBaseX Physical Address"),
                                         Say("GSIV", "GTx Physical Timer GSIV")};
constexpr Array kGtBlockTimers = {.name = "GT Block Timer Structure",
                                  .size = 40,
                                  .kind = Kind::kStruct,
                                  .fields = kGtBlockTimer,
                                  .summary = kGtBlockTimerSummary};
#define GTDT_HEAD Enum(0, 1, "Type", kGtdtTypes), Int(1, 2, "Length"), Reserved(3, 1)
constexpr Field kGtdtOther[] = {GTDT_HEAD};
constexpr Field kGtBlock[] = {
    GTDT_HEAD,
    Address(4, 8, "GT Block Physical address (CntCtlBase)", Check::kDevice),
    Int(12, 4, "GT Block Timer Count"),
    Int(16, 4, "GT Block Timer Offset"),
    Entries(0, "GT Block Timer Structure", kGtBlockTimers).At({16, 4}).CountFrom({12, 4}),
};
constexpr Field kWatchdog[] = {
    GTDT_HEAD,
    Address(4, 8, "RefreshFrame Physical Address", Check::kDevice),
    Address(12, 8, "WatchdogControlFrame Physical Address", Check::kDevice),
    Int(20, 4, "Watchdog Timer GSIV"),
    Flags(24, 4, "Watchdog Timer Flags", kWatchdogFlags),
};
#undef GTDT_HEAD
constexpr Part kGtBlockSummary[] = {Say("Base", "GT Block Physical address (CntCtlBase)"),
                                    Say("Timers", "GT Block Timer Count")};
constexpr Part kWatchdogSummary[] = {Say("Control", "WatchdogControlFrame Physical Address"),
                                     Say("GSIV", "Watchdog Timer GSIV"), Word("Watchdog Timer Flags", 2, "secure")};
constexpr RecordType kGtdtRecordTypes[] = {{0, "GT Block", kGtBlock, kGtBlockSummary},
                                           {1, "Arm Generic Watchdog", kWatchdog, kWatchdogSummary}};
constexpr Records kGtdtRecords = {
    .type = {0, 1}, .length = {1, 2}, .types = kGtdtRecordTypes, .other = kGtdtOther, .defined = kGtdtTypes};
constexpr Field kGtdt[] = {
    Address(36, 8, "CntControlBase Physical Address", Check::kDevice),
    Reserved(44, 4),
    Int(48, 4, "Secure EL1 Timer GSIV"),
    Flags(52, 4, "Secure EL1 Timer Flags", kTimerFlags),
    Int(56, 4, "Non-Secure EL1 Timer GSIV"),
    Flags(60, 4, "Non-Secure EL1 Timer Flags", kTimerFlags),
    Int(64, 4, "Virtual EL1 Timer GSIV"),
    Flags(68, 4, "Virtual EL1 Timer Flags", kTimerFlags),
    Int(72, 4, "EL2 Timer GSIV"),
    Flags(76, 4, "EL2 Timer Flags", kTimerFlags),
    Address(80, 8, "CntReadBase Physical Address", Check::kDevice),
    Int(88, 4, "Platform Timer Count"),
    Int(92, 4, "Platform Timer Offset"),
    Int(96, 4, "Virtual EL2 Timer GSIV").Rev(3),
    Flags(100, 4, "Virtual EL2 Timer Flags", kTimerFlags).Rev(3),
    RecordList(0, "Platform Timer Structure", kGtdtRecords).At({92, 4}).CountFrom({88, 4}),
};
constexpr Table kGtdtTable = {.signature = "GTDT", .name = "Generic Timer Description Table", .fields = kGtdt};

// IO Remapping Table (Arm DEN 0049) E.g: the IORT nodes of its revision,
// each with its ID mappings; an output reference is the offset of another
// node.
constexpr Bit kHints[] = {{0, 0, "Transient"}, {1, 1, "Write-allocate"}, {2, 2, "Read-allocate"}, {3, 3, "AH"}};
constexpr Bit kMemoryAccessFlags[] = {{0, 0, "CPM"}, {1, 1, "DACS"}, {2, 2, "CANWBS"}};
constexpr Value kCoherency[] = {{0, "Not coherent"}, {1, "Fully coherent"}};
constexpr Field kMemoryAccess[] = {
    Enum(0, 4, "Cache Coherent Attribute", kCoherency),
    Flags(4, 1, "Allocation Hints", kHints),
    Reserved(5, 2),
    Flags(7, 1, "Memory Access Flags", kMemoryAccessFlags),
};
constexpr Part kMemoryAccessSummary[] = {Named("Cache Coherent Attribute"), SetBits("Memory Access Flags")};
constexpr Bit kIdMappingFlags[] = {{0, 0, "Single mapping"}};
constexpr Field kIdMapping[] = {
    Int(0, 4, "Input base"),
    Int(4, 4, "Number of IDs"),
    Int(8, 4, "Output base"),
    Int(12, 4, "Output reference").Links(Link::kStructure),
    Flags(16, 4, "Flags", kIdMappingFlags),
};
constexpr Part kIdMappingSummary[] = {Say("Input", "Input base"), Say("IDs", "Number of IDs"),
                                      Say("Output", "Output base"), Say("Output reference", "Output reference")};
constexpr Array kIdMappings = {
    .name = "ID mapping", .size = 20, .kind = Kind::kStruct, .fields = kIdMapping, .summary = kIdMappingSummary};
constexpr Value kIortTypes[] = {
    {0, "ITS Group"},
    {1, "Named component"},
    {2, "Root Complex"},
    {3, "SMMUv1 or SMMUv2"},
    {4, "SMMUv3"},
    {5, "PMCG"},
    {6, "Reserved Memory Range (RMR)"},
    {7, "Interrupt Wire Bridge (IWB)"},
};
#define IORT_HEAD                                                                                     \
  Enum(0, 1, "Type", kIortTypes), Int(1, 2, "Length"), Int(3, 1, "Revision"), Int(4, 4, "Identifier"), \
      Int(8, 4, "Number of ID mappings"), Int(12, 4, "Reference to ID Array")
#define IORT_MAPPINGS Entries(0, "ID mapping", kIdMappings).At({12, 4}).CountFrom({8, 4})
constexpr Field kIortOther[] = {IORT_HEAD};
constexpr Array kItsIds = {.name = "GIC ITS Identifier", .size = 4, .kind = Kind::kInteger};
constexpr Field kItsGroup[] = {
    IORT_HEAD,
    Int(16, 4, "Number of ITSs"),
    Entries(20, "GIC ITS Identifier", kItsIds).CountFrom({16, 4}),
    IORT_MAPPINGS,
};
constexpr Bit kNamedComponentFlags[] = {{0, 0, "Stall supported"}, {1, 5, "Substream width"}};
constexpr Field kNamedComponent[] = {
    IORT_HEAD,
    Flags(16, 4, "Node Flags", kNamedComponentFlags),
    Struct(20, 8, "Memory access properties", kMemoryAccess).Summary(kMemoryAccessSummary),
    Int(28, 1, "Device memory address size limit"),
    // Up to the ID mappings, where there are any.
    String(29, kRest, "Device object name").With(&Field::end_from, Ref{12, 4}),
    IORT_MAPPINGS,
};
constexpr Bit kAtsAttribute[] = {{0, 0, "ATS support"}, {1, 1, "PRI support"}, {2, 2, "PASID forwarding support"}};
constexpr Bit kPasidCapabilities[] = {{0, 4, "Max PASID width"}};
constexpr Bit kRootComplexFlags[] = {{0, 0, "Root Complex supports PASID"}};
constexpr Field kRootComplex[] = {
    IORT_HEAD,
    Struct(16, 8, "Memory access properties", kMemoryAccess).Summary(kMemoryAccessSummary),
    Flags(24, 4, "ATS Attribute", kAtsAttribute),
    Int(28, 4, "PCI Segment number"),
    // By the node's own Revision: the size limit from revision 1, the
    // PASID capabilities and the flags from revision 4.
    Int(32, 1, "Memory address size limit").Rev(1),
    Reserved(33, 3).Rev(1, 3),
    Flags(33, 2, "PASID capabilities", kPasidCapabilities).Rev(4),
    Reserved(35, 1).Rev(4),
    Flags(36, 4, "Flags", kRootComplexFlags).Rev(4),
    IORT_MAPPINGS,
};
constexpr Value kSmmuModels[] = {
    {0, "Generic SMMUv1"},          {1, "Generic SMMUv2"},          {2, "Arm Corelink MMU-400"},
    {3, "Arm Corelink MMU-500"},    {4, "Arm Corelink MMU-401"},    {5, "Cavium ThunderX SMMUv2"},
};
constexpr Bit kSmmuFlags[] = {{0, 0, "DVM support"}, {1, 1, "Coherent Page Table Walk"}};
constexpr Bit kInterruptFlags[] = {{0, 0, "Interrupt Mode"}};
constexpr Field kSmmuGlobal[] = {
    Int(0, 4, "SMMU_NSgIrpt"),
    Flags(4, 4, "SMMU_NSgIrpt interrupt flags", kInterruptFlags),
    Int(8, 4, "SMMU_NSgCfgIrpt"),
    Flags(12, 4, "SMMU_NSgCfgIrpt interrupt flags", kInterruptFlags),
};
constexpr Part kSmmuGlobalSummary[] = {Say("NSgIrpt", "SMMU_NSgIrpt"), Say("NSgCfgIrpt", "SMMU_NSgCfgIrpt")};
constexpr Field kSmmuInterrupt[] = {Int(0, 4, "GSIV"), Flags(4, 4, "Interrupt Flags", kInterruptFlags)};
constexpr Part kSmmuInterruptSummary[] = {Say("GSIV", "GSIV"), SetBits("Interrupt Flags")};
constexpr Array kContextInterrupts = {.name = "Context interrupt",
                                      .size = 8,
                                      .kind = Kind::kStruct,
                                      .fields = kSmmuInterrupt,
                                      .summary = kSmmuInterruptSummary};
constexpr Array kPmuInterrupts = {.name = "PMU interrupt",
                                  .size = 8,
                                  .kind = Kind::kStruct,
                                  .fields = kSmmuInterrupt,
                                  .summary = kSmmuInterruptSummary};
constexpr Field kSmmu[] = {
    IORT_HEAD,
    Address(16, 8, "Base Address", Check::kDevice),
    Int(24, 8, "Span"),
    Enum(32, 4, "Model", kSmmuModels),
    Flags(36, 4, "SMMU Flags", kSmmuFlags),
    Int(40, 4, "Reference to Global Interrupt Array"),
    Int(44, 4, "Number of context interrupts"),
    Int(48, 4, "Reference to Context Interrupt Array"),
    Int(52, 4, "Number of PMU Interrupts"),
    Int(56, 4, "Reference to PMU Interrupt Array"),
    Struct(0, 16, "SMMU Global Interrupt Array", kSmmuGlobal).At({40, 4}).Summary(kSmmuGlobalSummary),
    Entries(0, "Context interrupt", kContextInterrupts).At({48, 4}).CountFrom({44, 4}),
    Entries(0, "PMU interrupt", kPmuInterrupts).At({56, 4}).CountFrom({52, 4}),
    IORT_MAPPINGS,
};
constexpr Value kSmmuV3Models[] = {{0, "Generic SMMUv3"}, {1, "HiSilicon Hi161x SMMUv3"}, {2, "Cavium CN99xx SMMUv3"}};
constexpr Bit kSmmuV3Flags[] = {
    {0, 0, "COHACC Override"},
    {1, 2, "HTTU Override"},
    {3, 3, "Proximity Domain Valid"},
    {4, 4, "DeviceID mapping index valid"},
};
constexpr Field kSmmuV3[] = {
    IORT_HEAD,
    Address(16, 8, "Base Address", Check::kDevice),
    Flags(24, 4, "Flags", kSmmuV3Flags),
    Reserved(28, 4),
    Address(32, 8, "VATOS Address", Check::kDevice),
    Enum(40, 4, "Model", kSmmuV3Models),
    Int(44, 4, "Event"),
    Int(48, 4, "PRI"),
    Int(52, 4, "GERR"),
    Int(56, 4, "Sync"),
    Int(60, 4, "Proximity domain").Optional(),
    Int(64, 4, "DeviceID mapping index").Optional(),
    IORT_MAPPINGS,
};
constexpr Field kPmcg[] = {
    IORT_HEAD,
    Address(16, 8, "Page 0 Base Address", Check::kDevice),
    Int(24, 4, "Overflow interrupt GSIV"),
    Int(28, 4, "Node reference").Links(Link::kStructure),
    Address(32, 8, "Page 1 Base Address", Check::kDevice).Optional(),
    IORT_MAPPINGS,
};
constexpr Bit kRmrFlags[] = {{0, 0, "Remapping Permitted"}, {1, 1, "Access Privileged"}, {2, 9, "Access Attributes"}};
constexpr Field kRmrRange[] = {
    Address(0, 8, "Physical Range offset"),
    Int(8, 8, "Physical Range length"),
    Reserved(16, 4),
};
constexpr Part kRmrRangeSummary[] = {Say("Base", "Physical Range offset"), Say("Length", "Physical Range length")};
constexpr Array kRmrRanges = {.name = "Memory Range Descriptor",
                              .size = 20,
                              .kind = Kind::kStruct,
                              .fields = kRmrRange,
                              .summary = kRmrRangeSummary};
constexpr Field kRmr[] = {
    IORT_HEAD,
    Flags(16, 4, "RMR Flags", kRmrFlags),
    Int(20, 4, "Number of Memory Range Descriptors"),
    Int(24, 4, "Reference to Memory Range Descriptors"),
    Entries(0, "Memory Range Descriptor", kRmrRanges).At({24, 4}).CountFrom({20, 4}),
    IORT_MAPPINGS,
};
constexpr Field kIwb[] = {
    IORT_HEAD,
    Address(16, 8, "Configuration Frame Base Address", Check::kDevice),
    Int(24, 2, "IWB Index"),
    String(26, kRest, "Device object name").With(&Field::end_from, Ref{12, 4}),
    IORT_MAPPINGS,
};
#undef IORT_MAPPINGS
#undef IORT_HEAD
constexpr Part kItsGroupSummary[] = {Say("ID", "Identifier"), Say("ITS", "GIC ITS Identifier[0]"),
                                     Say("ITSs", "Number of ITSs")};
constexpr Part kNamedComponentSummary[] = {Say("", "Device object name"), Say("ID", "Identifier"),
                                           Say("mappings", "Number of ID mappings")};
constexpr Part kRootComplexSummary[] = {Say("Segment", "PCI Segment number"), Say("ID", "Identifier"),
                                        SetBits("ATS Attribute")};
constexpr Part kSmmuSummary[] = {Named("Model"), Say("Base", "Base Address"), Say("ID", "Identifier")};
constexpr Part kPmcgSummary[] = {Say("Base", "Page 0 Base Address"), Say("Node", "Node reference"),
                                 Say("GSIV", "Overflow interrupt GSIV")};
constexpr Part kRmrSummary[] = {Say("ID", "Identifier"), Say("Ranges", "Number of Memory Range Descriptors"),
                                SetBits("RMR Flags")};
constexpr Part kIwbSummary[] = {Say("Index", "IWB Index"), Say("Base", "Configuration Frame Base Address"),
                                Say("", "Device object name")};
constexpr RecordType kIortRecordTypes[] = {
    {0, "ITS Group", kItsGroup, kItsGroupSummary},
    {1, "Named component", kNamedComponent, kNamedComponentSummary},
    {2, "Root Complex", kRootComplex, kRootComplexSummary},
    {3, "SMMUv1 or SMMUv2", kSmmu, kSmmuSummary},
    {4, "SMMUv3", kSmmuV3, kSmmuSummary},
    {5, "PMCG", kPmcg, kPmcgSummary},
    {6, "Reserved Memory Range (RMR)", kRmr, kRmrSummary},
    {7, "Interrupt Wire Bridge (IWB)", kIwb, kIwbSummary},
};
constexpr Records kIortRecords = {
    .type = {0, 1}, .length = {1, 2}, .revision = {3, 1}, .types = kIortRecordTypes, .other = kIortOther,
    .defined = kIortTypes};
constexpr Field kIort[] = {
    Int(36, 4, "Number of IORT Nodes"),
    Int(40, 4, "Offset to Array of IORT Nodes"),
    Reserved(44, 4),
    RecordList(0, "IORT node", kIortRecords).At({40, 4}).CountFrom({36, 4}),
};
constexpr Table kIortTable = {.signature = "IORT", .name = "IO Remapping Table", .fields = kIort};

// ACPI 6.5, 5.2.30 Processor Properties Topology Table (PPTT): the
// Processor Hierarchy Node (5.2.30.1) and Cache Type (5.2.30.2)
// structures, and the ID structure of ACPI 6.2 (5.2.29.3).  Parents,
// private resources and next levels of cache are offsets of structures.
constexpr Value kPpttTypes[] = {{0, "Processor hierarchy node structure"}, {1, "Cache Type Structure"},
                                {2, "ID structure"}};
constexpr Bit kProcessorFlags[] = {
    {0, 0, "Physical package"},   {1, 1, "ACPI Processor ID valid"}, {2, 2, "Processor is a Thread"},
    {3, 3, "Node is a Leaf"},     {4, 4, "Identical Implementation"},
};
constexpr Array kPrivateResources = {
    .name = "Private resources", .size = 4, .kind = Kind::kInteger, .link = Link::kStructure};
#define PPTT_HEAD Enum(0, 1, "Type", kPpttTypes), Int(1, 1, "Length"), Reserved(2, 2)
constexpr Field kPpttOther[] = {PPTT_HEAD};
constexpr Field kProcessorNode[] = {
    PPTT_HEAD,
    Flags(4, 4, "Flags", kProcessorFlags),
    Int(8, 4, "Parent").Links(Link::kStructureOrNone),
    Int(12, 4, "ACPI Processor ID"),
    Int(16, 4, "Number of private resources"),
    Entries(20, "Private resources", kPrivateResources).CountFrom({16, 4}),
};
constexpr Bit kCacheFlags[] = {
    {0, 0, "Size property valid"},   {1, 1, "Number of sets valid"}, {2, 2, "Associativity valid"},
    {3, 3, "Allocation type valid"}, {4, 4, "Cache type valid"},     {5, 5, "Write policy valid"},
    {6, 6, "Line size valid"},       {7, 7, "Cache ID valid"},
};
constexpr Bit kCacheAttributes[] = {{0, 1, "Allocation Type"}, {2, 3, "Cache Type"}, {4, 4, "Write Policy"}};
constexpr Field kCacheType[] = {
    PPTT_HEAD,
    Flags(4, 4, "Flags", kCacheFlags),
    Int(8, 4, "Next Level of Cache").Links(Link::kStructureOrNone),
    Int(12, 4, "Size"),
    Int(16, 4, "Number of sets"),
    Int(20, 1, "Associativity"),
    Flags(21, 1, "Attributes", kCacheAttributes),
    Int(22, 2, "Line size"),
    Int(24, 4, "Cache ID").Optional(),
};
constexpr Field kIdStructure[] = {
    PPTT_HEAD,
    Int(4, 4, "VENDOR_ID"),
    Int(8, 8, "LEVEL_1_ID"),
    Int(16, 8, "LEVEL_2_ID"),
    Int(24, 2, "MAJOR_REV"),
    Int(26, 2, "MINOR_REV"),
    Int(28, 2, "SPIN_REV"),
};
#undef PPTT_HEAD
constexpr Part kProcessorNodeSummary[] = {Say("Processor ID", "ACPI Processor ID"), Say("Parent", "Parent"),
                                          Word("Flags", 0, "physical package"), Word("Flags", 2, "thread"),
                                          Word("Flags", 3, "leaf")};
constexpr Part kCacheTypeSummary[] = {Say("Size", "Size"), Say("Ways", "Associativity"),
                                      Say("Next", "Next Level of Cache")};
constexpr Part kIdStructureSummary[] = {Say("Vendor", "VENDOR_ID"), Say("Revision", "MAJOR_REV"),
                                        Say("", "MINOR_REV").Sep(".")};
constexpr RecordType kPpttRecordTypes[] = {
    {0, "Processor hierarchy node structure", kProcessorNode, kProcessorNodeSummary},
    {1, "Cache Type Structure", kCacheType, kCacheTypeSummary},
    {2, "ID structure", kIdStructure, kIdStructureSummary},
};
constexpr Records kPpttRecords = {
    .type = {0, 1}, .length = {1, 1}, .types = kPpttRecordTypes, .other = kPpttOther, .defined = kPpttTypes};
constexpr Field kPptt[] = {RecordList(36, "Processor topology structure", kPpttRecords)};
constexpr Table kPpttTable = {.signature = "PPTT", .name = "Processor Properties Topology Table", .fields = kPptt};

// Microsoft Core System Resources Table (CSRT): resource groups, each with
// its shared information (the vendor's) and its resource descriptors.
constexpr Value kCsrtResourceTypes[] = {{1, "Interrupt"}, {2, "Timer"}, {3, "DMA"}};
constexpr Field kCsrtDescriptor[] = {
    Int(0, 4, "Length"),
    Enum(4, 2, "Type", kCsrtResourceTypes),
    Int(6, 2, "Subtype"),
    Int(8, 4, "UID"),
    Bytes(12, kRest, "Vendor defined"),
};
constexpr Part kCsrtDescriptorSummary[] = {Named("Type"), Say("Subtype", "Subtype"), Say("UID", "UID")};
constexpr RecordType kCsrtDescriptorType[] = {{0, "Resource Descriptor", kCsrtDescriptor, kCsrtDescriptorSummary}};
constexpr Records kCsrtDescriptors = {.type = {}, .length = {0, 4}, .types = kCsrtDescriptorType};
constexpr Field kCsrtGroup[] = {
    Int(0, 4, "Length"),
    Int(4, 4, "VendorID"),
    Int(8, 4, "SubvendorId"),
    Int(12, 2, "DeviceId"),
    Int(14, 2, "SubdeviceId"),
    Int(16, 2, "Revision"),
    Reserved(18, 2),
    Int(20, 4, "SharedInfoLength"),
    Bytes(24, 0, "Shared Info").LengthFrom({20, 4}),
    RecordList(24, "Resource Descriptor", kCsrtDescriptors).After({20, 4}),
};
constexpr Part kCsrtGroupSummary[] = {Say("Vendor", "VendorID"), Say("Device", "DeviceId"), Say("Revision", "Revision")};
constexpr RecordType kCsrtGroupType[] = {{0, "Resource Group", kCsrtGroup, kCsrtGroupSummary}};
constexpr Records kCsrtGroups = {.type = {}, .length = {0, 4}, .types = kCsrtGroupType};
constexpr Field kCsrt[] = {RecordList(36, "Resource Group", kCsrtGroups)};
constexpr Table kCsrtTable = {.signature = "CSRT", .name = "Core System Resources Table", .fields = kCsrt};

// Microsoft Serial Port Console Redirection Table (SPCR), revisions 1 to
// 4: the UART clock of revision 3, the precise baud rate and the namespace
// string of revision 4.  The interface types are those of the DBG2's
// serial port subtypes.
constexpr Value kSerialInterfaceTypes[] = {
    {0x00, "Full 16550 interface"},
    {0x01, "16550 subset interface (16450)"},
    {0x02, "MAX311xE SPI UART"},
    {0x03, "Arm PL011 UART"},
    {0x04, "MSM8x60 (e.g. 8960)"},
    {0x05, "Nvidia 16550"},
    {0x06, "TI OMAP"},
    {0x08, "APM88xxxx"},
    {0x09, "MSM8974"},
    {0x0A, "SAM5250"},
    {0x0B, "Intel USIF"},
    {0x0C, "i.MX 6"},
    {0x0D, "Arm SBSA (2.x only) Generic UART supporting only 32-bit accesses (deprecated)"},
    {0x0E, "Arm SBSA Generic UART"},
    {0x0F, "Arm DCC"},
    {0x10, "BCM2835"},
    {0x11, "SDM845 with clock rate of 1.8432 MHz"},
    {0x12, "16550-compatible with parameters defined in Generic Address Structure"},
    {0x13, "SDM845 with clock rate of 7.372 MHz"},
    {0x14, "Intel LPSS"},
    {0x15, "RISC-V SBI console"},
};
constexpr Bit kSpcrInterruptType[] = {
    {0, 0, "PC-AT-compatible dual-8259 IRQ interrupt"},
    {1, 1, "I/O APIC interrupt (Global System Interrupt)"},
    {2, 2, "I/O SAPIC interrupt (Global System Interrupt)"},
    {3, 3, "ARMH GIC interrupt (Global System Interrupt)"},
    {4, 4, "RISC-V PLIC/APLIC interrupt (Global System Interrupt)"},
};
constexpr Value kBaudRates[] = {{0, "As is"}, {3, "9600"}, {4, "19200"}, {6, "57600"}, {7, "115200"}};
constexpr Value kParity[] = {{0, "No Parity"}};
constexpr Value kStopBits[] = {{1, "1 stop bit"}};
constexpr Bit kFlowControl[] = {
    {0, 0, "DCD required for transmit"}, {1, 1, "RTS/CTS hardware flow control"}, {2, 2, "XON/XOFF software control"}};
constexpr Value kTerminalTypes[] = {{0, "VT100"}, {1, "Extended VT100 (VT100+)"}, {2, "VT-UTF8"}, {3, "ANSI"}};
constexpr Bit kPciFlags[] = {{0, 0, "Do not suppress PNP device enumeration"}};
constexpr Field kSpcr[] = {
    Enum(36, 1, "Interface Type", kSerialInterfaceTypes),
    Reserved(37, 3),
    Gas(40, "Base Address", Check::kDevice),
    Flags(52, 1, "Interrupt Type", kSpcrInterruptType),
    Int(53, 1, "IRQ"),
    Int(54, 4, "Global System Interrupt (GSIV)"),
    Enum(58, 1, "Configured Baud Rate", kBaudRates),
    Enum(59, 1, "Parity", kParity),
    Enum(60, 1, "Stop Bits", kStopBits),
    Flags(61, 1, "Flow Control", kFlowControl),
    Enum(62, 1, "Terminal Type", kTerminalTypes),
    Reserved(63, 1).With(&Field::name, "Language"),
    Int(64, 2, "PCI Device ID"),
    Int(66, 2, "PCI Vendor ID"),
    Int(68, 1, "PCI Bus Number"),
    Int(69, 1, "PCI Device Number"),
    Int(70, 1, "PCI Function Number"),
    Flags(71, 4, "PCI Flags", kPciFlags),
    Int(75, 1, "PCI Segment"),
    Reserved(76, 4).Rev(0, 2),
    Int(76, 4, "UART Clock Frequency").Rev(3),
    Int(80, 4, "Precise Baud Rate").Rev(4),
    Int(84, 2, "NameSpaceStringLength").Rev(4),
    Int(86, 2, "NameSpaceStringOffset").Rev(4),
    String(0, 0, "NamespaceString").At({86, 2}).LengthFrom({84, 2}).Rev(4),
};
constexpr Table kSpcrTable = {
    .signature = "SPCR", .name = "Serial Port Console Redirection Table", .fields = kSpcr};

// ACPI 6.5, 5.2.12.14 to 5.2.12.18: the MADT's GIC CPU Interface,
// Distributor, MSI Frame, Redistributor and Interrupt Translation Service
// structures.  A GICC's fields after the MPIDR came with ACPI 6.0, 6.3
// and 6.5.
constexpr Value kMadtGicTypes[] = {
    {11, "GIC CPU Interface (GICC)"},
    {12, "GIC Distributor (GICD)"},
    {13, "GIC MSI Frame"},
    {14, "GIC Redistributor (GICR)"},
    {15, "GIC Interrupt Translation Service (ITS)"},
};
constexpr Bit kGiccFlags[] = {
    {0, 0, "Enabled"},
    {1, 1, "Performance Interrupt Mode"},
    {2, 2, "VGIC Maintenance Interrupt Mode"},
    {3, 3, "Online Capable"},
    {4, 4, "GICR non-coherent"},
};
constexpr Value kGicVersions[] = {
    {0, "No GIC version is specified, fall back to hardware discovery for GIC version"},
    {1, "GICv1"}, {2, "GICv2"}, {3, "GICv3"}, {4, "GICv4"},
};
constexpr Bit kMsiFrameFlags[] = {{0, 0, "SPI Count/Base Select"}};
constexpr Bit kGicrFlags[] = {{0, 0, "GICR non-coherent"}};
constexpr Bit kItsFlags[] = {{0, 0, "GIC ITS non-coherent"}};
#define MADT_HEAD Enum(0, 1, "Type", kMadtGicTypes), Int(1, 1, "Length")
constexpr Field kGicc[] = {
    MADT_HEAD,
    Reserved(2, 2),
    Int(4, 4, "CPU Interface Number"),
    Int(8, 4, "ACPI Processor UID"),
    Flags(12, 4, "Flags", kGiccFlags),
    Int(16, 4, "Parking Protocol Version"),
    Int(20, 4, "Performance Interrupt GSIV"),
    Address(24, 8, "Parked Address"),
    Address(32, 8, "Physical Base Address", Check::kDevice),
    Address(40, 8, "GICV", Check::kDevice),
    Address(48, 8, "GICH", Check::kDevice),
    Int(56, 4, "VGIC Maintenance interrupt"),
    Address(60, 8, "GICR Base Address", Check::kDevice),
    Int(68, 8, "MPIDR"),
    Int(76, 1, "Processor Power Efficiency Class").Optional(),
    Reserved(77, 1).Optional(),
    Int(78, 2, "SPE overflow Interrupt").Optional(),
    Int(80, 2, "TRBE Interrupt").Optional(),
};
constexpr Field kGicd[] = {
    MADT_HEAD,
    Reserved(2, 2),
    Int(4, 4, "GIC ID"),
    Address(8, 8, "Physical Base Address", Check::kDevice),
    Int(16, 4, "System Vector Base"),
    Enum(20, 1, "GIC version", kGicVersions),
    Reserved(21, 3),
};
constexpr Field kGicMsiFrame[] = {
    MADT_HEAD,
    Reserved(2, 2),
    Int(4, 4, "GIC MSI Frame ID"),
    Address(8, 8, "Physical Base Address", Check::kDevice),
    Flags(16, 4, "Flags", kMsiFrameFlags),
    Int(20, 2, "SPI Count"),
    Int(22, 2, "SPI Base"),
};
constexpr Field kGicr[] = {
    MADT_HEAD,
    Flags(2, 1, "Flags", kGicrFlags),
    Reserved(3, 1),
    Address(4, 8, "Discovery Range Base Address", Check::kDevice),
    Int(12, 4, "Discovery Range Length"),
};
constexpr Field kGicIts[] = {
    MADT_HEAD,
    Flags(2, 1, "Flags", kItsFlags),
    Reserved(3, 1),
    Int(4, 4, "GIC ITS ID"),
    Address(8, 8, "Physical Base Address", Check::kDevice),
    Reserved(16, 4),
};
#undef MADT_HEAD
constexpr Part kGiccSummary[] = {Say("UID", "ACPI Processor UID"), Say("MPIDR", "MPIDR"),
                                 Word("Flags", 0, "enabled", "disabled"), Word("Flags", 3, "online capable")};
constexpr Part kGicdSummary[] = {Say("ID", "GIC ID"), Say("Base", "Physical Base Address"), Named("GIC version")};
constexpr Part kGicMsiFrameSummary[] = {Say("ID", "GIC MSI Frame ID"), Say("Base", "Physical Base Address")};
constexpr Part kGicrSummary[] = {Say("Base", "Discovery Range Base Address"), Say("Length", "Discovery Range Length")};
constexpr Part kGicItsSummary[] = {Say("ID", "GIC ITS ID"), Say("Base", "Physical Base Address")};
constexpr RecordType kMadtGicRecordTypes[] = {
    {11, "GIC CPU Interface (GICC)", kGicc, kGiccSummary},
    {12, "GIC Distributor (GICD)", kGicd, kGicdSummary},
    {13, "GIC MSI Frame", kGicMsiFrame, kGicMsiFrameSummary},
    {14, "GIC Redistributor (GICR)", kGicr, kGicrSummary},
    {15, "GIC Interrupt Translation Service (ITS)", kGicIts, kGicItsSummary},
};

constexpr const Table* kArmTables[] = {&kGtdtTable, &kIortTable, &kPpttTable, &kCsrtTable, &kSpcrTable};

}  // namespace

constexpr Records kMadtArmRecords = {
    .type = {0, 1}, .length = {1, 1}, .types = kMadtGicRecordTypes, .more = &kMadtRiscvRecords};

std::span<const Table* const> ArmTables() { return kArmTables; }

}  // namespace norvane::decode::desc
