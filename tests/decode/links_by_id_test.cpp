// References by id between the structures of a table: a HEST error
// source's Related Source Id names another by its Source Id, the NFIT's
// structures name each other by their index fields, and a CEDT window's
// interleave targets name host bridges by their UIDs.  Each shows "→ 0xOFFSET
// NAME" and links to the record; a value that names none is a finding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode.h"
#include "fault_tables.h"

namespace norvane::decode::test {
namespace {

const Row* RowNamed(const Decoded& d, uint32_t offset, const std::string& field) {
  for (const Row& r : d.rows)
    if (r.offset == offset && r.field == field && r.first_bit < 0) return &r;
  return nullptr;
}

struct Case {
  uint32_t offset;
  const char* field;
  const char* value;
  const char* meaning;     // "": no link
  uint32_t target;         // the record's offset, where it links
};

void ExpectLinks(const Decoded& d, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " at " + std::to_string(c.offset));
    const Row* r = RowNamed(d, c.offset, c.field);
    ASSERT_NE(r, nullptr) << RowsText(d.rows, false);
    EXPECT_EQ(r->value, c.value);
    EXPECT_EQ(r->meaning, c.meaning);
    if (!*c.meaning) {
      EXPECT_FALSE(r->link);
      continue;
    }
    ASSERT_TRUE(r->link);
    ASSERT_LT(*r->link, d.rows.size());
    const Row& to = d.rows[*r->link];
    EXPECT_EQ(to.offset, c.target);
    EXPECT_EQ(to.depth, 0);  // the record's own row, not its id field
    EXPECT_EQ(std::string(c.meaning), "→ " + std::string(RowsText({to}, false).substr(0, 6)) + " " + to.field);
  }
}

// A GHES (Source Id 1, none related), a GHESv2 related to it, and a GHES
// related to Source Id 7, which no error source has.
std::vector<uint8_t> Hest() {
  std::vector<uint8_t> t = Table("HEST", 0x104, 1);
  Put(t, 36, 3, 4);
  const auto ghes = [&t](size_t at, uint16_t type, uint16_t id, uint16_t related) {
    Put(t, at, type, 2);
    Put(t, at + 2, id, 2);
    Put(t, at + 4, related, 2);
    Put(t, at + 7, 1, 1);            // Enabled
    Put(t, at + 8, 1, 4);            // Number of Records To Pre-allocate
    Put(t, at + 12, 1, 4);           // Max Sections Per Record
    Put(t, at + 16, 0x1000, 4);      // Max Raw Data Length
    Put(t, at + 32 + 1, 28, 1);      // Notification Structure: Length
    Put(t, at + 60, 0x1000, 4);      // Error Status Block Length
  };
  ghes(0x28, 9, 1, 0xFFFF);
  ghes(0x68, 10, 2, 1);
  ghes(0xC4, 9, 3, 7);
  FixChecksum(t);
  return t;
}

TEST(LinksById, HestRelatedSourceIdNamesAnErrorSourceBySourceId) {
  const Decoded d = DecodeTable(Hest(), Layout::kAuto, {});
  ASSERT_TRUE(d.decoded);
  ExpectLinks(d, {
                     {0x2C, "Related Source Id", "0xFFFF", "", 0},
                     {0x6C, "Related Source Id", "0x0001", "→ 0x0028 Generic Hardware Error Source", 0x28},
                     {0xC8, "Related Source Id", "0x0007", "", 0},
                 });
  EXPECT_EQ(FindingsText(d.findings),
            "at 0xC8: Related Source Id 0x07 is not the Source Id of an error source of the table\n");
  // The Source Id itself is no reference.
  EXPECT_FALSE(RowNamed(d, 0x6A, "Source Id")->link);
}

TEST(LinksById, HestAnErrorSourceOfAnyTypeIsNamed) {
  // The GHESv2 related to the third source, now a PCI Express Device AER
  // Structure (44 bytes, Source Id 7) in place of the first GHES.
  std::vector<uint8_t> t = Hest();
  std::vector<uint8_t> aer(44);
  Put(aer, 0, 7, 2);
  Put(aer, 2, 7, 2);
  t.erase(t.begin() + 0x28, t.begin() + 0x68);
  t.insert(t.begin() + 0x28, aer.begin(), aer.end());
  Put(t, 4, t.size(), 4);
  Put(t, 0x54 + 4, 7, 2);  // the GHESv2 (now at 0x54): related to 7
  FixChecksum(t);
  const Decoded d = DecodeTable(t, Layout::kAuto, {});
  ExpectLinks(d, {
                     {0x58, "Related Source Id", "0x0007", "→ 0x0028 PCI Express Device AER Structure", 0x28},
                     {0xB4, "Related Source Id", "0x0007", "→ 0x0028 PCI Express Device AER Structure", 0x28},
                 });
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
}

