// iasl run on a table's AML: the real one where it is installed, and
// stand-ins (shell scripts named iasl) that record what they were given,
// sleep, flood, fail or play tricks with their output.
#include "aml_disassembler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvane::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A table of 36-byte header and body, its checksum right.
std::vector<uint8_t> Table(const char* signature, std::vector<uint8_t> body) {
  std::vector<uint8_t> t(36 + body.size());
  std::copy(signature, signature + 4, t.begin());
  const uint32_t length = static_cast<uint32_t>(36 + body.size());
  for (int i = 0; i < 4; ++i) t[4 + i] = static_cast<uint8_t>(length >> (8 * i));
  t[8] = 2;
  const std::string ids = "NVTESTNVAML   ";
  std::copy(ids.begin(), ids.end(), t.begin() + 10);
  t[24] = 1;
  std::copy(body.begin(), body.end(), t.begin() + 36);
  unsigned sum = 0;
  for (uint8_t b : t) sum += b;
  t[9] = static_cast<uint8_t>(-sum);
  return t;
}

// A DSDT whose method MAIN returns \_SB.FOO (1, 2), with no External for
// FOO: only an SSDT that defines FOO with two arguments tells iasl that
// 1 and 2 are FOO's arguments.
const std::vector<uint8_t> kDsdt = Table("DSDT", {0x14, 0x14, 'M', 'A', 'I', 'N', 0x00, 0xA4, 0x5C, 0x2E, '_', 'S', 'B',
                                                  '_', 'F', 'O', 'O', '_', 0x01, 0x0A, 0x02});
