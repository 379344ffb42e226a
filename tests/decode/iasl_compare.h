// What ACPICA's disassembler (iasl -d) prints of a data table, and the
// comparison of every field it prints with the decoder's rows: offset,
// length, value and name, flag bits included.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "acpica_tools.h"
#include "decode.h"

namespace norvane::decode::test {

// One line "            Bit Name : 1" under a field iasl decodes bit by bit.
struct IaslBit {
  std::string name;
  std::string value;
};

// One line "[024h 0036   4]            Field Name : Value" of iasl -d, with a
// byte run's continuation lines joined and the bit lines under it.
struct IaslField {
  uint32_t offset = 0;
  uint32_t length = 0;
  std::string name;
  std::string value;  // as printed
  std::vector<IaslBit> bits;
};

std::vector<IaslField> ParseIaslOutput(const std::string& dsl);

// The value of an integer field ("0000FFFF", "08 [Command Response
// Buffer...]"), nullopt for any other kind.
std::optional<uint64_t> IaslInteger(const std::string& value);
// The characters of a character field ("\"BOCHS \"    [...]"), nullopt
// for any other kind.
std::optional<std::string> IaslCharacters(const std::string& value);
// The 16 bytes of a GUID field ("03020100-0504-0706-0809-0A0B0C0D0E0F").
std::optional<std::vector<uint8_t>> IaslGuid(const std::string& value);
// The bytes of a byte-run field ("00 0A 10 ...").
std::optional<std::vector<uint8_t>> IaslBytes(const std::string& value);

// The reviewed differences between iasl 20200925 and the documents the
// decoder follows (iasl_differences.cpp).
struct Differences {
  // Where a field's name differs: signature ("*": any) and iasl's name ->
  // the names the decoder gives that field (its defining document's).
  std::multimap<std::pair<std::string, std::string>, std::string> names;
  // iasl's bit of a field the document defines as a wider bit range or
  // not at all: signature, iasl's field name and bit name -> the bit of
  // the bits of the word it is (first, last).  The field name as compared (Normal).
  std::map<std::tuple<std::string, std::string, std::string>, std::pair<int, int>> bits;
  // Fields the decoder names by what their value is rather than by iasl's
  // name for them: signature and the field's offset in the table -> ours.
  std::map<std::pair<std::string, uint32_t>, std::string> names_at;
};
const Differences& ReviewedDifferences();
// Where the layouts differ (a field iasl prints that the document
// splits, joins or places otherwise): why, else nullptr.  The value is
// then compared with the bytes of the rows that hold the field.
const char* LayoutDiffers(const std::string& sig, std::span<const uint8_t> bytes, const IaslField& f);
// Bytes iasl prints as a field that the document defines as no field and
// the decoder shows as none (no row of a value holds them): why, else
// nullptr.
const char* NotShown(const std::string& sig, std::span<const uint8_t> bytes, const IaslField& f);
// Subtable types iasl decodes that the decoder does not yet: signature and
// the subtable's first byte (its type).  Their fields are counted, not
// compared; a listed type that is decoded fails the comparison.
const std::set<std::pair<std::string, int>>& PendingSubtables();
// Fields whose offset iasl misprints (zero, or past where they lie): why,
// else nullptr.  Such a field is matched by name and length within the
// subtable iasl printed it in, in order.
const char* OffsetMisprinted(const std::string& sig, const IaslField& f);
// The least number of fields compared per type over the templates
// (iasl_differences.cpp).
const std::map<std::string, int>& MinimumCompared();

struct Comparison {
  int compared = 0;                    // fields and bits compared
  std::vector<std::string> skipped;    // fields of a table that is not decoded
  int pending = 0;                     // fields of a subtable of PendingSubtables()
  std::vector<std::string> mismatches;
  std::map<std::string, int> names_used;  // the name differences that were needed, "SIG: iasl -> ours"
};

// Compares every field and bit that iasl printed with the row of the same
// offset and length: value and name.  A field iasl prints where the
// decoder shows a subtable as "not decoded" is a mismatch.
Comparison CompareWithIasl(const Decoded& decoded, std::span<const uint8_t> bytes,
                           const std::vector<IaslField>& fields);

using ::norvane::test::ReadFile;
using ::norvane::test::ReadText;
using ::norvane::test::RunIn;
using ::norvane::test::SamplePages;
using ::norvane::test::TempDir;
using ::norvane::test::WriteFile;

// Disassembles bytes with iasl -d in dir (as NAME.dat) and parses its
// output; nullopt when iasl gave none.
std::optional<std::vector<IaslField>> Disassemble(const std::string& dir, const std::string& name,
                                                  std::span<const uint8_t> bytes);

}  // namespace norvane::decode::test
