#include "kernel_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sysfs_fixture.h"

namespace norvane::winio {
namespace {

using test::FakeSysfs;

// The table list of a QEMU machine as the kernel prints it.
constexpr const char* kList[] = {
    "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )",
    "ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPC     00000001 BXPC 00000001)",
    "ACPI: FACP 0x0000000007FE1575 0000F4 (v03 BOCHS  BXPC     00000001 BXPC 00000001)",
    "ACPI: DSDT 0x0000000007FDF040 002535 (v01 BOCHS  BXPC     00000001 BXPC 00000001)",
    "ACPI: FACS 0x0000000007FDF000 000040",
    "ACPI: APIC 0x0000000007FE1669 000080 (v03 BOCHS  BXPC     00000001 BXPC 00000001)",
    "ACPI: SSDT 0x0000000007FE190D 00058D (v01 BOCHS  NVDIMM   00000001 BXPC 00000001)",
};

std::string ListText(size_t from = 0, size_t to = std::size(kList)) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += std::string(kList[i]) + "\n";
  return out;
}

std::string Dmesg(const std::vector<std::string>& messages) {
  std::string out;
  int usec = 2000;
  for (const std::string& m : messages) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[    0.%06d] ", usec++);
    out += stamp + m + "\n";
  }
  return out;
}

std::vector<std::string> Messages(std::initializer_list<std::string> before, bool list,
                                  std::initializer_list<std::string> after) {
  std::vector<std::string> out(before);
  if (list) out.insert(out.end(), std::begin(kList), std::end(kList));
  out.insert(out.end(), after);
  return out;
}

TEST(TableListLines, TheListBetweenRsdpAndReserving) {
  const std::string log = Dmesg(Messages(
      {"Linux version 6.1.0-18-amd64", "ACPI: Reserving nothing yet",  // before the RSDP: no end
       "ACPI: Early table checksum verification disabled"},
      true,
      {"ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe1668]",
       "ACPI: Reserving DSDT table memory at [mem 0x7fdf040-0x7fe1574]",
       "ACPI: RSDP 0x0000000000000000 000024 (v02 LATER )", "Zone ranges:"}));
  EXPECT_EQ(TableListLines(log), ListText());
}

TEST(TableListLines, Cases) {
  const std::string list = ListText();
  const std::string reserving = "ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe1668]\n";
  std::string crlf;
  for (const char* line : kList) crlf += std::string("[    0.002860] ") + line + "\r\n";
  const struct {
    const char* name;
    std::string log;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"no RSDP line", Dmesg({"ACPI: RSDT 0x1 000048", "ACPI: Reserving RSDT table memory"}), ""},
      {"RSDP without its blank", "ACPI: RSDPx 0x1\nACPI: RSDT 0x2\n", ""},
      {"not a time prefix", "[drm] ACPI: RSDP 0x1\n[ 0.1] ACPI: RSDT 0x2\n", ""},
      {"no prefixes", list + reserving, list},
      {"prefixes of all widths", "[12345.678901] " + std::string(kList[0]) + "\n[    0.002860]" +
                                     kList[1] + "\n" + reserving,
       std::string(kList[0]) + "\n" + kList[1] + "\n"},
      {"\\r\\n line ends", crlf + "[    0.002995] " + reserving, list},
      {"a second RSDP line ends it",
       Dmesg({kList[0], kList[1], "ACPI: RSDP 0x00000000000E0000 000024 (v02 OTHER )", kList[2]}) +
           reserving,
       ListText(0, 2)},
      {"other messages inside the list are kept",
       Dmesg({kList[0], "ACPI BIOS Warning (bug): Optional FADT field", kList[1]}) + reserving,
       std::string(kList[0]) + "\nACPI BIOS Warning (bug): Optional FADT field\n" + kList[1] + "\n"},
      {"escapes kept as they are", "ACPI: RSDP 0x00000000000F59E0 000014 (v00 \\x01BOCHS)\n",
       "ACPI: RSDP 0x00000000000F59E0 000014 (v00 \\x01BOCHS)\n"},
      {"a line cut short ends it",
       Dmesg({kList[0], kList[1], std::string(kList[2]).substr(0, 60), kList[3]}), ListText(0, 2)},
      {"a line with more after it ends it",
       Dmesg({kList[0], kList[1], std::string(kList[2]) + " ", kList[3]}), ListText(0, 2)},
      {"no end: the list runs to the end of the log", list, list},
      {"no newline after the last line", list + "ACPI: Reserving FACP", list},
      {"a line of another kind ends it", Dmesg({kList[0], "random: crng init done", kList[1]}),
       std::string(kList[0]) + "\n"},
      {"a blank line ends it", std::string(kList[0]) + "\n\n" + kList[1] + "\n" + reserving,
       std::string(kList[0]) + "\n"},
      {"a table at a kernel address is left out",
       Dmesg({kList[0], "ACPI: SSDT 0xFFFF9A5B40A2E000 0000F4 (v02 PmRef  Cpu0Ist  00003000 INTL 20160527)",
              kList[1]}) + reserving,
       std::string(kList[0]) + "\n" + kList[1] + "\n"},
      {"an older kernel's taint line after an override is kept",
       Dmesg({kList[0], "ACPI: Override [DSDT-   BXDSDT], this is unsafe: tainting kernel",
              "Disabling lock debugging due to kernel taint", kList[1]}),
       std::string(kList[0]) + "\nACPI: Override [DSDT-   BXDSDT], this is unsafe: tainting kernel\n"
           "Disabling lock debugging due to kernel taint\n" + kList[1] + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(TableListLines(c.log), c.expected) << c.name;
}

// The line of the i-th SSDT.
std::string Ssdt(int i) {
  char line[128];
  std::snprintf(line, sizeof line, "ACPI: SSDT 0x%016X 000040 (v01 BOCHS  BXPCSSDT 00000001 BXPC 00000001)",
                0x10000 + i);
  return line;
}

TEST(TableListLines, BoundedInLinesAndBytes) {
  std::string log = std::string(kList[0]) + "\nACPI Warning: " + std::string(500, 'x') + "\n";
  for (int i = 0; i < 1000; ++i) log += Ssdt(i) + "\n";
  const std::string lines = TableListLines(log);
  size_t count = 0, longest = 0, start = 0;
  for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    ++count;
    longest = std::max(longest, end - start);
  }
  EXPECT_EQ(start, lines.size());  // every line ends in "\n"
  EXPECT_EQ(count, kMaxTableListLines);
  EXPECT_EQ(longest, kMaxTableListLineBytes);
  EXPECT_EQ(lines.substr(0, 16 + std::strlen(kList[0])), std::string(kList[0]) + "\nACPI Warning: x");
  EXPECT_NE(lines.find(Ssdt(397) + "\n"), std::string::npos);
  EXPECT_EQ(lines.find(Ssdt(398) + "\n"), std::string::npos);  // the 401st line
}

