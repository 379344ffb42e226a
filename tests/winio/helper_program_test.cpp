// The helper programs themselves: norvane-helper-image started as a child
// (as root it must drop to a user first), the installed norvane-helper's
// refusals, the start through pkexec (a stand-in pkexec script), and the
// production libwinio.so reading through a helper a parent started
// (NORVANE_HELPER_FDS).
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "discovery.h"
#include "helper_client.h"
#include "helper_protocol.h"
#include "helper_test_support.h"
#include "kernel_log.h"
#include "platform_info.h"
#include "table_details.h"
#include "table_files.h"
#include "winio.h"
#include "winio_memory.h"

namespace norvane::winio {

using norvane::DiscoveryReport;
using norvane::DiscoveryStatus;
using norvane::PlainTableTree;
using norvane::WinIoMemory;
namespace {

using testing::Child;
using testing::Image;
using testing::Spawn;

const std::string kHelper = NORVANE_HELPER_BIN;
const std::string kImageHelper = NORVANE_HELPER_IMAGE_BIN;

bool IsRoot() { return ::geteuid() == 0; }

const std::string kTablesDir = "/sys/firmware/acpi/tables";

// Whether this process can read any of the kernel's record of the tables,
// as the installed helper looks for it.
bool CanReadRecord() {
  std::string why;
  return ReadKernelTableList(&why) || !helper::TableFiles::Open(kTablesDir).empty();
}

// The errno of opening /dev/mem here, 0 when it opens.
int DevMemOpenErrno() {
  const int fd = ::open("/dev/mem", O_RDONLY | O_CLOEXEC);
  const int error = fd < 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  return error;
}

// The user a helper started as root drops to here.
struct User {
  uid_t uid;
  gid_t gid;
};
User Nobody() {
  const passwd* pw = ::getpwnam("nobody");
  return pw ? User{pw->pw_uid, pw->pw_gid} : User{65534, 65534};
}

class HelperProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    image_.Put(0xF6A10, {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '});
    image_.Put(0xF7000, {0x11});
    image_.Put(0x300000, {0});
  }
  // What the image helper is given: the image, an RSDP address, a refused
  // page, and as root (as pkexec would give it) the user to become.
  std::vector<std::string> ImageEnv() const {
    std::vector<std::string> env{"NORVANE_MEMORY_IMAGE=" + image_.path(),
                                 "NORVANE_FIRMWARE_RSDP=0x1f77d014",
                                 "NORVANE_MEMORY_REFUSED=0xF7000-0xF7FFF:EPERM"};
    if (IsRoot()) env.push_back("PKEXEC_UID=" + std::to_string(Nobody().uid));
    return env;
  }
  Image image_;
};

std::map<std::string, std::string> ProcStatus(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(in, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    fields[line.substr(0, colon)] = value;
  }
  return fields;
}

TEST_F(HelperProgram, ImageHelperSaysHelloServesAndEndsAtTheEndOfItsInput) {
  Child child;
  Spawn(&child, kImageHelper, {}, ImageEnv());
  std::string err;
  const std::optional<helper::Hello> hello = ReadHello(child.from, 10000, -1, nullptr, &err);
  ASSERT_TRUE(hello) << err;
  ASSERT_EQ(HelloError(*hello), "");

  if (IsRoot()) {
    // It has become nobody for good, with nothing of root left.
    const User nobody = Nobody();
    std::map<std::string, std::string> status = ProcStatus(child.pid);
    const std::string uid = std::to_string(nobody.uid), gid = std::to_string(nobody.gid);
    EXPECT_EQ(status["Uid"], uid + "\t" + uid + "\t" + uid + "\t" + uid);
    EXPECT_EQ(status["Gid"], gid + "\t" + gid + "\t" + gid + "\t" + gid);
    EXPECT_EQ(status["Groups"], gid);
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
      EXPECT_EQ(status[set], "0000000000000000") << set;
    EXPECT_EQ(status["NoNewPrivs"], "1");
    // Not dumpable: its /proc files stay root's, so nobody cannot reach the
    // memory it has open.
    struct stat fd_dir {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(child.pid) + "/fd").c_str(), &fd_dir), 0);
    EXPECT_EQ(fd_dir.st_uid, 0u);
  }