// Scope (\_SB) { Method (FOO, 2) { Return (Arg0) } }
const std::vector<uint8_t> kSsdt =
    Table("SSDT", {0x10, 0x0F, 0x5C, '_', 'S', 'B', '_', 0x14, 0x08, 'F', 'O', 'O', '_', 0x02, 0xA4, 0x68});

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the process whose number the file holds has ended (a zombie
// waiting for its new parent counts), within a second of a SIGKILL.
bool ProcessGone(const fs::path& pid_file) {
  const pid_t pid = static_cast<pid_t>(std::atoi(ReadText(pid_file).c_str()));
  if (pid <= 0) return false;
  for (int i = 0; i < 200; ++i) {
    const std::string state = ReadText("/proc/" + std::to_string(pid) + "/stat");
    if ((::kill(pid, 0) != 0 && errno == ESRCH) || state.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// A directory in /tmp (reachable by any user) with bin/iasl, the stand-in,
// and record/ where it writes what it saw.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/norvane-iasl-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "bin");
    fs::create_directories(record_ = root_ / "record");
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root_ / "bin", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(record_, fs::perms::all);  // the stand-in may run as nobody
  }
  void TearDown() override { fs::remove_all(root_); }

  // Makes bin/iasl: a shell script with body.  RECORD in body stands for
  // the record directory.
  void Script(std::string body) {
    for (size_t at; (at = body.find("RECORD")) != std::string::npos;) body.replace(at, 6, record_.string());
    const fs::path iasl = root_ / "bin" / "iasl";
    std::ofstream(iasl) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(iasl, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }

  DisassemblyJob Job() {
    DisassemblyJob job;
    job.table = kDsdt;
    job.label = "DSDT:7fee1000";
    job.search_path = (root_ / "bin").string();
    job.output_limit = 1 << 20;
    job.time_limit = 20s;
    // The stand-ins are shell scripts, which start programs.
    job.processes = 1 << 16;
    return job;
  }

  fs::path root_;
  fs::path record_;
};

// What a stand-in records, then a small disassembly.
constexpr char kRecorder[] =
    "pwd > RECORD/cwd; stat -c %a . > RECORD/mode; id -u > RECORD/uid; echo \"$@\" > RECORD/args\n"
    "grep NoNewPrivs /proc/self/status > RECORD/nnp\n"
    "ls > RECORD/files; cat dsdt-7fee1000.aml > RECORD/table; cat ssdt-7fee0400.aml > RECORD/external1 2>/dev/null\n"
    "printf 'DefinitionBlock (\"\", \"DSDT\", 2, \"NVTEST\", \"STANDIN\", 1)\\n{\\n}\\n' > dsdt-7fee1000.dsl\n"
    "echo done";

ExternalTable Ssdt(const std::vector<uint8_t>& bytes, uint64_t address) {
  char label[32], title[48];
  std::snprintf(label, sizeof label, "SSDT:%08llx", static_cast<unsigned long long>(address));
  std::snprintf(title, sizeof title, "SSDT at 0x%08llX", static_cast<unsigned long long>(address));
  return {bytes, title, label};
}

TEST(IaslUser, NeverRootAndTheInvokingUserFirst) {
  EXPECT_EQ(IaslUser(1000, "1001", "1002"), std::nullopt);  // not root: iasl runs as this process
  struct Case {
    const char* sudo;
    const char* pkexec;
    uid_t uid;
  } cases[] = {
      {"1001", "1002", 1001},   {nullptr, "1002", 1002}, {"", "1002", 1002},
      {"0", "1002", 1002},      {"10x", "1002", 1002},   {"-5", "1002", 1002},
      {"99999999999999", "1002", 1002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sudo ? c.sudo : "(none)") + " " + c.pkexec);
    const std::optional<ChildUser> user = IaslUser(0, c.sudo, c.pkexec);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->uid, c.uid);
  }
  // Neither names a user other than root: nobody.
  for (const char* none : {static_cast<const char*>(nullptr), "0", "root"}) {
    const std::optional<ChildUser> user = IaslUser(0, none, none);
    ASSERT_TRUE(user);
    EXPECT_NE(user->uid, 0u);
    EXPECT_NE(user->gid, 0u);
  }
}

TEST(FindIasl, OnlyAbsoluteDirectoriesOfThePath) {
  EXPECT_EQ(FindIasl(""), std::nullopt);
  EXPECT_EQ(FindIasl("bin:usr/bin:.:"), std::nullopt);
  if (!fs::exists("/usr/bin/iasl")) GTEST_SKIP() << "no /usr/bin/iasl (acpica-tools)";
  EXPECT_EQ(FindIasl("/nonexistent:usr/bin:/usr/bin:/bin"), "/usr/bin/iasl");
  EXPECT_EQ(FindIasl("/usr/bin/"), "/usr/bin/iasl");
}

TEST(Disassemble, TheRealIaslResolvesNamesFromTheOtherTables) {
  const std::optional<std::string> iasl = FindIasl("/usr/bin:/bin");
  if (!iasl) GTEST_SKIP() << "iasl (acpica-tools) is not installed";
  CancelFlag cancel;
  DisassemblyJob job;
  job.table = kDsdt;
  job.search_path = "/usr/bin:/bin";
  const Disassembly alone = Disassemble(job, cancel);
  ASSERT_EQ(alone.status, DisassemblyStatus::kDone) << alone.message;
  EXPECT_NE(alone.text.find("DefinitionBlock (\"\", \"DSDT\", 2, \"NVTEST\", \"NVAML   \", 0x00000001)"),
            std::string::npos)
      << alone.text;
  EXPECT_EQ(alone.text.find("Return (\\_SB.FOO (One, 0x02))"), std::string::npos) << alone.text;

  job.externals = {Ssdt(kSsdt, 0x7fee0400)};
  const Disassembly resolved = Disassemble(job, cancel);
  ASSERT_EQ(resolved.status, DisassemblyStatus::kDone) << resolved.message;
  EXPECT_NE(resolved.text.find("Return (\\_SB.FOO (One, 0x02))"), std::string::npos) << resolved.text;
}

TEST_F(StandIn, MissingIaslSaysWhatToInstall) {
  CancelFlag cancel;
  DisassemblyJob job = Job();  // bin/ holds no iasl
  const Disassembly d = Disassemble(job, cancel);
  EXPECT_EQ(d.status, DisassemblyStatus::kNoIasl);
  EXPECT_NE(d.message.find("install the package acpica-tools"), std::string::npos) << d.message;
  // Not a file that can be run: the same.
  std::ofstream(root_ / "bin" / "iasl") << "#!/bin/sh\n";
  EXPECT_EQ(Disassemble(job, cancel).status, DisassemblyStatus::kNoIasl);
}

TEST_F(StandIn, GetsTheTableAndTheOthersInAPrivateDirectoryThatGoes) {
  Script(kRecorder);
  CancelFlag cancel;
  DisassemblyJob job = Job();
  job.externals = {Ssdt(kSsdt, 0x7fee0400), Ssdt(kSsdt, 0x7fee0500)};
  const Disassembly d = Disassemble(job, cancel);
  ASSERT_EQ(d.status, DisassemblyStatus::kDone) << d.message;
  EXPECT_EQ(d.text, "DefinitionBlock (\"\", \"DSDT\", 2, \"NVTEST\", \"STANDIN\", 1)\n{\n}\n");
  // Named as the tree names them; given last first, as iasl loads them
  // the other way round.
  EXPECT_EQ(ReadText(record_ / "args"), "-e ssdt-7fee0500.aml ssdt-7fee0400.aml -d dsdt-7fee1000.aml\n");
  EXPECT_EQ(ReadText(record_ / "files"), "dsdt-7fee1000.aml\nssdt-7fee0400.aml\nssdt-7fee0500.aml\n");
  EXPECT_EQ(ReadText(record_ / "table"), std::string(kDsdt.begin(), kDsdt.end()));
  EXPECT_EQ(ReadText(record_ / "external1"), std::string(kSsdt.begin(), kSsdt.end()));
  EXPECT_EQ(ReadText(record_ / "mode"), "700\n");
  const std::string cwd = ReadText(record_ / "cwd");
  ASSERT_FALSE(cwd.empty());
  EXPECT_FALSE(fs::exists(cwd.substr(0, cwd.size() - 1))) << cwd;

  // No externals: no -e.
  job.externals.clear();
  ASSERT_EQ(Disassemble(job, cancel).status, DisassemblyStatus::kDone);
  EXPECT_EQ(ReadText(record_ / "args"), "-d dsdt-7fee1000.aml\n");
}

TEST_F(StandIn, FailuresAndLimits) {
  struct Case {
    const char* name;
    const char* script;
    DisassemblyStatus status;
    const char* message;  // a part of the message
  } cases[] = {
      {"non-zero exit", "echo 'Error: the table is not AML' >&2; exit 3", DisassemblyStatus::kFailed,
       "iasl -d failed (exit status 3):\nError: the table is not AML"},
      {"killed", "kill -9 $$", DisassemblyStatus::kFailed, "iasl -d failed (it was ended by signal 9)"},
      {"no output", "echo Disassembly completed", DisassemblyStatus::kFailed,
       "iasl -d wrote no disassembly:\nDisassembly completed"},
      {"floods its messages", "exec cat /dev/zero", DisassemblyStatus::kTooMuchOutput,
       "iasl was stopped: it wrote more than 1 MiB."},
      {"floods its file", "exec head -c 3000000 /dev/zero > dsdt-7fee1000.dsl", DisassemblyStatus::kTooMuchOutput,
       "iasl was stopped: it wrote more than 1 MiB."},
      // The writer killed at the limit, the script going on: the file's size tells.
      {"floods its file from a child", "head -c 3000000 /dev/zero > dsdt-7fee1000.dsl; exit 0",
       DisassemblyStatus::kTooMuchOutput, "iasl was stopped: it wrote more than 1 MiB."},
      {"its output a link", "ln -s RECORD/secret dsdt-7fee1000.dsl", DisassemblyStatus::kFailed,
       "is not a file that iasl wrote"},
      {"its output a directory", "mkdir dsdt-7fee1000.dsl", DisassemblyStatus::kFailed,
       "is not a file that iasl wrote"},
  };
  std::ofstream(record_ / "secret") << "not for iasl's output";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.script);
    CancelFlag cancel;
    const Disassembly d = Disassemble(Job(), cancel);
    EXPECT_EQ(d.status, c.status) << d.message;
    EXPECT_NE(d.message.find(c.message), std::string::npos) << d.message;
    EXPECT_TRUE(d.text.empty());
  }
}

