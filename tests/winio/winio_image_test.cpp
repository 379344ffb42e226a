// The image-backed libwinio.so through its exported operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "winio.h"

namespace {

std::string Text(int what) {
  const int n = GetPhysAccessText(what, nullptr, 0);
  EXPECT_GE(n, 0);
  std::vector<char> buffer(static_cast<size_t>(n) + 1, 'x');
  EXPECT_EQ(GetPhysAccessText(what, buffer.data(), buffer.size()), n);
  return std::string(buffer.data());
}

WinioReadFailures Failures() {
  WinioReadFailures f{};
  GetReadFailures(&f);
  return f;
}

// An image with "RSD PTR " at 0xF0010 and 0x42 from 0x1f77b000 to
// 0x1f77ffff; every test starts with none of the library's variables set.
class WinIoImage : public ::testing::Test {
 protected:
  void SetUp() override {
    Unset();
    path_ = "/tmp/norvane-winio-" + std::to_string(::getpid());
    std::ofstream out(path_, std::ios::binary);
    out.seekp(0xF0010);
    out.write("RSD PTR ", 8);
    out.seekp(0x1f77b000);
    out.write(std::string(0x5000, '\x42').data(), 0x5000);
  }
  void TearDown() override {
    ShutdownPhysAccess();
    Unset();
    std::filesystem::remove(path_);
  }
  static void Unset() {
    ::unsetenv("NORVANE_MEMORY_IMAGE");
    ::unsetenv("NORVANE_FIRMWARE_RSDP");
    ::unsetenv("NORVANE_MEMORY_REFUSED");
    ::unsetenv("NORVANE_MEMORY_MAP");
    ::unsetenv("NORVANE_KERNEL_LOG");
    ::unsetenv("NORVANE_KERNEL_TABLES");
  }
  void UseImage() { ::setenv("NORVANE_MEMORY_IMAGE", path_.c_str(), 1); }

