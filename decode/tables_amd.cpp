// Descriptions of AMD's tables: CRAT, CDIT and VFCT.
// Field names are those of each table's defining document.
#include "descriptions.h"

namespace norvane::decode::desc {
namespace {

constexpr const Table* kAmdTables[] = {nullptr};

}  // namespace

std::span<const Table* const> AmdTables() { return std::span(kAmdTables).first(0); }

}  // namespace norvane::decode::desc