  {
    HelperSource source(child.from, child.to);
    child.from = child.to = -1;  // the source has them now
    uint8_t page[kPageSize];
    ASSERT_EQ(source.ReadPage(0xF6000, page), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page) + 0xA10, 8), "RSD PTR ");
    EXPECT_EQ(source.ReadPage(0xF7000, page), EPERM);  // NORVANE_MEMORY_REFUSED
    uint8_t bytes[8];
    ASSERT_EQ(source.ReadExact(0xF6A14, bytes, 4), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "PTR ");
    const std::optional<RsdpPointer> rsdp = source.FirmwareRsdp();
    ASSERT_TRUE(rsdp);
    EXPECT_EQ(rsdp->address, 0x1f77d014u);
    EXPECT_EQ(source.broken(), 0);
  }
  const int status = child.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HelperProgram, AsRootItServesNoOneButTheUserPkexecNames) {
  if (!IsRoot()) GTEST_SKIP() << "needs root";
  struct Case {
    const char* what;
    const char* uid;  // nullptr: no PKEXEC_UID
  } cases[] = {
      {"none", nullptr}, {"root", "0"},         {"not a number", "abc"}, {"empty", ""},
      {"signed", "-1"},  {"too big", "99999999999"}, {"no such user", "3987654321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env{"NORVANE_MEMORY_IMAGE=" + image_.path()};
    if (c.uid) env.push_back(std::string("PKEXEC_UID=") + c.uid);
    Child child;
    Spawn(&child, kImageHelper, {}, env, /*capture_stderr=*/true);
    child.CloseInput();
    std::string err;
    const std::optional<helper::Hello> hello = ReadHello(child.from, 10000, -1, nullptr, &err);
    ASSERT_TRUE(hello) << err;
    EXPECT_EQ(hello->status, helper::HelloStatus::kNoUser);
    EXPECT_EQ(testing::ReadToEnd(child.from), "") << "nothing after the Hello";
    EXPECT_NE(testing::ReadToEnd(child.err).find("PKEXEC_UID"), std::string::npos);
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
}

TEST_F(HelperProgram, InstalledHelperTakesNoArguments) {
  for (const char* arg : {"--help", "-", ""}) {
    SCOPED_TRACE(arg);
    Child child;
    Spawn(&child, kHelper, {arg}, {}, /*capture_stderr=*/true);
    child.CloseInput();
    EXPECT_EQ(testing::ReadToEnd(child.from), "");
    EXPECT_NE(testing::ReadToEnd(child.err).find("takes no arguments"), std::string::npos);
    const int status = child.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
}

TEST_F(HelperProgram, InstalledHelperSaysWhyItCannotServe) {
  // What this machine gives it: no /dev/mem; /dev/mem, but not for this
  // user; the kernel's record or not; or, as root without PKEXEC_UID, a
  // refusal after the opens.
  const int open_error = DevMemOpenErrno();
  const bool record = CanReadRecord();

  Child child;
  Spawn(&child, kHelper, {}, {}, /*capture_stderr=*/true);
  child.CloseInput();
  std::string err;
  const std::optional<helper::Hello> hello = ReadHello(child.from, 10000, -1, nullptr, &err);
  ASSERT_TRUE(hello) << err;
  EXPECT_EQ(hello->magic, helper::kHelloMagic);
  EXPECT_EQ(hello->version, helper::kProtocolVersion);
  int expected_exit = 1;
  if (open_error && !record) {
    EXPECT_EQ(hello->status, helper::HelloStatus::kDevMemFailed);
    EXPECT_EQ(hello->error, open_error);
    EXPECT_EQ(helper::LockdownOf(*hello), LockdownMode());
  } else if (IsRoot()) {
    EXPECT_EQ(hello->status, helper::HelloStatus::kNoUser);
  } else {
    ASSERT_NE(open_error, 0) << "/dev/mem opened for a user";
    // A user who may read the boot log: the record alone, served.
    EXPECT_EQ(hello->status, helper::HelloStatus::kMemoryClosed);
    EXPECT_EQ(hello->error, open_error);
    expected_exit = 0;
  }
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == expected_exit) << status;
}

TEST_F(HelperProgram, InstalledHelperServesTheRecordWhereDevMemIsClosed) {
  if (!IsRoot()) GTEST_SKIP() << "needs root, to read the kernel's copies";
  const int open_error = DevMemOpenErrno();
  if (open_error == 0) GTEST_SKIP() << "/dev/mem opens here";
  std::vector<uint8_t> facp;
  int error = 0;
  if (!ReadKernelTableCopy(kTablesDir, "FACP", 1, kMaxTableCopyBytes, &facp, &error))
    GTEST_SKIP() << "no copy of the FACP here";

  // As pkexec starts it; it drops to nobody before it serves.
  Child child;
  Spawn(&child, kHelper, {}, {"PKEXEC_UID=" + std::to_string(Nobody().uid)});
  std::string err;
  const std::optional<helper::Hello> hello = ReadHello(child.from, 10000, -1, nullptr, &err);
  ASSERT_TRUE(hello) << err;
  ASSERT_EQ(hello->status, helper::HelloStatus::kMemoryClosed);
  EXPECT_EQ(hello->error, open_error);
  const std::optional<ClosedMemory> closed = HelloMemoryClosed(*hello);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->why, DevMemClosedText(open_error, LockdownMode()));
  EXPECT_EQ(ProcStatus(child.pid)["Uid"].substr(0, std::to_string(Nobody().uid).size()),
            std::to_string(Nobody().uid));
  {
    HelperSource source(child.from, child.to);
    child.from = child.to = -1;
    source.CloseMemory(*closed);
    // The copy, read as root before the drop, is served to nobody.
    std::vector<uint8_t> copy;
    ASSERT_TRUE(source.TableCopy("FACP", 1, kMaxTableCopyBytes, &copy, &error)) << error;
    EXPECT_EQ(copy, facp);
    EXPECT_FALSE(source.TableCopy("ZZZZ", 1, kMaxTableCopyBytes, &copy, &error));
    EXPECT_EQ(error, ENOENT);
    uint8_t page[kPageSize];
    EXPECT_EQ(source.ReadPage(0xF0000, page), closed->error);
    EXPECT_EQ(source.broken(), 0);
  }
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(HelperProgram, DiesWithItsParent) {
  // A process (the subreaper, so that the orphaned helper comes back to it)
  // keeps the helper's input open, so that only the death of the helper's
  // parent can end it.
  const std::vector<std::string> env = ImageEnv();
  const pid_t reaper = ::fork();
  ASSERT_GE(reaper, 0);
  if (reaper == 0) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::alarm(20);
    int in[2], out[2], report[2];
    // Close-on-exec: the helper keeps its stdin and stdout and nothing else.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(report, O_CLOEXEC)) ::_exit(10);
    const pid_t parent = ::fork();
    if (parent == 0) {
      const pid_t helper = ::fork();
      if (helper == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        std::vector<char*> envp;
        std::vector<std::string> copy = env;
        for (auto& e : copy) envp.push_back(e.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(kImageHelper.c_str()), nullptr};
        ::execve(kImageHelper.c_str(), argv, envp.data());
        ::_exit(11);
      }
      // Once the Hello is out the helper watches its parent.
      uint8_t hello[helper::kHelloSize];
      if (::read(out[0], hello, sizeof hello) != static_cast<ssize_t>(sizeof hello)) ::_exit(12);
      (void)!::write(report[1], &helper, sizeof helper);
      ::_exit(0);  // the parent dies
    }
    pid_t helper = -1;
    if (::read(report[0], &helper, sizeof helper) != static_cast<ssize_t>(sizeof helper)) ::_exit(13);
    ::waitpid(parent, nullptr, 0);
    int status = 0;
    if (::waitpid(helper, &status, 0) != helper) ::_exit(14);
    ::_exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? 0 : 15);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(reaper, &status, 0), reaper);
  ASSERT_TRUE(WIFEXITED(status)) << "timed out: the helper outlived its parent";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "0: killed by SIGKILL; 15: ended otherwise; others: setup";
}

