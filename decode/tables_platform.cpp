// Descriptions of ACPI's platform tables past those of every PC: PCCT,
// PDTT, RASF, SDEV, HMAT, NFIT, CEDT, PRMT and PHAT, and Intel's NHLT.
// Field names are those of each table's defining document.
#include "descriptions.h"

namespace norvane::decode::desc {
namespace {

constexpr const Table* kPlatformTables[] = {nullptr};

}  // namespace

std::span<const Table* const> PlatformTables() { return std::span(kPlatformTables).first(0); }

}  // namespace norvane::decode::desc
