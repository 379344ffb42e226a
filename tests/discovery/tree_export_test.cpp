#include "tree_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
  // A device is refused before anything is written: no "full disk" here.
  EXPECT_EQ(SaveError(tree, "/dev/full"), "not a regular file");
  if (::geteuid() != 0) {  // root may write anywhere
    const std::string locked = dir.File("locked.txt");
    std::ofstream(locked) << "x";
    ::chmod(locked.c_str(), 0444);
    EXPECT_EQ(SaveError(tree, locked), "Permission denied");
  }
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Things a save must not write to.  Each case makes its path in dir and
// may set the append's step before_open, to change the name between the
// look at it and the open, as another process could.
struct RefusedCase {
  const char* name;
  std::function<std::string(const TempDir& dir, AppendSteps& steps, int* reader)> setup;
  std::string reason;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

void MakeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

// Opens a reader on the pipe, so that a writer's open would succeed.
int OpenReader(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK); }

const RefusedCase kRefused[] = {
    {"Directory", [](const TempDir& d, AppendSteps&, int*) { return d.File(""); }, "Is a directory"},
    {"DevNull", [](const TempDir&, AppendSteps&, int*) { return std::string("/dev/null"); },
     "not a regular file"},
    {"DevFull", [](const TempDir&, AppendSteps&, int*) { return std::string("/dev/full"); },
     "not a regular file"},
    {"DevZero", [](const TempDir&, AppendSteps&, int*) { return std::string("/dev/zero"); },
     "not a regular file"},
    {"FifoWithoutReader",
     [](const TempDir& d, AppendSteps&, int*) {
       MakeFifo(d.File("pipe"));
       return d.File("pipe");
     },
     "not a regular file"},
    {"FifoWithReader",
     [](const TempDir& d, AppendSteps&, int* reader) {
       MakeFifo(d.File("pipe"));
       *reader = OpenReader(d.File("pipe"));
       return d.File("pipe");
     },
     "not a regular file"},
    {"Socket",
     [](const TempDir& d, AppendSteps&, int* reader) {
       sockaddr_un addr{};
       addr.sun_family = AF_UNIX;
       std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", d.File("sock").c_str());
       *reader = ::socket(AF_UNIX, SOCK_STREAM, 0);
       EXPECT_EQ(::bind(*reader, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
       return d.File("sock");
     },
     "not a regular file"},
    // The name is missing when looked at, then something else appears.
    {"FifoWithoutReaderAppears",
     [](const TempDir& d, AppendSteps& steps, int*) {
       const std::string path = d.File("pipe");
       steps.before_open = [path] { MakeFifo(path); };
       return path;
     },
     "not a regular file"},
    {"FifoWithReaderAppears",
     [](const TempDir& d, AppendSteps& steps, int* reader) {
       const std::string path = d.File("pipe");
       steps.before_open = [path, reader] {
         MakeFifo(path);
         *reader = OpenReader(path);
       };
       return path;
     },
     "not a regular file"},
    {"LinkToDeviceAppears",
     [](const TempDir& d, AppendSteps& steps, int*) {
       const std::string path = d.File("tree.txt");
       steps.before_open = [path] { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); };
       return path;
     },
     "not a regular file"},
    {"DirectoryAppears",
     [](const TempDir& d, AppendSteps& steps, int*) {
       const std::string path = d.File("tree.txt");
       steps.before_open = [path] { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); };
       return path;
     },
     "Is a directory"},
};

