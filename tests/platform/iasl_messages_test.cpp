// Reading iasl's messages, and the names and notes the Disassembly tab
// makes of firmware labels.
#include "iasl_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane::platform {
namespace {

TEST(SafeFileStem, FirmwareLabelsNeverBecomeAPath) {
  struct Case {
    const char* label;
    const char* stem;
  } cases[] = {
      {"SSDT:07fe190d", "ssdt-07fe190d"},
      {"DSDT:7fee1000", "dsdt-7fee1000"},
      {"SSDT3", "ssdt3"},
      {"../../etc/passwd", "etc-passwd"},
      {"/tmp/x", "tmp-x"},
      {"-e", "e"},
      {"--help", "help"},
      {".", "table"},
      {"", "table"},
      {"S\xC3\xA9T:1", "s-t-1"},
      {"S\nD:1", "s-d-1"},
      {"_SB_", "sb"},
      {"_:x", "x"},
      {"_-_-e", "e"},
      {"SSDT:0123456789abcdef0123456789abcdef0123456789abcdef", "ssdt-0123456789abcdef0123456789abcdef0123456789a"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeFileStem(c.label), c.stem) << c.label;
}

TEST(NotGivenNote, TheFirstLineNamesThemThenTheRestBelow) {
  EXPECT_EQ(NotGivenNote({}), "");
  EXPECT_EQ(NotGivenNote({"SSDT at 0x1000: why"}), "// Not given to iasl: SSDT at 0x1000: why\n");
  EXPECT_EQ(NotGivenNote({"A: 1", "B: 2", "C: 3"}), "// Not given to iasl: A: 1; B: 2; C: 3\n");
  EXPECT_EQ(NotGivenNote({"A: 1", "B: 2", "C: 3", "D: 4", "E\n: 5"}),
            "// Not given to iasl: A: 1; B: 2; C: 3; and 2 more, below\n"
            "// Not given to iasl: D: 4\n"
            "// Not given to iasl: E?: 5\n");
}

// What iasl 20200925 writes to standard error.
constexpr char kExternalsClash[] =
    "Input file dsdt-7fee1000.aml, Length 0x55 (85) bytes\n"
    "ACPI: DSDT 0x0000000000000000 000055 (v02 NVTEST FALLBACK 00000001 INTL 20200925)\n"
    "Input file ssdt-7fee0400.aml, Length 0x3A (58) bytes\n"
    "ACPI: SSDT 0x0000000000000000 00003A (v02 NVTEST ONE      00000001 INTL 20200925)\n"
    "Pass 1 parse of [SSDT]\n"
    "Pass 2 parse of [SSDT]\n"
    "Input file ssdt-7fee0500.aml, Length 0x32 (50) bytes\n"
    "ACPI: SSDT 0x0000000000000000 000032 (v02 NVTEST TWO      00000001 INTL 20200925)\n"
    "Pass 1 parse of [SSDT]\n"
    "ACPI Error: AE_ALREADY_EXISTS, During name lookup/catalog (20200925/psobject-264)\n";
constexpr char kTableClash[] =
    "Input file ssdt-7fee0500.aml, Length 0x32 (50) bytes\n"
    "ACPI: SSDT 0x0000000000000000 000032 (v02 NVTEST TWO      00000001 INTL 20200925)\n"
    "Input file ssdt-7fee0400.aml, Length 0x3A (58) bytes\n"
    "Pass 1 parse of [SSDT]\n"
    "Pass 2 parse of [SSDT]\n"
    "Pass 1 parse of [SSDT]\n"
    "ACPI Error: AE_ALREADY_EXISTS, During name lookup/catalog (20200925/psobject-264)\n";
// And to standard output.
constexpr char kOut[] =
    "External object resolution file ssdt-7fee0400.aml\n"
    "External object resolution file ssdt-7fee0500.aml\n"
    "Firmware Error (ACPI): Failure creating named object [\\_SB.DUP], AE_ALREADY_EXISTS (20200925/dswload-387)\n"
    "Could not parse external ACPI tables, AE_ALREADY_EXISTS\n";

TEST(FindAlreadyExists, TheExternalIaslCouldNotLoad) {
  std::optional<AlreadyExists> found = FindAlreadyExists(kOut, kExternalsClash, "dsdt-7fee1000.aml");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->file, "ssdt-7fee0500.aml");
  EXPECT_EQ(found->name, "\\_SB.DUP");
  // The start cut off (a long run's messages keep their end): the same.
  const std::string tail = std::string(kExternalsClash).substr(160);
  found = FindAlreadyExists(kOut, tail, "dsdt-7fee1000.aml");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->file, "ssdt-7fee0500.aml");
  // The clash came in the table itself, after the externals: none named.
  std::string out = kOut;
  out.replace(out.find("external ACPI"), 9, "");
  found = FindAlreadyExists(out, kTableClash, "ssdt-7fee0500.aml");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->file, std::nullopt);
  EXPECT_EQ(found->name, "\\_SB.DUP");
  // Standard output alone: its summary names the external.
  found = FindAlreadyExists(kOut, "", "dsdt-7fee1000.aml");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->file, "ssdt-7fee0500.aml");
  found = FindAlreadyExists(out, "", "ssdt-7fee0500.aml");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->file, std::nullopt);
  // Another failure.
  EXPECT_FALSE(FindAlreadyExists("Input file a.aml, Length 0x24\nError 6126 - syntax error\n", "", "b.aml"));
}

}  // namespace
}  // namespace norvane::platform