// A file in /tmp that any user can read, removed with the object.
class TextFile {
 public:
  explicit TextFile(const std::string& text) {
    char tmpl[] = "/tmp/norvane-text-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    path_ = tmpl;
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::fchmod(fd, 0644);
    ::close(fd);
  }
  ~TextFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The image helper over a machine with a memory map and devices, whose
// firmware lies: RAM, ACPI tables, more RAM, the HPET's and the local APIC's
// registers.  An ACPI 1.0 RSDP in the BIOS area names an RSDT that lists an
// APIC table whose Length (1 MiB) runs on into RAM, an entry among the
// HPET's registers, and a FACP whose FIRMWARE_CTRL is in RAM and whose DSDT
// is the HPET.  What was planted in RAM must not come back.
class ScopedHelper : public HelperProgram {
 protected:
  static constexpr uint64_t kRsdt = 0x7FE1000, kApic = 0x7FE1200, kFacp = 0x7FE1300, kOdd = 0xFED00100,
                            kPlanted = 0x1000000, kPlantedPastApic = 0x8000100;
  void SetUp() override {
    HelperProgram::SetUp();
    image_.Put(0xF59E0, {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' ', 0, 'B', 'O', 'C', 'H', 'S', ' ', 0,
                         0x00, 0x10, 0xFE, 0x07});
    image_.Put(kRsdt, {'R', 'S', 'D', 'T', 48, 0, 0, 0});
    image_.Put(kRsdt + 36, {0x00, 0x12, 0xFE, 0x07, 0x00, 0x01, 0xD0, 0xFE, 0x00, 0x13, 0xFE, 0x07});
    image_.Put(kApic, {'A', 'P', 'I', 'C', 0x00, 0x00, 0x10, 0x00});
    image_.Put(kFacp, {'F', 'A', 'C', 'P', 0xF4, 0, 0, 0});
    image_.Put(kFacp + 36, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0xD0, 0xFE});
    image_.Put(kOdd, {'O', 'D', 'D', '!', 0x00, 0x10, 0, 0});
    image_.Put(kPlanted, {'p', 'l', 'a', 'n', 't', 'e', 'd', '!'});
    image_.Put(kPlantedPastApic, {'p', 'l', 'a', 'n', 't', 'e', 'd', '!'});
    image_.Put(0xFED00000, {0x01, 0xA2, 0x86, 0x80});  // the HPET's capabilities
    image_.Put(0xFEE00000, {0x00, 0x00, 0x00, 0x00});
  }
  std::vector<std::string> ScopedEnv() const {
    std::vector<std::string> env{"NORVANE_MEMORY_IMAGE=" + image_.path(), "NORVANE_MEMORY_MAP=" + map_.path(),
                                 "NORVANE_IOMEM=" + iomem_.path()};
    if (IsRoot()) env.push_back("PKEXEC_UID=" + std::to_string(Nobody().uid));
    return env;
  }
  const TextFile map_{
      "0x0-0x9fbff System RAM\n0x100000-0x7fdffff System RAM\n0x7fe0000-0x7ffffff ACPI Tables\n"
      "0x8000000-0xfffffff System RAM\n0xfed00000-0xfed003ff Reserved\n0xfee00000-0xfee00fff Reserved\n"};
  const TextFile iomem_{
      "00000000-0009fbff : System RAM\n000f0000-000fffff : Reserved\n  000f0000-000fffff : System ROM\n"
      "00100000-07fdffff : System RAM\n07fe0000-07ffffff : ACPI Tables\n08000000-0fffffff : System RAM\n"
      "fed00000-fed003ff : Reserved\n  fed00000-fed003ff : HPET 0\n    fed00000-fed003ff : PNP0103:00\n"
      "fee00000-fee00fff : Local APIC\n  fee00000-fee00fff : Reserved\n"};
};

TEST_F(ScopedHelper, RefusesAllButTheFirmwaresTablesAndSaysWhy) {
  Child child;
  Spawn(&child, kImageHelper, {}, ScopedEnv());
  std::string err;
  const std::optional<helper::Hello> hello = ReadHello(child.from, 10000, -1, nullptr, &err);
  ASSERT_TRUE(hello) << err;
  ASSERT_EQ(HelloError(*hello), "");
  HelperSource source(child.from, child.to);
  child.from = child.to = -1;

  uint8_t page[kPageSize];
  ASSERT_EQ(source.ReadPage(0xF5000, page), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page) + 0x9E0, 8), "RSD PTR ");
  uint8_t bytes[8];
  ASSERT_EQ(source.ReadExact(kApic, bytes, 4), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "APIC");

  struct Case {
    const char* what;
    uint64_t address;
    uint32_t size;  // 0: a page
    int error;
  } cases[] = {
      {"what was planted where FIRMWARE_CTRL points", kPlanted, 8, kRefusedSystemRam},
      {"its page", kPlanted, 0, kRefusedSystemRam},
      {"what was planted where the APIC's Length reaches", kPlantedPastApic, 8, kRefusedSystemRam},
      {"a page of System RAM below 1 MiB", 0x9000, 0, kRefusedSystemRam},
      {"the APIC's header", kApic, 8, 0},
      {"past the APIC's header", kApic + 36, 4, kRefusedOutsideTables},
      {"the page of the RSDT, the APIC and the FACP: not all of it is theirs", kRsdt, 0, kRefusedOutsideTables},
      {"the FACP's FIRMWARE_CTRL", kFacp + 36, 4, 0},
      {"a page of ACPI memory holding no table", 0x7FF0000, 0, kRefusedOutsideTables},
      {"the HPET's registers, where the FACP's DSDT points", 0xFED00000, 4, kRefusedDeviceMemory},
      {"the local APIC's registers", 0xFEE00000, 4, kRefusedDeviceMemory},
      {"the local APIC's page", 0xFEE00000, 0, kRefusedDeviceMemory},
      {"the entry among the HPET's registers", kOdd, 8, kRefusedDeviceMemory},
  };
  for (const Case& c : cases) {
    const int error = c.size ? source.ReadExact(c.address, bytes, c.size) : source.ReadPage(c.address, page);
    EXPECT_EQ(error, c.error) << c.what;
  }
  EXPECT_EQ(source.broken(), 0) << "a refusal is an answer";
}

