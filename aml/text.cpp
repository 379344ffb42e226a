// The namespace's rows as text: type and condition names, offsets, the
// Table column and the copy lines.
#include <cstdio>

#include "namespace.h"

namespace norvane::aml {

std::string_view TypeName(ObjectType t) {
  switch (t) {
    case ObjectType::kUntyped: return "Untyped";
    case ObjectType::kInteger: return "Integer";
    case ObjectType::kString: return "String";
    case ObjectType::kBuffer: return "Buffer";
    case ObjectType::kPackage: return "Package";
    case ObjectType::kRegionField: return "RegionField";
    case ObjectType::kDevice: return "Device";
    case ObjectType::kEvent: return "Event";
    case ObjectType::kMethod: return "Method";
    case ObjectType::kMutex: return "Mutex";
    case ObjectType::kRegion: return "Region";
    case ObjectType::kPower: return "Power";
    case ObjectType::kProcessor: return "Processor";
    case ObjectType::kThermal: return "Thermal";
    case ObjectType::kBufferField: return "BufferField";
    case ObjectType::kDdbHandle: return "DdbHandle";
    case ObjectType::kDebug: return "Debug";
    case ObjectType::kBankField: return "BankField";
    case ObjectType::kIndexField: return "IndexField";
    case ObjectType::kAlias: return "Alias";
    case ObjectType::kScope: return "Scope";
  }
  return "Untyped";
}

std::string_view ConditionName(Condition c) {
  switch (c) {
    case Condition::kNone: return "";
    case Condition::kIf: return "If";
    case Condition::kElse: return "Else";
    case Condition::kWhile: return "While";
  }
  return "";
}

std::string OffsetText(uint32_t offset) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(offset));
  return buf;
}

std::string TableLabel(const Namespace& ns, int table) {
  if (table < 0 || static_cast<size_t>(table) >= ns.tables.size()) return {};
  const TableSummary& t = ns.tables[static_cast<size_t>(table)];
  if (t.oem_table_id.empty()) return t.name;
  return t.name + " (" + t.oem_table_id + ")";
}

std::string CopyLine(const Namespace& ns, const Object& o) {
  std::string line = o.path;
  line += '\t';
  line += TypeName(o.type);
  line += '\t';
  if (o.table >= 0 && static_cast<size_t>(o.table) < ns.tables.size()) line += ns.tables[static_cast<size_t>(o.table)].name;
  line += '\t';
  if (o.table >= 0) line += OffsetText(o.offset);
  line += '\t';
  line += o.value;
  line += '\t';
  line += ConditionName(o.condition);
  return line;
}

std::string CopyText(const Namespace& ns) {
  std::string text;
  for (const Object& o : ns.objects) {
    text += CopyLine(ns, o);
    text += '\n';
  }
  return text;
}

std::optional<std::string> EisaIdText(uint64_t value) {
  if (value > 0xFFFFFFFFu) return std::nullopt;
  // Stored little-endian; the compressed ID reads big-endian.
  uint32_t v = static_cast<uint32_t>(value);
  uint32_t id = ((v & 0xFF) << 24) | ((v & 0xFF00) << 8) | ((v >> 8) & 0xFF00) | (v >> 24);
  if (id & 0x80000000u) return std::nullopt;
  std::string s;
  for (int shift : {26, 21, 16}) {
    uint32_t c = (id >> shift) & 0x1F;
    if (c < 1 || c > 26) return std::nullopt;
    s += static_cast<char>('@' + c);
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) s += kHex[(id >> shift) & 0xF];
  return s;
}

std::string KernelPath(const std::vector<std::string>& segments) {
  std::string path = "\\";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) path += '.';
    std::string_view s = segments[i];
    while (s.size() > 1 && s.back() == '_') s.remove_suffix(1);
    path += s;
  }
  return path;
}

}  // namespace norvane::aml