TEST_F(StandIn, StoppedAtTheTimeLimitWithWhatItStarted) {
  Script("echo $$ > RECORD/pid; sleep 1000 & echo $! > RECORD/started; wait");
  CancelFlag cancel;
  DisassemblyJob job = Job();
  job.time_limit = 300ms;
  const Disassembly d = Disassemble(job, cancel);
  EXPECT_EQ(d.status, DisassemblyStatus::kTimedOut);
  EXPECT_EQ(d.message, "iasl was stopped: it had not finished after 300 ms.");
  EXPECT_TRUE(ProcessGone(record_ / "pid"));
  EXPECT_TRUE(ProcessGone(record_ / "started"));
}

TEST_F(StandIn, CancelledFromAnotherThread) {
  Script("echo $$ > RECORD/pid.tmp; mv RECORD/pid.tmp RECORD/pid; exec sleep 1000");
  CancelFlag cancel;
  std::thread canceller([&] {
    for (int i = 0; i < 2000 && !fs::exists(record_ / "pid"); ++i) std::this_thread::sleep_for(5ms);
    cancel.Cancel();
  });
  const Disassembly d = Disassemble(Job(), cancel);
  canceller.join();
  EXPECT_EQ(d.status, DisassemblyStatus::kCancelled);
  EXPECT_TRUE(ProcessGone(record_ / "pid"));

  // Cancelled before it starts: nothing runs.
  fs::remove(record_ / "pid");
  const Disassembly again = Disassemble(Job(), cancel);
  EXPECT_EQ(again.status, DisassemblyStatus::kCancelled);
  EXPECT_FALSE(fs::exists(record_ / "pid"));
}

