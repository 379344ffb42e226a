// Table descriptions as data: what each field of a table is, where it
// lies and how to show it.  interpret.cpp walks any description over a
// table's bytes; adding a table type means adding its description to
// tables_*.cpp and to the list in FindDescription.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace norvane::decode::desc {

enum class Kind : uint8_t {
  kInteger,       // little-endian, 1 to 8 bytes
  kEnum,          // an integer with the meanings of its values
  kFlags,         // an integer with one child row per named bit (or bit range)
  kChars,         // characters
  kString,        // characters up to the first NUL (the field goes on to its end)
  kGuid,          // 16 bytes
  kBytes,         // a byte run
  kReserved,      // must be zero; shown as an integer when 8 bytes or fewer
  kTablePointer,  // the address of a table: "→ SIG", else its memory-map region
  kAddress,       // another address: its memory-map region
  kGas,           // Generic Address Structure (12 bytes), its five fields as children
  kStruct,        // a group: its fields (offsets from the group's start) as children
  kRecords,       // type/length-prefixed records (subtables)
  kArray,         // repeated entries
  kUtf16,         // UTF-16LE characters up to the first NUL character
  kImage,         // a byte run shown by its length and 8-bit sum only, never its bytes
};

// How an address is judged against the memory map.
enum class Check : uint8_t {
  kNone,
  kTable,   // a table's address: a finding in System RAM or outside the map
  kDevice,  // a device's registers: a finding in System RAM
  kImage,   // a boot image that firmware leaves in boot-services memory: a finding outside the map
};

// A little-endian integer at an offset in the enclosing record (size 0: none).
struct Ref {
  uint32_t offset = 0;
  uint8_t size = 0;
};

// A named bit, or a range of bits, of a flags word.
struct Bit {
  int first = 0;
  int last = 0;
  const char* name = "";
};

// A field whose value is the offset (from the table's start) of another
// structure of the same table: "→ 0xOFFSET NAME", and Enter goes there.
enum class Link : uint8_t {
  kNone,
  kStructure,        // must be the offset of a structure of the table
  kStructureOrNone,  // the same, but 0 says "none"
  kKey,              // names a record by the value of one of its fields (Field::key)
};

// What a kKey link names: the record of the table whose field `field`
// holds the value (a HEST error source by its Source Id).
struct Key {
  const char* field = "";        // the field of the record that holds its id ("Source Id")
  const char* record = "";       // only records of this name; empty: any record
  const char* what = "";         // the record in words, for the finding ("an error source")
  bool has_none = false;         // whether one value says "none"
  uint64_t none = 0;
};

// The meaning of one value of an enumerated field.
struct Value {
  uint64_t value = 0;
  const char* meaning = "";
};

struct Records;
struct Array;

// How a part of a summary shows its field.
enum class Show : uint8_t {
  kValue,    // "LABEL VALUE": the value as its row gives it (a group's: its summary)
  kJoin,     // the value's digits after the part before ("Base 0x00000001" + "00000000"), the upper half first
  kMeaning,  // the meaning of an enumerated value
  kBits,     // the names of a flags word's set bits
  kBit,      // one bit of an integer: `set` when set, `clear` when clear
};

// One part of the summary that a collapsed row shows in its Value column
// ("UID 0x00, APIC ID 0x00, enabled").  A part whose field is absent, past
// the end or says nothing is left out.
struct Part {
  const char* field = "";   // a field of the same record or group, by its name
  const char* label = "";   // kValue: before the value ("UID"); empty: the value alone
  Show show = Show::kValue;
  int bit = 0;              // kBit
  const char* set = "";     // kBit: the word when the bit is set
  const char* clear = "";   // kBit: the word when it is clear (empty: nothing)
  const char* sep = ", ";   // before the part, unless it is the first

  constexpr Part Sep(const char* s) const {
    Part p = *this;
    p.sep = s;
    return p;
  }
};

// Shorthands for the parts.
constexpr Part Say(const char* label, const char* field) { return Part{.field = field, .label = label}; }
constexpr Part Join(const char* field) { return Part{.field = field, .show = Show::kJoin, .sep = ""}; }
constexpr Part Named(const char* field) { return Part{.field = field, .show = Show::kMeaning}; }
constexpr Part SetBits(const char* field) { return Part{.field = field, .show = Show::kBits}; }
constexpr Part Word(const char* field, int bit, const char* set, const char* clear = "") {
  return Part{.field = field, .show = Show::kBit, .bit = bit, .set = set, .clear = clear};
}

