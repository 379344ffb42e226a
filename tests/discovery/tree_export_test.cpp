#include "tree_export.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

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

constexpr char kSymbolicLink[] = "a symbolic link, which a save as root does not follow";
constexpr char kOthersFile[] =
    "it belongs to another user, in a directory that others may write to (sticky)";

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

// The names in dir, other than . and ..
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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
    // As root the link is not followed; a user's open follows it to the
    // device, which the check after the open refuses.
    {"LinkToDeviceAppears",
     [](const TempDir& d, AppendSteps& steps, int*) {
       const std::string path = d.File("tree.txt");
       steps.before_open = [path] { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); };
       return path;
     },
     ::geteuid() == 0 ? kSymbolicLink : "not a regular file"},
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

TEST_P(RefusedTarget, ReplaceWritesNothingAndGivesTheReason) {
  TempDir dir;
  AppendSteps steps;
  int reader = -1;
  const std::string path = GetParam().setup(dir, steps, &reader);
  ASSERT_FALSE(HasFatalFailure());
  std::string err;
  EXPECT_FALSE(ReplaceFile(path, "-ACPI Tables\n", &err, steps));
  EXPECT_EQ(err, GetParam().reason);
  EXPECT_TRUE(Exists(path));
  if (reader >= 0) {
    char c;
    EXPECT_LE(::read(reader, &c, 1), 0);
    ::close(reader);
  }
  // No new file is left behind in the test's directory.
  for (const std::string& name : Names(dir.File(""))) EXPECT_EQ(name.rfind(".norvane-", 0), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Targets, RefusedTarget, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

// What a child process reports back: a few lines of text, or why it died.
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string result = body();
    size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = ::write(fds[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buf[512];
  ssize_t n;
  while ((n = ::read(fds[0], buf, sizeof buf)) > 0) result.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) result += "<killed by signal " + std::to_string(WTERMSIG(status)) + ">";
  return result;
}

// The user the unprivileged cases run as when the tests run as root.
constexpr uid_t kNobody = 65534;

// Runs body in a child process that is not root: as user and group 65534
// when this process is root, else as this user.
std::string Unprivileged(const std::function<std::string()>& body) {
  return InChild([&]() -> std::string {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
         ::setresuid(kNobody, kNobody, kNobody) != 0))
      return std::string("cannot drop root: ") + std::strerror(errno);
    return body();
  });
}

// Gives path to the user Unprivileged runs as.
void GiveAway(const std::string& path) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown(path.c_str(), kNobody, kNobody), 0) << path;
  }
}

// A save that fails part way through, on a disk that fills up: the file
// size limit, with SIGXFSZ as the program sets it.  Run in a child, which
// reports the save's error and the file's contents afterwards (or that it
// is missing).
std::string SaveUnderSizeLimit(rlim_t limit, const std::function<bool(std::string*)>& save,
                               const std::string& path) {
  return InChild([&]() -> std::string {
    if (!IgnoreFileSizeSignal()) return "IgnoreFileSizeSignal failed";
    rlimit lower{};
    ::getrlimit(RLIMIT_FSIZE, &lower);
    lower.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &lower) != 0) return "setrlimit failed";
    std::string err;
    const bool saved = save(&err);
    std::string result = saved ? "saved" : "error: " + err;
    struct stat st {};
    result += ::lstat(path.c_str(), &st) == 0 ? "\nfile: " + ReadFile(path) : "\nno file";
    return result;
  });
}

const std::string kListing = "-ACPI Tables\n   RSDP:000f6a10\n  -RSDT:7fee0000\n";
const std::string kTooLarge =
    "File too large: over the file size limit (ulimit -f) or what the file system allows";

TEST(AppendToFile, WriteFailingPartWayLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string path = dir.File("tree.txt");
  std::ofstream(path) << "earlier\n";
  // Room for ten bytes of the listing.
  EXPECT_EQ(SaveUnderSizeLimit(
                8 + 10, [&](std::string* err) { return AppendToFile(path, kListing, err); }, path),
            "error: " + kTooLarge + "\nfile: earlier\n");
}

TEST(AppendToFile, FileMadeByAFailedSaveIsRemoved) {
  TempDir dir;
  const std::string path = dir.File("new.txt");
  EXPECT_EQ(SaveUnderSizeLimit(
                10, [&](std::string* err) { return AppendToFile(path, kListing, err); }, path),
            "error: " + kTooLarge + "\nno file");
}