TEST_F(StandIn, AsRootItRunsAsTheUserItIsGiven) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  Script(kRecorder);
  CancelFlag cancel;
  DisassemblyJob job = Job();
  job.user = ChildUser{65534, 65534};
  job.externals = {Ssdt(kSsdt, 0x7fee0400)};
  const Disassembly d = Disassemble(job, cancel);
  ASSERT_EQ(d.status, DisassemblyStatus::kDone) << d.message;
  EXPECT_EQ(ReadText(record_ / "uid"), "65534\n");
  // Nothing it runs can gain privileges (set-user-ID programs stay plain).
  EXPECT_EQ(ReadText(record_ / "nnp"), "NoNewPrivs:\t1\n");
  EXPECT_EQ(ReadText(record_ / "external1"), std::string(kSsdt.begin(), kSsdt.end()));
  const std::string cwd = ReadText(record_ / "cwd");
  EXPECT_EQ(cwd.rfind("/tmp/norvane-iasl-", 0), 0u) << cwd;
  EXPECT_FALSE(fs::exists(cwd.substr(0, cwd.size() - 1)));

  // A root-only file offered as its output is not read.
  std::ofstream(root_ / "rootfile") << "root's secret";
  fs::permissions(root_ / "rootfile", fs::perms::owner_read | fs::perms::owner_write);
  Script("ln -s " + (root_ / "rootfile").string() + " dsdt-7fee1000.dsl; exit 0");
  const Disassembly linked = Disassemble(job, cancel);
  EXPECT_EQ(linked.status, DisassemblyStatus::kFailed);
  EXPECT_EQ(linked.text.find("secret"), std::string::npos);
}


// The stand-in's small disassembly, named as Job() names the table.
constexpr char kWritesAsl[] =
    "printf 'DefinitionBlock (\"\", \"DSDT\", 2, \"NVTEST\", \"STANDIN\", 1)\\n{\\n}\\n' > dsdt-7fee1000.dsl";