// The fields' length for "to the end of the enclosing record or table".
inline constexpr uint32_t kRest = 0xFFFFFFFF;

struct Field {
  uint32_t offset = 0;          // from the start of the enclosing record (the table for top-level fields)
  uint32_t length = 0;          // bytes; kRest: to the end of the enclosing record
  const char* name = "";
  Kind kind = Kind::kInteger;
  std::span<const Bit> bits{};          // kFlags
  std::span<const Value> values{};      // kEnum
  const char* other = "";               // kEnum: the meaning of any other value
  std::span<const Field> fields{};      // kStruct
  std::span<const Part> summary{};      // kStruct: what its collapsed row says
  const Records* records = nullptr;     // kRecords
  const Array* array = nullptr;         // kArray
  Check check = Check::kNone;           // kTablePointer, kAddress, kGas (its Address in system memory)
  Ref offset_from{};                    // the offset is this integer's value (0: the field is absent)
  Ref length_from{};                    // the length is this integer's value
  Ref count_from{};                     // kRecords, kArray: how many (else: until the end)
  Ref after_from{};                     // the field lies this integer's value past offset (0 too)
  Ref end_from{};                       // kRest: ends where this integer says (from the record's start), if past its start
  Link link = Link::kNone;              // an integer that refers to a structure of the table
  const Key* key = nullptr;             // Link::kKey: the record it names
  uint8_t min_rev = 0;                  // the revisions whose layout has this field
  uint8_t max_rev = 255;
  bool optional = false;                // shown only where the table holds it; no minimum length
  bool secret = false;                  // a product key
  bool follows = false;                 // starts where the field before it ended (offset ignored)

  // Builders: a copy of the field with one member set.
  template <typename T>
  constexpr Field With(T Field::*member, T value) const {
    Field f = *this;
    f.*member = value;
    return f;
  }
  constexpr Field Rev(uint8_t lo, uint8_t hi = 255) const { return With(&Field::min_rev, lo).With(&Field::max_rev, hi); }
  constexpr Field Optional() const { return With(&Field::optional, true); }
  constexpr Field Secret() const { return With(&Field::secret, true); }
  constexpr Field At(Ref from) const { return With(&Field::offset_from, from); }
  constexpr Field LengthFrom(Ref from) const { return With(&Field::length_from, from); }
  constexpr Field CountFrom(Ref from) const { return With(&Field::count_from, from); }
  constexpr Field Summary(std::span<const Part> parts) const { return With(&Field::summary, parts); }
  constexpr Field After(Ref from) const { return With(&Field::after_from, from); }
  constexpr Field Links(Link to) const { return With(&Field::link, to); }
  constexpr Field Names(const Key& k) const { return With(&Field::link, Link::kKey).With(&Field::key, &k); }
  constexpr Field Follows() const { return With(&Field::follows, true); }
};

// One type of record (subtable): its name and fields (offsets from the
// record's start, its type and length fields included), and the parts of
// the summary its collapsed row shows.
struct RecordType {
  uint64_t type = 0;
  const char* name = "";
  std::span<const Field> fields{};
  std::span<const Part> summary{};
  // Records without a length field (Records::length of size 0): the
  // record's size, and its entries' count and size after that.
  uint32_t size = 0;
  Ref count{};
  uint32_t entry_size = 0;
  Ref count2{};                          // a second run of entries after the first
  uint32_t entry_size2 = 0;
};

// A run of records, each starting with its type and its length.
struct Records {
  Ref type{};                            // size 0: every record is of types[0]
  Ref length{};                          // size 0: each type's size (RecordType::size)
  Ref revision{};                        // each record's own revision: its fields' layout (Field::min_rev)
  std::span<const RecordType> types{};
  std::span<const Field> other{};        // the rows of a record of any other type
  // A type that is neither described (types, more) nor in defined, and is
  // below oem_first, is reserved: a finding.
  std::span<const Value> defined{};      // types the defining document names, described or not
  uint64_t oem_first = ~uint64_t{0};     // the first type left to OEMs
  const Records* more = nullptr;         // further types, described in another file
};

// Repeated entries: "NAME[i]".
struct Array {
  const char* name = "";
  uint32_t size = 0;                     // bytes an entry
  Ref size_from{};                       // else: the entry's size is this integer (SLIT)
  Kind kind = Kind::kInteger;            // an entry's kind; kStruct: its fields below
  std::span<const Field> fields{};
  std::span<const Part> summary{};       // kStruct: what an entry's collapsed row says
  Check check = Check::kNone;
  bool matrix = false;                   // each entry is a row of one-byte entries "NAME[i][j]"
  Link link = Link::kNone;               // each entry refers to a structure of the table
  const Key* key = nullptr;              // Link::kKey: the record each entry names
};

