#include "page_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace norvane::winio {
namespace {

// A sparse image file with a few bytes written at chosen offsets.
class Image {
 public:
  Image() {
    char tmpl[] = "/tmp/norvane-image-XXXXXX";
    fd_ = ::mkstemp(tmpl);
    path_ = tmpl;
  }
  ~Image() {
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  void Put(uint64_t offset, const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
  }
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

PageReader ImageReader(const Image& image) {
  const int fd = OpenForReading(image.path());
  EXPECT_GE(fd, 0);
  return PageReader(std::make_unique<ImageSource>(fd));
}

uint32_t Dword(PageReader& r, uint64_t address, bool* ok = nullptr) {
  uint8_t b[4];
  const bool read = r.Read(address, b, 4);
  if (ok) *ok = read;
  uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

TEST(ImageReader, ReadsWhatIsThereAndZerosPastTheEnd) {
  Image image;
  image.Put(0xF6A10, {'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '});
  image.Put(0x10FFE, {0x11, 0x22, 0x33, 0x44});  // across a page boundary
  image.Put(0x20000, {0xAB});                    // the last byte of the file
  PageReader r = ImageReader(image);

  EXPECT_EQ(Dword(r, 0xF6A10), 0x20445352u);
  EXPECT_EQ(Dword(r, 0xF6A14), 0x20525450u);
  EXPECT_EQ(Dword(r, 0x10FFE), 0x44332211u);
  bool ok = false;
  EXPECT_EQ(Dword(r, 0x1FFFF, &ok), 0x0000AB00u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Dword(r, 0x7FEE0000, &ok), 0u);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Dword(r, 0xFFFFFFFFFFFFFFFEull, &ok), 0u);  // wraps to address 0
  EXPECT_TRUE(ok);
}

TEST(ImageReader, ScanningTheBiosAreaReadsSixteenPages) {
  Image image;
  image.Put(0xFFFFF, {0});
  PageReader r = ImageReader(image);
  for (uint64_t a = 0xF0000; a < 0xFFFFF; a += 4) Dword(r, a);
  Dword(r, 0x100000);
  EXPECT_EQ(r.source_reads(), 17u);
}

// A source whose every read fails, counting how often it is asked.
class FailingSource : public PageSource {
 public:
  explicit FailingSource(int* calls) : calls_(calls) {}
  int ReadPage(uint64_t, uint8_t* out) override {
    ++*calls_;
    std::memset(out, 0xEE, 16);  // garbage a failed read must not leak
    return EIO;
  }
  int ReadExact(uint64_t, uint8_t*, size_t) override {
    ++*calls_;
    return EIO;
  }
  std::string Name() const override { return "failing"; }

 private:
  int* calls_;
};

TEST(PageReaderTest, FailedPagesReadAsZeroAndAreNotRetried) {
  int calls = 0;
  PageReader r(std::make_unique<FailingSource>(&calls));
  bool ok = true;
  EXPECT_EQ(Dword(r, 0x5000, &ok), 0u);
  EXPECT_FALSE(ok);
  // Evict it from the cache, then ask again.
  for (uint64_t page = 100; page < 100 + PageReader::kSlots; ++page) Dword(r, page << kPageShift);
  Dword(r, 0x5000, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(calls, 1 + static_cast<int>(PageReader::kSlots));
}

TEST(DeviceReader, ReadsAnOrdinaryFileLikeTheDevice) {
  Image image;
  image.Put(0x3000, {1, 2, 3, 4});
  image.Put(0x3FFF, {0});
  const int fd = OpenForReading(image.path());
  ASSERT_GE(fd, 0);
  PageReader r(std::make_unique<DeviceSource>(fd));
  bool ok = false;
  EXPECT_EQ(Dword(r, 0x3000, &ok), 0x04030201u);
  EXPECT_TRUE(ok);
  Dword(r, 0x9000, &ok);  // past the end: the device reads nothing there
  EXPECT_FALSE(ok);
  EXPECT_LT(OpenForReading("/nonexistent/mem"), 0);
}

}  // namespace
}  // namespace norvane::winio
