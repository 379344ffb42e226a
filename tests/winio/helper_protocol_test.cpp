// The helper's protocol through real pipes: the serving loop (in-process or
// in a forked child) over an image-backed page source, and the client side,
// HelperSource, against helpers that serve, refuse, die, stall or lie.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "helper_client.h"
#include "helper_protocol.h"
#include "helper_test_support.h"
#include "platform_info.h"
#include "serve.h"
#include "table_files.h"
#include "winio.h"

namespace norvane::winio {
namespace {

using helper::Answer;
using helper::Request;
using testing::Image;

// ACPI tables at 0x100000-0x1fffff, reserved memory in the MiB after it,
// then a MiB of RAM, and a device's registers.
MemoryMap TestMap() {
  MemoryMap map({{0x100000, 0x1fffff, true, "ACPI Tables"},
                 {0x200000, 0x2fffff, false, "Reserved"},
                 {0x300000, 0x3fffff, true, "System RAM"},
                 {0x400000, 0x400fff, false, "Reserved"}});
  map.SetDevices(std::vector<MemoryRange>{{0x400000, 0x4003ff, false, "HPET 0"}});
  return map;
}

const RsdpPointer kRsdp{0x1f77d014, WINIO_RSDP_EFI_SYSTAB};

// A child that runs body with the requests' read end and the answers'
// write end; the parent gets the other ends.
template <typename Body>
pid_t ForkFake(int* to, int* from, Body body) {
  int requests[2], answers[2];
  EXPECT_EQ(::pipe(requests), 0);
  EXPECT_EQ(::pipe(answers), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(requests[1]);
    ::close(answers[0]);
    body(requests[0], answers[1]);
    ::_exit(0);
  }
  ::close(requests[0]);
  ::close(answers[1]);
  *to = requests[1];
  *from = answers[0];
  return pid;
}

// The image the helpers in these tests serve: an RSDP in the BIOS area
// whose RSDT lists a table of a page at 0x150000, and one across a page
// boundary in reserved memory, a header long (its signature is none).
// That is all the helper serves.
class HelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_.Put(0xF6A10, {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' ', 0, 'O', 'E', 'M', 'I', 'D', ' ', 0,
                         0x00, 0x00, 0x16, 0x00});  // RSDT at 0x160000
    image_.Put(0x160000, {'R', 'S', 'D', 'T', 44, 0, 0, 0});
    image_.Put(0x160024, {0x00, 0x00, 0x15, 0x00, 0xfc, 0x0f, 0x20, 0x00});
    image_.Put(0x150000, {'D', 'E', 'A', 'D', 0x00, 0x10, 0x00, 0x00});
    image_.Put(0x200ffc, {1, 2, 3, 4, 5, 6, 7, 8});  // in reserved memory
    image_.Put(0x300000, {0});
  }

  std::unique_ptr<PageSource> ImageSourceFor() {
    const int fd = OpenForReading(image_.path());
    EXPECT_GE(fd, 0);
    return std::make_unique<ImageSource>(fd, image_.path());
  }

  // A child process that serves the image with ServeRequests and exits 0
  // when that returned true.  Returns its pid; *to and *from are our ends.
  pid_t ForkServer(int* to, int* from) {
    return ForkFake(to, from, [this](int in, int out) {
      ::signal(SIGPIPE, SIG_IGN);
      std::unique_ptr<PageSource> source = ImageSourceFor();
      std::string err;
      if (!ServeRequestsOver(in, out, *source, &err)) ::_exit(1);
    });
  }

  static bool ServeRequestsOver(int in, int out, PageSource& source, std::string* err) {
    return helper::ServeRequests(in, out, source, TestMap(), kRsdp, err);
  }

  static int ExitCode(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  Image image_;
};

TEST_F(HelperTest, AnswersPagesExactReadsAndTheRsdp) {
  int to, from;
  const pid_t pid = ForkServer(&to, &from);
  {
    HelperSource source(from, to);
    uint8_t page[kPageSize];
    ASSERT_EQ(source.ReadPage(0xF6000, page), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page) + 0xA10, 8), "RSD PTR ");
    ASSERT_EQ(source.ReadPage(0x150000, page), 0);  // a table's page, above 1 MiB
    EXPECT_EQ(page[0], 'D');
    EXPECT_EQ(page[5], 0x10);

    // Exact reads anywhere, reserved memory included, of every size.
    uint8_t bytes[8] = {};
    // Never sent: the helper would end on it.
    EXPECT_EQ(source.ReadExact(0x200ffe, bytes, 4), EINVAL);
    EXPECT_EQ(source.ReadExact(0x200ffc, bytes, 9), EINVAL);
    ASSERT_EQ(source.ReadExact(0x200ffc, bytes, 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(source.ReadExact(0x200ffd, bytes, 1), 0);
    EXPECT_EQ(bytes[0], 2);
    ASSERT_EQ(source.ReadExact(0x201000, bytes, 8), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{5, 6, 7, 8}));

    const std::optional<RsdpPointer> rsdp = source.FirmwareRsdp();
    ASSERT_TRUE(rsdp);
    EXPECT_EQ(rsdp->address, kRsdp.address);
    EXPECT_EQ(rsdp->source, WINIO_RSDP_EFI_SYSTAB);
    EXPECT_EQ(source.broken(), 0);
    EXPECT_EQ(source.Name(), "/dev/mem through norvane-helper");
  }
  // Closing its input ended it, as a clean end.
  EXPECT_EQ(ExitCode(pid), 0);
}