TEST_F(StandIn, LimitedInAddressSpaceAndProcessesInASessionOfItsOwn) {
  Script(std::string("grep -E 'Max (address space|processes)' /proc/self/limits > RECORD/limits\n"
                     "echo $$ > RECORD/pid; cat /proc/$$/stat > RECORD/stat\n") +
         kWritesAsl);
  CancelFlag cancel;
  DisassemblyJob job = Job();
  // Below what this process may have, and enough for the user's processes
  // and the stand-in's.
  rlimit own;
  ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &own), 0);
  job.processes = std::min<uint64_t>(own.rlim_max, 1 << 16) - 1;
  ASSERT_EQ(Disassemble(job, cancel).status, DisassemblyStatus::kDone);
  std::istringstream limits(ReadText(record_ / "limits"));
  std::map<std::string, std::pair<std::string, std::string>> values;
  for (std::string line; std::getline(limits, line);) {
    std::istringstream words(line.substr(26));
    words >> values[line.substr(0, line.find_last_not_of(' ', 25) + 1)].first;
    words >> values[line.substr(0, line.find_last_not_of(' ', 25) + 1)].second;
  }
  const std::string n = std::to_string(job.processes);
  EXPECT_EQ(values["Max processes"], std::make_pair(n, n));
  EXPECT_EQ(values["Max address space"], std::make_pair(std::string("1073741824"), std::string("1073741824")));
  // "pid (comm) state ppid pgrp session ...": its own group and session.
  const std::string pid = ReadText(record_ / "pid").substr(0, ReadText(record_ / "pid").size() - 1);
  const std::string stat = ReadText(record_ / "stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, ppid, pgrp, session;
  fields >> state >> ppid >> pgrp >> session;
  EXPECT_EQ(pgrp, pid) << stat;
  EXPECT_EQ(session, pid) << stat;
  EXPECT_NE(ppid, std::to_string(::getpid())) << "its parent is the keeper, not the program";
}

TEST_F(StandIn, IaslByDefaultStartsNoProcess) {
  // Not for root, whom the limit does not hold: as root, iasl runs as nobody.
  Script(std::string(kWritesAsl) + "\n/bin/true && echo started > RECORD/started");
  CancelFlag cancel;
  DisassemblyJob job = Job();
  job.processes = DisassemblyJob().processes;
  if (::geteuid() == 0) job.user = ChildUser{65534, 65534};
  const Disassembly d = Disassemble(job, cancel);
  EXPECT_FALSE(fs::exists(record_ / "started"));
  // The shell could not start /bin/true.
  EXPECT_NE(d.message.find("fork"), std::string::npos) << d.message;
}

TEST_F(StandIn, ItsMemoryIsBounded) {
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3 to ask for memory";
  // 1.5 GiB of address space, never touched: refused under the limit.
  Script(std::string("/usr/bin/python3 -c 'import mmap; mmap.mmap(-1, 1536 << 20); print(\"mapped\")' "
                     "> RECORD/mapped 2> RECORD/refused\n"
                     "/usr/bin/python3 -c 'import mmap; mmap.mmap(-1, 256 << 20); print(\"mapped\")' "
                     "> RECORD/small\n") +
         kWritesAsl);
  CancelFlag cancel;
  ASSERT_EQ(Disassemble(Job(), cancel).status, DisassemblyStatus::kDone);
  EXPECT_EQ(ReadText(record_ / "small"), "mapped\n");
  EXPECT_EQ(ReadText(record_ / "mapped"), "");
  EXPECT_NE(ReadText(record_ / "refused").find("Cannot allocate memory"), std::string::npos)
      << ReadText(record_ / "refused");
}