TEST(AppendToFile, WithoutTheProgramsSignalSettingTheSizeLimitKills) {
  // What IgnoreFileSizeSignal is for: the default SIGXFSZ ends the process.
  TempDir dir;
  const std::string path = dir.File("tree.txt");
  const std::string result = InChild([&]() -> std::string {
    rlimit lower{};
    ::getrlimit(RLIMIT_FSIZE, &lower);
    lower.rlim_cur = 10;
    ::setrlimit(RLIMIT_FSIZE, &lower);
    std::string err;
    return AppendToFile(path, kListing, &err) ? "saved" : "error: " + err;
  });
  EXPECT_EQ(result, "<killed by signal " + std::to_string(SIGXFSZ) + ">");
}

TEST(ReplaceFile, WriteFailingPartWayKeepsWhatTheFileHeld) {
  TempDir dir;
  const std::string path = dir.File("table.bin");
  std::ofstream(path) << "earlier\n";
  const std::string data(4096, 'D');
  EXPECT_EQ(SaveUnderSizeLimit(
                1000, [&](std::string* err) { return ReplaceFile(path, data, err); }, path),
            "error: " + kTooLarge + "\nfile: earlier\n");
  EXPECT_EQ(Names(dir.File("")), std::vector<std::string>{"table.bin"});  // nothing left over
}