TEST_F(HelperTest, RefusesPagesOutsideFirmwareMemoryAndGoesOn) {
  int to, from;
  const pid_t pid = ForkServer(&to, &from);
  {
    HelperSource source(from, to);
    uint8_t page[kPageSize];
    std::memset(page, 0xCC, sizeof page);
    // The page of a header in reserved memory: its bytes alone are served.
    EXPECT_EQ(source.ReadPage(0x200000, page), kRefusedOutsideTables);
    EXPECT_EQ(page[0xffc], 0) << "a refused page reads as zeros";
    EXPECT_EQ(page[0], 0);
    EXPECT_EQ(source.ReadPage(0x7fff0000, page), kRefusedOutsideTables);  // in no entry at all
    // Firmware memory that holds no table, and bytes past a table's header.
    EXPECT_EQ(source.ReadPage(0x170000, page), kRefusedOutsideTables);
    uint8_t bytes[8];
    EXPECT_EQ(source.ReadExact(0x170000, bytes, 4), kRefusedOutsideTables);
    EXPECT_EQ(source.ReadExact(0x201020, bytes, 1), kRefusedOutsideTables);
    EXPECT_EQ(source.ReadExact(0x20101c, bytes, 8), kRefusedOutsideTables) << "half inside";
    ASSERT_EQ(source.ReadExact(0x20101c, bytes, 4), 0);
    // Each refusal says why.
    EXPECT_EQ(source.ReadPage(0x300000, page), kRefusedSystemRam);
    EXPECT_EQ(source.ReadExact(0x3ffffc, bytes, 4), kRefusedSystemRam);
    EXPECT_EQ(source.ReadPage(0x400000, page), kRefusedDeviceMemory);
    EXPECT_EQ(source.ReadExact(0x400000, bytes, 4), kRefusedDeviceMemory);
    EXPECT_EQ(source.ReadExact(0x400800, bytes, 4), kRefusedOutsideTables) << "reserved, past the device";
    EXPECT_EQ(source.broken(), 0);
    ASSERT_EQ(source.ReadPage(0x150000, page), 0);
    EXPECT_EQ(page[0], 'D');
  }
  EXPECT_EQ(ExitCode(pid), 0);
}

// Feeds raw request bytes to serve (a ServeRequests in-process) and returns
// what it wrote; *ok is what it returned.
std::string ServeWith(const std::vector<Request>& requests, size_t cut_last_to,
                      const std::function<bool(int in, int out, std::string* err)>& serve, bool* ok) {
  std::vector<uint8_t> input(requests.size() * helper::kRequestSize);
  for (size_t i = 0; i < requests.size(); ++i) ToBytes(requests[i], &input[i * helper::kRequestSize]);
  if (cut_last_to) input.resize(input.size() - helper::kRequestSize + cut_last_to);
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  std::string err;
  *ok = serve(in[0], out[1], &err);
  ::close(in[0]);
  ::close(out[1]);
  std::string written = testing::ReadToEnd(out[0]);
  ::close(out[0]);
  if (!*ok) {
    EXPECT_FALSE(err.empty());
  }
  return written;
}

std::string Serve(const std::vector<Request>& requests, size_t cut_last_to, PageSource& source, bool* ok) {
  return ServeWith(
      requests, cut_last_to,
      [&source](int in, int out, std::string* err) {
        return helper::ServeRequests(in, out, source, TestMap(), std::nullopt, err);
      },
      ok);
}

std::string Serve(const std::vector<Request>& requests, const helper::Served& served) {
  bool ok = false;
  const std::string out = ServeWith(
      requests, 0, [&served](int in, int out, std::string* err) { return helper::ServeRequests(in, out, served, err); },
      &ok);
  EXPECT_TRUE(ok);
  return out;
}

// The answers in what the helper wrote, and the pages after them.
std::vector<std::pair<Answer, std::string>> Answers(const std::string& written) {
  std::vector<std::pair<Answer, std::string>> answers;
  for (size_t at = 0; at + helper::kAnswerSize <= written.size();) {
    const Answer a = helper::FromBytes<Answer>(reinterpret_cast<const uint8_t*>(written.data()) + at);
    at += helper::kAnswerSize;
    std::string page;
    if (helper::AnswerHasPage(a.op)) {
      page = written.substr(at, kPageSize);
      at += kPageSize;
    }
    answers.emplace_back(a, page);
  }
  return answers;
}

TEST_F(HelperTest, APageIsServedOnlyWhenAllOfItIsAllowed) {
  std::unique_ptr<PageSource> source = ImageSourceFor();
  helper::Served served;
  served.memory = source.get();
  served.map = TestMap();
  // A page, the byte after it, and the byte before it.
  served.allowed.Add(0x150000, kPageSize);
  served.allowed.Add(0x151000, 1);
  served.allowed.Add(0x14FFFF, 1);
  const auto answers = Answers(Serve({{helper::kOpReadPage, 0, 0x150000},
                                      {helper::kOpReadPage, 0, 0x151000},
                                      {helper::kOpReadPage, 0, 0x14F000},
                                      {helper::kOpReadExact, 1, 0x151000},
                                      {helper::kOpReadExact, 2, 0x151000},
                                      {helper::kOpReadExact, 1, 0x14FFFF}},
                                     served));
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers[0].first.error, 0);
  EXPECT_EQ(answers[0].second.substr(0, 4), "DEAD");
  EXPECT_EQ(answers[1].first.error, kRefusedOutsideTables) << "a page whose first byte alone is allowed";
  EXPECT_EQ(answers[1].second, std::string(kPageSize, '\0'));
  EXPECT_EQ(answers[2].first.error, kRefusedOutsideTables) << "a page whose last byte alone is allowed";
  EXPECT_EQ(answers[3].first.error, 0);
  EXPECT_EQ(answers[4].first.error, kRefusedOutsideTables);
  EXPECT_EQ(answers[5].first.error, 0);
}