TEST_F(StandIn, WhatItStartsInASessionOfItsOwnEndsWithTheRun) {
  // A child that leaves iasl's session and process group, and a grandchild
  // whose parent ends at once: neither outlives a run that ends well.
  Script(std::string("setsid sh -c 'echo $$ > RECORD/session; exec sleep 1000' &\n"
                     "sh -c 'setsid sh -c \"echo \\$\\$ > RECORD/orphan; exec sleep 1000\" & exit 0'\n"
                     "while [ ! -s RECORD/session ] || [ ! -s RECORD/orphan ]; do sleep 0.01; done\n") +
         kWritesAsl);
  CancelFlag cancel;
  const Disassembly d = Disassemble(Job(), cancel);
  ASSERT_EQ(d.status, DisassemblyStatus::kDone) << d.message;
  EXPECT_TRUE(ProcessGone(record_ / "session"));
  EXPECT_TRUE(ProcessGone(record_ / "orphan"));

  // Stopped at its time limit, the same.
  fs::remove(record_ / "session");
  fs::remove(record_ / "orphan");
  Script(
      "setsid sh -c 'echo $$ > RECORD/session; exec sleep 1000' &\n"
      "sh -c 'setsid sh -c \"echo \\$\\$ > RECORD/orphan; exec sleep 1000\" & exit 0'\n"
      "exec sleep 1000");
  DisassemblyJob job = Job();
  job.time_limit = 500ms;
  EXPECT_EQ(Disassemble(job, cancel).status, DisassemblyStatus::kTimedOut);
  EXPECT_TRUE(ProcessGone(record_ / "session"));
  EXPECT_TRUE(ProcessGone(record_ / "orphan"));
}

TEST_F(StandIn, OneRunAtATimeTheOthersWait) {
  // Each run marks itself running; one that finds another's mark says so.
  Script(std::string("mkdir RECORD/running 2>/dev/null || echo $$ >> RECORD/overlap\n"
                     "sleep 0.2; rmdir RECORD/running 2>/dev/null; echo $$ >> RECORD/ran\n") +
         kWritesAsl);
  std::vector<std::thread> runs;
  std::vector<DisassemblyStatus> statuses(4, DisassemblyStatus::kFailed);
  std::atomic<int> waits{0}, turns{0};
  for (size_t i = 0; i < statuses.size(); ++i)
    runs.emplace_back([&, i] {
      CancelFlag cancel;
      DisassemblyJob job = Job();
      job.queued = [&](bool waiting) { ++(waiting ? waits : turns); };
      statuses[i] = Disassemble(job, cancel).status;
    });
  for (std::thread& t : runs) t.join();
  // Those that waited were told so, and then of their turn.
  EXPECT_GE(waits.load(), 1);
  EXPECT_EQ(waits.load(), turns.load());
  for (DisassemblyStatus status : statuses) EXPECT_EQ(status, DisassemblyStatus::kDone);
  EXPECT_FALSE(fs::exists(record_ / "overlap")) << ReadText(record_ / "overlap");
  const std::string ran = ReadText(record_ / "ran");
  EXPECT_EQ(std::count(ran.begin(), ran.end(), '\n'), 4) << ran;
}

TEST_F(StandIn, AWaitingRunCanBeCancelled) {
  // The first run does not end; the second waits for it, and is cancelled.
  Script("case \"$*\" in *slow*) echo $$ > RECORD/slow; exec sleep 1000;; esac\n"
         "echo $$ > RECORD/quick; exit 1");
  CancelFlag slow_cancel;
  Disassembly slow;
  std::thread first([&] {
    DisassemblyJob job = Job();
    job.label = "slow";
    slow = Disassemble(job, slow_cancel);
  });
  for (int i = 0; i < 2000 && ReadText(record_ / "slow").empty(); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(ReadText(record_ / "slow").empty());
  CancelFlag quick_cancel;
  Disassembly quick;
  std::atomic<int> waits{0}, turns{0};
  std::thread second([&] {
    DisassemblyJob job = Job();
    job.queued = [&](bool waiting) { ++(waiting ? waits : turns); };
    quick = Disassemble(job, quick_cancel);
  });
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(record_ / "quick"));  // waiting, and told so
  EXPECT_EQ(waits.load(), 1);
  EXPECT_EQ(turns.load(), 0);
  quick_cancel.Cancel();
  second.join();
  EXPECT_EQ(quick.status, DisassemblyStatus::kCancelled);
  EXPECT_FALSE(fs::exists(record_ / "quick"));
  EXPECT_FALSE(ProcessGone(record_ / "slow"));
  slow_cancel.Cancel();
  first.join();
  EXPECT_EQ(slow.status, DisassemblyStatus::kCancelled);
  EXPECT_TRUE(ProcessGone(record_ / "slow"));

  // Alone, a run is not told of any wait.
  DisassemblyJob job = Job();
  job.queued = [&](bool waiting) { ++(waiting ? waits : turns); };
  CancelFlag cancel;
  Disassemble(job, cancel);
  EXPECT_EQ(waits.load(), 1);
  EXPECT_EQ(turns.load(), 0);
}