// Two fields that must agree where both are not zero.
struct Agree {
  uint32_t offset32 = 0;
  uint32_t offset64 = 0;
  const char* text = "";                 // "DSDT and X_DSDT disagree"
};

struct Table {
  const char* signature = "";
  const char* name = "";
  std::span<const Field> fields{};       // past the common header (offsets from the table's start)
  std::span<const Agree> agree{};
};

// Shorthands for the descriptions.
constexpr Field Int(uint32_t offset, uint32_t length, const char* name) {
  return Field{.offset = offset, .length = length, .name = name};
}
constexpr Field Enum(uint32_t offset, uint32_t length, const char* name, std::span<const Value> values,
                     const char* other = "Reserved") {
  return Field{.offset = offset, .length = length, .name = name, .kind = Kind::kEnum, .values = values,
               .other = other};
}
constexpr Field Flags(uint32_t offset, uint32_t length, const char* name, std::span<const Bit> bits) {
  return Field{.offset = offset, .length = length, .name = name, .kind = Kind::kFlags, .bits = bits};
}
constexpr Field Chars(uint32_t offset, uint32_t length, const char* name) {
  return Field{.offset = offset, .length = length, .name = name, .kind = Kind::kChars};
}
constexpr Field String(uint32_t offset, uint32_t length, const char* name) {
  return Field{.offset = offset, .length = length, .name = name, .kind = Kind::kString};
}
constexpr Field Guid(uint32_t offset, const char* name) {
  return Field{.offset = offset, .length = 16, .name = name, .kind = Kind::kGuid};
}
constexpr Field Bytes(uint32_t offset, uint32_t length, const char* name) {
  return Field{.offset = offset, .length = length, .name = name, .kind = Kind::kBytes};
}
constexpr Field Reserved(uint32_t offset, uint32_t length) {
  return Field{.offset = offset, .length = length, .name = "Reserved", .kind = Kind::kReserved};
}
constexpr Field TablePointer(uint32_t offset, uint32_t length, const char* name) {
  return Field{.offset = offset, .length = length, .name = name, .kind = Kind::kTablePointer,
               .check = Check::kTable};
}
constexpr Field Address(uint32_t offset, uint32_t length, const char* name, Check check = Check::kNone) {
  return Field{.offset = offset, .length = length, .name = name, .kind = Kind::kAddress, .check = check};
}
constexpr Field Gas(uint32_t offset, const char* name, Check check = Check::kNone) {
  return Field{.offset = offset, .length = 12, .name = name, .kind = Kind::kGas, .check = check};
}
constexpr Field Struct(uint32_t offset, uint32_t length, const char* name, std::span<const Field> fields) {
  return Field{.offset = offset, .length = length, .name = name, .kind = Kind::kStruct, .fields = fields};
}
constexpr Field RecordList(uint32_t offset, const char* name, const Records& records) {
  return Field{.offset = offset, .length = kRest, .name = name, .kind = Kind::kRecords, .records = &records};
}
constexpr Field Entries(uint32_t offset, const char* name, const Array& array) {
  return Field{.offset = offset, .length = kRest, .name = name, .kind = Kind::kArray, .array = &array};
}

// The common 36-byte header (ACPI 6.5, 5.2.6 System Description Table Header).
std::span<const Field> HeaderFields();
// The Root System Description Pointer (ACPI 6.5, 5.2.5.3) and the Firmware
// ACPI Control Structure (ACPI 6.5, 5.2.10): no common header.
const Table& RsdpTable();
const Table& FacsTable();
// The description of the table with that signature; nullptr when there is none.
const Table* FindDescription(std::string_view signature);

// The lists of tables of each descriptions file.
std::span<const Table* const> CoreTables();
std::span<const Table* const> MoreTables();
std::span<const Table* const> RasTables();
std::span<const Table* const> X86Tables();
std::span<const Table* const> PlatformTables();
std::span<const Table* const> AmdTables();
std::span<const Table* const> ArmTables();
std::span<const Table* const> RiscvTables();
// Every list above, in the order FindDescription looks.
std::span<const std::span<const Table* const>> AllTableLists();

// The subtables of the MADT and the SRAT that tables_arm.cpp and
// tables_riscv.cpp describe (chained by Records::more).
extern const Records kMadtArmRecords;
extern const Records kMadtRiscvRecords;
extern const Records kSratRiscvRecords;

}  // namespace norvane::decode::desc
