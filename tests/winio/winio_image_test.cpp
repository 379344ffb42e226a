// The image-backed libwinio.so through its exported operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

}  // namespace