TEST(ReplaceFile, NewFileThatCannotBeWrittenWholeIsRemoved) {
  TempDir dir;
  const std::string path = dir.File("table.bin");
  EXPECT_EQ(SaveUnderSizeLimit(
                1000, [&](std::string* err) { return ReplaceFile(path, std::string(4096, 'D'), err); },
                path),
            "error: " + kTooLarge + "\nno file");
  EXPECT_TRUE(Names(dir.File("")).empty());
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


// Both ways of saving, for the cases where they follow the same rules.
struct Saver {
  const char* name;
  bool (*save)(const std::string& path, const std::string& text, std::string* err);
};
const Saver kSavers[] = {
    {"Append", [](const std::string& p, const std::string& t, std::string* e) { return AppendToFile(p, t, e); }},
    {"Replace", [](const std::string& p, const std::string& t, std::string* e) { return ReplaceFile(p, t, e); }},
};

void PrintTo(const Saver& s, std::ostream* os) { *os << s.name; }

class BothSaves : public ::testing::TestWithParam<Saver> {
 protected:
  bool Save(const std::string& path, const std::string& text, std::string* err) {
    return GetParam().save(path, text, err);
  }
};

INSTANTIATE_TEST_SUITE_P(Saves, BothSaves, ::testing::ValuesIn(kSavers),
                         [](const auto& info) { return std::string(info.param.name); });

// A pipe with a reader would take the open; the look at the name must keep
// the save from opening it at all.  The reader sees a writer come and go as
// POLLHUP.
bool WriterCameAndWent(int reader) {
  pollfd p{reader, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

TEST_P(BothSaves, APipeWithAReaderIsNotEvenOpened) {
  TempDir dir;
  const std::string path = dir.File("pipe");
  MakeFifo(path);
  const int reader = OpenReader(path);
  ASSERT_GE(reader, 0);
  std::string err;
  EXPECT_FALSE(Save(path, kListing, &err));
  EXPECT_EQ(err, "not a regular file");
  EXPECT_FALSE(WriterCameAndWent(reader));
  ::close(reader);
}

TEST(AppendToFile, APipeThatAppearsAfterTheLookIsOpenedAndRefused) {
  // The other side of the test above: its reader does see an open.
  TempDir dir;
  const std::string path = dir.File("pipe");
  int reader = -1;
  AppendSteps steps;
  steps.before_open = [&] {
    MakeFifo(path);
    reader = OpenReader(path);
  };
  std::string err;
  EXPECT_FALSE(AppendToFile(path, kListing, &err, steps));
  EXPECT_EQ(err, "not a regular file");
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(WriterCameAndWent(reader));
  ::close(reader);
}

// Files of the kernel's, which look like regular files.
TEST_P(BothSaves, ProcfsAndSysfsFilesAreRefused) {
  // Writing to /proc/self/comm would rename this very process.
  char before[64] = {};
  std::ifstream("/proc/self/comm").getline(before, sizeof before);
  std::string err;
  EXPECT_FALSE(Save("/proc/self/comm", "renamed\n", &err));
  EXPECT_EQ(err, "not a regular file");
  char after[64] = {};
  std::ifstream("/proc/self/comm").getline(after, sizeof after);
  EXPECT_STREQ(after, before);
  struct stat st {};
  if (::stat("/sys/kernel/uevent_seqnum", &st) == 0) {
    EXPECT_FALSE(Save("/sys/kernel/uevent_seqnum", "1\n", &err));
    EXPECT_EQ(err, "not a regular file");
  }
}

// Where the user may not write: a read-only file, a read-only directory.
// As root these run as user 65534, so that they run in CI too.
struct PermissionCase {
  const char* name;
  bool file_exists;
  mode_t file_mode;
  mode_t dir_mode;
  bool append_works;  // appending needs no right to the directory
  bool replace_works;
};

const PermissionCase kPermissions[] = {
    {"ReadOnlyFile", true, 0444, 0755, false, false},
    {"NewFileInReadOnlyDirectory", false, 0, 0555, false, false},
    {"WritableFileInReadOnlyDirectory", true, 0644, 0555, true, false},
};

void PrintTo(const PermissionCase& c, std::ostream* os) { *os << c.name; }

class Permission : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(Permission, IsDeniedWithItsReasonAndTheFileStays) {
  const PermissionCase& c = GetParam();
  TempDir top;
  const std::string dir = top.File("d");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  GiveAway(top.File(""));
  GiveAway(dir);
  const std::string path = dir + "/tree.txt";
  if (c.file_exists) {
    std::ofstream(path) << "earlier\n";
    GiveAway(path);
    ASSERT_EQ(::chmod(path.c_str(), c.file_mode), 0);
  }
  ASSERT_EQ(::chmod(dir.c_str(), c.dir_mode), 0);

  const std::string denied = "error: Permission denied";
  const std::string result = Unprivileged([&] {
    std::string err, out;
    out += AppendToFile(path, "A\n", &err) ? "saved" : "error: " + err;
    out += "\n";
    err.clear();
    out += ReplaceFile(path, "R\n", &err) ? "saved" : "error: " + err;
    return out;
  });
  EXPECT_EQ(result, (c.append_works ? std::string("saved") : denied) + "\n" +
                        (c.replace_works ? std::string("saved") : denied));
  if (c.file_exists) {
    EXPECT_EQ(ReadFile(path), c.append_works ? "earlier\nA\n" : "earlier\n");
  } else {
    EXPECT_FALSE(Exists(path));
  }
  EXPECT_EQ(Names(dir).size(), c.file_exists ? 1u : 0u);  // nothing left over
  ::chmod(dir.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Rights, Permission, ::testing::ValuesIn(kPermissions),
                         [](const auto& info) { return std::string(info.param.name); });

// In a sticky directory that others may write to, such as /tmp, a file of
// another user may be a trap laid for the one who saves.
TEST_P(BothSaves, AnotherUsersFileInAStickySharedDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "making another user's file needs root";
  TempDir top;
  ASSERT_EQ(::chmod(top.File("").c_str(), 0755), 0);
  const std::string shared = top.File("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const std::string theirs = shared + "/theirs.txt";
  std::ofstream(theirs) << "earlier\n";
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
  const std::string others = shared + "/others.txt";  // another user's, for user 65534
  std::ofstream(others) << "earlier\n";
  ASSERT_EQ(::chown(others.c_str(), kNobody - 1, kNobody - 1), 0);
  ASSERT_EQ(::chmod(others.c_str(), 0666), 0);
  const std::string owners = shared + "/owners.txt";  // the directory owner's
  std::ofstream(owners) << "earlier\n";
  ASSERT_EQ(::chmod(owners.c_str(), 0666), 0);

  std::string err;
  EXPECT_FALSE(Save(theirs, "root\n", &err));  // root, and user 65534's file
  EXPECT_EQ(err, kOthersFile);
  // A sticky directory that only its group may write to is as shared.
  const std::string group = top.File("group");
  ASSERT_EQ(::mkdir(group.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(group.c_str(), 01770), 0);
  const std::string in_group = group + "/theirs.txt";
  std::ofstream(in_group) << "earlier\n";
  ASSERT_EQ(::chown(in_group.c_str(), kNobody, kNobody), 0);
  EXPECT_FALSE(Save(in_group, "root\n", &err));
  EXPECT_EQ(err, kOthersFile);
  EXPECT_EQ(ReadFile(in_group), "earlier\n");
  const std::string result = Unprivileged([&] {
    std::string err, out;
    out += Save(others, "user\n", &err) ? "saved" : "error: " + err;
    out += "\n";
    err.clear();
    out += Save(owners, "user\n", &err) ? "saved" : "error: " + err;
    return out;
  });
  // The directory owner's file is no trap; replacing it takes its name,
  // which the sticky directory allows only to its owner.
  EXPECT_EQ(result, "error: " + std::string(kOthersFile) + "\n" +
                        (GetParam().name == std::string("Append") ? "saved" : "error: Operation not permitted"));
  EXPECT_EQ(ReadFile(theirs), "earlier\n");
  EXPECT_EQ(ReadFile(others), "earlier\n");
}

TEST_P(BothSaves, AsRootALinkIsNotFollowedAsAUserItIs) {
  TempDir top;
  GiveAway(top.File(""));
  const std::string target = top.File("target.txt");
  const std::string link = top.File("link.txt");
  std::ofstream(target) << "earlier\n";
  GiveAway(target);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  GiveAway(link);
  std::string err;
  if (::geteuid() == 0) {
    EXPECT_FALSE(Save(link, "root\n", &err));
    EXPECT_EQ(err, kSymbolicLink);
    EXPECT_EQ(ReadFile(target), "earlier\n");
  }
  EXPECT_EQ(Unprivileged([&] {
              std::string err;
              return Save(link, "user\n", &err) ? std::string("saved") : "error: " + err;
            }),
            "saved");
  EXPECT_EQ(ReadFile(target), GetParam().name == std::string("Append") ? "earlier\nuser\n" : "user\n");
  struct stat st {};
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link stays a link
}

// A user's link anywhere in the path, as root: a link in a user's home to
// a directory of the system's would let the user choose which of the
// system's files a save as root replaces.  Root's own links (/var/run,
// /lib) are followed.
TEST_P(BothSaves, AsRootNoOtherUsersLinkIsFollowedAlongThePath) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's, and making another user's link needs it";
  TempDir top;
  ASSERT_EQ(::chmod(top.File("").c_str(), 0755), 0);
  // A directory of the system's with a file of root's in it.
  const std::string system = top.File("system");
  ASSERT_EQ(::mkdir(system.c_str(), 0755), 0);
  const std::string victim = system + "/victim";
  std::ofstream(victim) << "system\n";
  // The user's home, with "dir" a link to the system's directory one level up.
  const std::string home = top.File("home");
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  GiveAway(home);
  ASSERT_EQ(::symlink("../system", (home + "/dir").c_str()), 0);
  GiveAway(home + "/dir");
  // Links of root's: one to the system's directory, one to the user's home.
  ASSERT_EQ(::symlink("system", top.File("roots").c_str()), 0);
  ASSERT_EQ(::symlink(home.c_str(), top.File("home-link").c_str()), 0);

  const std::string refused =
      "\"" + home + "/dir\" is a symbolic link that user 65534 owns; a save as root follows only root's links";
  for (const std::string& path : {home + "/dir/victim", home + "/dir/new.txt", home + "/dir/../system/victim",
                                  top.File("home-link/dir/victim"), top.File("home-link/./dir//victim")}) {
    std::string err;
    EXPECT_FALSE(Save(path, "planted\n", &err)) << path;
    EXPECT_EQ(err, refused) << path;
  }
  EXPECT_EQ(ReadFile(victim), "system\n");
  EXPECT_EQ(Names(system), std::vector<std::string>{"victim"});

  // Root's link is followed, and a path without links is written.
  std::string err;
  EXPECT_TRUE(Save(top.File("roots/new.txt"), "root\n", &err)) << err;
  EXPECT_EQ(ReadFile(system + "/new.txt"), "root\n");
  EXPECT_TRUE(Save(home + "/tree.txt", "root\n", &err)) << err;
  EXPECT_EQ(ReadFile(home + "/tree.txt"), "root\n");
  // A link in the chain that leads nowhere, or to a file.
  ASSERT_EQ(::symlink("nowhere", top.File("dangling").c_str()), 0);
  EXPECT_FALSE(Save(top.File("dangling/x.txt"), "root\n", &err));
  EXPECT_EQ(err, "No such file or directory");
  ASSERT_EQ(::symlink("system/victim", top.File("to-file").c_str()), 0);
  EXPECT_FALSE(Save(top.File("to-file/x.txt"), "root\n", &err));
  EXPECT_EQ(err, "Not a directory");
  // Root's links that lead to each other end.
  ASSERT_EQ(::symlink("loop-b", top.File("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", top.File("loop-b").c_str()), 0);
  EXPECT_FALSE(Save(top.File("loop-a/x.txt"), "root\n", &err));
  EXPECT_EQ(err, "Too many levels of symbolic links");

  // The user itself follows its own link (and is refused by the system's
  // rights there, not by the rule).
  EXPECT_EQ(Unprivileged([&] {
              std::string err;
              return Save(home + "/dir/victim", "user\n", &err) ? std::string("saved") : "error: " + err;
            }),
            "error: Permission denied");
  EXPECT_EQ(ReadFile(victim), "system\n");
}

// The files of every file system of the kernel's look like regular files:
// they are its settings (a cgroup's pids.max, a firmware variable) and are
// never written to, nor made.  Where one is not mounted, it is mounted in
// a mount namespace of the test's own; efivarfs is left out, where a file
// made or written is a variable of the firmware.
TEST(KernelFileSystems, TheirFilesAreRefusedAsNotRegular) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: to mount the file systems, and as the rule is root's";
  const std::string report = InChild([]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("SKIP all: no mount namespace of its own: ") + std::strerror(errno) + "\n";
    struct Fs {
      const char* type;
      const char* options;
      bool mount_if_missing;
    };
    const Fs kinds[] = {{"proc", nullptr, false},       {"sysfs", nullptr, false},
                        {"cgroup", nullptr, false},     {"cgroup2", nullptr, true},
                        {"debugfs", nullptr, true},     {"tracefs", nullptr, true},
                        {"securityfs", nullptr, true},  {"configfs", nullptr, true},
                        {"bpf", nullptr, true},         {"pstore", nullptr, true},
                        {"devpts", "newinstance", true}, {"fusectl", nullptr, true},
                        {"binfmt_misc", nullptr, true}, {"hugetlbfs", nullptr, true},
                        {"mqueue", nullptr, true},      {"selinuxfs", nullptr, true},
                        {"smackfs", nullptr, true}};
    // Where each type is mounted: /proc/self/mountinfo's fifth field, and
    // the type after " - ".
    std::ifstream mountinfo("/proc/self/mountinfo");
    std::vector<std::pair<std::string, std::string>> mounts;
    for (std::string line; std::getline(mountinfo, line);) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      const auto dash = std::find(w.begin(), w.end(), "-");
      if (w.size() > 5 && dash != w.end() && dash + 1 != w.end()) mounts.emplace_back(*(dash + 1), w[4]);
    }
    std::string out;
    std::vector<std::string> made;  // mounted here, taken down at the end
    for (const Fs& fs : kinds) {
      std::string at;
      // The first mount of the type; of cgroup v1's, the pids controller's.
      for (const auto& [type, point] : mounts)
        if (type == fs.type && (at.empty() || point.find("pids") != std::string::npos)) at = point;
      if (at.empty() && fs.mount_if_missing) {
        char tmpl[] = "/tmp/norvane-fs-XXXXXX";
        if (!::mkdtemp(tmpl)) return std::string("no temporary directory: ") + std::strerror(errno);
        made.push_back(tmpl);
        if (::mount(fs.type, tmpl, fs.type, 0, fs.options) == 0) at = tmpl;
        else out += std::string("SKIP ") + fs.type + ": cannot be mounted here: " + std::strerror(errno) + "\n";
      } else if (at.empty()) {
        out += std::string("SKIP ") + fs.type + ": not mounted\n";
      }
      if (at.empty()) continue;
      // A new name, and a file of it without write rights for anyone (so
      // that an open for writing could change nothing), near its top.
      std::vector<std::string> targets{at + "/norvane-test.txt"};
      std::vector<std::string> dirs{at};
      bool pids_max = false;
      for (size_t i = 0; i < dirs.size() && i < 20; ++i) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dirs[i], ec)) {
          struct stat st {};
          if (::lstat(entry.path().c_str(), &st) != 0) continue;
          if (S_ISDIR(st.st_mode) && dirs.size() < 200) dirs.push_back(entry.path());
          if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0 && targets.size() < 2) targets.push_back(entry.path());
          // A cgroup's limit on its processes, which a write of "\n" leaves as it is.
          if (S_ISREG(st.st_mode) && entry.path().filename() == "pids.max" && !pids_max) {
            targets.push_back(entry.path());
            pids_max = true;
          }
        }
      }
      for (const std::string& target : targets) {
        for (const Saver& saver : kSavers) {
          std::string err;
          const bool saved = saver.save(target, "\n", &err);
          out += std::string(saved || err != "not a regular file" ? "WRONG " : "OK ") + fs.type + " " +
                 saver.name + " " + target + (saved ? ": saved" : ": " + err) + "\n";
        }
      }
    }
    for (const std::string& dir : made) {
      ::umount2(dir.c_str(), MNT_DETACH);
      ::rmdir(dir.c_str());
    }
    return out;
  });
  std::printf("%s", report.c_str());
  EXPECT_EQ(report.find("WRONG"), std::string::npos) << report;
  // procfs, sysfs and a cgroup file system at least, everywhere.  (fusectl,
  // whose "abort" file a save would write, where the kernel has FUSE.)
  for (const char* type : {"OK proc ", "OK sysfs ", "OK cgroup"}) EXPECT_NE(report.find(type), std::string::npos) << type;
}

