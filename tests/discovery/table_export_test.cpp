// The export and product-key rules of the core: which tables an export
// holds, which it leaves out and why, and which bytes hold a key.
#include "table_export.h"

#include <gtest/gtest.h>

#include "fake_memory.h"

namespace norvane {
namespace {

using test::FakeMemory;

std::vector<uint8_t> Table(const std::string& signature, uint32_t length) {
  std::vector<uint8_t> t(length);
  for (size_t i = 0; i < 4; ++i) t[i] = static_cast<uint8_t>(signature[i]);
  for (int i = 0; i < 4; ++i) t[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  t[8] = 1;
  unsigned sum = 0;
  for (uint8_t b : t) sum += b;
  t[9] = static_cast<uint8_t>(0 - sum);
  return t;
}

ShownTable Shown(const std::string& signature, uint64_t address) {
  ShownTable t;
  t.signature = signature;
  t.address = address;
  return t;
}

// The signatures of an export's tables, in order ("MSDM @ 0x..." lines).
std::vector<std::string> Signatures(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; (at = text.find(" @ 0x", at)) != std::string::npos; at += 5) {
    const size_t line = text.rfind('\n', at);
    out.push_back(text.substr(line == std::string::npos ? 0 : line + 1, at - (line == std::string::npos ? 0 : line + 1)));
  }
  return out;
}

TEST(ProductKey, ByLabelOrByTheTablesOwnBytes) {
  struct Case {
    const char* label;
    const char* bytes;  // the first four; "" for not read
    bool holds;
  } const kCases[] = {
      {"MSDM", "", true},     {"SLIC", "", true},     {"APIC", "", false},
      {"APIC", "APIC", false}, {"APIC", "MSDM", true}, {"????", "SLIC", true},
      {"RSDP", "MSDM", true},  {"MSDM", "APIC", true}, {"msdm", "msdm", false},
      {"OEM1", "MSD", false},
  };
  for (const Case& c : kCases) {
    const ShownTable t = Shown(c.label, 0x1000);
    const std::string head = c.bytes;
    const std::vector<uint8_t> bytes(head.begin(), head.end());
    EXPECT_EQ(TableHoldsProductKey(t, bytes), c.holds) << c.label << " / " << c.bytes;
  }
}

TEST(ProductKey, SuggestedFileName) {
  EXPECT_EQ(SuggestedTableFileName(Shown("DSDT", 1)), "dsdt.dat");
  EXPECT_EQ(SuggestedTableFileName(Shown("SSDT", 1)), "ssdt.dat");
  EXPECT_EQ(SuggestedTableFileName(Shown("A/.x", 1)), "a__x.dat");
  EXPECT_EQ(SuggestedTableFileName(Shown("????", 1)), "table.dat");
  EXPECT_EQ(SuggestedTableFileName(Shown("", 1)), "table.dat");
}

// A machine with an APIC, an MSDM and a SLIC under their own labels, an
// MSDM whose label says OEM1 (its entry's signature read as something
// else), a table listed twice, and one memory refuses.
struct Machine {
  FakeMemory memory;
  std::vector<ShownTable> all;
  std::vector<const ShownTable*> order;
  Machine() {
    memory.PutBytes(0x1000, Table("APIC", 0x40));
    memory.PutBytes(0x2000, Table("MSDM", 0x55));
    memory.PutBytes(0x3000, Table("SLIC", 0x176));
    memory.PutBytes(0x4000, Table("MSDM", 0x55));
    memory.PutBytes(0x5000, Table("HPET", 0x38));
    memory.Refuse(0x5000, 0x5037, EPERM);
    all = {Shown("APIC", 0x1000), Shown("MSDM", 0x2000), Shown("SLIC", 0x3000),
           Shown("OEM1", 0x4000), Shown("APIC", 0x1000), Shown("HPET", 0x5000)};
    for (const ShownTable& t : all) order.push_back(&t);
  }
};

TEST(PlanExport, LeavesOutProductKeysByLabelUnreadAndByBytes) {
  Machine m;
  const ExportPlan plan = PlanExport(m.memory, m.order, m.all, false);
  EXPECT_EQ(plan.exported, 1u);
  EXPECT_EQ(Signatures(plan.text), std::vector<std::string>({"APIC"}));
  EXPECT_EQ(plan.left_out, std::vector<std::string>({"MSDM at 0x00002000",
                                                     "SLIC at 0x00003000", "OEM1 at 0x00004000",
                                                     "HPET at 0x00005000"}));
  ASSERT_EQ(plan.reasons.size(), 4u);
  const std::string key_reason =
      " holds a product key (a licence of the machine's Windows); product keys are exported only with "
      "\"Include product keys (MSDM, SLIC)\" checked";
  EXPECT_EQ(plan.reasons[0], "MSDM at 0x00002000" + key_reason);
  EXPECT_EQ(plan.reasons[1], "SLIC at 0x00003000" + key_reason);
  // Judged by its own bytes, whatever its label.
  EXPECT_EQ(plan.reasons[2], "OEM1 at 0x00004000" + key_reason);
  EXPECT_EQ(plan.reasons[3].find("bytes 0x0-0x23 of HPET at 0x00005000 could not be read"), 0u) << plan.reasons[3];
  EXPECT_EQ(plan.text.find("MSDM"), std::string::npos);
  EXPECT_EQ(plan.text.find("SLIC"), std::string::npos);
}

TEST(PlanExport, ProductKeysUnreadUnlessAsked) {
  // The labelled MSDM and SLIC are not read at all: their bytes refused,
  // nothing changes in what is said.
  Machine m;
  m.memory.Refuse(0x2000, 0x3FFF, EIO);
  const ExportPlan plan = PlanExport(m.memory, m.order, m.all, false);
  ASSERT_EQ(plan.reasons.size(), 4u);
  EXPECT_NE(plan.reasons[0].find("holds a product key"), std::string::npos) << plan.reasons[0];
  EXPECT_NE(plan.reasons[1].find("holds a product key"), std::string::npos) << plan.reasons[1];
  // The first refused read is the HPET's: the MSDM's and SLIC's bytes
  // were never asked for.
  EXPECT_EQ(m.memory.failures.first_address, 0x5000u);
}

TEST(PlanExport, WithProductKeysAskedEveryReadableTableOnce) {
  Machine m;
  const ExportPlan plan = PlanExport(m.memory, m.order, m.all, true);
  EXPECT_EQ(plan.exported, 4u);
  EXPECT_EQ(Signatures(plan.text), std::vector<std::string>({"APIC", "MSDM", "SLIC", "MSDM"}));
  EXPECT_EQ(plan.left_out, std::vector<std::string>({"HPET at 0x00005000"}));
}

TEST(PlanExport, ABoundOnTheExportsBytes) {
  FakeMemory memory;
  std::vector<ShownTable> all;
  // Three 12 MiB tables: two fit under 32 MiB, the third does not.
  for (uint64_t i = 0; i < 3; ++i) {
    const uint64_t at = 0x10000000 + i * 0x1000000;
    memory.PutBytes(at, Table("SSDT", 36));
    memory.Put32(at + 4, 12u << 20);
    all.push_back(Shown("SSDT", at));
  }
  std::vector<const ShownTable*> order;
  for (const ShownTable& t : all) order.push_back(&t);
  const ExportPlan plan = PlanExport(memory, order, all, false);
  EXPECT_EQ(plan.exported, 2u);
  ASSERT_EQ(plan.reasons.size(), 1u);
  EXPECT_EQ(plan.reasons[0], "SSDT at 0x12000000: the export holds 32 MiB of tables already");
}

}  // namespace
}  // namespace norvane