class RefusedTarget : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTarget, NothingIsWrittenAndTheReasonIsGiven) {
  TempDir dir;
  AppendSteps steps;
  int reader = -1;
  const std::string path = GetParam().setup(dir, steps, &reader);
  ASSERT_FALSE(HasFatalFailure());
  std::string err;
  EXPECT_FALSE(AppendToFile(path, "-ACPI Tables\n", &err, steps));
  EXPECT_EQ(err, GetParam().reason);
  EXPECT_TRUE(Exists(path));  // what stood there stays
  if (reader >= 0) {
    char c;
    // Nothing went into the pipe (or the socket).
    EXPECT_LE(::read(reader, &c, 1), 0);
    ::close(reader);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedTarget, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// Makes writes past limit bytes fail with EFBIG (SIGXFSZ ignored), as a
// full disk or a quota would, while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = old_;
    lower.rlim_cur = limit;
    ok_ = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_signal_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  sighandler_t old_signal_;
  bool ok_ = false;
};

const std::string kListing = "-ACPI Tables\n   RSDP:000f6a10\n  -RSDT:7fee0000\n";

TEST(AppendToFile, WriteFailingPartWayLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.File("tree.txt");
  std::ofstream(path) << "earlier\n";
  std::string err;
  {
    FileSizeLimit limit(8 + 10);  // room for ten bytes of the listing
    ASSERT_TRUE(limit.ok());
    EXPECT_FALSE(AppendToFile(path, kListing, &err));
  }
  EXPECT_EQ(err, "File too large");
  EXPECT_EQ(ReadFile(path), "earlier\n");
}

TEST(AppendToFile, FileMadeByAFailedSaveIsRemoved) {
  TempDir dir;
  const std::string path = dir.File("new.txt");
  std::string err;
  {
    FileSizeLimit limit(10);
    ASSERT_TRUE(limit.ok());
    EXPECT_FALSE(AppendToFile(path, kListing, &err));
  }
  EXPECT_EQ(err, "File too large");
  EXPECT_FALSE(Exists(path));
}

// Writes through the seam: the first call writes part of what it is given
// (as a nearly full disk does); then another process may append to the
// file; the next call fails with fail_errno, or returns 0 when that is 0.
struct StutteringWriter {
  std::string path;
  std::string other_writer;
  int fail_errno = ENOSPC;
  int calls = 0;

  ssize_t operator()(int fd, const char* data, size_t size) {
    if (++calls == 1) {
      const ssize_t n = ::write(fd, data, std::min<size_t>(size, 5));
      if (!other_writer.empty()) std::ofstream(path, std::ios::app) << other_writer;
      return n;
    }
    if (fail_errno == 0) return 0;
    errno = fail_errno;
    return -1;
  }
};

struct PartialCase {
  const char* name;
  bool file_existed;
  std::string other_writer;
  int fail_errno;
  std::string reason;
  bool file_remains;
  std::string expected;  // the file afterwards, when it remains
};

const PartialCase kPartial[] = {
    {"ExistingFileIsCutBack", true, "", ENOSPC, "No space left on device", true, "earlier\n"},
    {"NoProgressIsAFailure", true, "", 0, "nothing more could be written", true, "earlier\n"},
    {"NewFileIsRemoved", false, "", EIO, "Input/output error", false, ""},
    // Another process appended meanwhile: everything stays, its line included.
    {"AnotherWritersLineSurvives", true, "other\n", ENOSPC, "No space left on device", true,
     "earlier\n-ACPIother\n"},
    {"NewFileWithAnotherWritersLineIsKept", false, "other\n", ENOSPC, "No space left on device",
     true, "-ACPIother\n"},
};

void PrintTo(const PartialCase& c, std::ostream* os) { *os << c.name; }

class PartialWrite : public ::testing::TestWithParam<PartialCase> {};

TEST_P(PartialWrite, TakesBackOnlyWhatThisSaveWrote) {
  const PartialCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("tree.txt");
  if (c.file_existed) std::ofstream(path) << "earlier\n";
  StutteringWriter writer;
  writer.path = path;
  writer.other_writer = c.other_writer;
  writer.fail_errno = c.fail_errno;
  AppendSteps steps;
  steps.write = std::ref(writer);
  std::string err;
  EXPECT_FALSE(AppendToFile(path, kListing, &err, steps));
  EXPECT_EQ(err, c.reason);
  EXPECT_EQ(writer.calls, 2);
  ASSERT_EQ(Exists(path), c.file_remains);
  if (c.file_remains) {
    EXPECT_EQ(ReadFile(path), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, PartialWrite, ::testing::ValuesIn(kPartial),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppendToFile, InterruptedAndShortWritesGoOnToTheEnd) {
  TempDir dir;
  const std::string path = dir.File("tree.txt");
  int calls = 0;
  AppendSteps steps;
  steps.write = [&](int fd, const char* data, size_t size) -> ssize_t {
    if (++calls % 2 == 1) {
      errno = EINTR;
      return -1;
    }
    return ::write(fd, data, std::min<size_t>(size, 7));
  };
  std::string err;
  ASSERT_TRUE(AppendToFile(path, kListing, &err, steps)) << err;
  EXPECT_EQ(ReadFile(path), kListing);
  EXPECT_GT(calls, 2 * 6);
}

}  // namespace
}  // namespace norvane
