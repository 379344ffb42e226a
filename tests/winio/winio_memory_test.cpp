// WinIoMemory, the program's PhysMemory, over the image-backed libwinio.so:
// what the C interface gives must reach the discovery as it was meant.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "winio_memory.h"

namespace norvane {
namespace {

// Checks that the C++ wrapper turns the C interface's return codes, buffers and counters into
// optionals, strings and vectors without losing a distinction. The fixture writes an image, a log,
// one table copy and a map into a directory of its own, but sets no variable; a test names the
// files it wants and calls Init, and calls it again after changing a variable. The wrapper object
// is new for each test, but the library state under it is shared by the process, so tear-down
// shuts it down before the variables and files go.
class WinIoMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kVariables) ::unsetenv(name);
    dir_ = "/tmp/norvane-winio-memory-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir_ + "/tables");
    image_ = dir_ + "/image";
    std::ofstream out(image_, std::ios::binary);
    out.seekp(0xE0000);
    out.write("RSD PTR ", 8);
    out.seekp(0x100000);
    out.write(std::string(0x2000, '\x5A').data(), 0x2000);
    // Closed explicitly, so the image is complete before the other files are written.
    out.close();
    Write("log", "[    0.010000] ACPI: RSDP 0x00000000000E0000 000024 (v02 OEMID )\n"
                 "[    0.010001] ACPI: XSDT 0x0000000000100000 00003C (v01 OEMID  OEMTABLE 00000001      01000013)\n"
                 "[    0.010002] ACPI: Reserving XSDT table memory at [mem 0x100000-0x10003b]\n");
    Write("tables/DSDT", std::string(300, 'D'));
    // The second type holds blanks and a hyphen, so a parser that split the line at its last
    // hyphen or kept one word would be caught.
    Write("map", "0x0-0xfffff Reserved\n0x100000-0x1fffff ACPI Non-volatile Storage\n");
  }
  void TearDown() override {
    // Shutdown comes before the directory is removed, while the image still exists.
    memory_.Shutdown();
    for (const char* name : kVariables) ::unsetenv(name);
    std::filesystem::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
  }
  void Set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

  // SetUp and TearDown both clear this list. A variable that a test sets but that is not listed
  // here would carry over into the tests after it.
  static constexpr const char* kVariables[] = {
      "NORVANE_MEMORY_IMAGE", "NORVANE_FIRMWARE_RSDP", "NORVANE_MEMORY_REFUSED",
      "NORVANE_MEMORY_MAP",   "NORVANE_KERNEL_LOG",    "NORVANE_KERNEL_TABLES"};
  std::string dir_, image_;
  WinIoMemory memory_;
};

TEST_F(WinIoMemoryTest, TheFirmwareRsdpKeepsItsSource) {
  Set("NORVANE_MEMORY_IMAGE", image_);
  Set("NORVANE_FIRMWARE_RSDP", "boot:0xE0000");
  ASSERT_TRUE(memory_.Init()) << memory_.InitError();
  std::optional<FirmwareRsdp> rsdp = memory_.FirmwareRsdpAddress();
  ASSERT_TRUE(rsdp);
  EXPECT_EQ(rsdp->address, 0xE0000u);
  EXPECT_EQ(rsdp->source, RsdpSource::kBootParams);

  Set("NORVANE_FIRMWARE_RSDP", "0xE0000");
  // Init is called again without a Shutdown in between, and the new value replaces the one read
  // before.
  ASSERT_TRUE(memory_.Init());
  rsdp = memory_.FirmwareRsdpAddress();
  ASSERT_TRUE(rsdp);
  EXPECT_EQ(rsdp->source, RsdpSource::kEfiSystemTable);

  ::unsetenv("NORVANE_FIRMWARE_RSDP");
  ASSERT_TRUE(memory_.Init());
  // With no address the result is an empty optional, not an address of 0.
  EXPECT_FALSE(memory_.FirmwareRsdpAddress());
}