// The list in logs as people save them: dmesg with and without its times,
// journalctl -k in its short forms, syslog's kern.log; Windows line ends.
TEST(TableListLines, SavedLogs) {
  auto each = [](const std::string& prefix, const std::string& end) {
    std::string out = prefix + "Linux version 6.1.0-18-amd64" + end;
    for (const char* line : kList) out += prefix + line + end;
    return out + prefix + "ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe1668]" + end;
  };
  // Each form of prefix is BootLogMessage's (table_line_test.cpp); these
  // show that the list of a whole saved log goes through it.
  const struct {
    const char* name;
    std::string prefix;
  } cases[] = {
      {"dmesg", "[    0.004604] "},
      {"journalctl -k", "Dec 15 10:00:00 host kernel: "},
      {"syslog's kern.log", "Dec 15 10:00:00 host kernel: [    0.004604] "},
  };
  for (const auto& c : cases) {
    for (const std::string end : {"\n", "\r\n"}) {
      EXPECT_EQ(TableListLines(each(c.prefix, end)), ListText()) << c.name << (end == "\n" ? "" : ", \\r\\n");
    }
  }
  // journalctl's own lines around a boot end the list there.
  EXPECT_EQ(TableListLines("-- Logs begin at Fri 2023-12-15 10:00:00 CET. --\n" + ListText(0, 2) +
                           "-- Boot 0123456789abcdef0123456789abcdef --\n" + ListText(2)),
            ListText(0, 2));
}

// Records as /dev/kmsg hands them out: "prio,seq,usec,flags;message\n"
// and the dictionary lines, numbered from the boot's first (0) on.
class Records {
 public:
  explicit Records(uint64_t first = 0) : next_(first) {}
  std::string operator()(const std::string& message, int prio = 6, const std::string& dictionary = {}) {
    return std::to_string(prio) + "," + std::to_string(next_++) + ",2860,-;" + message + "\n" + dictionary;
  }
  void Skip(uint64_t n) { next_ += n; }

 private:
  uint64_t next_;
};