TEST(ReplaceFile, ReplacesTheWholeFileAndKeepsItsPermissions) {
  TempDir dir;
  const std::string path = dir.File("table.bin");
  std::ofstream(path) << "a longer file than what replaces it\n";
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  const std::string bytes("DSDT\0\x01\xff", 7);
  std::string err;
  ASSERT_TRUE(ReplaceFile(path, bytes, &err)) << err;
  EXPECT_EQ(ReadFile(path), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.File("")), std::vector<std::string>{"table.bin"});

  const std::string fresh = dir.File("new.bin");
  ASSERT_TRUE(ReplaceFile(fresh, "", &err)) << err;  // an empty table still makes a file
  EXPECT_TRUE(Exists(fresh));
  EXPECT_EQ(ReadFile(fresh), "");
}

TEST(ReplaceFile, RootSavingOverAUsersFileKeepsItTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempDir dir;
  const std::string path = dir.File("table.bin");
  std::ofstream(path) << "earlier\n";
  GiveAway(path);
  std::string err;
  ASSERT_TRUE(ReplaceFile(path, "new\n", &err)) << err;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(st.st_gid, kNobody);
  EXPECT_EQ(ReadFile(path), "new\n");
}

struct ReplaceFailure {
  const char* name;
  bool file_existed;
  int fail_errno;  // the second write's, 0 for no progress
  std::string reason;
};

