// The ACPI namespace that a machine's DSDT and SSDTs define, read from
// their AML byte code without executing any of it: every named object with
// its table and offset, merged as the kernel loads the tables, and the
// string literals and name references inside method bodies.  Plain C++,
// no Qt, nothing of the rest of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norvane::aml {

// One definition block as the tree shows it.  The bytes are the whole
// table, its 36-byte header included; they must outlive the ReadNamespace
// call only.
struct TableInput {
  std::string signature;     // "DSDT", "SSDT"
  std::string oem_table_id;  // the header's OEM Table ID, trailing spaces and NULs dropped
  std::string name;          // as the tree shows it: "DSDT", "SSDT1", "SSDT2", ...
  std::span<const uint8_t> bytes;
};

// ACPICA's object types, as acpiexec's Namespace command names them
// (TypeName).
enum class ObjectType {
  kUntyped,   // an External of type 0 (UnknownObj)
  kInteger,
  kString,
  kBuffer,
  kPackage,
  kRegionField,  // a named field of a Field
  kDevice,
  kEvent,
  kMethod,
  kMutex,
  kRegion,       // OperationRegion, DataTableRegion
  kPower,
  kProcessor,
  kThermal,
  kBufferField,  // CreateBitField .. CreateQWordField, CreateField
  kDdbHandle,
  kDebug,
  kBankField,
  kIndexField,
  kAlias,        // Alias; a MethodAlias too
  kScope,        // a Scope whose path nothing defines
};

// "Device", "Method", "Integer", "RegionField", "Thermal", ...
std::string_view TypeName(ObjectType t);

// Where a definition sits: at the top of its scope, or inside an If, Else
// or While block (the kernel may then not create it).
enum class Condition { kNone, kIf, kElse, kWhile };
// "", "If", "Else", "While"
std::string_view ConditionName(Condition c);

struct RegionInfo {
  uint8_t space = 0;          // the address space ID: 0 SystemMemory, 1 SystemIO, ...
  std::string space_name;     // "SystemMemory", "SystemIO", "PCI_Config", ..., "0x80" for OEM ones
  std::optional<uint64_t> address;  // where the offset/length are constants
  std::optional<uint64_t> length;
};

struct Object {
  std::string path;           // absolute, kernel form: "\_SB.PCI0.LPCB.EC0", "\_GPE._L69", "\" for the root
  std::string name;           // the last segment, trailing underscores dropped: "EC0", "_HID"
  ObjectType type = ObjectType::kScope;
  int table = -1;             // index into the tables given; -1 for the root and predefined scopes
  uint32_t offset = 0;        // of the defining opcode, from the table's first byte
  // Data objects: integers "0x1F" (hex; _HID/_CID/_CLS EISA IDs as "PNP0A08"),
  // strings as "\"text\"", buffers "Buffer (0x10)", packages "Package (0x04)".
  // Empty where nothing is known without executing.
  std::string value;
  std::optional<uint64_t> integer;  // an Integer's constant (an EISA ID's too)
  int arg_count = -1;         // a method's argument count (0..7); -1 otherwise
  bool serialized = false;    // a method's Serialized flag
  std::optional<RegionInfo> region;  // an OperationRegion
  Condition condition = Condition::kNone;
  // Defined twice: this is a later definition of a path another table (or
  // the same one) defined first, or of one of the kernel's own objects; the
  // kernel refuses it with AE_ALREADY_EXISTS and creates nothing beneath
  // it.  Two definitions in If/Else blocks of one table are alternatives:
  // the second is listed (duplicate_of set) but not refused.  duplicate_of
  // is the index of the first definition in Namespace::objects.
  bool refused = false;
  std::optional<size_t> duplicate_of;
  bool defined_twice = false;  // the first definition of a path that is also defined again
  // A Scope (X) or External (X) row where no table defines X.
  bool undefined = false;
  // With undefined: a Scope (X) read before any table defined X, which a
  // later table (or further on, the same one) does.  The kernel found no X
  // and skipped the Scope and all it holds (AE_NOT_FOUND); the rows
  // beneath it are what it held, X's own row follows it.
  bool defined_later = false;
  bool external = false;      // the row stands for an External declaration only
  int depth = 0;              // in the tree: 0 for the root's children
  std::optional<size_t> parent;  // index in Namespace::objects; none for the root's children
};