// Records written one per send() on a SOCK_SEQPACKET pair keep their
// boundaries as /dev/kmsg's do; the reading end does not block.
class RecordSocket {
 public:
  RecordSocket() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds_), 0);
    EXPECT_EQ(::fcntl(fds_[0], F_SETFL, O_NONBLOCK), 0);
  }
  ~RecordSocket() {
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  void Send(const std::string& record) {
    ASSERT_EQ(::send(fds_[1], record.data(), record.size(), 0), static_cast<ssize_t>(record.size()));
  }
  void CloseWriter() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  int reader() const { return fds_[0]; }
  // The records nobody read.
  std::vector<std::string> Left() {
    std::vector<std::string> out;
    char buffer[16384];
    for (ssize_t n; (n = ::recv(fds_[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      out.emplace_back(buffer, static_cast<size_t>(n));
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
};

// A whole table line that no kernel printed.
constexpr const char* kPlanted = "ACPI: XSDT 0x00000000DEADBEEF 000034 (v01 FAKE   FAKEXSDT 00000001 FAKE 00000001)";

TEST(KmsgReader, KernelMessagesOnlyAndStopsAtTheEnd) {
  RecordSocket kmsg;
  Records record;
  kmsg.Send(record("Linux version 6.1.0-18-amd64"));
  kmsg.Send(record(kList[0], 6, " SUBSYSTEM=acpi\n DEVICE=+acpi:RSDP\n"));
  kmsg.Send(record(kList[1]));
  // What a process writes to /dev/kmsg has a facility other than the kernel's.
  kmsg.Send(record(kPlanted, 14));
  kmsg.Send(record(kPlanted, 8 * 23 + 6));
  for (size_t i = 2; i < std::size(kList); ++i) kmsg.Send(record(kList[i], i % 8));
  kmsg.Send(record("ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe1668]"));
  kmsg.Send(record("ACPI: Reserving DSDT table memory at [mem 0x7fdf040-0x7fe1574]"));
  kmsg.Send(record("Zone ranges:"));

  std::string lines = "junk";
  int error = 0;
  bool from_start = false;
  ASSERT_TRUE(ReadKmsgTableList(kmsg.reader(), &lines, &error, kMaxKmsgRecords, &from_start));
  EXPECT_EQ(lines, ListText());
  EXPECT_TRUE(from_start);
  // Nothing after the list's end was read.
  ASSERT_EQ(kmsg.Left().size(), 2u);
}

TEST(KmsgReader, EndsWhereTheRecordsEnd) {
  {
    RecordSocket empty;  // EAGAIN at once
    std::string lines = "junk";
    int error = 0;
    bool from_start = true;
    EXPECT_TRUE(ReadKmsgTableList(empty.reader(), &lines, &error, kMaxKmsgRecords, &from_start));
    EXPECT_EQ(lines, "");
    EXPECT_FALSE(from_start);
  }
  {
    RecordSocket closed;  // the list without its end, then end of file
    Records record;
    closed.Send(record("Linux version 6.1.0-18-amd64"));
    closed.Send(record(kList[0]));
    closed.Send(record(kList[1]));
    closed.CloseWriter();
    std::string lines;
    int error = 0;
    EXPECT_TRUE(ReadKmsgTableList(closed.reader(), &lines, &error));
    EXPECT_EQ(lines, ListText(0, 2));
  }
  {
    RecordSocket bounded;  // the list lies past the records allowed
    Records record;
    for (int i = 0; i < 5; ++i) bounded.Send(record("early message " + std::to_string(i)));
    bounded.Send(record(kList[0]));
    std::string lines;
    int error = 0;
    EXPECT_TRUE(ReadKmsgTableList(bounded.reader(), &lines, &error, 5));
    EXPECT_EQ(lines, "");
    EXPECT_EQ(bounded.Left().size(), 1u);
  }
  {
    RecordSocket none;  // the boot from its first record, without a list
    Records record;
    none.Send(record("Linux version 6.1.0-18-amd64 (acpi=off)"));
    none.Send(record("Zone ranges:"));
    std::string lines = "junk";
    int error = 0;
    bool from_start = false;
    EXPECT_TRUE(ReadKmsgTableList(none.reader(), &lines, &error, kMaxKmsgRecords, &from_start));
    EXPECT_EQ(lines, "");
    EXPECT_TRUE(from_start);
  }
}

// read() as a script gives it: a record, or -1 with an errno.
struct Step {
  std::string record;
  int error = 0;
};

std::function<ssize_t(char*, size_t)> Script(std::deque<Step>* steps) {
  return [steps](char* buffer, size_t size) -> ssize_t {
    if (steps->empty()) {
      errno = EAGAIN;
      return -1;
    }
    const Step step = steps->front();
    steps->pop_front();
    if (step.error) {
      errno = step.error;
      return -1;
    }
    const size_t n = std::min(size, step.record.size());
    std::memcpy(buffer, step.record.data(), n);
    return static_cast<ssize_t>(n);
  };
}

// The kernel's messages when a process named "ACPI: RSDP 0xFF" (the
// longest name a process has: 15 bytes) crashes or runs out of memory.
std::vector<std::string> PlantedReports() {
  return {
      "ACPI: RSDP 0xFF[15356]: segfault at 0 ip 000055d0c8a4b139 sp 00007ffd5e8b7a60 error 6 in "
      "plant[55d0c8a4b000+1000] likely on CPU 1 (core 1, socket 0)",
      "ACPI: RSDP 0xFF invoked oom-killer: gfp_mask=0x140cca(GFP_HIGHUSER_MOVABLE|__GFP_COMP), order=0, "
      "oom_score_adj=0",
      "ACPI: RSDP 0xFF: page allocation failure: order:0, mode:0x140cca(GFP_HIGHUSER_MOVABLE|__GFP_COMP), "
      "nodemask=(null),cpuset=/,mems_allowed=0",
      "ACPI: XSDT 0x00[15357]: segfault at 7ffd5e8b8000 ip 000055d0c8a4b139 sp 00007ffd5e8b7a60 error 6",
      "ACPI: FACS 0xFF invoked oom-killer: gfp_mask=0x140cca(GFP_HIGHUSER_MOVABLE|__GFP_COMP), order=0, "
      "oom_score_adj=0",
      "Out of memory: Killed process 15356 (ACPI: RSDP 0xFF) total-vm:4198436kB, anon-rss:4194432kB, "
      "file-rss:4kB, shmem-rss:0kB, UID:1000 pgtables:8248kB oom_score_adj:0",
  };
}

TEST(KmsgReader, OnlyTheBootsOwnRecords) {
  // The whole list, and more, but in a ring buffer that no longer holds
  // the boot's first record, or that lost records on the way: a user who
  // filled the buffer may have put them there.
  const struct {
    const char* name;
    uint64_t first;
    std::vector<Step> before;  // then the list, then a gap, then the rest
    bool gap_inside;
  } cases[] = {
      {"the buffer has moved past the boot's start", 4711, {}, false},
      {"overwritten before the first read", 0, {{"", EPIPE}}, false},
      {"a record missing inside the list", 0, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Records record(c.first);
    std::deque<Step> steps(c.before.begin(), c.before.end());
    for (const std::string& report : PlantedReports()) steps.push_back({record(report, 3)});
    steps.push_back({record(kList[0])});
    steps.push_back({record(kPlanted)});
    if (c.gap_inside) record.Skip(1);
    steps.push_back({record(kList[1])});
    steps.push_back({record("ACPI: Reserving FACP table memory")});
    std::string lines = "junk";
    int error = 0;
    bool from_start = true;
    EXPECT_TRUE(ReadKmsgTableList(Script(&steps), &lines, &error, kMaxKmsgRecords, &from_start));
    EXPECT_EQ(lines, "");
    EXPECT_FALSE(from_start);
  }

  // From the boot's first record on: the reports of a process that crashed
  // later come after the list, and its name never starts one.
  Records record;
  std::deque<Step> steps{{record("Linux version 6.1.0-18-amd64")}};
  for (const std::string& report : PlantedReports()) steps.push_back({record(report, 3)});
  for (const char* line : kList) steps.push_back({record(line)});
  for (const std::string& report : PlantedReports()) steps.push_back({record(report, 3)});
  std::string lines;
  int error = 0;
  EXPECT_TRUE(ReadKmsgTableList(Script(&steps), &lines, &error));
  EXPECT_EQ(lines, ListText());
}

TEST(KmsgReader, PlantedLinesNeverStartOrJoinTheList) {
  for (const std::string& report : PlantedReports()) {
    SCOPED_TRACE(report);
    // Before the list, and inside it (where it ends the list).
    EXPECT_EQ(TableListLines(Dmesg({report, kList[0], kList[1], report, kList[2]})), ListText(0, 2));
    EXPECT_EQ(TableListLines(Dmesg({report})), "");
  }
}

TEST(KmsgReader, AFailedReadIsReported) {
  Records record;
  std::deque<Step> steps = {{record(kList[0])}, {"", EIO}, {record(kList[1])}};
  std::string lines;
  int error = 0;
  EXPECT_FALSE(ReadKmsgTableList(Script(&steps), &lines, &error));
  EXPECT_EQ(error, EIO);
  EXPECT_EQ(steps.size(), 1u);  // nothing read after the failure
}

TEST(KmsgReader, InterruptionsAndMalformedRecords) {
  Records record;
  std::deque<Step> steps = {{"", EINTR}, {record(kList[0])}, {"", EINTR}, {record(kList[1])},
                            {record("ACPI: Reserving FACP table memory")}};
  std::string lines;
  int error = 0;
  EXPECT_TRUE(ReadKmsgTableList(Script(&steps), &lines, &error));
  EXPECT_EQ(lines, ListText(0, 2));
  EXPECT_TRUE(steps.empty());

  // A record without the kernel's header says nothing of its number: the
  // list after it is not taken.
  for (const std::string& bad : {std::string("no header at all\n"), "x6,1,1,-;" + std::string(kList[1]) + "\n",
                                "6;" + std::string(kList[1]) + "\n", std::string("6,x,1,-;Zone ranges:\n")}) {
    SCOPED_TRACE(bad);
    Records numbered;
    std::deque<Step> malformed = {{numbered(kList[0])}, {bad}, {numbered(kList[1])}};
    EXPECT_TRUE(ReadKmsgTableList(Script(&malformed), &lines, &error));
    EXPECT_EQ(lines, "");
  }
}

TEST(KmsgReader, AnEndlessSourceIsReadBoundedly) {
  // Large records without end: the byte bound stops it.
  size_t calls = 0;
  uint64_t seq = 0;
  std::string lines;
  int error = 0;
  EXPECT_TRUE(ReadKmsgTableList(
      [&calls, &seq](char* buffer, size_t size) -> ssize_t {
        ++calls;
        const std::string head = "6," + std::to_string(seq++) + ",1,-;ACPI Warning: ";
        std::memset(buffer, 'x', size);
        std::memcpy(buffer, head.data(), head.size());
        return static_cast<ssize_t>(size);
      },
      &lines, &error, SIZE_MAX));
  EXPECT_EQ(lines, "");
  EXPECT_LE(calls, kMaxKmsgBytes / 4096 + 1);

  // Small records without end: the record bound stops it.
  calls = 0;
  seq = 0;
  EXPECT_TRUE(ReadKmsgTableList(
      [&calls, &seq](char* buffer, size_t size) -> ssize_t {
        ++calls;
        const std::string r = "6," + std::to_string(seq++) + ",1,-;random: crng reseeded\n";
        const size_t n = std::min(size, r.size());
        std::memcpy(buffer, r.data(), n);
        return static_cast<ssize_t>(n);
      },
      &lines, &error, 1000));
  EXPECT_EQ(calls, 1000u);
}

// The (signature, address) pairs of the list in dmesg's text, read here
// with nothing of the program's: the "ACPI: XXXX ADDRESS" lines from the
// first RSDP line up to the first "ACPI: Reserving", tables loaded later
// (kernel addresses) left out.
std::vector<std::pair<std::string, uint64_t>> DmesgTables(const std::string& text) {
  std::vector<std::pair<std::string, uint64_t>> tables;
  std::istringstream in(text);
  bool started = false;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("ACPI: ");
    if (at == std::string::npos) continue;
    std::istringstream words(line.substr(at + 6));
    std::string signature, address;
    words >> signature >> address;
    if (signature == "Reserving" && started) break;
    if (signature.size() != 4 || address.empty()) continue;
    if (address == "@") words >> address;  // 2.6.21
    if (address.back() == ',') address.pop_back();  // 2.6.22 on
    char* end = nullptr;
    const uint64_t value = std::strtoull(address.c_str(), &end, 16);
    if (!end || *end != '\0') continue;
    if (signature == "RSDP") {
      if (started) break;
      started = true;
    }
    if (started && value < 0xffff800000000000) tables.emplace_back(signature, value);
  }
  return tables;
}

TEST(KmsgReader, ThisMachinesRingBufferAgreesWithDmesg) {
  const int fd = ::open("/dev/kmsg", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "/dev/kmsg: " << std::strerror(errno);
  std::string lines;
  int error = 0;
  bool from_start = false;
  const bool read = ReadKmsgTableList(fd, &lines, &error, kMaxKmsgRecords, &from_start);
  ::close(fd);
  ASSERT_TRUE(read) << std::strerror(error);
  if (!from_start) GTEST_SKIP() << "this machine's ring buffer no longer holds the boot's first records";

  // dmesg -S reads the buffer through syslog(2), not /dev/kmsg.
  FILE* dmesg = ::popen("dmesg -S 2>/dev/null", "r");
  if (!dmesg) GTEST_SKIP() << "no dmesg";
  std::string log;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, dmesg)) > 0;) log.append(buffer, n);
  if (::pclose(dmesg) != 0) GTEST_SKIP() << "dmesg -S failed";
  std::vector<std::pair<std::string, uint64_t>> got;
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    if (const std::optional<TableLine> table = ParseTableLine(line))
      got.emplace_back(table->signature, table->address);
  }
  const auto want = DmesgTables(log);
  EXPECT_EQ(got, want);
  if (want.empty()) std::printf("this machine's boot log holds no table list\n");
}

// Journal files made by systemd-journal-remote from export format text.
class JournalTest : public ::testing::Test {
 protected:
  static constexpr const char* kBoot = "0123456789abcdef0123456789abcdef";
  static constexpr const char* kOtherBoot = "fedcba9876543210fedcba9876543210";

  void SetUp() override {
    for (const char* path : {"/usr/lib/systemd/systemd-journal-remote",
                             "/lib/systemd/systemd-journal-remote"})
      if (::access(path, X_OK) == 0) tool_ = path;
    if (tool_.empty()) GTEST_SKIP() << "systemd-journal-remote is not installed";
  }

  // One entry; message may hold any bytes (written in the binary form).
  void Entry(const std::string& boot, const std::string& transport, const std::string& message) {
    ++clock_;
    export_ += "__REALTIME_TIMESTAMP=" + std::to_string(1700000000000000 + clock_) + "\n";
    export_ += "__MONOTONIC_TIMESTAMP=" + std::to_string(clock_) + "\n";
    export_ += "_BOOT_ID=" + boot + "\n_TRANSPORT=" + transport + "\n";
    if (message.find('\n') == std::string::npos) {
      export_ += "MESSAGE=" + message + "\n";
    } else {
      export_ += "MESSAGE\n";
      const uint64_t size = message.size();
      for (int i = 0; i < 8; ++i) export_ += static_cast<char>(size >> (8 * i) & 0xff);
      export_ += message + "\n";
    }
    export_ += "\n";
  }

  // The journal file in dir_.root().
  void Write() {
    dir_.Write("in.export", export_);
    const std::string command = "'" + tool_ + "' -o '" + dir_.root() + "/remote.journal' - < '" +
                                dir_.root() + "/in.export' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::filesystem::remove(dir_.root() + "/in.export");
  }

  std::string tool_;
  std::string export_;
  uint64_t clock_ = 2000;
  FakeSysfs dir_;
};

TEST_F(JournalTest, TheKernelsListOfTheBootAsked) {
  // An earlier boot with a list of its own.
  Entry(kOtherBoot, "kernel", "ACPI: RSDP 0x00000000000E0000 000024 (v02 OTHER )");
  Entry(kOtherBoot, "kernel", "ACPI: XSDT 0x00000000000A0E2F 00003C (v01 OTHER  OTHERXSD 00000000 FCAT 20240119)");
  Entry(kOtherBoot, "kernel", "ACPI: Reserving XSDT table memory at [mem 0xa0e2f-0xa0e6a]");
  // This boot: processes' messages mixed in with the kernel's.
  Entry(kBoot, "kernel", "Linux version 6.1.0-18-amd64");
  Entry(kBoot, "journal", "Journal started");
  // A kernel line cannot start the list unless it is a whole RSDP line.
  for (const std::string& report : PlantedReports()) Entry(kBoot, "kernel", report);
  Entry(kBoot, "kernel", kList[0]);
  Entry(kBoot, "syslog", kPlanted);
  Entry(kBoot, "stdout", "ACPI: Reserving FAKE");
  for (size_t i = 1; i < std::size(kList); ++i) Entry(kBoot, "kernel", kList[i]);
  Entry(kBoot, "kernel", "ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe1668]");
  Entry(kBoot, "kernel", "ACPI: RSDP 0x0000000000000000 000024 (v02 LATER )");
  // A process's own list in a boot without the kernel's.
  const std::string third = "00000000000000000000000000000003";
  Entry(third, "syslog", kList[0]);
  Entry(third, "stdout", kList[0]);
  Entry(third, "kernel", PlantedReports()[0]);
  Write();

  int error = -1;
  const auto lines = ReadJournalTableList(dir_.root(), kBoot, &error);
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, ListText());

  const auto other = ReadJournalTableList(dir_.root(), kOtherBoot, &error);
  ASSERT_TRUE(other);
  EXPECT_EQ(*other,
            "ACPI: RSDP 0x00000000000E0000 000024 (v02 OTHER )\n"
            "ACPI: XSDT 0x00000000000A0E2F 00003C (v01 OTHER  OTHERXSD 00000000 FCAT 20240119)\n");

  error = -1;
  EXPECT_FALSE(ReadJournalTableList(dir_.root(), third, &error));
  EXPECT_EQ(error, 0);
  error = -1;
  EXPECT_FALSE(ReadJournalTableList(dir_.root(), "ffffffffffffffffffffffffffffffff", &error));
  EXPECT_EQ(error, 0);
}

TEST_F(JournalTest, MessagesAreCutToOneBoundedLine) {
  const std::string control = "ACPI: SSDT 0x0000000007FE190D 00058D (v01 BO\x01HS  NVDIMM   00000001 BXPC 00000001)";
  Entry(kBoot, "kernel", std::string(kList[0]) + "\nsecond line");
  Entry(kBoot, "kernel", "ACPI Warning: " + std::string(1000, 'y'));
  Entry(kBoot, "kernel", control + "\r");
  Entry(kBoot, "kernel", "ACPI: SSDT " + std::string(1000, 'y'));
  Entry(kBoot, "kernel", kList[1]);
  Write();
  const auto lines = ReadJournalTableList(dir_.root(), kBoot);
  ASSERT_TRUE(lines);
  EXPECT_EQ(*lines, std::string(kList[0]) + "\n" + "ACPI Warning: " +
                        std::string(kMaxTableListLineBytes - 14, 'y') + "\n" + control + "\n");
}

TEST_F(JournalTest, BadBootIdsAndMissingJournals) {
  for (const std::string id : {"0123", "0123456789abcdef0123456789abcdeg",
                               "01234567-89ab-cdef-0123-456789abcdef", "../../etc/passwd"}) {
    int error = 0;
    EXPECT_FALSE(ReadJournalTableList(dir_.root(), id, &error)) << id;
    EXPECT_EQ(error, EINVAL) << id;
  }
  int error = 0;
  EXPECT_FALSE(ReadJournalTableList(dir_.root() + "/none", kBoot, &error));
  EXPECT_NE(error, 0);
  // An empty folder is a journal without entries.
  error = -1;
  EXPECT_FALSE(ReadJournalTableList(dir_.root(), kBoot, &error));
  EXPECT_EQ(error, 0);
}

TEST(ReadKernelTableList, FromTheBootLogOrSayingWhatWasTried) {
  FakeSysfs dir;
  // A file read in one go is one record: the boot's first, the list alone,
  // and no end.
  dir.Write("kmsg", Records()(kList[0], 6, " SUBSYSTEM=acpi\n"));
  std::string why = "untouched";
  const auto list = ReadKernelTableList(&why, dir.root() + "/kmsg");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->lines, ListText(0, 1));
  EXPECT_EQ(list->source, "the kernel's boot log");
  EXPECT_EQ(why, "untouched");

  // The boot's first record without a list: the kernel printed none.
  dir.Write("none", Records()("Linux version 6.1.0-18-amd64"));
  ListAbsence absence = ListAbsence::kNotRead;
  EXPECT_FALSE(ReadKernelTableList(&why, dir.root() + "/none", &absence));
  EXPECT_EQ(why, "the kernel's boot log holds no table list");
  EXPECT_EQ(absence, ListAbsence::kNeverPrinted);
  const auto none = RecordTableList(dir.root() + "/none");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->lines, "");
  EXPECT_EQ(none->source, "the kernel's boot log, which holds no table list");

  // A later record, whatever it holds: the journal of this machine's boot
  // is asked.
  dir.Write("rotated", Records(4711)(kList[0]));
  const struct {
    std::string path;
    std::string kmsg_why;
  } cases[] = {
      {dir.root() + "/rotated", "the kernel's boot log no longer holds its table list, and "},
      {dir.root() + "/missing",
       "the kernel's boot log cannot be read (No such file or directory), and "},
      {dir.root(), "the kernel's boot log cannot be read (Is a directory), and "},
  };
  for (const auto& c : cases) {
    std::string why;
    absence = ListAbsence::kNeverPrinted;
    const auto got = ReadKernelTableList(&why, c.path, &absence);
    const auto record = RecordTableList(c.path);
    if (got) {  // this machine's journal holds the list
      EXPECT_EQ(got->source, "the kernel's boot log (journal)");
      EXPECT_EQ(got->lines.rfind("ACPI: RSDP ", 0), 0u);
      EXPECT_NE(got->lines, ListText(0, 1));
      ASSERT_TRUE(record);
      EXPECT_EQ(record->lines, got->lines);
    } else {
      EXPECT_EQ(why.rfind(c.kmsg_why, 0), 0u) << why;
      const std::string rest = why.substr(std::min(why.size(), c.kmsg_why.size()));
      EXPECT_TRUE(rest == "the journal of this boot has none" ||
                  rest.rfind("the journal of this boot cannot be read (", 0) == 0)
          << why;
      // Written over: the ring buffer was read without the list, and no
      // journal that could be read holds it; the record then has a list of
      // no lines.
      const bool want_gone = c.path == dir.root() + "/rotated" && rest == "the journal of this boot has none";
      EXPECT_EQ(absence, want_gone ? ListAbsence::kWrittenOver : ListAbsence::kNotRead) << why;
      EXPECT_EQ(record.has_value(), want_gone) << why;
      if (record) {
        EXPECT_EQ(record->lines, "");
        EXPECT_EQ(record->source, "the kernel's boot log");
      }
    }
  }
}

