// HelperSource against a fake helper: what it takes from the helper's
// answers about the firmware's RSDP.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

#include "helper_client.h"
#include "helper_protocol.h"
#include "winio.h"

namespace norvane::winio {
namespace {

using helper::Answer;
using helper::Request;

struct RsdpCase {
  const char* name;
  int32_t error;
  uint64_t address;
  int32_t source;
  bool taken;  // whether the client gives it as the firmware's RSDP
};

const RsdpCase kRsdpCases[] = {
    {"EfiSystemTable", 0, 0x1f77d014, WINIO_RSDP_EFI_SYSTAB, true},
    {"BootParams", 0, 0x7fbfe014, WINIO_RSDP_BOOT_PARAMS, true},
    {"SourceNone", 0, 0x1f77d014, WINIO_RSDP_NONE, false},
    {"UnknownSource3", 0, 0x1f77d014, 3, false},
    {"UnknownSource7", 0, 0x1f77d014, 7, false},
    {"NegativeSource", 0, 0x1f77d014, -1, false},
    {"AddressZero", 0, 0, WINIO_RSDP_EFI_SYSTAB, false},
    {"PlatformNamesNone", ENOENT, 0x1f77d014, WINIO_RSDP_EFI_SYSTAB, false},
};

void PrintTo(const RsdpCase& c, std::ostream* os) { *os << c.name; }

// A helper that answers every RSDP request with the case's answer, until
// its input ends.  Returns its pid; *to and *from are our ends.
pid_t ForkRsdpHelper(const RsdpCase& c, int* to, int* from) {
  int requests[2], answers[2];
  EXPECT_EQ(::pipe(requests), 0);
  EXPECT_EQ(::pipe(answers), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(requests[1]);
    ::close(answers[0]);
    ::signal(SIGPIPE, SIG_IGN);
    uint8_t bytes[helper::kRequestSize];
    while (::read(requests[0], bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes)) {
      const Request r = helper::FromBytes<Request>(bytes);
      Answer a;
      a.op = r.op;
      a.size = r.size;
      a.address = r.op == helper::kOpFirmwareRsdp ? c.address : r.address;
      a.error = r.op == helper::kOpFirmwareRsdp ? c.error : EIO;
      a.rsdp_source = c.source;
      uint8_t answer[helper::kAnswerSize];
      helper::ToBytes(a, answer);
      if (::write(answers[1], answer, sizeof answer) != static_cast<ssize_t>(sizeof answer)) break;
    }
    ::_exit(0);
  }
  ::close(requests[0]);
  ::close(answers[1]);
  *to = requests[1];
  *from = answers[0];
  return pid;
}

class FirmwareRsdpAnswer : public ::testing::TestWithParam<RsdpCase> {};

TEST_P(FirmwareRsdpAnswer, OnlyAKnownSourceAndAnAddressGiveAnRsdp) {
  const RsdpCase& c = GetParam();
  int to, from;
  const pid_t pid = ForkRsdpHelper(c, &to, &from);
  HelperSource source(from, to, pid);
  const std::optional<RsdpPointer> rsdp = source.FirmwareRsdp();
  EXPECT_EQ(source.broken(), 0);
  ASSERT_EQ(rsdp.has_value(), c.taken);
  if (c.taken) {
    EXPECT_EQ(rsdp->address, c.address);
    EXPECT_EQ(rsdp->source, c.source);
  }
  // Asked once: the second answer is the remembered one.
  EXPECT_EQ(source.FirmwareRsdp().has_value(), c.taken);
}

INSTANTIATE_TEST_SUITE_P(Answers, FirmwareRsdpAnswer, ::testing::ValuesIn(kRsdpCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane::winio