// The program's discovery over the production libwinio.so, reading
// through a helper that this test started as a root parent would
// (NORVANE_HELPER_FDS); false when /dev/mem opens here (the library would
// read it directly) or the library does not start.
bool InitThroughHelper(Child* child, const std::string& program, const std::vector<std::string>& env) {
  const int fd = ::open("/dev/mem", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  Spawn(child, program, {}, env);
  ::setenv("NORVANE_HELPER_FDS", (std::to_string(child->from) + "," + std::to_string(child->to)).c_str(), 1);
  const int init = InitPhysAccess();
  ::unsetenv("NORVANE_HELPER_FDS");
  if (init) child->from = child->to = -1;  // the library has them now
  return init != 0;
}

// The program says why the helper refused, in the status line and in the
// details of a table.
TEST_F(ScopedHelper, TheProgramSaysWhyTheHelperRefused) {
  Child child;
  if (!InitThroughHelper(&child, kImageHelper, ScopedEnv())) GTEST_SKIP() << "/dev/mem opens here";
  WinIoMemory memory;
  PlainTableTree tree;
  norvane::PlainSummary summary;
  const DiscoveryReport report = RunDiscovery(memory, tree, summary);
  memory.StartupDone();
  // The entry among the HPET's registers, and the FACP's FACS (RAM) and DSDT (the HPET).
  EXPECT_EQ(StatusLine(memory.SourceName(), report),
            "Read from /dev/mem through norvane-helper. RSDP in the BIOS area at 0xF59E0. "
            "3 reads refused by norvane-helper from 0xFED00100 on (device memory).");
  std::map<uint64_t, std::string> details;
  for (const norvane::ShownTable& t : report.tables)
    if (t.address) details[*t.address] = norvane::DescribeTable(memory, t, report.tables, memory.MemoryRegions());
  EXPECT_NE(details[kPlanted].find("could not be read: refused by norvane-helper (System RAM)"), std::string::npos)
      << details[kPlanted];
  EXPECT_NE(details[0xFED00000].find("could not be read: refused by norvane-helper (device memory)"),
            std::string::npos)
      << details[0xFED00000];
  EXPECT_NE(details[kApic].find("could not be read: refused by norvane-helper (outside the firmware tables)"),
            std::string::npos)
      << details[kApic];
  memory.Shutdown();
}

// A copy of a program where any user may run it (the build may lie where
// another user cannot reach it: under /root, or a directory of mode 0700),
// removed with the object.
class ReachableCopy {
 public:
  explicit ReachableCopy(const std::string& program) {
    char tmpl[] = "/tmp/norvane-program-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0755);
    path_ = dir_ + "/" + std::filesystem::path(program).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(program, path_, ec);
    if (ec || ::chmod(path_.c_str(), 0755) != 0) path_.clear();
  }
  ~ReachableCopy() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  // Empty when the copy could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string dir_, path_;
};

TEST_F(ScopedHelper, IsNotDumpableWithoutAChangeOfCredentials) {
  // Run as a user from the start, so that no drop of root clears the flag:
  // only the helper's own prctl does.  As root, the user is nobody, who runs
  // a copy of the helper that it can reach.
  std::vector<std::string> env{"NORVANE_MEMORY_IMAGE=" + image_.path(), "NORVANE_MEMORY_MAP=" + map_.path()};
  const ReachableCopy copy(kImageHelper);
  ASSERT_FALSE(copy.path().empty()) << "cannot copy " << kImageHelper << " to /tmp";
  const std::string program = copy.path();
  int in[2], out[2];
  ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  const bool root = IsRoot();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (root) {
      const gid_t gid = Nobody().gid;
      if (::setgroups(1, &gid) != 0 || ::setresgid(gid, gid, gid) != 0) ::_exit(20);
      const uid_t uid = Nobody().uid;
      if (::setresuid(uid, uid, uid) != 0) ::_exit(21);
    }
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execve(program.c_str(), argv, envp.data());
    ::_exit(22);
  }
  ::close(in[0]);
  ::close(out[1]);
  Child child;
  child.pid = pid;
  child.to = in[1];
  child.from = out[0];
  std::string err;
  const std::optional<helper::Hello> hello = ReadHello(child.from, 10000, -1, nullptr, &err);
  ASSERT_TRUE(hello) << err;
  ASSERT_EQ(hello->status, helper::HelloStatus::kReady);
  const uid_t user = root ? Nobody().uid : ::geteuid();
  ASSERT_NE(user, 0u);
  ASSERT_EQ(ProcStatus(pid)["Uid"], std::to_string(user) + "\t" + std::to_string(user) + "\t" +
                                        std::to_string(user) + "\t" + std::to_string(user));
  // A dumpable process's /proc files belong to its user; those of one that
  // is not, to root.
  struct stat fd_dir {};
  ASSERT_EQ(::stat(("/proc/" + std::to_string(pid) + "/fd").c_str(), &fd_dir), 0);
  EXPECT_EQ(fd_dir.st_uid, 0u) << "the helper is dumpable";
}

// The image helper where memory is closed: the image missing, a boot log
// and copies of the tables given.  As root the copies are root's alone, so
// that only files opened before the drop can serve them.
class ClosedHelper : public HelperProgram {
 protected:
  void SetUp() override {
    HelperProgram::SetUp();
    char tmpl[] = "/tmp/norvane-record-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::chmod(dir_.c_str(), 0755);
    std::filesystem::create_directories(dir_ + "/tables");
    std::ofstream(dir_ + "/dmesg") << "[    0.1] ACPI: RSDP 0x00000000000F6A10 000014 (v00 BOCHS )\n"
                                      "[    0.2] ACPI: Reserving RSDT table memory at [mem 0x1-0x2]\n";
    std::ofstream(dir_ + "/tables/DSDT") << std::string(5000, 'D');
    ::chmod((dir_ + "/tables/DSDT").c_str(), 0400);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::vector<std::string> ClosedEnv() const {
    std::vector<std::string> env{"NORVANE_MEMORY_IMAGE=" + dir_ + "/missing",
                                 "NORVANE_KERNEL_LOG=" + dir_ + "/dmesg",
                                 "NORVANE_KERNEL_TABLES=" + dir_ + "/tables"};
    if (IsRoot()) env.push_back("PKEXEC_UID=" + std::to_string(Nobody().uid));
    return env;
  }
  std::string dir_;
};

TEST_F(ClosedHelper, SaysMemoryIsClosedAndServesTheRecord) {
  Child child;
  Spawn(&child, kImageHelper, {}, ClosedEnv());
  std::string err;
  const std::optional<helper::Hello> hello = ReadHello(child.from, 10000, -1, nullptr, &err);
  ASSERT_TRUE(hello) << err;
  EXPECT_EQ(hello->status, helper::HelloStatus::kMemoryClosed);
  EXPECT_EQ(hello->error, ENOENT);
  EXPECT_EQ(HelloError(*hello), "");
  {
    HelperSource source(child.from, child.to);
    child.from = child.to = -1;
    // What the server answers, not what the client knows from the Hello.
    uint8_t page[kPageSize];
    EXPECT_EQ(source.ReadPage(0xF6000, page), ENOENT);
    const std::optional<TableList> list = source.KernelTableList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->lines, "ACPI: RSDP 0x00000000000F6A10 000014 (v00 BOCHS )\n");
    EXPECT_EQ(list->source, "the kernel's boot log");
    std::vector<uint8_t> copy;
    int error = 0;
    ASSERT_TRUE(source.TableCopy("DSDT", 1, kMaxTableCopyBytes, &copy, &error)) << error;
    EXPECT_EQ(copy, std::vector<uint8_t>(5000, 'D'));
  }
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // A log rotated past its list: read, but empty.
  std::ofstream(dir_ + "/dmesg") << "[ 99.0] random: crng init done\n";
  Child rotated;
  Spawn(&rotated, kImageHelper, {}, ClosedEnv());
  ASSERT_TRUE(ReadHello(rotated.from, 10000, -1, nullptr, &err)) << err;
  {
    HelperSource source(rotated.from, rotated.to);
    rotated.from = rotated.to = -1;
    const std::optional<TableList> list = source.KernelTableList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->lines, "");
    EXPECT_EQ(source.broken(), 0);
  }
  rotated.Wait();

  // Without the record: memory cannot be read at all, as before.
  Child bare;
  Spawn(&bare, kImageHelper, {}, {ClosedEnv()[0]}, /*capture_stderr=*/true);
  bare.CloseInput();
  const std::optional<helper::Hello> failed = ReadHello(bare.from, 10000, -1, nullptr, &err);
  ASSERT_TRUE(failed) << err;
  EXPECT_EQ(failed->status, helper::HelloStatus::kDevMemFailed);
}