TEST(ReadKernelTableCopy, FindsEachInstance) {
  FakeSysfs tables;
  tables.Write("FACP", "lone FACP");
  tables.Write("SSDT1", "first SSDT");
  tables.Write("SSDT2", "second SSDT");
  tables.Write("HPET1", "numbered although alone");
  tables.Write("dynamic/SSDT3", "loaded later");
  tables.Write("dynamic/FACP", "not this one");
  tables.Write("EMPT", "");
  const struct {
    const char* signature;
    int instance;
    const char* contents;  // nullptr: ENOENT
  } cases[] = {
      {"FACP", 1, "lone FACP"},  {"FACP", 2, nullptr},          {"SSDT", 1, "first SSDT"},
      {"SSDT", 2, "second SSDT"}, {"SSDT", 3, "loaded later"},  {"SSDT", 4, nullptr},
      {"HPET", 1, "numbered although alone"},                   {"APIC", 1, nullptr},
      {"facp", 1, nullptr},      {"EMPT", 1, ""},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out = {0xAA};
    int error = 0;
    const bool found = ReadKernelTableCopy(tables.root(), c.signature, c.instance, 4096, &out, &error);
    const std::string where = std::string(c.signature) + " " + std::to_string(c.instance);
    if (c.contents) {
      ASSERT_TRUE(found) << where << ": " << std::strerror(error);
      EXPECT_EQ(std::string(out.begin(), out.end()), c.contents) << where;
    } else {
      EXPECT_FALSE(found) << where;
      EXPECT_EQ(error, ENOENT) << where;
    }
  }
}