// A name looked up: inside a method body, or at load (in module-level
// code, a Field's region, an Alias's source, a package element), as written
// and as resolved from the enclosing scope.  At load, the upward search sees
// only what the tables defined before it, as the kernel's does.
struct Reference {
  std::string written;        // "^^PCI0.XHC", "\\_SB.PCI0.XHC.RHUB.HS14", "HS14"
  // The absolute path: written resolved against the scope.  A single
  // segment name (no prefix) is looked for upward as the kernel searches
  // (search is true): resolved is the object found, or where none is
  // found, the name in the scope itself.
  std::string resolved;
  bool search = false;
  std::string method;         // the enclosing method's path; empty at load
  int table = -1;
  uint32_t offset = 0;        // of the name string
};

struct StringLiteral {
  std::string text;           // the bytes of the string, without the NUL
  std::string scope;          // the enclosing method's or scope's path
  bool in_method = false;
  int table = -1;
  uint32_t offset = 0;        // of the StringPrefix byte
};

// What the reader made of one table.
struct TableSummary {
  std::string name;           // as TableInput::name
  std::string oem_table_id;
  size_t objects = 0;         // definitions it gave (refused ones included)
  size_t skipped = 0;         // terms it could not parse and skipped to the end of their package
  std::string error;          // where the table itself could not be read ("shorter than its header")
};

struct Namespace {
  std::vector<TableSummary> tables;  // in the order given
  // Every object in tree order: depth first, children in the order the
  // tables created them; a refused definition follows the first one.  The
  // root itself is not listed; \_SB, \_GPE and the other predefined
  // scopes are listed where a table puts something in them.
  std::vector<Object> objects;
  std::vector<Reference> references;
  std::vector<StringLiteral> strings;
  size_t skipped = 0;         // all tables' skipped terms

  // The first definition of an absolute path in kernel form (a refused
  // second definition is never the one found).
  std::optional<size_t> Find(std::string_view path) const;

  // Find's index: each path's row, made by ReadNamespace.
  std::unordered_map<std::string, size_t> by_path;
};

// Reads the tables in the order given: the DSDT first, then the SSDTs in
// the root table's order (for a dump without root tables, the dump's
// order).  Bounded in time and memory for any bytes.
Namespace ReadNamespace(std::span<const TableInput> tables);

// Whether the one table's AML (DSDT or SSDT, read alone) defines path,
// given in kernel form or with each segment's trailing underscores
// ("\_SB_.PCI0"): a definition, not an External or a Scope.
bool DefinesPath(std::span<const uint8_t> table, std::string_view path);

// "0x0024" (at least four upper-case hex digits).
std::string OffsetText(uint32_t offset);

// "DSDT" or "SSDT2 (CpuSsdt)" for the Table column; the copy text has the
// name alone.
std::string TableLabel(const Namespace& ns, int table);

// One object as the copy line: PATH TAB TYPE TAB TABLE TAB OFFSET TAB VALUE
// TAB CONDITION, empty fields where nothing, no line end.
std::string CopyLine(const Namespace& ns, const Object& o);
// Every object in tree order, one line each ending in '\n'.
std::string CopyText(const Namespace& ns);

// The text of an EISA ID integer ("PNP0A08"), if it is one.
std::optional<std::string> EisaIdText(uint64_t value);

// A path in kernel form from 4-character segments: trailing underscores
// of each segment dropped, joined by '.', root '\'.
std::string KernelPath(const std::vector<std::string>& segments);

}  // namespace norvane::aml