TEST_F(ClosedHelper, TheLibraryReadsTheRecordThroughTheHelper) {
  const int fd = ::open("/dev/mem", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "/dev/mem opens here: the library reads it directly";
  }
  Child child;
  Spawn(&child, kImageHelper, {}, ClosedEnv());
  ::setenv("NORVANE_HELPER_FDS", (std::to_string(child.from) + "," + std::to_string(child.to)).c_str(), 1);
  const int init = InitPhysAccess();
  ::unsetenv("NORVANE_HELPER_FDS");
  char text[512];
  GetPhysAccessText(WINIO_TEXT_INIT_ERROR, text, sizeof text);
  ASSERT_NE(init, 0) << text;
  child.from = child.to = -1;
  GetPhysAccessText(WINIO_TEXT_MEMORY_CLOSED, text, sizeof text);
  EXPECT_STREQ(text, "there is no /dev/mem (a kernel without CONFIG_DEVMEM, or a container)");
  GetPhysAccessText(WINIO_TEXT_KERNEL_LOG_SOURCE, text, sizeof text);
  EXPECT_STREQ(text, "the kernel's boot log");
  EXPECT_EQ(GetKernelTableLog(text, sizeof text), 50);
  EXPECT_STREQ(text, "ACPI: RSDP 0x00000000000F6A10 000014 (v00 BOCHS )\n");
  std::vector<uint8_t> copy(6000);
  int error = 0;
  EXPECT_EQ(GetKernelTableCopy("DSDT", 1, copy.data(), copy.size(), &error), 5000);
  EXPECT_EQ(copy[4999], 'D');
  EXPECT_EQ(copy[5000], 0);
  uint32_t value = 1;
  EXPECT_EQ(ReadPhysDword(0xF6A10, &value), 0);
  WinioReadFailures failures{};
  GetReadFailures(&failures);
  EXPECT_EQ(failures.first_error, ENOENT);
  ShutdownPhysAccess();
  const int status = child.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Starts program with its stdin closed and its stdout on a pipe.
void SpawnWithoutStdin(Child* child, const std::string& program, const std::vector<std::string>& env) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addclose(&actions, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<std::string> env_copy = env;
  std::vector<char*> envp;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = program;
  char* argv[] = {arg0.data(), nullptr};
  const int spawned = ::posix_spawn(&child->pid, program.c_str(), &actions, nullptr, argv, envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  child->from = out[0];
  ASSERT_EQ(spawned, 0);
}

TEST_F(ClosedHelper, WithStdinClosedNothingItOpensBecomesItsInput) {
  // Without /dev/null on fd 0 the first file it opens (the image, or a
  // table's copy) would be read as its requests: a malformed one ends it
  // with 1.  With it, its input ends at once and it ends with 0.
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> env;
  } cases[] = {
      {"image helper, image open", kImageHelper, ImageEnv()},
      {"image helper, memory closed", kImageHelper, ClosedEnv()},
      {"installed helper", kHelper, {"PKEXEC_UID=" + std::to_string(Nobody().uid)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.program == kHelper) {
      if (!IsRoot()) continue;  // as a user it would open next to nothing
      if (DevMemOpenErrno() != 0 && !CanReadRecord()) continue;  // it would not serve here
    }
    Child child;
    SpawnWithoutStdin(&child, c.program, c.env);
    std::string err;
    const std::optional<helper::Hello> hello = ReadHello(child.from, 10000, -1, nullptr, &err);
    ASSERT_TRUE(hello) << err;
    EXPECT_EQ(HelloError(*hello), "");
    EXPECT_EQ(testing::ReadToEnd(child.from), "") << "nothing after the Hello";
    const int status = child.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

// A folder with stand-ins for pkexec.
class FakePkexec : public HelperProgram {
 protected:
  void SetUp() override {
    HelperProgram::SetUp();
    char tmpl[] = "/tmp/norvane-pkexec-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    pid_file_ = dir_ + "/pid";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A pkexec that writes its pid, then runs body (sh).
  std::string Pkexec(const std::string& name, const std::string& body) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/sh\necho $$ > " << pid_file_ << "\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
  }
  // A pkexec that runs the helper it is given as pkexec would: with
  // PKEXEC_UID and only the environment it chooses.
  std::string ExecPkexec(const std::vector<std::string>& env) {
    std::string body = "exec env -i";
    for (const std::string& e : env) body += " '" + e + "'";
    return Pkexec("pkexec", body + " \"$1\"");
  }
  pid_t LastPid() {
    pid_t pid = -1;
    std::ifstream(pid_file_) >> pid;
    return pid;
  }
  static bool Gone(pid_t pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }

  std::string dir_, pid_file_;
};

TEST_F(FakePkexec, StartsTheHelperAndEndsItAtTheEnd) {
  const std::string pkexec = ExecPkexec(ImageEnv());
  std::string err;
  {
    std::unique_ptr<PageSource> source = StartHelper(pkexec, kImageHelper, &err, 10000);
    ASSERT_TRUE(source) << err;
    EXPECT_EQ(source->Name(), "/dev/mem through norvane-helper");
    uint8_t bytes[4];
    ASSERT_EQ(source->ReadExact(0xF6A10, bytes, 4), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "RSD ");
    ASSERT_GT(LastPid(), 0);
    EXPECT_FALSE(Gone(LastPid()));
  }
  EXPECT_TRUE(Gone(LastPid())) << "ended and reaped";
}

TEST_F(FakePkexec, SaysWhyTheHelperDidNotStart) {
  struct Case {
    const char* what;
    std::string body;
    std::string expected;
  } cases[] = {
      {"password dialog dismissed", "exit 126", "authentication cancelled"},
      {"not authorised, no agent", "exit 127", "not authorised"},
      {"ended without a word", "exit 0", "ended without answering (exit status 0)"},
      {"killed", "kill -9 $$", "killed by signal 9"},
      {"half a Hello", "printf 'LHVN'; exit 1", "exit status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    EXPECT_EQ(StartHelper(Pkexec("pkexec", c.body), kImageHelper, &err, 10000), nullptr);
    EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    EXPECT_TRUE(Gone(LastPid()));
  }
}

TEST_F(FakePkexec, PassesOnWhatTheHelperSaid) {
  // The image helper without an image cannot open memory.
  std::string err;
  EXPECT_EQ(StartHelper(ExecPkexec({"PKEXEC_UID=" + std::to_string(Nobody().uid)}), kImageHelper, &err,
                        10000),
            nullptr);
  EXPECT_EQ(err, DevMemOpenError(EINVAL, "none"));

  // The installed helper where this machine has no /dev/mem and no record.
  if (::access("/dev/mem", F_OK) != 0 && !CanReadRecord()) {
    EXPECT_EQ(StartHelper(ExecPkexec({}), kHelper, &err, 10000), nullptr);
    EXPECT_EQ(err, DevMemOpenError(ENOENT, LockdownMode()));
  }
}

TEST_F(FakePkexec, GivesUpWaitingAndEndsPkexec) {
  std::string err;
  EXPECT_EQ(StartHelper(Pkexec("pkexec", "exec sleep 60"), kImageHelper, &err, 300), nullptr);
  EXPECT_NE(err.find("did not answer within 300 ms"), std::string::npos) << err;
  EXPECT_TRUE(Gone(LastPid())) << "killed and reaped";
}

TEST_F(FakePkexec, NamesWhatIsMissing) {
  std::string err;
  EXPECT_EQ(StartHelper(Pkexec("pkexec", "exit 0"), dir_ + "/no-helper", &err), nullptr);
  EXPECT_NE(err.find(dir_ + "/no-helper"), std::string::npos) << err;
  EXPECT_NE(err.find("reinstall"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(pid_file_)) << "pkexec was not run";

  EXPECT_EQ(StartHelper(dir_ + "/no-pkexec", kImageHelper, &err), nullptr);
  EXPECT_NE(err.find("install the package pkexec"), std::string::npos) << err;
}

// The production libwinio.so through its C interface, reading through a
// helper that this test started as a root parent would.
class HelperLibrary : public HelperProgram {
 protected:
  void SetUp() override {
    HelperProgram::SetUp();
    const int fd = ::open("/dev/mem", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      GTEST_SKIP() << "/dev/mem opens here: the library reads it directly";
    }
  }
  void TearDown() override {
    ShutdownPhysAccess();
    ::unsetenv("NORVANE_HELPER_FDS");
  }
  static std::string Text(int what) {
    char buf[512];
    GetPhysAccessText(what, buf, sizeof buf);
    return buf;
  }
};

TEST_F(HelperLibrary, ReadsThroughTheHelperNamedByNorvaneHelperFds) {
  Child child;
  Spawn(&child, kImageHelper, {}, ImageEnv());
  ::setenv("NORVANE_HELPER_FDS", (std::to_string(child.from) + "," + std::to_string(child.to)).c_str(), 1);
  ASSERT_NE(InitPhysAccess(), 0) << Text(WINIO_TEXT_INIT_ERROR);
  child.from = child.to = -1;  // the library has them now
  EXPECT_EQ(Text(WINIO_TEXT_SOURCE), "/dev/mem through norvane-helper");
  EXPECT_EQ(Text(WINIO_TEXT_INIT_ERROR), "");

  uint32_t value = 0;
  ASSERT_NE(ReadPhysDword(0xF6A10, &value), 0);
  EXPECT_EQ(value, 0x20445352u);
  uint64_t address = 0;
  int source = 0;
  ASSERT_NE(GetFirmwareRsdp(&address, &source), 0);
  EXPECT_EQ(address, 0x1f77d014u);
  EXPECT_EQ(source, WINIO_RSDP_EFI_SYSTAB);

  // The helper dies: reads fail with EPIPE, and do not hang.
  ASSERT_EQ(::kill(child.pid, SIGKILL), 0);
  child.Wait();
  EXPECT_EQ(ReadPhysDword(0x9000, &value), 0);
  EXPECT_EQ(value, 0u);
  uint8_t byte = 0xCC;
  EXPECT_EQ(ReadPhysByte(0xE0000, &byte), 0);
  EXPECT_EQ(byte, 0);
  WinioReadFailures failures{};
  GetReadFailures(&failures);
  EXPECT_EQ(failures.count, 2u);
  EXPECT_EQ(failures.first_address, 0x9000u);
  EXPECT_EQ(failures.first_error, EPIPE);
  EXPECT_EQ(failures.last_error, EPIPE);
}

// The MSDM's product key is held back until the program's start-up is
// over, from memory and from the kernel's copy; the start-up needs none of
// it.
TEST_F(HelperLibrary, HandsTheProductKeyOnlyAfterTheStartUp) {
  constexpr uint64_t kRsdt = 0x7FE1000, kMsdm = 0x7FE1100;
  image_.Put(0xF6A10, {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' ', 0, 'B', 'O', 'C', 'H', 'S', ' ', 0,
                       0x00, 0x10, 0xFE, 0x07});
  image_.Put(kRsdt, {'R', 'S', 'D', 'T', 40, 0, 0, 0});
  image_.Put(kRsdt + 36, {0x00, 0x11, 0xFE, 0x07});
  image_.Put(kMsdm, {'M', 'S', 'D', 'M', 0x55, 0, 0, 0});
  image_.Put(kMsdm + 0x40, {'K', 'E', 'Y', '-', '1'});
  const TextFile copy("MSDM copy with KEY-2");
  const std::string tables = std::filesystem::path(copy.path()).parent_path() / ("tables-" + std::to_string(::getpid()));
  std::filesystem::create_directory(tables);
  ::chmod(tables.c_str(), 0755);
  std::filesystem::copy_file(copy.path(), tables + "/MSDM");
  std::vector<std::string> env{"NORVANE_MEMORY_IMAGE=" + image_.path(), "NORVANE_KERNEL_TABLES=" + tables};
  if (IsRoot()) env.push_back("PKEXEC_UID=" + std::to_string(Nobody().uid));
  Child child;
  const bool started = InitThroughHelper(&child, kImageHelper, env);
  std::filesystem::remove_all(tables);  // the helper holds the copy open
  ASSERT_TRUE(started) << Text(WINIO_TEXT_INIT_ERROR);

  WinIoMemory memory;
  PlainTableTree tree;
  norvane::PlainSummary summary;
  const DiscoveryReport report = RunDiscovery(memory, tree, summary);
  EXPECT_EQ(report.failures.count, 0u) << StatusLine(memory.SourceName(), report);
  EXPECT_NE(tree.Outline().find("MSDM:07fe1100"), std::string::npos) << tree.Outline();

  uint8_t bytes[0x55];
  int error = 0;
  uint64_t failed_at = 0;
  std::vector<uint8_t> kernel_copy;
  std::string why;
  EXPECT_FALSE(memory.ReadBlock(kMsdm, bytes, sizeof bytes, &error, &failed_at));
  EXPECT_EQ(error, kRefusedOutsideTables);
  EXPECT_GE(failed_at, kMsdm + 32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "MSDM");
  EXPECT_FALSE(memory.KernelTableCopy("MSDM", 1, 4096, &kernel_copy, &why));

  memory.StartupDone();
  ASSERT_TRUE(memory.ReadBlock(kMsdm, bytes, sizeof bytes, &error, &failed_at)) << error;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes) + 0x40, 5), "KEY-1");
  ASSERT_TRUE(memory.KernelTableCopy("MSDM", 1, 4096, &kernel_copy, &why)) << why;
  EXPECT_EQ(std::string(kernel_copy.begin(), kernel_copy.end()), "MSDM copy with KEY-2");
}

// An MSDM in the BIOS area that no root table lists: its key is held back
// all the same until the start-up is over, and the start-up still finds
// the RSDP beside it.
TEST_F(HelperLibrary, HoldsBackAnUnlistedProductKeyInTheBiosArea) {
  constexpr uint64_t kRsdt = 0x7FE1000, kMsdm = 0xF6A40;
  image_.Put(0xF6A10, {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' ', 0, 'B', 'O', 'C', 'H', 'S', ' ', 0,
                       0x00, 0x10, 0xFE, 0x07});
  image_.Put(kRsdt, {'R', 'S', 'D', 'T', 36, 0, 0, 0});
  image_.Put(kMsdm, {'M', 'S', 'D', 'M', 0x55, 0, 0, 0});
  image_.Put(kMsdm + 0x40, {'K', 'E', 'Y', '-', '1'});
  std::vector<std::string> env{"NORVANE_MEMORY_IMAGE=" + image_.path()};
  if (IsRoot()) env.push_back("PKEXEC_UID=" + std::to_string(Nobody().uid));
  Child child;
  ASSERT_TRUE(InitThroughHelper(&child, kImageHelper, env)) << Text(WINIO_TEXT_INIT_ERROR);

  WinIoMemory memory;
  PlainTableTree tree;
  norvane::PlainSummary summary;
  const DiscoveryReport report = RunDiscovery(memory, tree, summary);
  EXPECT_EQ(report.status, DiscoveryStatus::kOk) << StatusLine(memory.SourceName(), report);
  EXPECT_NE(tree.Outline().find("RSDT:07fe1000"), std::string::npos) << tree.Outline();

  uint8_t bytes[0x55];
  int error = 0;
  uint64_t failed_at = 0;
  EXPECT_FALSE(memory.ReadBlock(kMsdm, bytes, sizeof bytes, &error, &failed_at));
  EXPECT_EQ(error, kRefusedOutsideTables);
  EXPECT_GE(failed_at, kMsdm + 32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "MSDM");
  EXPECT_NE(std::string(reinterpret_cast<char*>(bytes) + 0x40, 5), "KEY-1");

  memory.StartupDone();
  ASSERT_TRUE(memory.ReadBlock(kMsdm, bytes, sizeof bytes, &error, &failed_at)) << error;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes) + 0x40, 5), "KEY-1");
}