TEST(ReadKernelTableCopy, RefusesWhatIsNoTableCopy) {
  FakeSysfs tables;
  tables.Write("FACP", std::string(100, 'F'));
  ASSERT_EQ(::symlink((tables.root() + "/FACP").c_str(), (tables.root() + "/DSDT").c_str()), 0);
  ASSERT_EQ(::mkfifo((tables.root() + "/TPM2").c_str(), 0600), 0);  // would block a plain open
  std::filesystem::create_directories(tables.root() + "/MCFG");
  // Larger than any copy is ever read, sparse.
  tables.Write("BIGT", "");
  ASSERT_EQ(::truncate((tables.root() + "/BIGT").c_str(), kMaxTableCopyBytes + 1), 0);
  tables.Write("FITS", "");
  ASSERT_EQ(::truncate((tables.root() + "/FITS").c_str(), kMaxTableCopyBytes), 0);

  const struct {
    const char* name;
    std::string signature;
    int instance;
    size_t max;
    int error;  // 0: read
  } cases[] = {
      {"exactly max", "FACP", 1, 100, 0},
      {"one byte over", "FACP", 1, 99, EFBIG},
      {"max 0", "FACP", 1, 0, EFBIG},
      {"symbolic link", "DSDT", 1, 4096, ELOOP},
      {"FIFO", "TPM2", 1, 4096, EINVAL},
      {"folder", "MCFG", 1, 4096, EINVAL},
      {"over the bound whatever max says", "BIGT", 1, SIZE_MAX, EFBIG},
      {"at the bound", "FITS", 1, SIZE_MAX, 0},
      {"path", "../x", 1, 4096, EINVAL},
      {"slash", "FA/P", 1, 4096, EINVAL},
      {"three characters", "FAC", 1, 4096, EINVAL},
      {"five characters", "FACPX", 1, 4096, EINVAL},
      {"empty", "", 1, 4096, EINVAL},
      {"dot", "FAC.", 1, 4096, EINVAL},
      {"NUL", std::string("FA\0P", 4), 1, 4096, EINVAL},
      {"instance 0", "FACP", 0, 4096, EINVAL},
      {"instance -1", "FACP", -1, 4096, EINVAL},
      {"instance 1000", "FACP", 1000, 4096, EINVAL},
      {"instance 999", "FACP", 999, 4096, ENOENT},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out = {0xAA};
    int error = 0;
    const bool read = ReadKernelTableCopy(tables.root(), c.signature, c.instance, c.max, &out, &error);
    EXPECT_EQ(read, c.error == 0) << c.name;
    if (c.error) {
      EXPECT_EQ(error, c.error) << c.name << ": " << std::strerror(error);
      EXPECT_EQ(out, std::vector<uint8_t>{0xAA}) << c.name;  // untouched
    }
  }
  std::vector<uint8_t> out;
  int error = 0;
  ASSERT_TRUE(ReadKernelTableCopy(tables.root(), "FITS", 1, SIZE_MAX, &out, &error));
  EXPECT_EQ(out.size(), kMaxTableCopyBytes);
}

}  // namespace
}  // namespace norvane::winio