TEST_F(HelperTest, EndsAtTheFirstMalformedRequest) {
  const Request good{helper::kOpReadExact, 4, 0x150000};
  struct Case {
    const char* what;
    Request bad;
    size_t cut_to;  // the bad request cut off to this many bytes; 0: whole
  } cases[] = {
      {"no op", {0, 0, 0}, 0},
      {"unknown op", {99, 0, 0x1000}, 0},
      {"page with a size", {helper::kOpReadPage, 4, 0x1000}, 0},
      {"misaligned page", {helper::kOpReadPage, 0, 0xF6001}, 0},
      {"exact of 0 bytes", {helper::kOpReadExact, 0, 0x1000}, 0},
      {"exact of 9 bytes", {helper::kOpReadExact, 9, 0x1000}, 0},
      {"exact of 2^32-1 bytes", {helper::kOpReadExact, 0xffffffff, 0x1000}, 0},
      {"exact across a page", {helper::kOpReadExact, 4, 0x1ffe}, 0},
      {"exact across 2^64", {helper::kOpReadExact, 8, 0xfffffffffffffffc}, 0},
      {"RSDP with an address", {helper::kOpFirmwareRsdp, 0, 0xF0000}, 0},
      {"RSDP with a size", {helper::kOpFirmwareRsdp, 8, 0}, 0},
      {"end of the start-up with an address", {helper::kOpEndStartup, 0, 0x1000}, 0},
      {"page with a signature", {helper::kOpReadPage, 0, 0x1000, {'F', 'A', 'C', 'P'}, 0}, 0},
      {"exact with an instance", {helper::kOpReadExact, 4, 0x1000, {}, 1}, 0},
      {"list with a size", {helper::kOpTableList, 4, 0}, 0},
      {"list at an unaligned offset", {helper::kOpTableList, 0, 100}, 0},
      {"list beyond the longest", {helper::kOpTableList, 0, 0x40000}, 0},
      {"list with a signature", {helper::kOpTableList, 0, 0, {'D', 'S', 'D', 'T'}, 0}, 0},
      {"complaints with a size", {helper::kOpAcpiComplaints, 4, 0}, 0},
      {"complaints at an unaligned offset", {helper::kOpAcpiComplaints, 0, 100}, 0},
      {"complaints beyond the most", {helper::kOpAcpiComplaints, 0, (kMaxComplaintBytes / kPageSize + 1) * kPageSize}, 0},
      {"complaints with an instance", {helper::kOpAcpiComplaints, 0, 0, {}, 1}, 0},
      {"copy of no signature", {helper::kOpTableCopy, 0, 0, {}, 1}, 0},
      {"copy of a path", {helper::kOpTableCopy, 0, 0, {'.', '.', '/', 'x'}, 1}, 0},
      {"copy of instance 0", {helper::kOpTableCopy, 0, 0, {'D', 'S', 'D', 'T'}, 0}, 0},
      {"copy of instance 1000", {helper::kOpTableCopy, 0, 0, {'D', 'S', 'D', 'T'}, 1000}, 0},
      {"copy with a size", {helper::kOpTableCopy, 8, 0, {'D', 'S', 'D', 'T'}, 1}, 0},
      {"copy at an unaligned offset", {helper::kOpTableCopy, 0, 8, {'D', 'S', 'D', 'T'}, 1}, 0},
      {"copy beyond 16 MiB", {helper::kOpTableCopy, 0, 16 << 20, {'D', 'S', 'D', 'T'}, 1}, 0},
      {"cut-off request", good, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<PageSource> source = ImageSourceFor();
    bool ok = true;
    // A good request before it is answered, none after it.
    const std::string out = Serve({good, c.bad, good}, 0, *source, &ok);
    if (c.cut_to) {
      const std::string cut = Serve({good, c.bad}, c.cut_to, *source, &ok);
      EXPECT_FALSE(ok);
      EXPECT_EQ(cut.size(), helper::kAnswerSize);
      continue;
    }
    EXPECT_FALSE(ok);
    ASSERT_EQ(out.size(), helper::kAnswerSize);
    const Answer a = helper::FromBytes<Answer>(reinterpret_cast<const uint8_t*>(out.data()));
    EXPECT_EQ(a.error, 0);
    EXPECT_EQ(a.bytes[0], 'D');
  }
}

TEST_F(HelperTest, EndsCleanlyAtTheEndOfInputBetweenRequests) {
  std::unique_ptr<PageSource> source = ImageSourceFor();
  bool ok = false;
  EXPECT_EQ(Serve({}, 0, *source, &ok), "");
  EXPECT_TRUE(ok);
  const std::string out = Serve({{helper::kOpReadPage, 0, 0xF6000}, {helper::kOpFirmwareRsdp, 0, 0}}, 0,
                                *source, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(out.size(), helper::kAnswerSize + kPageSize + helper::kAnswerSize);
  EXPECT_EQ(out.substr(helper::kAnswerSize + 0xA10, 8), "RSD PTR ");
  const Answer rsdp = helper::FromBytes<Answer>(
      reinterpret_cast<const uint8_t*>(out.data()) + helper::kAnswerSize + kPageSize);
  EXPECT_EQ(rsdp.op, helper::kOpFirmwareRsdp);
  EXPECT_EQ(rsdp.error, ENOENT);  // this server knows no RSDP
}

// A source whose reads fail, leaving garbage in the buffer.
class FailingSource : public PageSource {
 public:
  int ReadPage(uint64_t, uint8_t* out) override {
    std::memset(out, 0xEE, kPageSize);
    return EIO;
  }
  int ReadExact(uint64_t, uint8_t* out, size_t n) override {
    std::memset(out, 0xEE, n);
    return EPERM;
  }
  std::string Name() const override { return "failing"; }
};

TEST_F(HelperTest, PassesOnWhyAReadFailedAndNothingOfWhatItRead) {
  FailingSource source;
  bool ok = false;
  const std::string out =
      Serve({{helper::kOpReadPage, 0, 0xF6000}, {helper::kOpReadExact, 8, 0xF6A10}}, 0, source, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(out.size(), 2 * helper::kAnswerSize + kPageSize);
  const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
  EXPECT_EQ(helper::FromBytes<Answer>(bytes).error, EIO);
  EXPECT_EQ(out.substr(helper::kAnswerSize, kPageSize), std::string(kPageSize, '\0'));
  const Answer exact = helper::FromBytes<Answer>(bytes + helper::kAnswerSize + kPageSize);
  EXPECT_EQ(exact.error, EPERM);
  EXPECT_EQ(std::vector<uint8_t>(exact.bytes, exact.bytes + 8), std::vector<uint8_t>(8, 0));
}

TEST_F(HelperTest, ADeadHelperFailsEveryReadWithEpipeAtOnce) {
  int to, from;
  const pid_t pid = ForkServer(&to, &from);
  HelperSource source(from, to);
  uint8_t page[kPageSize];
  ASSERT_EQ(source.ReadPage(0xF6000, page), 0);

  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));

  std::memset(page, 0xCC, sizeof page);
  EXPECT_EQ(source.ReadPage(0xF7000, page), EPIPE);
  EXPECT_EQ(page[0], 0);
  uint8_t bytes[4];
  EXPECT_EQ(source.ReadExact(0x200000, bytes, 4), EPIPE);
  EXPECT_EQ(source.ReadPage(0xF6000, page), EPIPE);
  EXPECT_FALSE(source.FirmwareRsdp());
  EXPECT_EQ(source.broken(), EPIPE);
}

// A helper that answers every request, after delay_ms: pages and exact
// reads with zeros.
pid_t ForkSlowHelper(int* to, int* from, int delay_ms) {
  return ForkFake(to, from, [delay_ms](int in, int out) {
    ::signal(SIGPIPE, SIG_IGN);
    uint8_t request[helper::kRequestSize];
    while (::read(in, request, sizeof request) == static_cast<ssize_t>(sizeof request)) {
      ::usleep(static_cast<useconds_t>(delay_ms) * 1000);
      const Request r = helper::FromBytes<Request>(request);
      std::vector<uint8_t> answer(helper::kAnswerSize + kPageSize);
      Answer a;
      a.op = r.op;
      a.size = r.size;
      a.address = r.address;
      helper::ToBytes(a, answer.data());
      const size_t n = helper::AnswerHasPage(r.op) ? answer.size() : helper::kAnswerSize;
      if (::write(out, answer.data(), n) != static_cast<ssize_t>(n)) return;
    }
  });
}

TEST_F(HelperTest, StartUpWaitsForTheHelperNoLongerThanItsBudget) {
  int to, from;
  // Answers at about 0.4 s and 0.8 s, the third at 1.2 s: 0.2 s either side
  // of the budget, for a loaded machine.
  const pid_t pid = ForkSlowHelper(&to, &from, 400);
  {
    HelperSource source(from, to, pid, /*timeout_ms=*/5000, /*startup_budget_ms=*/1000);
    uint8_t page[kPageSize];
    EXPECT_EQ(source.ReadPage(0xF0000, page), 0);
    EXPECT_EQ(source.ReadPage(0xF1000, page), 0);
    // Each answer would come in time; the third does not fit the budget.
    EXPECT_EQ(source.ReadPage(0xF2000, page), ETIMEDOUT);
    EXPECT_EQ(source.broken(), ETIMEDOUT);
    uint8_t bytes[4];
    EXPECT_EQ(source.ReadExact(0xF0000, bytes, 4), ETIMEDOUT);
    source.EndStartup();
    EXPECT_EQ(source.ReadPage(0xF0000, page), ETIMEDOUT) << "given up for good";
  }
  // Given up, the helper was killed and reaped.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(HelperTest, AfterStartUpEachAnswerHasItsOwnTimeout) {
  int to, from;
  const pid_t pid = ForkSlowHelper(&to, &from, 200);
  HelperSource source(from, to, pid, /*timeout_ms=*/5000, /*startup_budget_ms=*/500);
  uint8_t page[kPageSize];
  EXPECT_EQ(source.ReadPage(0xF0000, page), 0);
  source.EndStartup();
  for (uint64_t a = 0xF1000; a < 0xF6000; a += kPageSize) EXPECT_EQ(source.ReadPage(a, page), 0);
  EXPECT_EQ(source.broken(), 0);
}

TEST_F(HelperTest, AHelperThatStopsAnsweringTimesOutAndIsKilled) {
  int to, from;
  // Reads a request, then neither answers nor ends, even at the end of its
  // input.
  const pid_t pid = ForkFake(&to, &from, [](int in, int) {
    ::signal(SIGPIPE, SIG_IGN);
    uint8_t request[helper::kRequestSize];
    (void)!::read(in, request, sizeof request);
    for (;;) ::pause();
  });
  {
    HelperSource source(from, to, pid, /*timeout_ms=*/200);
    uint8_t page[kPageSize];
    EXPECT_EQ(source.ReadPage(0xF6000, page), ETIMEDOUT);
    uint8_t bytes[4];
    EXPECT_EQ(source.ReadExact(0xF6000, bytes, 4), ETIMEDOUT);
    EXPECT_EQ(source.broken(), ETIMEDOUT);
  }
  // Given up, it was killed and reaped: it is not our child any more.
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(HelperTest, AnAnswerToAnotherRequestBreaksTheChannel) {
  struct Case {
    const char* what;
    void (*change)(Answer*);
  } cases[] = {
      {"another address", [](Answer* a) { a->address += kPageSize; }},
      {"another op", [](Answer* a) { a->op = helper::kOpReadExact; }},
      {"another size", [](Answer* a) { a->size = 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int to, from;
    const pid_t pid = ForkFake(&to, &from, [&c](int in, int out) {
      uint8_t bytes[helper::kRequestSize];
      if (::read(in, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes)) return;
      const Request r = helper::FromBytes<Request>(bytes);
      Answer a;
      a.op = r.op;
      a.size = r.size;
      a.address = r.address;
      c.change(&a);
      uint8_t answer[helper::kMaxAnswerBytes] = {};
      ToBytes(a, answer);
      (void)!::write(out, answer, sizeof answer);
      (void)!::read(in, bytes, sizeof bytes);  // until the client lets go
    });
    {
      HelperSource source(from, to, pid);
      uint8_t page[kPageSize];
      EXPECT_EQ(source.ReadPage(0xF6000, page), EPROTO);
      EXPECT_EQ(source.ReadPage(0xF6000, page), EPROTO);
    }
  }
}

TEST_F(HelperTest, AHelloIsReadWholeOrNotAtAll) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  helper::Hello hello;
  hello.status = helper::HelloStatus::kDevMemFailed;
  hello.error = EPERM;
  helper::SetLockdown(&hello, "integrity");
  uint8_t bytes[helper::kHelloSize];
  ToBytes(hello, bytes);
  // In two pieces, as a pipe may deliver it.
  ASSERT_EQ(::write(fds[1], bytes, 10), 10);
  ASSERT_EQ(::write(fds[1], bytes + 10, sizeof bytes - 10), static_cast<ssize_t>(sizeof bytes - 10));
  std::string err;
  std::optional<helper::Hello> got = ReadHello(fds[0], 1000, -1, nullptr, &err);
  ASSERT_TRUE(got) << err;
  EXPECT_EQ(helper::LockdownOf(*got), "integrity");
  EXPECT_EQ(HelloError(*got), DevMemOpenError(EPERM, "integrity"));

  // Half a Hello, then the end.
  ASSERT_EQ(::write(fds[1], bytes, 20), 20);
  ::close(fds[1]);
  EXPECT_FALSE(ReadHello(fds[0], 1000, -1, nullptr, &err));
  EXPECT_NE(err.find("cut off"), std::string::npos) << err;
  ::close(fds[0]);
}

TEST(HelloError, SaysWhyTheHelperDoesNotServe) {
  helper::Hello ready;
  EXPECT_EQ(HelloError(ready), "");

  helper::Hello h;
  h.status = helper::HelloStatus::kDevMemFailed;
  h.error = ENOENT;
  EXPECT_EQ(HelloError(h), DevMemOpenError(ENOENT, ""));
  h.error = EPERM;  // as root, no lockdown: not a matter of being root
  EXPECT_NE(HelloError(h).find("CAP_SYS_RAWIO"), std::string::npos) << HelloError(h);
  h.status = helper::HelloStatus::kNoUser;
  EXPECT_NE(HelloError(h).find("pkexec"), std::string::npos) << HelloError(h);
  h.status = helper::HelloStatus::kDropFailed;
  EXPECT_NE(HelloError(h).find("root rights"), std::string::npos) << HelloError(h);
  h.status = static_cast<helper::HelloStatus>(77);
  EXPECT_NE(HelloError(h).find("77"), std::string::npos) << HelloError(h);

  helper::Hello other = ready;
  other.version = 1;  // a helper from before the kernel's record was served
  EXPECT_NE(HelloError(other).find("version of the protocol (1, not 4)"), std::string::npos) << HelloError(other);
  other = ready;
  other.magic = 0x12345678;
  EXPECT_NE(HelloError(other).find("reinstall"), std::string::npos);
}

// A helper that serves the kernel's record too: a table list of more than
// a page, and copies in a folder laid out like /sys/firmware/acpi/tables.
class RecordTest : public HelperTest {
 protected:
  void SetUp() override {
    HelperTest::SetUp();
    char tmpl[] = "/tmp/norvane-tables-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ + "/dynamic");
    for (int i = 0; i < 60; ++i)
      list_.lines += "ACPI: SSDT 0x000000007FE1" + std::to_string(1000 + i) +
                     " 0000CA (v01 BOCHS  NVDIMM   00000001 BXPC 00000001)\n";
    list_.source = "the kernel's boot log (journal)";
    ASSERT_GT(list_.lines.size(), kPageSize);
    for (size_t i = 0; i < 9000; ++i) dsdt_.push_back(static_cast<uint8_t>(i * 7));
    Write("DSDT", dsdt_);
    Write("FACP", {'F', 'A', 'C', 'P'});
    Write("SSDT1", {1});
    Write("SSDT2", {2, 2});
    Write("dynamic/SSDT3", {3, 3, 3});
    Write("EMPT", {});
    Write("notes.txt", {'x'});  // not a copy's name
    std::filesystem::create_symlink(dir_ + "/FACP", dir_ + "/APIC");  // never followed
    std::filesystem::create_directory(dir_ + "/HPET");                // not a file
    ASSERT_EQ(::mkfifo((dir_ + "/SLIT").c_str(), 0644), 0);           // a FIFO
    // A device node (/dev/null's), where this process may make one.
    (void)!::mknod((dir_ + "/SRAT").c_str(), S_IFCHR | 0644, ::makedev(1, 3));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // A child serving the record, with memory open or closed (memory_error).
  pid_t ForkRecordServer(int* to, int* from, int memory_error) {
    return ForkFake(to, from, [this, memory_error](int in, int out) {
      ::signal(SIGPIPE, SIG_IGN);
      std::unique_ptr<PageSource> source = ImageSourceFor();
      helper::TableFiles tables = helper::TableFiles::Open(dir_);
      helper::Served served;
      served.memory = memory_error ? nullptr : source.get();
      served.memory_error = memory_error;
      served.map = TestMap();
      served.table_list = list_;
      served.tables = &tables;
      served.complaints = complaints_;
      if (!memory_error) served.allowed = helper::WalkTables(*source, served.map, std::nullopt, list_).allowed;
      std::string err;
      if (!helper::ServeRequests(in, out, served, &err)) ::_exit(1);
    });
  }

  std::string dir_;
  TableList list_;
  std::optional<ComplaintLog> complaints_;
  std::vector<uint8_t> dsdt_;
};

// The boot log's ACPI complaints, in pages, with where they were read
// (the ring buffer, or the journal); none where the log was not read, and
// the channel stays whole.
TEST_F(RecordTest, ServesTheComplaintsInPages) {
  std::string text;
  for (int i = 1; text.size() < 3 * kPageSize; ++i)
    text += std::to_string(i) + "\tACPI Error: Aborting method \\_SB.GDEV due to previous error (AE_NOT_FOUND)\n";
  for (const std::optional<ComplaintLog>& given :
       {std::optional<ComplaintLog>({text, kBootLogSource}), std::optional<ComplaintLog>({text, kJournalSource}),
        std::optional<ComplaintLog>({"", kJournalSource}), std::optional<ComplaintLog>({"", kBootLogSource}),
        std::optional<ComplaintLog>()}) {
    complaints_ = given;
    int to, from;
    const pid_t pid = ForkRecordServer(&to, &from, 0);
    {
      HelperSource source(from, to);
      EXPECT_EQ(source.KernelComplaints(), given);
      EXPECT_EQ(source.broken(), 0);
      EXPECT_TRUE(source.KernelTableList());
    }
    EXPECT_EQ(ExitCode(pid), 0);
  }
}

TEST_F(RecordTest, ServesTheTableListAndCopiesInPages) {
  int to, from;
  const pid_t pid = ForkRecordServer(&to, &from, 0);
  {
    HelperSource source(from, to);
    const std::optional<TableList> list = source.KernelTableList();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->lines, list_.lines);
    EXPECT_EQ(list->source, "the kernel's boot log (journal)");

    struct Case {
      const char* signature;
      int instance;
      std::vector<uint8_t> expected;
      int error;  // 0: expected is the copy
    } cases[] = {
        {"DSDT", 1, dsdt_, 0},  // three pages' worth
        {"FACP", 1, {'F', 'A', 'C', 'P'}, 0},
        {"SSDT", 1, {1}, 0},
        {"SSDT", 2, {2, 2}, 0},
        {"SSDT", 3, {3, 3, 3}, 0},  // in dynamic/
        {"EMPT", 1, {}, 0},
        {"SSDT", 4, {}, ENOENT},
        {"APIC", 1, {}, ENOENT},  // a symbolic link
        {"HPET", 1, {}, ENOENT},  // a folder
        {"SLIT", 1, {}, ENOENT},  // a FIFO, never an empty copy
        {"SRAT", 1, {}, ENOENT},  // a device node (or nothing, where none could be made)
        {"note", 1, {}, ENOENT},
        {"DSD", 1, {}, EINVAL},  // never sent: the helper would end on it
        {"DSDT", 0, {}, EINVAL},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.signature) + std::to_string(c.instance));
      std::vector<uint8_t> copy{9};
      int error = 0;
      EXPECT_EQ(source.TableCopy(c.signature, c.instance, kMaxTableCopyBytes, &copy, &error), c.error == 0);
      if (c.error == 0) EXPECT_EQ(copy, c.expected);
      else EXPECT_EQ(error, c.error);
    }
    std::vector<uint8_t> copy;
    int error = 0;
    EXPECT_FALSE(source.TableCopy("DSDT", 1, dsdt_.size() - 1, &copy, &error));
    EXPECT_EQ(error, EFBIG);
    EXPECT_TRUE(source.TableCopy("DSDT", 1, dsdt_.size(), &copy, &error));

    uint8_t page[kPageSize];
    ASSERT_EQ(source.ReadPage(0xF6000, page), 0);  // memory is open as well
    EXPECT_EQ(source.broken(), 0);
  }
  EXPECT_EQ(ExitCode(pid), 0);
}

TEST_F(RecordTest, ClosedMemoryFailsReadsWithTheOpensErrno) {
  // The server answers reads with the errno...
  std::vector<Request> requests{{helper::kOpReadPage, 0, 0xF6000}, {helper::kOpReadExact, 4, 0x200000}};
  std::vector<uint8_t> input(requests.size() * helper::kRequestSize);
  for (size_t i = 0; i < requests.size(); ++i) ToBytes(requests[i], &input[i * helper::kRequestSize]);
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  helper::Served served;
  served.memory_error = EPERM;
  std::string err;
  EXPECT_TRUE(helper::ServeRequests(in[0], out[1], served, &err)) << err;
  ::close(in[0]);
  ::close(out[1]);
  const std::string answers = testing::ReadToEnd(out[0]);
  ::close(out[0]);
  ASSERT_EQ(answers.size(), 2 * helper::kAnswerSize + kPageSize);
  const auto* bytes = reinterpret_cast<const uint8_t*>(answers.data());
  EXPECT_EQ(helper::FromBytes<Answer>(bytes).error, EPERM);
  EXPECT_EQ(helper::FromBytes<Answer>(bytes + helper::kAnswerSize + kPageSize).error, EPERM);

  // ... and a client told by the Hello does not even ask.
  int to, from;
  const pid_t pid = ForkRecordServer(&to, &from, EPERM);
  {
    HelperSource source(from, to);
    helper::Hello hello;
    hello.status = helper::HelloStatus::kMemoryClosed;
    hello.error = EPERM;
    helper::SetLockdown(&hello, "integrity");
    EXPECT_EQ(HelloError(hello), "");
    const std::optional<ClosedMemory> closed = HelloMemoryClosed(hello);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->why, "/dev/mem is closed by kernel lockdown (integrity)");
    source.CloseMemory(*closed);
    uint8_t page[kPageSize];
    std::memset(page, 0xCC, sizeof page);
    EXPECT_EQ(source.ReadPage(0xF6000, page), EPERM);
    EXPECT_EQ(page[0xA10], 0);
    uint8_t b[4] = {1, 1, 1, 1};
    EXPECT_EQ(source.ReadExact(0xF6A10, b, 4), EPERM);
    EXPECT_EQ(b[0], 0);
    ASSERT_TRUE(source.KernelTableList());
    std::vector<uint8_t> copy;
    int error = 0;
    EXPECT_TRUE(source.TableCopy("SSDT", 2, kMaxTableCopyBytes, &copy, &error));
    EXPECT_EQ(source.MemoryClosed()->why, closed->why);
  }
  EXPECT_EQ(ExitCode(pid), 0);

  helper::Hello ready;
  EXPECT_FALSE(HelloMemoryClosed(ready));
  helper::Hello none;
  none.status = helper::HelloStatus::kMemoryClosed;
  none.error = ENOENT;
  EXPECT_EQ(HelloMemoryClosed(none)->why,
            "there is no /dev/mem (a kernel without CONFIG_DEVMEM, or a container)");
  EXPECT_EQ(HelloMemoryClosed(none)->error, ENOENT);
}