// An MSDM in ACPI Tables memory that no root table lists, where a listed
// table's Length reaches over it: its key is held back until the start-up
// is over, and the table around it is read whole at start-up.
TEST_F(HelperLibrary, HoldsBackAnUnlistedProductKeyInAnAcpiTablesRegion) {
  constexpr uint64_t kRsdt = 0x7FE1000, kOem = 0x7FE2000, kMsdm = 0x7FE2800;
  image_.Put(0xF6A10, {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' ', 0, 'B', 'O', 'C', 'H', 'S', ' ', 0,
                       0x00, 0x10, 0xFE, 0x07});
  image_.Put(kRsdt, {'R', 'S', 'D', 'T', 40, 0, 0, 0});
  image_.Put(kRsdt + 36, {0x00, 0x20, 0xFE, 0x07});
  image_.Put(kOem, {'O', 'E', 'M', 'X', 0x00, 0x10, 0, 0});  // 4 KiB, over the MSDM
  image_.Put(kMsdm, {'M', 'S', 'D', 'M', 0x55, 0, 0, 0});
  image_.Put(kMsdm + 0x40, {'K', 'E', 'Y', '-', '1'});
  const TextFile map("0x0-0x9fbff System RAM\n0x100000-0x7fdffff System RAM\n0x7fe0000-0x7ffffff ACPI Tables\n");
  const TextFile iomem("00000000-0009fbff : System RAM\n00100000-07fdffff : System RAM\n07fe0000-07ffffff : ACPI Tables\n");
  std::vector<std::string> env{"NORVANE_MEMORY_IMAGE=" + image_.path(), "NORVANE_MEMORY_MAP=" + map.path(),
                               "NORVANE_IOMEM=" + iomem.path()};
  if (IsRoot()) env.push_back("PKEXEC_UID=" + std::to_string(Nobody().uid));
  Child child;
  ASSERT_TRUE(InitThroughHelper(&child, kImageHelper, env)) << Text(WINIO_TEXT_INIT_ERROR);

  WinIoMemory memory;
  PlainTableTree tree;
  norvane::PlainSummary summary;
  const DiscoveryReport report = RunDiscovery(memory, tree, summary);
  EXPECT_EQ(report.status, DiscoveryStatus::kOk) << StatusLine(memory.SourceName(), report);
  EXPECT_NE(tree.Outline().find("OEMX:07fe2000"), std::string::npos) << tree.Outline();
  EXPECT_EQ(tree.Outline().find("MSDM"), std::string::npos) << "no root table lists it";

  uint8_t bytes[0x55];
  int error = 0;
  uint64_t failed_at = 0;
  ASSERT_TRUE(memory.ReadBlock(kOem, bytes, 0x40, &error, &failed_at)) << error;
  EXPECT_FALSE(memory.ReadBlock(kMsdm, bytes, sizeof bytes, &error, &failed_at));
  EXPECT_EQ(error, kRefusedOutsideTables);
  EXPECT_GE(failed_at, kMsdm + 32);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "MSDM");
  EXPECT_NE(std::string(reinterpret_cast<char*>(bytes) + 0x40, 5), "KEY-1");

  memory.StartupDone();
  ASSERT_TRUE(memory.ReadBlock(kMsdm, bytes, sizeof bytes, &error, &failed_at)) << error;
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes) + 0x40, 5), "KEY-1");
}

