#include "iasl_compare.h"

#include <fcntl.h>
#include <cctype>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <map>
#include <sstream>

namespace norvane::decode::test {

std::vector<IaslField> ParseIaslOutput(const std::string& dsl) {
  static const std::regex line(R"(^\[([0-9A-Fa-f]+)h +([0-9]+) +([0-9]+)\] *(.*?) : (.*)$)");
  std::vector<IaslField> out;
  std::istringstream in(dsl);
  std::string text;
  std::smatch m;
  while (std::getline(in, text)) {
    if (!std::regex_match(text, m, line)) continue;
    IaslField f;
    f.offset = static_cast<uint32_t>(std::stoul(m[1].str(), nullptr, 16));
    f.length = static_cast<uint32_t>(std::stoul(m[3].str()));
    f.name = m[4].str();
    f.value = m[5].str();
    out.push_back(std::move(f));
  }
  return out;
}

std::optional<uint64_t> IaslInteger(const std::string& value) {
  static const std::regex integer(R"(^([0-9A-F]{1,16})( +[\[<].*[\]>])? *$)");
  std::smatch m;
  if (!std::regex_match(value, m, integer)) return std::nullopt;
  return std::stoull(m[1].str(), nullptr, 16);
}

std::optional<std::string> IaslCharacters(const std::string& value) {
  if (value.empty() || value[0] != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '"') return out;
    out += value[i];
  }
  return std::nullopt;
}