// An SPA range (index 1), a control region (index 5), an interleave
// (index 3), a region mapping that names all three, one that names no SPA
// range or interleave (0) and control region 9 (none has it), and a block
// data window of control region 5.
std::vector<uint8_t> Nfit() {
  std::vector<uint8_t> t = Table("NFIT", 0x14C, 1);
  const auto head = [&t](size_t at, uint16_t type, uint16_t length) {
    Put(t, at, type, 2);
    Put(t, at + 2, length, 2);
  };
  head(0x28, 0, 56);
  Put(t, 0x28 + 4, 1, 2);
  Put(t, 0x28 + 32, 0x100000000, 8);
  Put(t, 0x28 + 40, 0x40000000, 8);
  head(0x60, 4, 80);
  Put(t, 0x60 + 4, 5, 2);
  head(0xB0, 2, 20);
  Put(t, 0xB0 + 4, 3, 2);
  Put(t, 0xB0 + 8, 1, 4);
  Put(t, 0xB0 + 12, 256, 4);
  head(0xC4, 1, 48);
  Put(t, 0xC4 + 12, 1, 2);
  Put(t, 0xC4 + 14, 5, 2);
  Put(t, 0xC4 + 40, 3, 2);
  head(0xF4, 1, 48);
  Put(t, 0xF4 + 14, 9, 2);
  head(0x124, 5, 40);
  Put(t, 0x124 + 4, 5, 2);
  FixChecksum(t);
  return t;
}

TEST(LinksById, NfitStructuresNameEachOtherByIndex) {
  const Decoded d = DecodeTable(Nfit(), Layout::kAuto, {});
  ASSERT_TRUE(d.decoded);
  const char* kSpa = "→ 0x0028 System Physical Address (SPA) Range Structure";
  const char* kControl = "→ 0x0060 NVDIMM Control Region Structure";
  ExpectLinks(d, {
                     // The structures' own indexes are no references.
                     {0x2C, "SPA Range Structure Index", "0x0001", "", 0},
                     {0x64, "NVDIMM Control Region Structure Index", "0x0005", "", 0},
                     {0xB4, "Interleave Structure Index", "0x0003", "", 0},
                     {0xD0, "SPA Range Structure Index", "0x0001", kSpa, 0x28},
                     {0xD2, "NVDIMM Control Region Structure Index", "0x0005", kControl, 0x60},
                     {0xEC, "Interleave Structure Index", "0x0003", "→ 0x00B0 Interleave Structure", 0xB0},
                     {0x100, "SPA Range Structure Index", "0x0000", "", 0},
                     {0x102, "NVDIMM Control Region Structure Index", "0x0009", "", 0},
                     {0x11C, "Interleave Structure Index", "0x0000", "", 0},
                     {0x128, "NVDIMM Control Region Structure Index", "0x0005", kControl, 0x60},
                 });
  EXPECT_EQ(FindingsText(d.findings),
            "at 0x102: NVDIMM Control Region Structure Index 0x09 is not the NVDIMM Control Region Structure "
            "Index of an NVDIMM Control Region Structure of the table\n");
}

TEST(LinksById, NfitAnIndexNamesOnlyStructuresOfItsType) {
  // The mapping's SPA Range Structure Index 3 is the Interleave
  // Structure's index, and a region mapping's own field holds 1: neither
  // is an SPA range.
  std::vector<uint8_t> t = Nfit();
  Put(t, 0xD0, 3, 2);
  Put(t, 0x28 + 4, 4, 2);  // the SPA range is index 4 now
  Put(t, 0x100, 4, 2);     // the second mapping names it
  FixChecksum(t);
  const Decoded d = DecodeTable(t, Layout::kAuto, {});
  ExpectLinks(d, {
                     {0xD0, "SPA Range Structure Index", "0x0003", "", 0},
                     {0x100, "SPA Range Structure Index", "0x0004",
                      "→ 0x0028 System Physical Address (SPA) Range Structure", 0x28},
                 });
  const std::string findings = FindingsText(d.findings);
  EXPECT_NE(findings.find("at 0xD0: SPA Range Structure Index 0x03 is not the SPA Range Structure Index of a "
                          "System Physical Address (SPA) Range Structure of the table\n"),
            std::string::npos)
      << findings;
}

// A host bridge (UID 7) and a window interleaved over host bridges 7 and
// 8; no CHBS has UID 8.
TEST(LinksById, CedtInterleaveTargetsNameHostBridgesByUid) {
  std::vector<uint8_t> t = Table("CEDT", 36 + 32 + 44, 1);
  Put(t, 36, 0, 1), Put(t, 38, 32, 2);
  Put(t, 40, 7, 4);                 // UID
  Put(t, 44, 1, 4);                 // CXL Version: CXL 2.0
  Put(t, 52, 0xFED00000, 8);        // Base
  Put(t, 60, 0x10000, 8);           // Length
  Put(t, 68, 1, 1), Put(t, 70, 44, 2);
  Put(t, 76, 0x1000000000, 8);      // Base HPA
  Put(t, 84, 0x40000000, 8);        // Window Size
  Put(t, 92, 1, 1);                 // ENIW: 2 ways
  Put(t, 104, 7, 4), Put(t, 108, 8, 4);
  FixChecksum(t);
  const Decoded d = DecodeTable(t, Layout::kAuto, {});
  ASSERT_TRUE(d.decoded);
  ExpectLinks(d, {
                     {40, "UID", "0x00000007", "", 0},
                     {104, "Interleave Target List[0]", "0x00000007", "→ 0x0024 CXL Host Bridge Structure (CHBS)",
                      36},
                     {108, "Interleave Target List[1]", "0x00000008", "", 0},
                 });
  EXPECT_EQ(FindingsText(d.findings),
            "at 0x6C: Interleave Target List[1] 0x08 is not the UID of a CXL Host Bridge Structure (CHBS) of the "
            "table\n");
}

}  // namespace
}  // namespace norvane::decode::test
