#include "tree_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "discovery.h"
#include "expected_texts.h"
#include "fake_memory.h"

namespace norvane {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Why a save to path failed; empty when it did not.
std::string SaveError(const TableTree& tree, const std::string& path) {
  std::string err;
  if (AppendTreeToFile(tree, path, &err)) return {};
  return err;
}

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/norvane-test-XXXXXX";
    path_ = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(TreeExport, ExampleMachine) {
  test::FakeMemory m;
  test::BuildExampleMachine(m);
  PlainTableTree tree;
  PlainSummary summary;
  ASSERT_EQ(RunDiscovery(m, tree, summary).status, DiscoveryStatus::kOk);
  EXPECT_EQ(FormatTree(tree), test::kExampleListing);
}

TEST(TreeExport, RootAloneIsOneLine) {
  PlainTableTree tree;
  EXPECT_EQ(FormatTree(tree), " ACPI Tables\n");
}

TEST(TreeExport, IndentationFollowsDepthAfterALastChildWithChildren) {
  // An FADT listed last in the RSDT, with an XSDT after it.
  PlainTableTree tree;
  auto root = tree.First();
  tree.AddChild(root, "RSDP:000f6a10");
  auto rsdt = tree.AddChild(root, "RSDT:7fee0000");
  tree.AddChild(rsdt, "APIC:7fee0390");
  auto facp = tree.AddChild(rsdt, "FACP:7fee0200");
  tree.AddChild(facp, "FACS:7fef0000");
  tree.AddChild(facp, "DSDT:7fee0400");
  auto xsdt = tree.AddChild(root, "XSDT:000000007fee0100");
  tree.AddChild(xsdt, "APIC:000000007fee0390");
  EXPECT_EQ(FormatTree(tree),
            "-ACPI Tables\n"
            "   RSDP:000f6a10\n"
            "  -RSDT:7fee0000\n"
            "     APIC:7fee0390\n"
            "    -FACP:7fee0200\n"
            "       FACS:7fef0000\n"
            "       DSDT:7fee0400\n"
            "  -XSDT:000000007fee0100\n"
            "     APIC:000000007fee0390\n");
}

TEST(TreeExport, DeepLastChildrenClimbSeveralLevels) {
  PlainTableTree tree;
  auto a = tree.AddChild(tree.First(), "a");
  auto b = tree.AddChild(a, "b");
  auto c = tree.AddChild(b, "c");
  tree.AddChild(c, "d");
  tree.AddChild(tree.First(), "e");
  EXPECT_EQ(FormatTree(tree), "-ACPI Tables\n  -a\n    -b\n      -c\n         d\n   e\n");
}

TEST(TreeExport, TwoSavesAppendAndLongLabelsAreWhole) {
  std::string err;
  TempDir dir;
  const std::string path = dir.File("tree.txt");
  PlainTableTree tree;
  const std::string long_label(300, 'L');
  tree.AddChild(tree.First(), long_label);
  ASSERT_TRUE(AppendTreeToFile(tree, path, &err)) << err;
  ASSERT_TRUE(AppendTreeToFile(tree, path, &err)) << err;
  const std::string once = "-ACPI Tables\n   " + long_label + "\n";
  EXPECT_EQ(ReadFile(path), once + once);
}

TEST(TreeExport, KeepsWhatTheFileHeld) {
  std::string err;
  TempDir dir;
  const std::string path = dir.File("tree.txt");
  std::ofstream(path) << "earlier\n";
  PlainTableTree tree;
  ASSERT_TRUE(AppendTreeToFile(tree, path, &err)) << err;
  EXPECT_EQ(ReadFile(path), "earlier\n ACPI Tables\n");
}

TEST(TreeExport, FailuresSayWhy) {
  TempDir dir;
  PlainTableTree tree;
  EXPECT_EQ(SaveError(tree, dir.File("")), "Is a directory");
  EXPECT_EQ(SaveError(tree, dir.File("missing/tree.txt")), "No such file or directory");
  EXPECT_EQ(SaveError(tree, ""), "No such file or directory");
  EXPECT_EQ(SaveError(tree, "/dev/full"), "No space left on device");
  if (::geteuid() != 0) {  // root may write anywhere
    const std::string locked = dir.File("locked.txt");
    std::ofstream(locked) << "x";
    ::chmod(locked.c_str(), 0444);
    EXPECT_EQ(SaveError(tree, locked), "Permission denied");
  }
}

}  // namespace
}  // namespace norvane
