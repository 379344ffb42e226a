// The reviewed differences between what iasl 20200925 prints and the
// documents the decoder follows, and the least number of fields the
// comparison finds per type over ACPICA's templates.  Each entry was read
// against the field's defining document: same bytes, same meaning, only
// the name (or the split of a word into bits) differs.
#include <array>
#include <vector>

#include "iasl_compare.h"

namespace norvane::decode::test {

const Differences& ReviewedDifferences() {
  static const Differences d = [] {
    Differences d;
    // signature ("*": any), iasl's name, ours.
    static const std::vector<std::array<const char*, 3>> kNames = {
#include "iasl_names.inc"
    };
    for (const auto& n : kNames) d.names.insert({{n[0], n[1]}, n[2]});
    // signature, iasl's field name (as compared), iasl's bit name, first and last bit.
    struct BitEntry {
      const char* sig;
      const char* field;
      const char* bit;
      int first, last;
    };
    static const std::vector<BitEntry> kBits = {
#include "iasl_bits.inc"
    };
    for (const auto& b : kBits) d.bits[{b.sig, b.field, b.bit}] = {b.first, b.last};
    // The revision of the document a table follows, named for what it
    // counts: the TCG revision of a server TCPA, the WDDT's own format
    // version, the IPMI version of an SPMI interface.
    d.names_at = {{{"TCPA", 0x38}, "TCG Revision"}, {{"WDDT", 0x24}, "Format Version"}, {{"SPMI", 0x26}, "IPMI Revision"}};
    return d;
  }();
  return d;
}

const char* LayoutDiffers(const std::string& sig, std::span<const uint8_t> bytes, const IaslField& f) {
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
#include "iasl_layouts.inc"
  return nullptr;
}

const char* OffsetMisprinted(const std::string& sig, const IaslField& f) {
  // iasl prints the identifier and vendor data of an SDEV structure at
  // offset 0, and an NFIT SMBIOS structure's data at its offset within
  // the structure.
  if (sig == "SDEV" && (f.name == "Namepath" || f.name == "Vendor Data")) return "SDEV: iasl prints offset 0";
  if (sig == "NFIT" && f.name == "SMBIOS Table Entries") return "NFIT: iasl prints the offset within the structure";
  // ACPI 6.5, 5.2.26.4: the first Line Offset follows Line Size (offset
  // 16 of the Interleave Structure); iasl prints each 4 bytes later.
  if (sig == "NFIT" && f.name == "Line Offset") return "NFIT: iasl prints each Line Offset 4 bytes late";
  return nullptr;
}

const char* NotShown(const std::string& sig, std::span<const uint8_t> bytes, const IaslField& f) {
  // IORT E.e, 3.2: the nodes start where Offset to Array of IORT Nodes
  // says; iasl prints the bytes between the header (48 bytes) and there
  // as Optional Padding, which the document does not define.
  if (sig == "IORT" && f.name == "Optional Padding" && f.offset >= 48 && bytes.size() >= 44) {
    const uint32_t nodes = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | uint32_t{bytes[43]} << 24;
    if (f.offset + f.length <= nodes) return "IORT: the bytes before the first node are no field";
  }
  return nullptr;
}

const std::set<std::pair<std::string, int>>& PendingSubtables() {
  // None: every subtable type iasl decodes is decoded.
  static const std::set<std::pair<std::string, int>> s = {};
  return s;
}

const std::map<std::string, int>& MinimumCompared() {
  // The fields and bits compared of each type's template; a type decoded
  // but missing here fails the comparison.
  static const std::map<std::string, int> m = {
#include "iasl_minimum.inc"
  };
  return m;
}

}  // namespace norvane::decode::test