  std::string path_;
};

TEST_F(WinIoImage, ServesTheImageNamedByTheEnvironment) {
  EXPECT_EQ(InitPhysAccess(), 0);
  EXPECT_NE(Text(WINIO_TEXT_INIT_ERROR).find("NORVANE_MEMORY_IMAGE is not set"), std::string::npos);
  ::setenv("NORVANE_MEMORY_IMAGE", "/nonexistent/image", 1);
  EXPECT_EQ(InitPhysAccess(), 0);
  EXPECT_NE(Text(WINIO_TEXT_INIT_ERROR).find("/nonexistent/image"), std::string::npos);
  EXPECT_EQ(Text(WINIO_TEXT_SOURCE), "");
  uint32_t value = 123;
  EXPECT_EQ(ReadPhysDword(0xF0010, &value), 0);
  EXPECT_EQ(value, 0u);
  ::setenv("NORVANE_MEMORY_IMAGE", "/tmp", 1);
  EXPECT_EQ(InitPhysAccess(), 0);
  EXPECT_NE(Text(WINIO_TEXT_INIT_ERROR).find("not a file"), std::string::npos);

  UseImage();
  ASSERT_NE(InitPhysAccess(), 0);
  EXPECT_EQ(Text(WINIO_TEXT_INIT_ERROR), "");
  EXPECT_EQ(Text(WINIO_TEXT_SOURCE), "the memory image " + path_);
  EXPECT_NE(ReadPhysDword(0xF0010, &value), 0);
  EXPECT_EQ(value, 0x20445352u);
  uint8_t byte = 0;
  ReadPhysByte(0xF0014, &byte);
  EXPECT_EQ(byte, 'P');
  ReadPhysDword(0xFFFFFFFF0000ull, &value);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(Failures().count, 0u);
  ShutdownPhysAccess();
  EXPECT_EQ(ReadPhysDword(0xF0010, &value), 0);
  EXPECT_EQ(value, 0u);
}

TEST_F(WinIoImage, TextsAsSnprintfGivesThem) {
  UseImage();
  ASSERT_NE(InitPhysAccess(), 0);
  const std::string source = "the memory image " + path_;
  EXPECT_EQ(GetPhysAccessText(WINIO_TEXT_SOURCE, nullptr, 0), static_cast<int>(source.size()));
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(GetPhysAccessText(WINIO_TEXT_SOURCE, small, sizeof small), static_cast<int>(source.size()));
  EXPECT_STREQ(small, "the ");
  char one = 'x';
  GetPhysAccessText(WINIO_TEXT_SOURCE, &one, 1);
  EXPECT_EQ(one, '\0');
  char unknown[4] = "abc";
  EXPECT_EQ(GetPhysAccessText(7, unknown, sizeof unknown), 0);
  EXPECT_STREQ(unknown, "");
}

TEST_F(WinIoImage, RefusedMemoryFailsAndIsCounted) {
  UseImage();
  ::setenv("NORVANE_MEMORY_REFUSED", "0x1f77c000-0x1f77efff:EPERM, 0x30000000-0x30000fff:EIO", 1);
  ASSERT_NE(InitPhysAccess(), 0) << Text(WINIO_TEXT_INIT_ERROR);

  uint32_t value = 1;
  uint8_t byte = 1;
  EXPECT_NE(ReadPhysDword(0x1f77bffc, &value), 0);  // the page before
  EXPECT_EQ(value, 0x42424242u);
  EXPECT_NE(ReadPhysByte(0x1f77f000, &byte), 0);  // the page after
  EXPECT_EQ(byte, 0x42);
  EXPECT_EQ(Failures().count, 0u);

  value = 1;
  EXPECT_EQ(ReadPhysDword(0x1f77d014, &value), 0);
  EXPECT_EQ(value, 0u);
  WinioReadFailures f = Failures();
  EXPECT_EQ(f.count, 1u);
  EXPECT_EQ(f.first_address, 0x1f77d014u);
  EXPECT_EQ(f.first_error, EPERM);
  EXPECT_EQ(f.last_error, EPERM);

  // A dword whose last byte lies in refused memory fails whole.
  value = 1;
  EXPECT_EQ(ReadPhysDword(0x1f77bffe, &value), 0);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(ReadPhysByte(0x30000010, &byte), 0);
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(ReadPhysByte(0x30000010, &byte), 0);
  f = Failures();
  EXPECT_EQ(f.count, 4u);
  EXPECT_EQ(f.first_address, 0x1f77d014u);
  EXPECT_EQ(f.first_error, EPERM);
  EXPECT_EQ(f.last_error, EIO);

  // A new InitPhysAccess starts counting afresh.
  ::unsetenv("NORVANE_MEMORY_REFUSED");
  ASSERT_NE(InitPhysAccess(), 0);
  EXPECT_EQ(Failures().count, 0u);
  EXPECT_NE(ReadPhysDword(0x1f77d014, &value), 0);
  EXPECT_EQ(value, 0x42424242u);
}

TEST_F(WinIoImage, MalformedRefusedRangesFailInit) {
  UseImage();
  for (const char* bad : {"garbage", "0x2000-0x1000:EPERM", "0x1000-0x1fff:ENOPE", "0x1000-0x1fff",
                          "0x1000:EPERM", "0x1000-0x1fff:EPERM,", "0x1000-0x1fff:EPERM,,0x1-0x2:EIO",
                          "0x1000-0x12345678901234567:EIO", "-0x1fff:EIO", "0x1000-0x1fff:EPERM:EIO"}) {
    SCOPED_TRACE(bad);
    ::setenv("NORVANE_MEMORY_REFUSED", bad, 1);
    EXPECT_EQ(InitPhysAccess(), 0);
    const std::string error = Text(WINIO_TEXT_INIT_ERROR);
    EXPECT_NE(error.find("NORVANE_MEMORY_REFUSED"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "0x1000-0x1fff:EIO,";
  many += "0x1000-0x1fff:EIO";
  ::setenv("NORVANE_MEMORY_REFUSED", many.c_str(), 1);
  EXPECT_EQ(InitPhysAccess(), 0);

  ::setenv("NORVANE_MEMORY_REFUSED", "1000-1FFF:EFAULT,0x5000-0x5000:EACCES", 1);
  EXPECT_NE(InitPhysAccess(), 0) << Text(WINIO_TEXT_INIT_ERROR);
  uint8_t byte;
  EXPECT_EQ(ReadPhysByte(0x5000, &byte), 0);
  EXPECT_EQ(Failures().first_error, EACCES);
  ::setenv("NORVANE_MEMORY_REFUSED", "", 1);
  EXPECT_NE(InitPhysAccess(), 0);
}

TEST_F(WinIoImage, FirmwareRsdpFromTheEnvironment) {
  UseImage();
  uint64_t address = 1;
  int source = 1;
  ASSERT_NE(InitPhysAccess(), 0);
  EXPECT_EQ(GetFirmwareRsdp(&address, &source), 0);
  EXPECT_EQ(address, 0u);
  EXPECT_EQ(source, WINIO_RSDP_NONE);

  ::setenv("NORVANE_FIRMWARE_RSDP", "0x1f77d014", 1);
  ASSERT_NE(InitPhysAccess(), 0);
  EXPECT_NE(GetFirmwareRsdp(&address, &source), 0);
  EXPECT_EQ(address, 0x1f77d014u);
  EXPECT_EQ(source, WINIO_RSDP_EFI_SYSTAB);
  ShutdownPhysAccess();
  EXPECT_EQ(GetFirmwareRsdp(&address, &source), 0);
  EXPECT_EQ(address, 0u);

  for (const char* bad : {"zz", "0x", "0x0", "0x12345678901234567", "0x1f77d014 junk", "-1"}) {
    SCOPED_TRACE(bad);
    ::setenv("NORVANE_FIRMWARE_RSDP", bad, 1);
    EXPECT_EQ(InitPhysAccess(), 0);
    EXPECT_NE(Text(WINIO_TEXT_INIT_ERROR).find("NORVANE_FIRMWARE_RSDP"), std::string::npos);
    EXPECT_EQ(GetFirmwareRsdp(&address, &source), 0);
  }
}

// A boot log as dmesg prints it, a folder laid out like
// /sys/firmware/acpi/tables, and a memory map, beside the image.
class WinIoRecord : public WinIoImage {
 protected:
  void SetUp() override {
    WinIoImage::SetUp();
    dir_ = path_ + "-record";
    std::filesystem::create_directories(dir_ + "/tables/dynamic");
    Write(dir_ + "/dmesg",
          "[    0.000000] Linux version 6.1.0\n"
          "[    0.002860] ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
          "[    0.002870] ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
          "[    0.002880] ACPI: Reserving RSDT table memory at [mem 0x7fe1fa2-0x7fe1fe9]\n"
          "[    0.003000] secret: not part of the list\n");
    Write(dir_ + "/tables/FACP", std::string(116, 'F'));
    Write(dir_ + "/tables/SSDT1", "first");
    Write(dir_ + "/tables/SSDT2", std::string(5000, 'S'));
    Write(dir_ + "/tables/dynamic/SSDT3", "loaded later");
    Write(dir_ + "/map",
          "0x0000000000000000-0x000000000009fbff System RAM\n"
          "0x0000000000100000-0x00000000001fffff ACPI Tables\n"
          "0x0000000000200000-0x00000000002fffff Reserved\n");
  }
  void TearDown() override {
    WinIoImage::TearDown();
    std::filesystem::remove_all(dir_);
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  void UseRecord() {
    ::setenv("NORVANE_KERNEL_LOG", (dir_ + "/dmesg").c_str(), 1);
    ::setenv("NORVANE_KERNEL_TABLES", (dir_ + "/tables").c_str(), 1);
  }
  static std::string Log() {
    const int n = GetKernelTableLog(nullptr, 0);
    if (n < 0) return "(none)";
    std::string text(static_cast<size_t>(n) + 1, 'x');
    EXPECT_EQ(GetKernelTableLog(text.data(), text.size()), n);
    EXPECT_EQ(text[static_cast<size_t>(n)], '\0');
    text.resize(static_cast<size_t>(n));
    return text;
  }
  static std::string Copy(const char* signature, int instance, int* error) {
    *error = 0;
    const long n = GetKernelTableCopy(signature, instance, nullptr, 0, error);
    if (n < 0) return "(none)";
    std::string bytes(static_cast<size_t>(n), '\0');
    EXPECT_EQ(GetKernelTableCopy(signature, instance, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(),
                                 error),
              n);
    return bytes;
  }

  std::string dir_;
};

const char kListLines[] =
    "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
    "ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n";

TEST_F(WinIoRecord, AMissingImageWithARecordIsMemoryClosed) {
  ::setenv("NORVANE_MEMORY_IMAGE", "/nonexistent/image", 1);
  UseRecord();
  ASSERT_NE(InitPhysAccess(), 0) << Text(WINIO_TEXT_INIT_ERROR);
  EXPECT_EQ(Text(WINIO_TEXT_INIT_ERROR), "");
  EXPECT_EQ(Text(WINIO_TEXT_MEMORY_CLOSED),
            "the memory image /nonexistent/image cannot be read: No such file or directory");
  EXPECT_EQ(Text(WINIO_TEXT_KERNEL_LOG_SOURCE), "the kernel's boot log");

  // Every read fails with the open's errno.
  uint32_t value = 7;
  EXPECT_EQ(ReadPhysDword(0xF0010, &value), 0);
  EXPECT_EQ(value, 0u);
  uint8_t block[64];
  std::memset(block, 0xCC, sizeof block);
  int error = 0;
  uint64_t failed_at = 1;
  EXPECT_EQ(ReadPhysBlock(0xF0000, block, sizeof block, &error, &failed_at), 0);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(failed_at, 0xF0000u);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 64), std::vector<uint8_t>(64, 0));
  EXPECT_EQ(Failures().count, 2u);
  EXPECT_EQ(Failures().first_error, ENOENT);

  // The record is served: the list alone, without time prefixes or what
  // follows it; the copies by signature and instance.
  EXPECT_EQ(Log(), kListLines);
  EXPECT_EQ(Copy("SSDT", 2, &error), std::string(5000, 'S'));
  EXPECT_EQ(Copy("SSDT", 3, &error), "loaded later");  // in dynamic/
  EXPECT_EQ(Copy("FACP", 1, &error), std::string(116, 'F'));

  // The list alone, or the tables alone, is a record too; neither is not.
  ::unsetenv("NORVANE_KERNEL_TABLES");
  ASSERT_NE(InitPhysAccess(), 0);
  EXPECT_EQ(Copy("FACP", 1, &error), "(none)");
  EXPECT_EQ(error, ENOENT);
  UseRecord();
  ::unsetenv("NORVANE_KERNEL_LOG");
  ASSERT_NE(InitPhysAccess(), 0);
  EXPECT_EQ(Log(), "(none)");
  EXPECT_EQ(Text(WINIO_TEXT_KERNEL_LOG_SOURCE), "");
  EXPECT_EQ(Text(WINIO_TEXT_COMPLAINTS_SOURCE), "") << "no log, no complaints";
  // A log read without a table list, and a folder that is not there: a
  // record all the same, which says the list is gone.
  ::setenv("NORVANE_KERNEL_LOG", (dir_ + "/map").c_str(), 1);
  ::setenv("NORVANE_KERNEL_TABLES", (dir_ + "/none").c_str(), 1);
  ASSERT_NE(InitPhysAccess(), 0) << Text(WINIO_TEXT_INIT_ERROR);
  EXPECT_EQ(Text(WINIO_TEXT_MEMORY_CLOSED),
            "the memory image /nonexistent/image cannot be read: No such file or directory");
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(Text(WINIO_TEXT_KERNEL_LOG_SOURCE), "the kernel's boot log");
  // A log that cannot be read, and no folder: nothing to show.
  ::setenv("NORVANE_KERNEL_LOG", (dir_ + "/no-such-log").c_str(), 1);
  EXPECT_EQ(InitPhysAccess(), 0);
  EXPECT_NE(Text(WINIO_TEXT_INIT_ERROR).find("/nonexistent/image cannot be read"), std::string::npos);
  EXPECT_EQ(Text(WINIO_TEXT_MEMORY_CLOSED), "");
  EXPECT_EQ(Log(), "(none)");
}

TEST_F(WinIoRecord, AnImageThatOpensHasItsRecordBesideIt) {
  UseImage();
  UseRecord();
  ASSERT_NE(InitPhysAccess(), 0) << Text(WINIO_TEXT_INIT_ERROR);
  EXPECT_EQ(Text(WINIO_TEXT_MEMORY_CLOSED), "");
  EXPECT_EQ(Log(), kListLines);
  EXPECT_EQ(Text(WINIO_TEXT_COMPLAINTS_SOURCE), "the kernel's boot log");
  uint32_t value = 0;
  EXPECT_NE(ReadPhysDword(0xF0010, &value), 0);
  EXPECT_EQ(value, 0x20445352u);

  // As snprintf: cut to the buffer, the full length returned.
  char small[6] = "xxxxx";
  EXPECT_EQ(GetKernelTableLog(small, sizeof small), static_cast<int>(std::strlen(kListLines)));
  EXPECT_STREQ(small, "ACPI:");
  ShutdownPhysAccess();
  EXPECT_EQ(GetKernelTableLog(small, sizeof small), -1);
  EXPECT_STREQ(small, "");
}

// A log without the table list stands for one that no longer holds it:
// length 0, not -1, and no source named.
TEST_F(WinIoRecord, ALogWithoutTheListIsAListGone) {
  UseImage();
  UseRecord();
  ::setenv("NORVANE_KERNEL_LOG", (dir_ + "/map").c_str(), 1);
  ASSERT_NE(InitPhysAccess(), 0) << Text(WINIO_TEXT_INIT_ERROR);
  char text[8] = "xxxxxxx";
  EXPECT_EQ(GetKernelTableLog(text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(Text(WINIO_TEXT_KERNEL_LOG_SOURCE), "the kernel's boot log");
  ::setenv("NORVANE_KERNEL_LOG", (dir_ + "/no-such-log").c_str(), 1);
  ASSERT_NE(InitPhysAccess(), 0) << Text(WINIO_TEXT_INIT_ERROR);
  EXPECT_EQ(GetKernelTableLog(text, sizeof text), -1) << "a log that cannot be read is no log";
}

TEST_F(WinIoRecord, TableCopiesBySignatureAndInstance) {
  UseImage();
  UseRecord();
  ASSERT_NE(InitPhysAccess(), 0);
  struct Case {
    const char* signature;
    int instance;
    std::string expected;  // "(none)": none, with error
    int error;
  } cases[] = {
      {"FACP", 1, std::string(116, 'F'), 0},  // a lone table's file has no number
      {"SSDT", 1, "first", 0},
      {"SSDT", 2, std::string(5000, 'S'), 0},
      {"SSDT", 3, "loaded later", 0},
      {"SSDT", 4, "(none)", ENOENT},
      {"FACP", 2, "(none)", ENOENT},
      {"APIC", 1, "(none)", ENOENT},
      {"SSD", 1, "(none)", EINVAL},
      {"SSDTX", 1, "(none)", EINVAL},
      {"../F", 1, "(none)", EINVAL},
      {"SSDT", 0, "(none)", EINVAL},
      {"SSDT", -1, "(none)", EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.signature) + " " + std::to_string(c.instance));
    int error = 0;
    EXPECT_EQ(Copy(c.signature, c.instance, &error), c.expected);
    EXPECT_EQ(error, c.error);
  }
  // Part of a copy: up to the buffer's size, and its full length.
  uint8_t part[3] = {};
  int error = 0;
  EXPECT_EQ(GetKernelTableCopy("SSDT", 1, part, sizeof part, &error), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(part), 3), "fir");
  EXPECT_EQ(GetKernelTableCopy(nullptr, 1, part, sizeof part, &error), -1);
  EXPECT_EQ(error, EINVAL);
  EXPECT_EQ(GetKernelTableCopy("SSDT", 1, nullptr, 4, &error), -1);
  EXPECT_EQ(error, EINVAL);
}

TEST_F(WinIoRecord, TheMemoryMapIsListedAndFollowed) {
  UseImage();
  // Without a map: no entry.
  ASSERT_NE(InitPhysAccess(), 0);
  uint64_t first = 1, last = 1;
  char type[32] = "x";
  EXPECT_EQ(GetMemoryMapEntry(0, &first, &last, type, sizeof type), 0);
  EXPECT_STREQ(type, "");

  ::setenv("NORVANE_MEMORY_MAP", (dir_ + "/map").c_str(), 1);
  // Part of a page refused in firmware memory and in reserved memory.
  ::setenv("NORVANE_MEMORY_REFUSED", "0x100800-0x100fff:EIO,0x200800-0x200fff:EIO", 1);
  ASSERT_NE(InitPhysAccess(), 0) << Text(WINIO_TEXT_INIT_ERROR);
  const struct {
    uint64_t first, last;
    const char* type;
  } expected[] = {{0x0, 0x9fbff, "System RAM"},
                  {0x100000, 0x1fffff, "ACPI Tables"},
                  {0x200000, 0x2fffff, "Reserved"}};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NE(GetMemoryMapEntry(i, &first, &last, type, sizeof type), 0) << i;
    EXPECT_EQ(first, expected[i].first);
    EXPECT_EQ(last, expected[i].last);
    EXPECT_STREQ(type, expected[i].type);
  }
  EXPECT_EQ(GetMemoryMapEntry(3, &first, &last, type, sizeof type), 0);
  char short_type[5];
  ASSERT_NE(GetMemoryMapEntry(1, &first, &last, short_type, sizeof short_type), 0);
  EXPECT_STREQ(short_type, "ACPI");

  // In firmware memory the whole page is read, and the refused part fails
  // it; elsewhere only the bytes asked for are read.
  uint8_t block[16];
  int error = 0;
  uint64_t failed_at = 0;
  EXPECT_EQ(ReadPhysBlock(0x100000, block, sizeof block, &error, &failed_at), 0);
  EXPECT_EQ(error, EIO);
  EXPECT_EQ(failed_at, 0x100000u);
  EXPECT_NE(ReadPhysBlock(0x200000, block, sizeof block, &error, &failed_at), 0);

  // A malformed map fails InitPhysAccess.
  Write(dir_ + "/bad-map", "0x1000-0x1fff System RAM\nnot a range\n");
  ::setenv("NORVANE_MEMORY_MAP", (dir_ + "/bad-map").c_str(), 1);
  EXPECT_EQ(InitPhysAccess(), 0);
  EXPECT_NE(Text(WINIO_TEXT_INIT_ERROR).find("NORVANE_MEMORY_MAP"), std::string::npos);
  ::setenv("NORVANE_MEMORY_MAP", (dir_ + "/none").c_str(), 1);
  EXPECT_EQ(InitPhysAccess(), 0);
  EXPECT_NE(Text(WINIO_TEXT_INIT_ERROR).find("cannot be read"), std::string::npos);
}

TEST_F(WinIoRecord, ABlockThatFailsCountsOnceAtItsFirstFailure) {
  UseImage();
  ::setenv("NORVANE_MEMORY_REFUSED", "0x1f77c000-0x1f77cfff:EPERM,0x1f77e000-0x1f77efff:EIO", 1);
  ASSERT_NE(InitPhysAccess(), 0);
  std::vector<uint8_t> block(0x4000, 0xCC);
  int error = 0;
  uint64_t failed_at = 0;
  EXPECT_EQ(ReadPhysBlock(0x1f77bff0, block.data(), block.size(), &error, &failed_at), 0);
  EXPECT_EQ(error, EPERM);
  EXPECT_EQ(failed_at, 0x1f77c000u);
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 0x10), std::vector<uint8_t>(0x10, 0x42));
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 0x10, block.begin() + 0x1010), std::vector<uint8_t>(0x1000, 0));
  EXPECT_EQ(block[0x1010], 0x42);  // the page between the two refused ones
  EXPECT_EQ(block[0x3010], 0x42);
  WinioReadFailures f = Failures();
  EXPECT_EQ(f.count, 1u);
  EXPECT_EQ(f.first_address, 0x1f77c000u);
  EXPECT_EQ(f.first_error, EPERM);

  EXPECT_NE(ReadPhysBlock(0x1f77b000, block.data(), 0x1000, nullptr, nullptr), 0);
  EXPECT_NE(ReadPhysBlock(0x1f77b000, nullptr, 0, nullptr, nullptr), 0);  // nothing to read
  EXPECT_EQ(ReadPhysBlock(0x1f77b000, nullptr, 4, &error, nullptr), 0);
  EXPECT_EQ(error, EINVAL);
  EXPECT_EQ(Failures().count, 2u);
  ShutdownPhysAccess();
  EXPECT_EQ(ReadPhysBlock(0x1f77b000, block.data(), 4, &error, &failed_at), 0);
  EXPECT_EQ(error, EBADF);
}

TEST_F(WinIoImage, FirmwareRsdpFromTheBootParameters) {
  UseImage();
  uint64_t address = 0;
  int source = 0;
  for (const auto& [text, expected] : {std::pair{"boot:0x7fe14a0", WINIO_RSDP_BOOT_PARAMS},
                                       std::pair{"efi:0x7fe14a0", WINIO_RSDP_EFI_SYSTAB},
                                       std::pair{"0x7fe14a0", WINIO_RSDP_EFI_SYSTAB}}) {
    SCOPED_TRACE(text);
    ::setenv("NORVANE_FIRMWARE_RSDP", text, 1);
    ASSERT_NE(InitPhysAccess(), 0) << Text(WINIO_TEXT_INIT_ERROR);
    ASSERT_NE(GetFirmwareRsdp(&address, &source), 0);
    EXPECT_EQ(address, 0x7fe14a0u);
    EXPECT_EQ(source, expected);
  }
  for (const char* bad : {"boot:", "boot:0x0", "bios:0x7fe14a0", "boot: efi:0x1"}) {
    SCOPED_TRACE(bad);
    ::setenv("NORVANE_FIRMWARE_RSDP", bad, 1);
    EXPECT_EQ(InitPhysAccess(), 0);
  }
}

}  // namespace