TEST_F(RecordTest, WithoutARecordTheHelperSaysThereIsNone) {
  std::unique_ptr<PageSource> source = ImageSourceFor();
  bool ok = false;
  Request copy{helper::kOpTableCopy, 0, 0, {'D', 'S', 'D', 'T'}, 1};
  const std::string out = Serve({{helper::kOpTableList, 0, 0}, copy}, 0, *source, &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(out.size(), 2 * (helper::kAnswerSize + kPageSize));
  const auto* bytes = reinterpret_cast<const uint8_t*>(out.data());
  EXPECT_EQ(helper::FromBytes<Answer>(bytes).error, ENOENT);
  EXPECT_EQ(helper::FromBytes<Answer>(bytes + helper::kAnswerSize + kPageSize).error, ENOENT);
}

// The MSDM and the SLIC hold a product key after their header: until the
// program's start-up is over, their bytes past the header are not served,
// from memory nor as the kernel's copies; then they are.
TEST_F(RecordTest, TheProductKeysWaitForTheEndOfTheStartUp) {
  constexpr uint64_t kMsdm = 0x180000;
  image_.Put(kMsdm, {'M', 'S', 'D', 'M', 0x00, 0x10, 0, 0});
  image_.Put(kMsdm + 56, {'K', 'E', 'Y', '-', '1'});
  std::vector<uint8_t> msdm(0x55, 'K'), slic(0x176, 'S');
  Write("MSDM", msdm);
  Write("SLIC", slic);
  std::unique_ptr<PageSource> source = ImageSourceFor();
  const helper::TableFiles tables = helper::TableFiles::Open(dir_);
  helper::Served served;
  served.memory = source.get();
  served.map = TestMap();
  served.tables = &tables;
  served.allowed.Add(kMsdm, kPageSize);
  served.product_keys.Add(kMsdm + 36, kPageSize - 36);
  auto copy = [](const char (&signature)[5]) {
    Request r{helper::kOpTableCopy, 0, 0};
    std::memcpy(r.signature, signature, 4);
    r.instance = 1;
    return r;
  };
  const std::vector<Request> reads = {{helper::kOpReadPage, 0, kMsdm},  {helper::kOpReadExact, 8, kMsdm},
                                      {helper::kOpReadExact, 8, kMsdm + 56}, copy("MSDM"),
                                      copy("SLIC"),                         copy("DSDT")};
  std::vector<Request> requests = reads;
  requests.push_back({helper::kOpEndStartup, 0, 0});
  requests.insert(requests.end(), reads.begin(), reads.end());
  const auto answers = Answers(Serve(requests, served));
  ASSERT_EQ(answers.size(), 2 * reads.size() + 1);

  // At start-up: the header alone, and the other tables' copies.
  EXPECT_EQ(answers[0].first.error, kRefusedOutsideTables);
  EXPECT_EQ(answers[0].second, std::string(kPageSize, '\0'));
  EXPECT_EQ(answers[1].first.error, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answers[1].first.bytes), 4), "MSDM");
  EXPECT_EQ(answers[2].first.error, kRefusedOutsideTables);
  EXPECT_EQ(answers[2].first.bytes[0], 0);
  EXPECT_EQ(answers[3].first.error, kRefusedOutsideTables);
  EXPECT_EQ(answers[3].second, std::string(kPageSize, '\0'));
  EXPECT_EQ(answers[4].first.error, kRefusedOutsideTables);
  EXPECT_EQ(answers[5].first.error, 0);
  EXPECT_EQ(answers[5].first.total, dsdt_.size());
  EXPECT_EQ(answers[6].first.error, 0) << "the end of the start-up";

  // After it, all of them.
  const auto* after = &answers[7];
  EXPECT_EQ(after[0].first.error, 0);
  EXPECT_EQ(after[0].second.substr(56, 5), "KEY-1");
  EXPECT_EQ(after[2].first.error, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(after[2].first.bytes), 5), "KEY-1");
  EXPECT_EQ(after[3].first.error, 0);
  EXPECT_EQ(after[3].first.total, msdm.size());
  EXPECT_EQ(after[3].second.substr(0, msdm.size()), std::string(msdm.begin(), msdm.end()));
  EXPECT_EQ(after[4].first.error, 0);
  EXPECT_EQ(after[4].first.total, slic.size());
}

