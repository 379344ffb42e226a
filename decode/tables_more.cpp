#include "descriptions.h"
namespace norvane::decode::desc {
std::span<const Table* const> MoreTables() { return {}; }
}