namespace norvane::winio {
namespace {

constexpr const char* kNotFound =
    "ACPI BIOS Error (bug): Could not resolve symbol [\\_SB.PCI0.XHC.RHUB.HS14], AE_NOT_FOUND (20230628/dswload2-162)";
constexpr const char* kAborted =
    "ACPI Error: Aborting method \\_SB.PCI0.LPCB.EC0._REG due to previous error (AE_NOT_FOUND) (20230628/psparse-529)";

// The complaints of the whole ring buffer, by the record's position: kernel
// messages only, after the table list too and from a log that has moved
// past the boot's start; nothing else of the log.
TEST(KmsgComplaints, EveryKernelComplaintByItsPosition) {
  RecordSocket kmsg;
  Records record(40);  // the log no longer holds the boot's first 40 records
  kmsg.Send(record("Linux version 6.1.0-18-amd64"));
  kmsg.Send(record(kNotFound, 3));
  kmsg.Send(record("No Local Variables are initialized for Method [_REG]"));
  kmsg.Send(record(kNotFound, 14));  // a process wrote it to /dev/kmsg
  kmsg.Send(record(kAborted, 3));
  kmsg.Send(record("ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe1668]"));
  kmsg.Send(record("ACPI: [Firmware Bug]: BIOS _OSI(Linux) query ignored", 4));
  kmsg.Send(record("usb 1-1: new high-speed USB device number 2 using xhci_hcd"));
  std::string lines = "junk";
  int error = 0;
  ASSERT_TRUE(ReadKmsgComplaints(
      [fd = kmsg.reader()](char* buffer, size_t size) { return ::read(fd, buffer, size); }, &lines, &error));
  EXPECT_EQ(lines, std::string("42\t") + kNotFound + "\n45\t" + kAborted +
                       "\n47\tACPI: [Firmware Bug]: BIOS _OSI(Linux) query ignored\n");
}

TEST(KmsgComplaints, BoundedAndInterrupted) {
  // A storm of complaints: kMaxComplaintLines kept, each message cut.
  Records record;
  const std::string long_one = std::string(kAborted) + std::string(2000, 'x');
  size_t calls = 0;
  std::string lines;
  int error = 0;
  ASSERT_TRUE(ReadKmsgComplaints(
      [&](char* buffer, size_t size) -> ssize_t {
        ++calls;
        if (calls % 3 == 0) {
          errno = calls % 2 ? EPIPE : EINTR;  // overwritten meanwhile, or interrupted: read on
          return -1;
        }
        const std::string r = record(calls % 5 ? kNotFound : long_one, 3);
        std::memcpy(buffer, r.data(), std::min(size, r.size()));
        return static_cast<ssize_t>(std::min(size, r.size()));
      },
      &lines, &error));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), static_cast<long>(kMaxComplaintLines));
  EXPECT_LE(lines.size(), kMaxComplaintBytes);
  for (size_t at = 0, end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1)
    EXPECT_LE(end - lines.find('\t', at) - 1, kMaxComplaintMessageBytes);
  // A device that fails without end is read boundedly.
  calls = 0;
  ASSERT_TRUE(ReadKmsgComplaints(
      [&](char*, size_t) -> ssize_t {
        ++calls;
        errno = EPIPE;
        return -1;
      },
      &lines, &error, 1000));
  EXPECT_EQ(calls, 1000u);
  EXPECT_EQ(lines, "");
  // A failed read is reported.
  EXPECT_FALSE(ReadKmsgComplaints(
      [](char*, size_t) -> ssize_t {
        errno = EIO;
        return -1;
      },
      &lines, &error));
  EXPECT_EQ(error, EIO);
}