TEST_F(HelperLibrary, AStartUpThroughASlowHelperEndsWithinItsBudget) {
  // A helper that takes 4.5 s over every answer (zeros): without a budget
  // for the whole start-up, the scan of the BIOS area alone would take
  // sixteen of them.
  int requests[2], answers[2];
  ASSERT_EQ(::pipe(requests), 0);
  ASSERT_EQ(::pipe(answers), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(requests[1]);
    ::close(answers[0]);
    ::signal(SIGPIPE, SIG_IGN);
    uint8_t hello[helper::kHelloSize];
    helper::ToBytes(helper::Hello{}, hello);
    if (::write(answers[1], hello, sizeof hello) != static_cast<ssize_t>(sizeof hello)) ::_exit(1);
    uint8_t request[helper::kRequestSize];
    while (::read(requests[0], request, sizeof request) == static_cast<ssize_t>(sizeof request)) {
      ::usleep(4500 * 1000);
      const auto r = helper::FromBytes<helper::Request>(request);
      std::vector<uint8_t> out(helper::kAnswerSize + kPageSize);
      helper::Answer a;
      a.op = r.op;
      a.size = r.size;
      a.address = r.address;
      a.error = r.op == helper::kOpReadPage || r.op == helper::kOpReadExact ? 0 : ENOENT;
      helper::ToBytes(a, out.data());
      const size_t n = helper::AnswerHasPage(r.op) ? out.size() : helper::kAnswerSize;
      if (::write(answers[1], out.data(), n) != static_cast<ssize_t>(n)) ::_exit(0);
    }
    ::_exit(0);
  }
  ::close(requests[0]);
  ::close(answers[1]);
  ::setenv("NORVANE_HELPER_FDS", (std::to_string(answers[0]) + "," + std::to_string(requests[1])).c_str(), 1);

  const auto start = std::chrono::steady_clock::now();
  WinIoMemory memory;
  ASSERT_TRUE(memory.Init()) << memory.InitError();
  PlainTableTree tree;
  norvane::PlainSummary summary;
  const DiscoveryReport report = RunDiscovery(memory, tree, summary);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  // Over by no more than the reads that fail at once once it is given up.
  EXPECT_LT(took.count(), kStartupBudgetMs + 2000);
  EXPECT_EQ(report.failures.first_error, ETIMEDOUT);
  EXPECT_EQ(report.failures.last_error, ETIMEDOUT);
  EXPECT_EQ(report.status, DiscoveryStatus::kRsdpNotFound);
  EXPECT_NE(report.reason.find("norvane-helper took too long"), std::string::npos) << report.reason;
  EXPECT_NE(StatusLine(memory.SourceName(), report).find("norvane-helper took too long"), std::string::npos);

  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST_F(HelperLibrary, SaysWhatIsWrongWithNorvaneHelperFds) {
  // A helper that ended before its Hello: the end of its output, and its
  // input still open.
  int answers[2], requests[2];
  ASSERT_EQ(::pipe(answers), 0);
  ASSERT_EQ(::pipe(requests), 0);
  ::close(answers[1]);
  const std::string open_pair = std::to_string(answers[0]) + "," + std::to_string(requests[1]);
  for (const std::string& value : {std::string("abc"), std::string("3"), std::string("4,4"),
                                   std::string("-1,2"), std::string("1000,1001"), open_pair}) {
    SCOPED_TRACE(value);
    ::setenv("NORVANE_HELPER_FDS", value.c_str(), 1);
    EXPECT_EQ(InitPhysAccess(), 0);
    const std::string why = Text(WINIO_TEXT_INIT_ERROR);
    if (value == open_pair)
      EXPECT_NE(why.find("ended without answering"), std::string::npos) << why;
    else
      EXPECT_NE(why.find("NORVANE_HELPER_FDS"), std::string::npos) << why;
  }
  ::close(requests[0]);  // the library closed the two it was given
}

TEST_F(HelperLibrary, AsRootWithoutDevMemItReadsTheRecordItself) {
  if (::access("/dev/mem", F_OK) == 0) GTEST_SKIP() << "this machine has /dev/mem";
  if (!IsRoot()) GTEST_SKIP() << "as a user the library would start pkexec";
  DIR* tables = ::opendir(kTablesDir.c_str());
  if (tables) ::closedir(tables);
  std::string why;
  if (!tables && !ReadKernelTableList(&why)) {
    EXPECT_EQ(InitPhysAccess(), 0);
    EXPECT_EQ(Text(WINIO_TEXT_INIT_ERROR), DevMemOpenError(ENOENT, LockdownMode()));
    return;
  }
  ASSERT_NE(InitPhysAccess(), 0) << Text(WINIO_TEXT_INIT_ERROR);
  EXPECT_EQ(Text(WINIO_TEXT_SOURCE), "/dev/mem");
  EXPECT_EQ(Text(WINIO_TEXT_MEMORY_CLOSED), DevMemClosedText(ENOENT, LockdownMode()));
  EXPECT_EQ(Text(WINIO_TEXT_MEMORY_CLOSED),
            "there is no /dev/mem (a kernel without CONFIG_DEVMEM, or a container)");
  uint8_t byte = 0xCC;
  EXPECT_EQ(ReadPhysByte(0xF0000, &byte), 0);
  EXPECT_EQ(byte, 0);
  WinioReadFailures failures{};
  GetReadFailures(&failures);
  EXPECT_EQ(failures.first_error, ENOENT);

  std::vector<uint8_t> facp;
  int error = 0;
  if (ReadKernelTableCopy(kTablesDir, "FACP", 1, kMaxTableCopyBytes, &facp, &error)) {
    std::vector<uint8_t> copy(facp.size() + 8, 0xEE);
    ASSERT_EQ(GetKernelTableCopy("FACP", 1, copy.data(), copy.size(), &error),
              static_cast<long>(facp.size()));
    copy.resize(facp.size());
    EXPECT_EQ(copy, facp);
  }
}

}  // namespace
}  // namespace norvane::winio
