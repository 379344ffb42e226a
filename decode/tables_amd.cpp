// Descriptions of AMD's tables: CRAT and CDIT (the HSA Platform System
// Architecture's Component Resource Affinity and Component Locality
// Distance tables) as the Linux amdkfd driver lays them out (kfd_crat.h),
// and VFCT as the Linux amdgpu driver lays it out (amdgpu_bios.c).  Field
// names are the members of those drivers' structures.
#include "descriptions.h"

namespace norvane::decode::desc {
namespace {

// Component Resource Affinity Table (CRAT): struct crat_header and the
// affinity structures crat_subtype_computeunit to crat_subtype_iolink.
constexpr Value kCratTypes[] = {
    {0, "Compute Unit Affinity"}, {1, "Memory Affinity"}, {2, "Cache Affinity"},
    {3, "TLB Affinity"},          {4, "CCompute Affinity"}, {5, "IO Link Affinity"},
};
#define CRAT_HEAD(bits) Enum(0, 1, "type", kCratTypes), Int(1, 1, "length"), Reserved(2, 2), Flags(4, 4, "flags", bits)
constexpr Bit kCratEnabled[] = {{0, 0, "Enabled"}};
constexpr Field kCratOther[] = {CRAT_HEAD(kCratEnabled)};
constexpr Bit kCuFlags[] = {
    {0, 0, "Enabled"}, {1, 1, "Hot Pluggable"}, {2, 2, "CPU Present"}, {3, 3, "GPU Present"}, {4, 4, "IOMMU Present"}};
constexpr Field kComputeUnit[] = {
    CRAT_HEAD(kCuFlags),
    Int(8, 4, "proximity_domain"),
    Int(12, 4, "processor_id_low"),
    Int(16, 2, "num_cpu_cores"),
    Int(18, 2, "num_simd_cores"),
    Int(20, 2, "max_waves_simd"),
    Int(22, 2, "io_count"),
    Int(24, 2, "hsa_capability"),
    Int(26, 2, "lds_size_in_kb"),
    Int(28, 1, "wave_front_size"),
    Int(29, 1, "num_banks"),
    Int(30, 2, "micro_engine_id"),
    Int(32, 1, "num_arrays"),
    Int(33, 1, "num_cu_per_array"),
    Int(34, 1, "num_simd_per_cu"),
    Int(35, 1, "max_slots_scatch_cu"),
    Reserved(36, 4),
};
constexpr Bit kMemFlags[] = {{0, 0, "Enabled"}, {1, 1, "Hot Pluggable"}, {2, 2, "Non Volatile"}};
constexpr Field kMemory[] = {
    CRAT_HEAD(kMemFlags),
    Int(8, 4, "proximity_domain"),
    Int(12, 4, "base_addr_low"),
    Int(16, 4, "base_addr_high"),
    Int(20, 4, "length_low"),
    Int(24, 4, "length_high"),
    Int(28, 4, "width"),
    Reserved(32, 8),
};
constexpr Bit kCacheFlags[] = {
    {0, 0, "Enabled"}, {1, 1, "Data Cache"}, {2, 2, "Instruction Cache"}, {3, 3, "CPU Cache"}, {4, 4, "SIMD Cache"}};
constexpr Field kCache[] = {
    CRAT_HEAD(kCacheFlags),
    Int(8, 4, "processor_id_low"),
    Bytes(12, 32, "sibling_map"),
    Int(44, 4, "cache_size"),
    Int(48, 1, "cache_level"),
    Int(49, 1, "lines_per_tag"),
    Int(50, 2, "cache_line_size"),
    Int(52, 1, "associativity"),
    Int(53, 1, "cache_properties"),
    Int(54, 2, "cache_latency"),
    Reserved(56, 8),
};
constexpr Bit kTlbFlags[] = {
    {0, 0, "Enabled"}, {1, 1, "Data TLB"}, {2, 2, "Instruction TLB"}, {3, 3, "CPU TLB"}, {4, 4, "SIMD TLB"}};
constexpr Field kTlb[] = {
    CRAT_HEAD(kTlbFlags),
    Int(8, 4, "processor_id_low"),
    Bytes(12, 32, "sibling_map"),
    Int(44, 4, "tlb_level"),
    Int(48, 1, "data_tlb_associativity_2mb"),
    Int(49, 1, "data_tlb_size_2mb"),
    Int(50, 1, "instruction_tlb_associativity_2mb"),
    Int(51, 1, "instruction_tlb_size_2mb"),
    Int(52, 1, "data_tlb_associativity_4k"),
    Int(53, 1, "data_tlb_size_4k"),
    Int(54, 1, "instruction_tlb_associativity_4k"),
    Int(55, 1, "instruction_tlb_size_4k"),
    Int(56, 1, "data_tlb_associativity_1gb"),
    Int(57, 1, "data_tlb_size_1gb"),
    Int(58, 1, "instruction_tlb_associativity_1gb"),
    Int(59, 1, "instruction_tlb_size_1gb"),
    Reserved(60, 4),
};
constexpr Field kCcompute[] = {
    CRAT_HEAD(kCratEnabled),
    Int(8, 4, "processor_id_low"),
    Bytes(12, 32, "sibling_map"),
    Int(44, 4, "apu_size"),
    Reserved(48, 16),
};
constexpr Bit kIoLinkFlags[] = {{0, 0, "Enabled"}, {1, 1, "Coherency"}};
constexpr Value kIoInterfaceTypes[] = {{0, "Undefined"}, {1, "HyperTransport"}, {2, "PCI Express"}, {3, "Other"}};
constexpr Field kIoLink[] = {
    CRAT_HEAD(kIoLinkFlags),
    Int(8, 4, "proximity_domain_from"),
    Int(12, 4, "proximity_domain_to"),
    Enum(16, 1, "io_interface_type", kIoInterfaceTypes, "Other"),
    Int(17, 1, "version_major"),
    Int(18, 2, "version_minor"),
    Int(20, 4, "minimum_latency"),
    Int(24, 4, "maximum_latency"),
    Int(28, 4, "minimum_bandwidth_mbs"),
    Int(32, 4, "maximum_bandwidth_mbs"),
    Int(36, 4, "recommended_transfer_size"),
    Reserved(40, 24),
};
#undef CRAT_HEAD
constexpr Part kComputeUnitSummary[] = {Say("Domain", "proximity_domain"), Say("Processor", "processor_id_low"),
                                        SetBits("flags")};
// Base and length as one 64-bit number each: the high half, then the low.
constexpr Part kMemorySummary[] = {Say("Domain", "proximity_domain"), Say("Base", "base_addr_high"),
                                   Join("base_addr_low"), Say("Length", "length_high"), Join("length_low"),
                                   Word("flags", 0, "enabled", "disabled")};
constexpr Part kCacheSummary[] = {Say("Processor", "processor_id_low"), Say("Level", "cache_level"),
                                  Say("Size", "cache_size"), SetBits("flags")};
constexpr Part kTlbSummary[] = {Say("Processor", "processor_id_low"), Say("Level", "tlb_level"), SetBits("flags")};
constexpr Part kCcomputeSummary[] = {Say("Processor", "processor_id_low"), Say("Size", "apu_size"),
                                     Word("flags", 0, "enabled", "disabled")};
constexpr Part kIoLinkSummary[] = {Say("From", "proximity_domain_from"), Say("to", "proximity_domain_to"),
                                   Named("io_interface_type"), Word("flags", 0, "enabled", "disabled")};
constexpr RecordType kCratRecordTypes[] = {
    {0, "Compute Unit Affinity", kComputeUnit, kComputeUnitSummary},
    {1, "Memory Affinity", kMemory, kMemorySummary},
    {2, "Cache Affinity", kCache, kCacheSummary},
    {3, "TLB Affinity", kTlb, kTlbSummary},
    {4, "CCompute Affinity", kCcompute, kCcomputeSummary},
    {5, "IO Link Affinity", kIoLink, kIoLinkSummary},
};
constexpr Records kCratRecords = {.type = {0, 1}, .length = {1, 1}, .types = kCratRecordTypes, .other = kCratOther};
constexpr Field kCrat[] = {
    Int(36, 4, "total_entries"),
    Int(40, 2, "num_domains"),
    Reserved(42, 6),
    RecordList(48, "Affinity Structure", kCratRecords).CountFrom({36, 4}),
};
constexpr Table kCratTable = {.signature = "CRAT", .name = "Component Resource Affinity Table", .fields = kCrat};

// Component Locality Distance Information Table (CDIT): struct
// cdit_header and a num_domains by num_domains matrix of bytes.
constexpr Array kCditEntries = {.name = "entry", .size_from = {40, 2}, .kind = Kind::kBytes, .matrix = true};
constexpr Field kCdit[] = {
    Int(36, 4, "total_entries"),
    Int(40, 2, "num_domains"),
    Entries(42, "entry", kCditEntries).CountFrom({40, 2}),
};
constexpr Table kCditTable = {.signature = "CDIT", .name = "Component Locality Distance Information Table",
                              .fields = kCdit};

// AMD's VFCT as the Linux amdgpu driver reads it (UEFI_ACPI_VFCT and
// VFCT_IMAGE_HEADER): image headers from VBIOSImageOffset on, each image
// shown by its length and sum, not its bytes.
constexpr Field kVfctImage[] = {
    Int(0, 4, "PCIBus"),
    Int(4, 4, "PCIDevice"),
    Int(8, 4, "PCIFunction"),
    Int(12, 2, "VendorID"),
    Int(14, 2, "DeviceID"),
    Int(16, 2, "SSVID"),
    Int(18, 2, "SSID"),
    Int(20, 4, "Revision"),
    Int(24, 4, "ImageLength"),
    Field{.offset = 28, .name = "VbiosContent", .kind = Kind::kImage}.LengthFrom({24, 4}),
};
constexpr Part kVfctImageSummary[] = {Say("Vendor", "VendorID"), Say("Device", "DeviceID"),
                                      Say("Image", "VbiosContent")};
constexpr RecordType kVfctImageType[] = {{0, "GOP_VBIOS_CONTENT", kVfctImage, kVfctImageSummary, 28, {24, 4}, 1}};
constexpr Records kVfctImages = {.type = {}, .length = {}, .types = kVfctImageType};
constexpr Field kVfct[] = {
    Guid(36, "TableUUID"),
    Int(52, 4, "VBIOSImageOffset"),
    Int(56, 4, "Lib1ImageOffset"),
    Reserved(60, 16),
    RecordList(0, "GOP_VBIOS_CONTENT", kVfctImages).At({52, 4}),
};
constexpr Table kVfctTable = {.signature = "VFCT", .name = "Video BIOS Firmware Content Table", .fields = kVfct};

constexpr const Table* kAmdTables[] = {&kCratTable, &kCditTable, &kVfctTable};

}  // namespace

std::span<const Table* const> AmdTables() { return kAmdTables; }

}  // namespace norvane::decode::desc