TEST(KmsgComplaints, FromALogAsText) {
  EXPECT_EQ(ComplaintLines(std::string("[    0.1] Linux version 6.1\n[    0.2] ") + kNotFound +
                           "\nDec 15 10:00:00 host kernel: " + kAborted + "\nnothing\n"),
            std::string("2\t") + kNotFound + "\n3\t" + kAborted + "\n");
  EXPECT_EQ(ReadKernelComplaints("/nonexistent/kmsg", "/nonexistent/journal", "0123456789abcdef0123456789abcdef"),
            std::nullopt);
}

// The complaints of the journal of the boot asked: its kernel messages
// only, by their position among them, bounded as the ring buffer's are.
TEST_F(JournalTest, TheComplaintsOfTheBootAsked) {
  Entry(kBoot, "kernel", "Linux version 6.1.0-18-amd64");
  Entry(kBoot, "kernel", kNotFound);
  Entry(kBoot, "syslog", kAborted);        // not the kernel's
  Entry(kOtherBoot, "kernel", kAborted);   // another boot's
  Entry(kBoot, "kernel", "usb 1-1: new high-speed USB device number 2 using xhci_hcd");
  Entry(kBoot, "kernel", std::string(kAborted) + "\nsecond line");
  Entry(kBoot, "kernel", kNotFound + std::string(1000, 'y'));
  Write();
  int error = -1;
  const auto lines = ReadJournalComplaints(dir_.root(), kBoot, &error);
  ASSERT_TRUE(lines);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(*lines, std::string("2\t") + kNotFound + "\n4\t" + kAborted + "\n5\t" +
                        (kNotFound + std::string(1000, 'y')).substr(0, kMaxComplaintMessageBytes) + "\n");
  EXPECT_EQ(ReadJournalComplaints(dir_.root(), kOtherBoot), "1\t" + std::string(kAborted) + "\n");
  EXPECT_EQ(ReadJournalComplaints(dir_.root(), "ffffffffffffffffffffffffffffffff"), "");
  error = 0;
  EXPECT_EQ(ReadJournalComplaints(dir_.root() + "/none", kBoot, &error), std::nullopt);
  EXPECT_NE(error, 0);
  EXPECT_EQ(ReadJournalComplaints(dir_.root(), "0123", &error), std::nullopt);
  EXPECT_EQ(error, EINVAL);
}