namespace {

std::string Hex(uint64_t v) {
  char b[24];
  std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
  return b;
}

std::optional<uint64_t> OurInteger(const std::string& value) {
  if (value.rfind("0x", 0) != 0 || value.size() < 3) return std::nullopt;
  return std::stoull(value.substr(2), nullptr, 16);
}

// iasl prints characters up to the first NUL; the decoder shows every
// byte of the field, a NUL as \x00.
std::string TrailingNulsDropped(std::string value) {
  while (value.size() >= 6 && value.compare(value.size() - 5, 5, "\\x00\"") == 0) value.erase(value.size() - 5, 4);
  return value;
}

// The bytes of a row's value: an integer (little-endian, its length) or a
// byte run shown in full.
std::optional<std::vector<uint8_t>> ValueBytes(const Row& r) {
  std::vector<uint8_t> out;
  if (const auto v = OurInteger(r.value); v && r.length <= 8) {
    for (uint32_t i = 0; i < r.length; ++i) out.push_back(static_cast<uint8_t>(*v >> (8 * i)));
    return out;
  }
  if (r.value.size() != 3 * static_cast<size_t>(r.length) - 1) return std::nullopt;
  for (size_t i = 0; i < r.value.size(); i += 3) {
    if (!std::isxdigit(static_cast<unsigned char>(r.value[i])) ||
        !std::isxdigit(static_cast<unsigned char>(r.value[i + 1])))
      return std::nullopt;
    out.push_back(static_cast<uint8_t>(std::stoul(r.value.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Bytes offset..offset+length as the decoder's rows show them, each from
// the innermost row that holds it; nullopt where a byte has none.
std::optional<std::vector<uint8_t>> BytesOfRows(const std::vector<Row>& rows, uint32_t offset, uint32_t length) {
  std::vector<uint8_t> out;
  for (uint32_t at = offset; at < offset + length; ++at) {
    std::optional<uint8_t> byte;
    int depth = -1;
    for (const Row& r : rows) {
      if (r.first_bit >= 0 || r.past_end || at < r.offset || at - r.offset >= r.length || r.depth <= depth) continue;
      if (const auto b = ValueBytes(r)) byte = (*b)[at - r.offset], depth = r.depth;
    }
    if (!byte) return std::nullopt;
    out.push_back(*byte);
  }
  return out;
}

// Where iasl 20200925 and the document that defines a table disagree on
// a field, the decoder follows the document, and the field is left out
// of the comparison here, each for the reason given.
const char* DefinitionDiffers(const std::string& sig, std::span<const uint8_t> bytes, const IaslField& f) {
  if (sig == "FACS") {
    const int version = bytes.size() > 32 ? bytes[32] : 0;
    // ACPI 1.0 (FACS version 0) reserves bytes 24 to 63 as one field;
    // iasl prints the fields that ACPI 2.0 and 4.0 put there.
    if (version == 0 && f.offset >= 24) return "FACS version 0: bytes 24-63 are one Reserved field";
    // ACPI 2.0 (version 1) reserves bytes 33 to 63 as one field.
    if (version == 1 && f.offset >= 33) return "FACS version 1: bytes 33-63 are one Reserved field";
  }
  if (sig == "FACP") {
    const int revision = bytes.size() > 8 ? bytes[8] : 0;
    // ACPI 1.0 (FADT revision 1) reserves bytes 109 to 111 as one field;
    // iasl prints IAPC_BOOT_ARCH (109, 2 bytes) and a Reserved byte.
    if (revision == 1 && (f.offset == 109 || f.offset == 111))
      return "FADT revision 1: bytes 109-111 are one Reserved field, not IAPC_BOOT_ARCH";
    // ACPI 2.0 to 5.0 (revisions 2 to 4 here; 5 is ACPI 5.0 and 5.1)
    // reserve bytes 129 to 131; ARM_BOOT_ARCH and the FADT Minor Version
    // came with ACPI 5.1.
    if (revision >= 2 && revision <= 4 && (f.offset == 129 || f.offset == 131))
      return "FADT revisions 2-4: bytes 129-131 are one Reserved field, not ARM_BOOT_ARCH and the minor version";
  }
  // ACPI 6.5, 5.2.16.2: the Memory Affinity Structure gives the base and
  // the length as Low and High dwords; iasl prints each as one 8-byte field.
  if (sig == "SRAT" && f.length == 8 && (f.name == "Base Address" || f.name == "Address Length"))
    return "SRAT Memory Affinity: Base Address and Length as Low and High dwords";
  // ACPI 6.5, 5.2.12.17 and 5.2.12.18: a GICR's and a GIC ITS's byte 2 is
  // their Flags; iasl 20200925 prints bytes 2-3 as one Reserved field.
  if (sig == "APIC" && f.length == 2 && f.name == "Reserved" && f.offset >= 2 && bytes.size() > f.offset - 2 &&
      (bytes[f.offset - 2] == 14 || bytes[f.offset - 2] == 15))
    return "MADT GICR and GIC ITS: byte 2 is Flags, byte 3 Reserved";
  // iasl 20200925 prints the SPCR's Language byte (offset 63) as a
  // Reserved byte at offset 76.
  if (sig == "SPCR" && f.offset == 76 && f.length == 1)
    return "SPCR: iasl shows the Language byte (63) at 76";
  // The CSRT's shared information is the vendor's; iasl decodes it as the
  // layout of Intel's DMA controllers.
  if (sig == "CSRT" && f.name != "Length" && f.name != "Vendor ID" && f.name != "Subvendor ID" &&
      f.name != "Device ID" && f.name != "Subdevice ID" && f.name != "Revision" && f.name != "Reserved" &&
      f.name != "Shared Info Length" && f.name != "Type" && f.name != "Subtype" && f.name != "UID" &&
      f.offset >= 36)
    return "CSRT: the shared information is vendor-defined bytes";
  // IORT E.e gave a root complex node bytes 33-34 as its PASID
  // capabilities; iasl 20200925 prints bytes 33-35 as one Reserved field.
  if (sig == "IORT" && f.length == 3 && f.name == "Reserved")
    return "IORT root complex: bytes 33-34 are the PASID capabilities, 35 Reserved";
  return nullptr;
}

}  // namespace

Comparison CompareWithIasl(const Decoded& decoded, std::span<const uint8_t> bytes,
                           const std::vector<IaslField>& fields) {
  Comparison c;
  const std::string& sig = decoded.signature;
  for (const IaslField& f : fields) {
    const auto number = IaslInteger(f.value);
    const auto chars = number ? std::nullopt : IaslCharacters(f.value);
    if (!number && !chars) continue;
    const std::string where = sig + " [" + Hex(f.offset) + " " + std::to_string(f.length) + "] " + f.name;
    if (const char* why = DefinitionDiffers(sig, bytes, f)) {
      // Still the same bytes: iasl's value against those of the rows that
      // hold them.
      const auto ours = number ? BytesOfRows(decoded.rows, f.offset, f.length) : std::nullopt;
      c.skipped.push_back(where + ": " + why + (ours ? "; compared with the rows that hold its bytes" : ""));
      if (!ours) continue;
      ++c.compared;
      uint64_t v = 0;
      for (size_t i = ours->size(); i-- > 0;) v = v << 8 | (*ours)[i];
      if (v != *number) c.mismatches.push_back(where + ": iasl " + f.value + ", ours " + Hex(v) + " (rows that hold it)");
      continue;
    }
    std::vector<const Row*> candidates;
    // Of a table that is not decoded, only its common header.
    static const std::map<std::string, std::pair<uint32_t, uint32_t>> header = {
        {"Signature", {0, 4}},     {"Table Length", {4, 4}},    {"Revision", {8, 1}},
        {"Checksum", {9, 1}},      {"Oem ID", {10, 6}},         {"Oem Table ID", {16, 8}},
        {"Oem Revision", {24, 4}}, {"Asl Compiler ID", {28, 4}}, {"Asl Compiler Revision", {32, 4}}};
    const auto h = header.find(f.name);
    if (!decoded.decoded && (h == header.end() || h->second != std::make_pair(f.offset, f.length))) {
      c.skipped.push_back(where + ": not decoded (the table)");
      continue;
    }
    bool in_undecoded = false;
    for (const Row& r : decoded.rows) {
      if (r.offset == f.offset && r.length == f.length && r.first_bit < 0 && !r.past_end) candidates.push_back(&r);
      if (r.meaning == "not decoded" && f.offset >= r.offset && f.offset - r.offset < r.length) in_undecoded = true;
    }
    bool same = false;
    std::string ours;
    for (const Row* r : candidates) {
      ours += (ours.empty() ? "" : " or ") + r->value;
      if (number)
        same |= OurInteger(r->value) == number;
      else
        same |= TrailingNulsDropped(r->value) == "\"" + *chars + "\"";
    }
    if (candidates.empty() && in_undecoded) {
      c.skipped.push_back(where + ": not decoded (its subtable's type)");
      continue;
    }
    ++c.compared;
    if (!same)
      c.mismatches.push_back(where + ": iasl " + f.value + ", ours " + (candidates.empty() ? "(no such row)" : ours));
  }
  return c;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/norvane-decode-XXXXXX";
  if (char* made = ::mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool RunIn(const std::string& dir, const std::string& command) {
  const std::string full = "cd '" + dir + "' && { " + command + "; } >>run.log 2>&1";
  return std::system(full.c_str()) == 0;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

std::optional<std::vector<IaslField>> Disassemble(const std::string& dir, const std::string& name,
                                                  std::span<const uint8_t> bytes) {
  if (!WriteFile(dir + "/" + name + ".dat", bytes)) return std::nullopt;
  RunIn(dir, "iasl -d " + name + ".dat");
  const std::string dsl = ReadText(dir + "/" + name + ".dsl");
  if (dsl.empty()) return std::nullopt;
  return ParseIaslOutput(dsl);
}

}  // namespace norvane::decode::test
