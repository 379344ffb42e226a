// What ACPICA's disassembler (iasl -d) prints of a data table, and the
// comparison of its integer and character fields with the decoder's rows.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decode.h"

namespace norvane::decode::test {

// One line "[024h 0036   4]            Field Name : Value" of iasl -d.
struct IaslField {
  uint32_t offset = 0;
  uint32_t length = 0;
  std::string name;
  std::string value;  // as printed
};

std::vector<IaslField> ParseIaslOutput(const std::string& dsl);

// The value of an integer field ("0000FFFF", "08 [Command Response
// Buffer...]"), nullopt for any other kind.
std::optional<uint64_t> IaslInteger(const std::string& value);
// The characters of a character field ("\"BOCHS \"    [...]"), with
// iasl's escapes undone, nullopt for any other kind.
std::optional<std::string> IaslCharacters(const std::string& value);

struct Comparison {
  int compared = 0;                    // integer and character fields compared
  std::vector<std::string> skipped;    // fields left out on purpose, with why
  std::vector<std::string> mismatches;
};

// Compares every integer and character field that iasl printed with the
// row of the same offset and length.
Comparison CompareWithIasl(const Decoded& decoded, std::span<const uint8_t> bytes,
                           const std::vector<IaslField>& fields);

// A private temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a shell command in dir; true when it exits 0.
bool RunIn(const std::string& dir, const std::string& command);
std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, std::span<const uint8_t> bytes);
std::string ReadText(const std::string& path);

// Disassembles bytes with iasl -d in dir (as NAME.dat) and parses its
// output; nullopt when iasl gave none.
std::optional<std::vector<IaslField>> Disassemble(const std::string& dir, const std::string& name,
                                                  std::span<const uint8_t> bytes);

}  // namespace norvane::decode::test