TEST_F(JournalTest, AStormOfComplaintsIsBounded) {
  for (size_t i = 0; i < kMaxComplaintLines + 50; ++i) Entry(kBoot, "kernel", kNotFound);
  Write();
  const auto lines = ReadJournalComplaints(dir_.root(), kBoot);
  ASSERT_TRUE(lines);
  EXPECT_EQ(std::count(lines->begin(), lines->end(), '\n'), static_cast<long>(kMaxComplaintLines));
  EXPECT_EQ(lines->substr(lines->rfind('\n', lines->size() - 2) + 1),
            std::to_string(kMaxComplaintLines) + "\t" + kNotFound + "\n");
}

// The ring buffer's complaints while it holds the boot's first record,
// else the journal's of this boot, else what the ring buffer still holds;
// each saying where it came from.
TEST_F(JournalTest, TheRingBufferWhileItHoldsTheBootsStartElseTheJournal) {
  Entry(kBoot, "kernel", "Linux version 6.1.0-18-amd64");
  Entry(kBoot, "kernel", kAborted);
  Write();
  FakeSysfs kmsg;
  // A file read in one go is one record.
  kmsg.Write("start", Records()(kNotFound, 3));
  kmsg.Write("rotated", Records(4711)(kNotFound, 3));
  const std::string none = kmsg.root() + "/none";
  const struct {
    const char* what;
    std::string kmsg, journal;
    std::optional<ComplaintLog> expected;
  } cases[] = {
      {"the boot from its start", kmsg.root() + "/start", dir_.root(),
       ComplaintLog{std::string("1\t") + kNotFound + "\n", "the kernel's boot log"}},
      {"the ring buffer past the boot's start", kmsg.root() + "/rotated", dir_.root(),
       ComplaintLog{std::string("2\t") + kAborted + "\n", "the kernel's boot log (journal)"}},
      {"no ring buffer", none, dir_.root(),
       ComplaintLog{std::string("2\t") + kAborted + "\n", "the kernel's boot log (journal)"}},
      {"past the boot's start, and no journal", kmsg.root() + "/rotated", none,
       ComplaintLog{std::string("4712\t") + kNotFound + "\n", "the kernel's boot log"}},
      {"neither", none, none, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadKernelComplaints(c.kmsg, c.journal, kBoot), c.expected) << c.what;
}

}  // namespace
}  // namespace norvane::winio