// A boot log read whole that no longer holds the list (written over since
// boot), or that never held one, is not the same as no log: the library
// says which to the user.
TEST_F(RecordTest, AListGoneFromTheLogIsAListWithNoLines) {
  for (const char* source : {"the kernel's boot log", kBootLogWithoutListSource}) {
    SCOPED_TRACE(source);
    list_ = TableList{"", source};
    int to, from;
    const pid_t pid = ForkRecordServer(&to, &from, EPERM);
    {
      HelperSource helper(from, to);
      const std::optional<TableList> list = helper.KernelTableList();
      ASSERT_TRUE(list);
      EXPECT_EQ(list->lines, "");
      EXPECT_EQ(list->source, source);
      EXPECT_EQ(helper.broken(), 0);
      std::vector<uint8_t> copy;
      int error = 0;
      EXPECT_TRUE(helper.TableCopy("FACP", 1, kMaxTableCopyBytes, &copy, &error)) << error;
    }
    EXPECT_EQ(ExitCode(pid), 0);
  }
}

TEST_F(RecordTest, ATableListThatDoesNotAddUpBreaksTheChannel) {
  struct Case {
    const char* what;
    void (*change)(Answer*);
  } cases[] = {
      {"a total that changes", [](Answer* a) { a->total += a->address ? 1 : 0; }},
      {"a piece longer than the rest", [](Answer* a) { a->length += 1; }},
      {"a total beyond the longest list", [](Answer* a) { a->total = 1 << 20; }},
      {"no source", [](Answer* a) { a->list_source = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int to, from;
    const pid_t pid = ForkFake(&to, &from, [&c](int in, int out) {
      uint8_t bytes[helper::kRequestSize];
      while (::read(in, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes)) {
        const Request r = helper::FromBytes<Request>(bytes);
        Answer a;
        a.op = r.op;
        a.address = r.address;
        a.total = 6000;
        a.length = static_cast<uint32_t>(std::min<uint64_t>(kPageSize, 6000 - r.address));
        a.list_source = helper::kListFromRingBuffer;
        c.change(&a);
        uint8_t answer[helper::kMaxAnswerBytes] = {};
        ToBytes(a, answer);
        std::memset(answer + helper::kAnswerSize, 'A', kPageSize);
        if (::write(out, answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) return;
      }
    });
    {
      HelperSource source(from, to, pid);
      EXPECT_FALSE(source.KernelTableList());
      EXPECT_EQ(source.broken(), EPROTO);
    }
  }
}

}  // namespace
}  // namespace norvane::winio
