// The image-backed libwinio.so through its exported operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "winio.h"

namespace {

TEST(WinIoImage, ServesTheImageNamedByTheEnvironment) {
  const std::string path = "/tmp/norvane-winio-" + std::to_string(::getpid());
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(0xF0010);
    out.write("RSD PTR ", 8);
  }

  ::unsetenv("NORVANE_MEMORY_IMAGE");
  EXPECT_EQ(InitPhysAccess(), 0);
  ::setenv("NORVANE_MEMORY_IMAGE", "/nonexistent/image", 1);
  EXPECT_EQ(InitPhysAccess(), 0);
  uint32_t value = 123;
  EXPECT_EQ(ReadPhysDword(0xF0010, &value), 0);
  EXPECT_EQ(value, 0u);

  ::setenv("NORVANE_MEMORY_IMAGE", path.c_str(), 1);
  ASSERT_NE(InitPhysAccess(), 0);
  EXPECT_NE(ReadPhysDword(0xF0010, &value), 0);
  EXPECT_EQ(value, 0x20445352u);
  uint8_t byte = 0;
  ReadPhysByte(0xF0014, &byte);
  EXPECT_EQ(byte, 'P');
  ReadPhysDword(0xFFFFFFFF0000ull, &value);
  EXPECT_EQ(value, 0u);
  ShutdownPhysAccess();
  EXPECT_EQ(ReadPhysDword(0xF0010, &value), 0);
  EXPECT_EQ(value, 0u);

  ::unsetenv("NORVANE_MEMORY_IMAGE");
  std::filesystem::remove(path);
}

}  // namespace
