// The names of the Arm tables' fields against iasl's: over ACPICA's
// templates of the GTDT, IORT, PPTT, CSRT, SPCR and MADT, every field iasl
// prints matches a row by offset, length, value and name (iasl's, or the
// defining document's where the reviewed differences give it:
// iasl_names.inc, iasl_layouts.inc), and every reviewed difference of
// these types is met (a stale entry would hide a rename).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "decode.h"
#include "iasl_compare.h"

namespace norvane::decode::test {
namespace {

TEST(ArmNames, TemplatesNameEachFieldAsIaslOrTheirDocument) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::set<std::string> kSignatures = {"GTDT", "IORT", "PPTT", "CSRT", "SPCR", "APIC"};
  std::map<std::string, int> compared;
  std::set<std::string> used;
  for (const std::string& sig : kSignatures) {
    SCOPED_TRACE(sig);
    std::string name = sig;
    for (char& c : name) c = static_cast<char>(c - 'A' + 'a');
    ASSERT_TRUE(RunIn(dir.path(), "iasl -T " + sig + " && iasl -p out-" + name + " " + name + ".asl"))
        << ReadText(dir.path() + "/run.log");
    const std::vector<uint8_t> bytes = ReadFile(dir.path() + "/out-" + name + ".aml");
    ASSERT_GE(bytes.size(), 36u);
    const Decoded d = DecodeTable(bytes, Layout::kAuto, {});
    ASSERT_TRUE(d.decoded);
    const auto fields = Disassemble(dir.path(), "out-" + name, bytes);
    ASSERT_TRUE(fields);
    const Comparison c = CompareWithIasl(d, bytes, *fields);
    for (const std::string& m : c.mismatches) ADD_FAILURE() << m;
    EXPECT_EQ(c.pending, 0);
    compared[sig] = c.compared;
    for (const auto& [text, n] : c.names_used) used.insert(text);
  }
  for (const auto& [key, ours] : ReviewedDifferences().names) {
    if (!kSignatures.count(key.first)) continue;
    EXPECT_TRUE(used.count(key.first + ": " + key.second + " -> " + ours))
        << "reviewed, but not met: " << key.first << " " << key.second << " -> " << ours;
  }
  for (const auto& [sig, n] : compared) std::printf("%s: %d fields compared\n", sig.c_str(), n);
  EXPECT_GT(compared["IORT"], 100);
  EXPECT_GT(compared["GTDT"], 40);
  EXPECT_GT(compared["APIC"], 40);
}

}  // namespace
}  // namespace norvane::decode::test