// A process that has ended, whose number is free.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST_F(StandIn, DirectoriesLeftByAKilledProgramAreSweptOthersStay) {
  const fs::path parent = root_ / "tmp";
  fs::create_directories(parent);
  const std::string dead = std::to_string(EndedProcess());
  // Another process that runs, with a directory of its own.
  const pid_t live = ::fork();
  if (live == 0) {
    ::pause();
    ::_exit(0);
  }
  const fs::path stale = parent / ("norvane-iasl-" + dead + "-aB3dE9");
  const fs::path running = parent / ("norvane-iasl-" + std::to_string(live) + "-Zz0Zz0");
  const fs::path target = root_ / "target";
  const fs::path link = parent / ("norvane-iasl-" + dead + "-link00");
  const fs::path other = parent / "norvane-iasl-test-keep";
  for (const fs::path& d : {stale, running, target, other}) {
    fs::create_directories(d / "sub");
    std::ofstream(d / "table.aml") << "AML";
    std::ofstream(d / "sub" / "x") << "x";
  }
  fs::create_directory_symlink(target, link);
  const fs::path foreign = parent / ("norvane-iasl-" + dead + "-other0");
  if (::geteuid() == 0) {
    fs::create_directories(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }

  Script(kRecorder);
  CancelFlag cancel;
  DisassemblyJob job = Job();
  job.temp_parent = parent.string();
  ASSERT_EQ(Disassemble(job, cancel).status, DisassemblyStatus::kDone);
  ::kill(live, SIGKILL);
  ::waitpid(live, nullptr, 0);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(running / "table.aml"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(target / "table.aml"));
  EXPECT_TRUE(fs::exists(other / "sub" / "x"));
  if (::geteuid() == 0) {
    EXPECT_TRUE(fs::exists(foreign));
  }
  // Its own directory went too, and was named for the process.
  const std::string cwd = ReadText(record_ / "cwd");
  EXPECT_EQ(cwd.rfind((parent / ("norvane-iasl-" + std::to_string(::getpid()) + "-")).string(), 0), 0u) << cwd;
  EXPECT_FALSE(fs::exists(cwd.substr(0, cwd.size() - 1)));
}

TEST_F(StandIn, AProgramKilledDuringARunLeavesNothingBehind) {
  Script("pwd > RECORD/cwd.tmp; echo $$ > RECORD/pid; mv RECORD/cwd.tmp RECORD/cwd; exec sleep 1000");
  const pid_t program = ::fork();
  if (program == 0) {
    CancelFlag cancel;
    Disassemble(Job(), cancel);
    ::_exit(0);
  }
  for (int i = 0; i < 2000 && !fs::exists(record_ / "cwd"); ++i) std::this_thread::sleep_for(5ms);
  const std::string cwd = ReadText(record_ / "cwd");
  ASSERT_FALSE(cwd.empty());
  const fs::path dir = cwd.substr(0, cwd.size() - 1);
  EXPECT_TRUE(fs::exists(dir / "dsdt-7fee1000.aml"));
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  EXPECT_TRUE(ProcessGone(record_ / "pid"));
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    gone = !fs::exists(dir);
    if (!gone) std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(gone) << dir;
}

}  // namespace
}  // namespace norvane::platform