const ReplaceFailure kReplaceFailures[] = {
    {"FullDiskKeepsTheOldContents", true, ENOSPC, "No space left on device"},
    {"NoProgressKeepsTheOldContents", true, 0, "nothing more could be written"},
    {"NewFileIsRemoved", false, EIO, "Input/output error"},
};

void PrintTo(const ReplaceFailure& c, std::ostream* os) { *os << c.name; }

class ReplaceFailing : public ::testing::TestWithParam<ReplaceFailure> {};

TEST_P(ReplaceFailing, LeavesWhatTheFileHeld) {
  const ReplaceFailure& c = GetParam();
  TempDir dir;
  const std::string path = dir.File("table.bin");
  if (c.file_existed) std::ofstream(path) << "earlier\n";
  StutteringWriter writer;
  writer.path = path;
  writer.fail_errno = c.fail_errno;
  AppendSteps steps;
  steps.write = std::ref(writer);
  std::string err;
  EXPECT_FALSE(ReplaceFile(path, kListing, &err, steps));
  EXPECT_EQ(err, c.reason);
  EXPECT_EQ(writer.calls, 2);
  if (c.file_existed) {
    EXPECT_EQ(ReadFile(path), "earlier\n");
    EXPECT_EQ(Names(dir.File("")), std::vector<std::string>{"table.bin"});
  } else {
    EXPECT_TRUE(Names(dir.File("")).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, ReplaceFailing, ::testing::ValuesIn(kReplaceFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplaceFile, FailuresSayWhy) {
  TempDir dir;
  std::string err;
  EXPECT_FALSE(ReplaceFile(dir.File("missing/t.bin"), "x", &err));
  EXPECT_EQ(err, "No such file or directory");
  EXPECT_FALSE(ReplaceFile("", "x", &err));
  EXPECT_EQ(err, "No such file or directory");
  EXPECT_FALSE(ReplaceFile(dir.File(""), "x", &err));
  EXPECT_EQ(err, "Is a directory");
  if (::geteuid() != 0) {
    const std::string dangling = dir.File("dangling");
    ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_FALSE(ReplaceFile(dangling, "x", &err));
    EXPECT_EQ(err, "No such file or directory");
  }
}

}  // namespace
}  // namespace norvane

namespace norvane {
namespace {

// The file systems a save writes to, by magic number: those that hold
// users' files, and none of the kernel's own.
TEST(KernelFileSystems, OnlyThoseOfUsersFilesAreWritten) {
  struct Case {
    const char* name;
    unsigned long magic;
    bool written;
  } const kCases[] = {
      {"ext4", 0xEF53, true},          {"xfs", 0x58465342, true},        {"btrfs", 0x9123683E, true},
      {"tmpfs", 0x01021994, true},     {"f2fs", 0xF2F52010, true},       {"vfat", 0x4D44, true},
      {"exfat", 0x2011BAB0, true},     {"ntfs3", 0x7366746E, true},      {"nfs", 0x6969, true},
      {"cifs", 0xFF534D42, true},      {"smb2", 0xFE534D42, true},       {"fuse", 0x65735546, true},
      {"overlayfs", 0x794C7630, true}, {"zfs", 0x2FC12FC1, true},
      {"proc", 0x9FA0, false},         {"sysfs", 0x62656572, false},     {"cgroup2", 0x63677270, false},
      {"debugfs", 0x64626720, false},  {"tracefs", 0x74726163, false},   {"securityfs", 0x73636673, false},
      {"efivarfs", 0xDE5E81E4, false}, {"configfs", 0x62656570, false},  {"bpf", 0xCAFE4A11, false},
      {"pstore", 0x6165676C, false},   {"devpts", 0x1CD1, false},        {"fusectl", 0x65735543, false},
      {"binfmt_misc", 0x42494E4D, false}, {"selinuxfs", 0xF97CFF8C, false}, {"smackfs", 0x43415D53, false},
      {"hugetlbfs", 0x958458F6, false}, {"mqueue", 0x19800202, false},   {"devtmpfs' sysfs", 0x62656572, false},
      {"nsfs", 0x6E736673, false},     {"autofs", 0x0187, false},        {"none", 0, false},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(HoldsUsersFiles(static_cast<decltype(statfs::f_type)>(c.magic)), c.written) << c.name;
}

// As root, a file with a second name (a hard link, which a user may make
// to a file of the system's where fs.protected_hardlinks is 0) is not
// written to, by either save; a user's own linked file is.
TEST(KernelFileSystems, AsRootAFileWithTwoNamesIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's";
  char tmpl[] = "/tmp/norvane-links-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const std::string system = dir + "/system.conf";
  const std::string link = dir + "/tree.txt";
  std::ofstream(system) << "system\n";
  ASSERT_EQ(::link(system.c_str(), link.c_str()), 0);
  std::string err;
  EXPECT_FALSE(AppendToFile(link, "root\n", &err));
  EXPECT_EQ(err, "it has more than one name (a hard link), which a save as root does not write to");
  err.clear();
  EXPECT_FALSE(ReplaceFile(link, "root\n", &err));
  EXPECT_EQ(err, "it has more than one name (a hard link), which a save as root does not write to");
  std::ifstream in(system);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "system");
  // With one name again, it is written.
  ASSERT_EQ(::unlink(system.c_str()), 0);
  EXPECT_TRUE(AppendToFile(link, "root\n", &err)) << err;
  ::unlink(link.c_str());
  ::rmdir(dir.c_str());
}

}  // namespace
}  // namespace norvane