TEST_F(WinIoMemoryTest, MemoryClosedWithTheRecordBesideIt) {
  Set("NORVANE_MEMORY_IMAGE", dir_ + "/missing");
  Set("NORVANE_KERNEL_LOG", dir_ + "/log");
  Set("NORVANE_KERNEL_TABLES", dir_ + "/tables");
  // Init succeeds although the image is missing, because the log and the table folder give a
  // record to work from.
  ASSERT_TRUE(memory_.Init()) << memory_.InitError();
  EXPECT_EQ(memory_.MemoryClosed(),
            "the memory image " + dir_ + "/missing cannot be read: No such file or directory");
  // The source keeps the image's name although it could not be opened.
  EXPECT_EQ(memory_.SourceName(), "the memory image " + dir_ + "/missing");

  const std::optional<KernelLogText> log = memory_.KernelLog();
  ASSERT_TRUE(log);
  EXPECT_EQ(log->lines,
            "ACPI: RSDP 0x00000000000E0000 000024 (v02 OEMID )\n"
            "ACPI: XSDT 0x0000000000100000 00003C (v01 OEMID  OEMTABLE 00000001      01000013)\n");
  EXPECT_EQ(log->source, "the kernel's boot log");

  std::vector<uint8_t> copy;
  std::string err;
  ASSERT_TRUE(memory_.KernelTableCopy("DSDT", 1, kMaxTableBytes, &copy, &err)) << err;
  EXPECT_EQ(copy, std::vector<uint8_t>(300, 'D'));
  // The limit is one byte below the copy's 300. The call fails and empties the vector left over
  // from the successful call above; it does not hand back a shortened table.
  EXPECT_FALSE(memory_.KernelTableCopy("DSDT", 1, 299, &copy, &err));
  EXPECT_TRUE(copy.empty());
  EXPECT_NE(err.find("300 bytes"), std::string::npos) << err;
  EXPECT_FALSE(memory_.KernelTableCopy("SSDT", 2, kMaxTableBytes, &copy, &err));
  // The message joins signature and instance, "SSDT" and 2, into one name.
  EXPECT_EQ(err, "the kernel has no copy of SSDT2");

  uint8_t block[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  int error = 0;
  uint64_t failed_at = 0;
  EXPECT_FALSE(memory_.ReadBlock(0xE0000, block, sizeof block, &error, &failed_at));
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(failed_at, 0xE0000u);
  EXPECT_EQ(memory_.Failures().count, 1u);
  // ReadDword returns only a value, so a failed read looks like a 0 in memory; the failure count
  // is what tells them apart.
  EXPECT_EQ(memory_.ReadDword(0xE0000), 0u);
  EXPECT_EQ(memory_.Failures().count, 2u);
}

// The discovery tells a log that no longer holds the list (empty lines)
// from one that could not be read (nothing).
TEST_F(WinIoMemoryTest, ALogWithoutTheListGivesNoLines) {
  Set("NORVANE_MEMORY_IMAGE", image_);
  Set("NORVANE_KERNEL_LOG", dir_ + "/map");
  ASSERT_TRUE(memory_.Init()) << memory_.InitError();
  const std::optional<KernelLogText> log = memory_.KernelLog();
  ASSERT_TRUE(log);
  EXPECT_EQ(log->lines, "");
  Set("NORVANE_KERNEL_LOG", dir_ + "/missing");
  // The image opens, so the unreadable log does not fail Init; it only leaves KernelLog empty.
  ASSERT_TRUE(memory_.Init()) << memory_.InitError();
  EXPECT_FALSE(memory_.KernelLog());
}

TEST_F(WinIoMemoryTest, BlocksAndTheMemoryMap) {
  Set("NORVANE_MEMORY_IMAGE", image_);
  ASSERT_TRUE(memory_.Init());
  EXPECT_EQ(memory_.MemoryClosed(), "");
  EXPECT_FALSE(memory_.KernelLog());
  // Without a map the list of regions is empty, which is not an error.
  EXPECT_TRUE(memory_.MemoryRegions().empty());
  std::vector<uint8_t> copy;
  std::string err;
  EXPECT_FALSE(memory_.KernelTableCopy("DSDT", 1, kMaxTableBytes, &copy, &err));
  EXPECT_FALSE(err.empty());

  Set("NORVANE_MEMORY_MAP", dir_ + "/map");
  Set("NORVANE_MEMORY_REFUSED", "0x101000-0x101fff:EIO");
  ASSERT_TRUE(memory_.Init()) << memory_.InitError();
  const std::vector<MemoryRegion> regions = memory_.MemoryRegions();
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_EQ(regions[0].first, 0u);
  EXPECT_EQ(regions[0].last, 0xfffffu);
  EXPECT_EQ(regions[0].type, "Reserved");
  EXPECT_EQ(regions[1].first, 0x100000u);
  EXPECT_EQ(regions[1].last, 0x1fffffu);
  EXPECT_EQ(regions[1].type, "ACPI Non-volatile Storage");

  // The block covers 0x100800 to 0x101fff. Offset 0x7ff is 0x100fff, the last readable byte, and
  // offset 0x800 is 0x101000, the first refused one, so the data changes from 0x5A to 0 there.
  std::vector<uint8_t> block(0x1800, 0xCC);
  int error = 0;
  uint64_t failed_at = 0;
  EXPECT_FALSE(memory_.ReadBlock(0x100800, block.data(), block.size(), &error, &failed_at));
  EXPECT_EQ(error, EIO);
  EXPECT_EQ(failed_at, 0x101000u);
  EXPECT_EQ(block[0], 0x5A);
  EXPECT_EQ(block[0x7ff], 0x5A);
  EXPECT_EQ(block[0x800], 0);
  EXPECT_EQ(memory_.Failures().count, 1u);
  // This read ends at 0x100fff, just before the refused page, and passes null for the two outputs
  // it does not need.
  EXPECT_TRUE(memory_.ReadBlock(0x100000, block.data(), 0x1000, nullptr, nullptr));
}

}  // namespace
}  // namespace norvane
