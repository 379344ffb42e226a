/*
 * Checks what is learned about the platform from sysfs files and from a failed open of /dev/mem.
 * One part finds the RSDP address, trying the EFI systab before the boot parameters, and reads the
 * lockdown mode, both from a fake sysfs tree built for the case. The other part takes an errno and
 * that mode as plain arguments and turns them into a message and a choice of fallback. Nearly all
 * of it is tables of cases run by a loop, with the case shown in any failure.
 */
#include "platform_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "sysfs_fixture.h"
#include "winio.h"

namespace norvane::winio {
namespace {

using test::FakeSysfs;
using namespace std::string_literals;

// struct boot_params up to and including acpi_rsdp_addr (at 0x70).
std::string BootParams(uint64_t acpi_rsdp_addr, size_t size = 0x1000) {
  // The filler is not zero, so a read at a wrong offset yields a wrong address instead of passing
  // for an absent one.
  std::string data(size, '\x5a');
  // Stores the address low byte first, as x86 does. The second condition keeps short buffers in
  // bounds: with size 0x77 the eighth byte, at 0x77, is left out, so 0x78 is the smallest size
  // that holds the whole field.
  for (size_t i = 0; i < 8 && 0x70 + i < size; ++i)
    data[0x70 + i] = static_cast<char>(acpi_rsdp_addr >> (8 * i));
  return data;
}

// An empty systab or boot_params means the file is not created at all, which differs from a file
// with empty content. An empty expected means no address may be found.
struct RsdpCase {
  const char* name;
  std::optional<std::string> systab;
  std::optional<std::string> boot_params;
  std::optional<RsdpPointer> expected;
};

TEST(FirmwareRsdpFromSysfsTest, SystabFirstThenBootParams) {
  // Cases that offer several addresses give the losing ones other values, such as 0x7ffe000 or
  // 0x1234000, so picking the wrong line or file shows up in the address.
  const RsdpPointer efi{0x7ffe014, WINIO_RSDP_EFI_SYSTAB};
  // The order is ACPI20, then ACPI, then the boot parameters; a value that is zero or does not
  // parse passes the search on to the next. Keys must match whole, so ACPI20x is ignored. The
  // garbage case needs the s suffix, because a plain literal would end at its embedded NUL.
  const RsdpCase cases[] = {
      {"acpi20", "MPS=0x9fc00\nACPI20=0x7ffe014\nACPI=0x7ffe000\nSMBIOS=0x7fe9000\n",
       BootParams(0x1234000), efi},
      {"acpi20 even when listed last", "ACPI=0x7ffe000\nSMBIOS=0x1\nACPI20=0x7ffe014", std::nullopt,
       efi},
      {"acpi alone", "ACPI=0x7ffe014\n", std::nullopt, efi},
      {"upper-case digits, no prefix", "ACPI20=7FFE014\n", std::nullopt, efi},
      {"broken acpi20 falls to acpi", "ACPI20=0xzz\nACPI=0x7ffe014\n", std::nullopt, efi},
      {"zero falls to acpi", "ACPI20=0x0\nACPI=0x7ffe014\n", std::nullopt, efi},
      {"no acpi line: boot params", "SMBIOS=0x7fe9000\nACPI20x=0x5\n", BootParams(0x7ffe014),
       RsdpPointer{0x7ffe014, WINIO_RSDP_BOOT_PARAMS}},
      {"zero in systab: boot params", "ACPI20=0\nACPI=0x0\n", BootParams(0xfedcba9876543210),
       RsdpPointer{0xfedcba9876543210, WINIO_RSDP_BOOT_PARAMS}},
      {"boot params alone", std::nullopt, BootParams(0x7ffe014, 0x78),
       RsdpPointer{0x7ffe014, WINIO_RSDP_BOOT_PARAMS}},
      {"boot params zero", std::nullopt, BootParams(0), std::nullopt},
      {"boot params too short", std::nullopt, BootParams(0x7ffe014, 0x77), std::nullopt},
      {"too many digits", "ACPI20=0x12345678901234567\n", std::nullopt, std::nullopt},
      {"trailing junk", "ACPI20=0x7ffe014 junk\n", std::nullopt, std::nullopt},
      {"key alone", "ACPI20\nACPI=\n", std::nullopt, std::nullopt},
      {"binary garbage", "\xff\xfe\0ACPI20=\x01\x02\n\n\n="s, std::string(3, '\0'), std::nullopt},
      {"nothing", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const RsdpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree for each case, so a file written for one cannot answer for the next.
    FakeSysfs sys;
    if (c.systab) sys.Write("firmware/efi/systab", *c.systab);
    if (c.boot_params) sys.Write("kernel/boot_params/data", *c.boot_params);
    const std::optional<RsdpPointer> got = FirmwareRsdpFromSysfs(sys.root());
    // Both sides agree on having a value from here on, which makes the reads of c.expected below
    // valid.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->address, c.expected->address);
      EXPECT_EQ(got->source, c.expected->source);
    }
  }
}

TEST(FirmwareRsdpFromSysfsTest, ReadsOnlyTheStartOfHugeFilesAndNeverBlocks) {
  FakeSysfs sys;
  // Only the first few KiB of systab are looked at.
  sys.Write("firmware/efi/systab", std::string(1 << 20, 'A') + "\nACPI20=0x7ffe014\n");
  // A FIFO where a file should be: nobody writes to it, so a read would block.
  ASSERT_EQ(::mkdir((sys.root() + "/kernel").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((sys.root() + "/kernel/boot_params").c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo((sys.root() + "/kernel/boot_params/data").c_str(), 0600), 0);
  // Empty only if both hold: the ACPI20 line after 1 MiB of filler was not reached, and the FIFO
  // was given up without waiting for a writer.
  EXPECT_FALSE(FirmwareRsdpFromSysfs(sys.root()).has_value());
  EXPECT_FALSE(ReadBoundedFile(sys.root() + "/kernel/boot_params/data", 16).has_value());
  EXPECT_FALSE(ReadBoundedFile(sys.root(), 16).has_value());  // a folder
}

// The active mode is the word in brackets. Unclosed or empty brackets give an empty string, and so
// do upper-case letters or punctuation inside them, so odd file content does not reach the
// messages built from the mode.
TEST(LockdownModeTest, TheBracketedMode) {
  const struct {
    std::optional<std::string> file;
    std::string expected;
  } cases[] = {
      {"[none] integrity confidentiality\n", "none"},
      {"none [integrity] confidentiality\n", "integrity"},
      {"none integrity [confidentiality]", "confidentiality"},
      {std::nullopt, ""},
      {"", ""},
      {"none integrity confidentiality\n", ""},
      {"[] none\n", ""},
      {"[none", ""},
      {"none] [x", ""},
      {"[none; rm -rf]\n", ""},
      {"[NONE]", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.value_or("(no file)"));
    FakeSysfs sys;
    if (c.file) sys.Write("kernel/security/lockdown", *c.file);
    EXPECT_EQ(LockdownMode(sys.root()), c.expected);
  }
}

// The errno and the lockdown mode decide the text together: EPERM under "integrity" blames
// lockdown, while EACCES under the same mode still advises becoming root.
TEST(DevMemOpenErrorTest, ReasonAndRemedyInOneLine) {
  const struct {
    int error;
    const char* lockdown;
    std::vector<std::string> says;
  } cases[] = {
      {ENOENT, "", {"no /dev/mem", "CONFIG_DEVMEM"}},
      {EPERM, "integrity", {"lockdown", "\"integrity\"", "Secure Boot"}},
      {EPERM, "confidentiality", {"lockdown", "\"confidentiality\"", "Secure Boot"}},
      {EPERM, "none", {"Only root", "sudo"}},
      {EPERM, "", {"Only root", "sudo"}},
      {EACCES, "integrity", {"Only root", "sudo"}},
      {EIO, "", {"/dev/mem", std::strerror(EIO)}},
  };
  for (const auto& c : cases) {
    const std::string text = DevMemOpenError(c.error, c.lockdown);
    SCOPED_TRACE(text);
    // Looks for key parts only, so the wording around them can change freely.
    for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Checked in both directions: lockdown is mentioned exactly when the error is EPERM and a mode
    // other than "none" is known.
    EXPECT_EQ(text.find("lockdown") != std::string::npos,
              c.error == EPERM && std::string(c.lockdown) != "" && std::string(c.lockdown) != "none");
  }
}

TEST(ChooseDevMemFallbackTest, RootNeverStartsTheHelperAUserOnlyWhereRootGetsFurther) {
  using F = DevMemFallback;
  // For a user, ENOENT, EACCES, EPERM or an active lockdown leads to the helper, and other errors
  // fail. An unknown mode, given as "", counts as no lockdown: EIO with "" fails, but EIO with
  // "confidentiality" starts the helper. Root gets kReadRecord in each case, even for EIO.
  const struct {
    int error;
    bool root;
    const char* lockdown;
    F expected;
  } cases[] = {
      {EACCES, false, "none", F::kStartHelper},   // the usual user
      {EPERM, false, "none", F::kStartHelper},
      {ENOENT, false, "none", F::kStartHelper},   // no /dev/mem: the helper serves the record
      {EPERM, false, "integrity", F::kStartHelper},
      {EIO, false, "confidentiality", F::kStartHelper},  // lockdown, whatever the errno
      {EIO, false, "none", F::kFail},
      {EIO, false, "", F::kFail},
      {ENXIO, false, "", F::kFail},
      {EACCES, false, "", F::kStartHelper},
      {EPERM, true, "integrity", F::kReadRecord},  // root under lockdown
      {EPERM, true, "none", F::kReadRecord},
      {ENOENT, true, "", F::kReadRecord},
      {EIO, true, "none", F::kReadRecord},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChooseDevMemFallback(c.error, c.root, c.lockdown), c.expected)
        << std::strerror(c.error) << (c.root ? " root " : " user ") << "lockdown \"" << c.lockdown << "\"";
  }
}

}  // namespace
}  // namespace norvane::winio
