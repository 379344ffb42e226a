// IORT nodes laid out by their own Revision byte: a root complex node has
// its memory address size limit from revision 1, and its PASID
// capabilities and flags from revision 4, where revisions 1 to 3 have
// three reserved bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arm_tables.h"
#include "decode.h"
#include "fault_tables.h"

namespace norvane::decode::test {
namespace {

const Row* RowNamed(const Decoded& d, uint32_t offset, const std::string& field) {
  for (const Row& r : d.rows)
    if (r.offset == offset && r.field == field && r.first_bit < 0) return &r;
  return nullptr;
}

// Root complex nodes of revisions 1, 3 and 4 (no ID mappings), each with
// size limit 48 and the bytes from 33 on as given.
std::vector<uint8_t> IortOfRootComplexes(uint8_t pasid_byte) {
  std::vector<uint8_t> t = Table("IORT", 48, 5);
  t.resize(36);
  Add(t, 3, 4), Add(t, 48, 4), Add(t, 0, 4);
  for (uint8_t revision : {1, 3, 4}) {
    const uint16_t length = revision >= 4 ? 40 : 36;
    Add(t, 2, 1), Add(t, length, 2), Add(t, revision, 1), Add(t, revision, 4), Add(t, 0, 4), Add(t, 0, 4);
    Add(t, 1, 4), Add(t, 0, 4);        // memory access properties: fully coherent
    Add(t, 0x1, 4), Add(t, 0, 4);      // ATS supported; segment 0
    Add(t, 48, 1), Add(t, pasid_byte, 1), Add(t, 0, 2);
    if (revision >= 4) Add(t, 1, 4);   // Flags: PASID supported
  }
  return Done(t);
}

TEST(IortRevisions, RootComplexFieldsByTheNodesRevision) {
  const Decoded d = DecodeTable(IortOfRootComplexes(0), Layout::kAuto, {});
  ASSERT_TRUE(d.decoded);
  // Nodes at 0x30 (revision 1), 0x54 (revision 3), 0x78 (revision 4).
  struct Case {
    uint32_t node;
    bool pasid;
  };
  for (const Case c : {Case{0x30, false}, Case{0x54, false}, Case{0x78, true}}) {
    SCOPED_TRACE(c.node);
    const Row* limit = RowNamed(d, c.node + 32, "Memory address size limit");
    ASSERT_NE(limit, nullptr) << RowsText(d.rows, false);
    EXPECT_EQ(limit->value, "0x30");
    const Row* reserved3 = RowNamed(d, c.node + 33, "Reserved");
    const Row* pasid = RowNamed(d, c.node + 33, "PASID capabilities");
    const Row* flags = RowNamed(d, c.node + 36, "Flags");
    if (c.pasid) {
      EXPECT_EQ(reserved3, nullptr);
      ASSERT_NE(pasid, nullptr);
      EXPECT_EQ(pasid->length, 2u);
      ASSERT_NE(RowNamed(d, c.node + 35, "Reserved"), nullptr);
      EXPECT_EQ(RowNamed(d, c.node + 35, "Reserved")->length, 1u);
      ASSERT_NE(flags, nullptr);
      EXPECT_EQ(flags->value, "0x00000001");
      EXPECT_EQ(flags->summary, "Root Complex supports PASID");
    } else {
      ASSERT_NE(reserved3, nullptr);
      EXPECT_EQ(reserved3->length, 3u);
      EXPECT_EQ(pasid, nullptr);
      EXPECT_EQ(flags, nullptr);
    }
  }
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
}

TEST(IortRevisions, PasidBitsInARevision3NodeAreReserved) {
  // A max PASID width of 20 in every node: in revisions 1 and 3 those
  // bytes are reserved.
  const Decoded d = DecodeTable(IortOfRootComplexes(20), Layout::kAuto, {});
  EXPECT_EQ(FindingsText(d.findings),
            "at 0x51: reserved field is not zero\n"
            "at 0x75: reserved field is not zero\n");
  const Row* pasid = RowNamed(d, 0x78 + 33, "PASID capabilities");
  ASSERT_NE(pasid, nullptr);
  EXPECT_EQ(pasid->value, "0x0014");
}

TEST(IortRevisions, LaterFieldsOfARevision0NodeStopAtItsIdMappings) {
  // A revision-0 root complex node (as ACPICA's template writes it): its
  // size limit and three reserved bytes, as the bytes hold them, then its
  // ID mapping at 36; no revision-4 field is read from the mapping.
  std::vector<uint8_t> t = Table("IORT", 48, 5);
  t.resize(36);
  Add(t, 1, 4), Add(t, 48, 4), Add(t, 0, 4);
  Add(t, 2, 1), Add(t, 56, 2), Add(t, 0, 1), Add(t, 0, 4), Add(t, 1, 4), Add(t, 36, 4);
  Add(t, 0, 8), Add(t, 0, 4), Add(t, 0, 4);
  Add(t, 44, 1), Add(t, 0, 3);
  Add(t, 0x100, 4), Add(t, 0xFF, 4), Add(t, 0x100, 4), Add(t, 0x30, 4), Add(t, 0, 4);  // to the node itself
  const Decoded d = DecodeTable(Done(t), Layout::kAuto, {});
  ASSERT_NE(RowNamed(d, 0x30 + 32, "Memory address size limit"), nullptr) << RowsText(d.rows, false);
  ASSERT_NE(RowNamed(d, 0x30 + 33, "Reserved"), nullptr);
  EXPECT_EQ(RowNamed(d, 0x30 + 33, "Reserved")->length, 3u);
  EXPECT_EQ(RowNamed(d, 0x30 + 33, "PASID capabilities"), nullptr);
  EXPECT_EQ(RowNamed(d, 0x30 + 36, "Flags"), nullptr);
  ASSERT_NE(RowNamed(d, 0x30 + 36, "Input base"), nullptr);
  EXPECT_EQ(RowNamed(d, 0x30 + 36, "Input base")->value, "0x00000100");
  EXPECT_EQ(FindingsText(d.findings), "no findings\n");
}

}  // namespace
}  // namespace norvane::decode::test
