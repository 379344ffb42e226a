#include "page_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "image_file.h"

// The preads of one file descriptor, as the sources make them: every pread
// of this test program passes here (the definitions below take the place of
// the C library's), and the sizes asked for on the watched descriptor are
// counted.  A regular file answers a split read just as a whole one, so
// only the calls themselves show how a device is read.
namespace {
int g_watched_fd = -1;
std::vector<size_t>* g_pread_sizes = nullptr;

ssize_t CountedPread(int fd, void* buf, size_t n, off_t offset) {
  if (g_pread_sizes && fd == g_watched_fd) g_pread_sizes->push_back(n);
  return static_cast<ssize_t>(::syscall(SYS_pread64, fd, buf, n, offset));
}
}  // namespace

extern "C" ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  return CountedPread(fd, buf, n, offset);
}
extern "C" ssize_t pread64(int fd, void* buf, size_t n, off64_t offset) {
  return CountedPread(fd, buf, n, offset);
}

namespace norvane::winio {
namespace {

using testing::Image;

// Counts the preads on fd while it lives.
class PreadLog {
 public:
  explicit PreadLog(int fd) {
    g_watched_fd = fd;
    g_pread_sizes = &sizes_;
  }
  ~PreadLog() {
    g_pread_sizes = nullptr;
    g_watched_fd = -1;
  }
  // The sizes asked for since the last call.
  std::vector<size_t> Take() { return std::exchange(sizes_, {}); }

 private:
  std::vector<size_t> sizes_;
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
  uint8_t b[4];
  int error = 0;
  EXPECT_FALSE(r.Read(0x5000, b, 4, &error));
  EXPECT_EQ(error, EIO);
  EXPECT_EQ(calls, 1 + static_cast<int>(PageReader::kSlots));
}

// Memory whose byte at A is A's low byte plus 1, recording what it is asked
// for.  Pages listed in fail answer with their errno.
class RecordingSource : public PageSource {
 public:
  struct Call {
    char kind;  // 'P' page, 'E' exact
    uint64_t address;
    size_t n;
    bool operator==(const Call&) const = default;
  };
  struct Log {
    std::vector<Call> calls;
  };

  RecordingSource(Log* log, MemoryMap map, std::map<uint64_t, int> fail = {})
      : log_(log), map_(std::move(map)), fail_(std::move(fail)) {}

  int ReadPage(uint64_t address, uint8_t* out) override {
    log_->calls.push_back({'P', address, kPageSize});
    EXPECT_EQ(address % kPageSize, 0u);
    if (const auto f = fail_.find(address >> kPageShift); f != fail_.end()) return f->second;
    Fill(address, out, kPageSize);
    return 0;
  }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    log_->calls.push_back({'E', address, n});
    // Never more than asked for may be touched: within one page, at most 8.
    EXPECT_TRUE(n >= 1 && n <= kMaxExactRead) << n;
    EXPECT_EQ(address >> kPageShift, (address + n - 1) >> kPageShift) << std::hex << address;
    if (const auto f = fail_.find(address >> kPageShift); f != fail_.end()) {
      std::memset(out, 0xEE, n);  // garbage a failed read must not leak
      return f->second;
    }
    Fill(address, out, n);
    return 0;
  }
  MemoryMap Map() override { return map_; }
  std::string Name() const override { return "recording"; }

  static uint8_t ByteAt(uint64_t address) { return static_cast<uint8_t>(address + 1); }

 private:
  static void Fill(uint64_t address, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = ByteAt(address + i);
  }
  Log* log_;
  MemoryMap map_;
  std::map<uint64_t, int> fail_;
};

using Call = RecordingSource::Call;

// RAM from 1 MiB to 32 MiB, then a reserved range and a device.
MemoryMap SmallMachine() {
  return MemoryMap({{0x0, 0x9fbff, true, "System RAM"},
                    {0x100000, 0x1ffffff, true, "System RAM"},
                    {0x2000000, 0x20fffff, false, "Reserved"},
                    {0xfed00000, 0xfed003ff, false, "Reserved"}});
}

void ExpectBytes(const uint8_t* got, uint64_t address, size_t n) {
  for (size_t i = 0; i < n; ++i)
    EXPECT_EQ(got[i], RecordingSource::ByteAt(address + i)) << std::hex << address + i;
}

TEST(PageReaderMapTest, WholePagesOnlyInFirmwareMemoryExactBytesElsewhere) {
  RecordingSource::Log log;
  PageReader r(std::make_unique<RecordingSource>(&log, SmallMachine()));
  uint8_t b[64];

  // Firmware memory: one page read, then served from the cache.
  ASSERT_TRUE(r.Read(0x100010, b, 4));
  ExpectBytes(b, 0x100010, 4);
  ASSERT_TRUE(r.Read(0x100ffc, b, 4));
  ExpectBytes(b, 0x100ffc, 4);
  // A device register: exactly the bytes, every time.
  ASSERT_TRUE(r.Read(0xfed000f0, b, 4));
  ExpectBytes(b, 0xfed000f0, 4);
  ASSERT_TRUE(r.Read(0xfed000f0, b, 4));
  ASSERT_TRUE(r.Read(0xfed000f3, b, 1));
  ExpectBytes(b, 0xfed000f3, 1);
  // A 36-byte header in reserved memory: pieces of at most eight bytes.
  ASSERT_TRUE(r.Read(0x2000100, b, 36));
  ExpectBytes(b, 0x2000100, 36);
  // Across pages outside firmware memory: split at the page boundary.
  ASSERT_TRUE(r.Read(0x2000ffe, b, 4));
  ExpectBytes(b, 0x2000ffe, 4);
  // From the last RAM page into reserved memory: the page, then the bytes.
  ASSERT_TRUE(r.Read(0x1fffffe, b, 4));
  ExpectBytes(b, 0x1fffffe, 4);
  EXPECT_EQ(r.source_reads(), log.calls.size());

  const std::vector<Call> expected = {
      {'P', 0x100000, kPageSize},
      {'E', 0xfed000f0, 4},
      {'E', 0xfed000f0, 4},
      {'E', 0xfed000f3, 1},
      {'E', 0x2000100, 8},
      {'E', 0x2000108, 8},
      {'E', 0x2000110, 8},
      {'E', 0x2000118, 8},
      {'E', 0x2000120, 4},
      {'E', 0x2000ffe, 2},
      {'E', 0x2001000, 2},
      {'P', 0x1fff000, kPageSize},
      {'E', 0x2000000, 2},
  };
  ASSERT_EQ(log.calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(log.calls[i], expected[i]) << "call " << i << ": " << log.calls[i].kind << " 0x"
                                         << std::hex << log.calls[i].address;
}

TEST(PageReaderMapTest, TheBiosAreaScanReadsSixteenPagesWhateverTheMapSays) {
  for (const MemoryMap& map : {MemoryMap(), SmallMachine(), MemoryMap::Everything()}) {
    RecordingSource::Log log;
    PageReader r(std::make_unique<RecordingSource>(&log, map));
    for (uint64_t a = 0xF0000; a < 0xFFFFF; a += 4) Dword(r, a);
    EXPECT_EQ(r.source_reads(), 16u);
    for (const Call& c : log.calls) EXPECT_EQ(c.kind, 'P');
  }
}

TEST(PageReaderMapTest, AFailedPageKeepsItsErrnoWithoutAskingAgain) {
  RecordingSource::Log log;
  PageReader r(std::make_unique<RecordingSource>(
      &log, SmallMachine(), std::map<uint64_t, int>{{0x2001, EPERM}, {0x1000, EFAULT}}));
  uint8_t b[8];
  int error = 0;

  // Outside firmware memory: an exact read fails, so does anything else in its page.
  EXPECT_FALSE(r.Read(0x2001010, b, 4, &error));
  EXPECT_EQ(error, EPERM);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 4), std::vector<uint8_t>(4, 0));
  error = 0;
  EXPECT_FALSE(r.Read(0x2001ff8, b, 8, &error));
  EXPECT_EQ(error, EPERM);
  // Half in a good page, half in the failed one: the good half is read, the
  // result still fails, and error names the failure.
  error = 0;
  EXPECT_FALSE(r.Read(0x2000ffc, b, 8, &error));
  EXPECT_EQ(error, EPERM);
  ExpectBytes(b, 0x2000ffc, 4);
  EXPECT_EQ(std::vector<uint8_t>(b + 4, b + 8), std::vector<uint8_t>(4, 0));

  // In firmware memory: the page fails once, and keeps failing from memory
  // even when the cache has long dropped it.
  EXPECT_FALSE(r.Read(0x1000004, b, 4, &error));
  EXPECT_EQ(error, EFAULT);
  for (uint64_t page = 0x1100; page < 0x1100 + 2 * PageReader::kSlots; ++page)
    Dword(r, page << kPageShift);
  error = 0;
  EXPECT_FALSE(r.Read(0x1000ff0, b, 4, &error));
  EXPECT_EQ(error, EFAULT);

  size_t asked_failed = 0;
  for (const Call& c : log.calls)
    if ((c.address >> kPageShift) == 0x2001 || (c.address >> kPageShift) == 0x1000) ++asked_failed;
  EXPECT_EQ(asked_failed, 2u);
  // A good read says nothing about errors.
  error = 12345;
  EXPECT_TRUE(r.Read(0x100000, b, 4, &error));
  EXPECT_EQ(error, 12345);
}

// Serves only some bytes, as norvane-helper does: a page only when all of
// it is served, exact bytes only when all of them are; anything else is
// refused (IsRefusal), with kRefusedSystemRam for the page at 0x102000.
class ServingSource : public PageSource {
 public:
  ServingSource(RecordingSource::Log* log, std::vector<std::pair<uint64_t, uint64_t>> served)
      : log_(log), served_(std::move(served)) {}
  int ReadPage(uint64_t address, uint8_t* out) override {
    log_->calls.push_back({'P', address, kPageSize});
    if (!Served(address, kPageSize)) return Refusal(address);
    for (size_t i = 0; i < kPageSize; ++i) out[i] = RecordingSource::ByteAt(address + i);
    return 0;
  }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    log_->calls.push_back({'E', address, n});
    if (!Served(address, n)) return Refusal(address);
    for (size_t i = 0; i < n; ++i) out[i] = RecordingSource::ByteAt(address + i);
    return 0;
  }
  MemoryMap Map() override { return SmallMachine(); }
  std::string Name() const override { return "serving"; }

 private:
  bool Served(uint64_t address, size_t n) const {
    for (const auto& [first, last] : served_)
      if (first <= address && address + n - 1 <= last) return true;
    return false;
  }
  static int Refusal(uint64_t address) {
    return (address >> kPageShift) == 0x102 ? kRefusedSystemRam : kRefusedOutsideTables;
  }
  RecordingSource::Log* log_;
  std::vector<std::pair<uint64_t, uint64_t>> served_;
};

TEST(PageReaderMapTest, APageTheSourceRefusesWholeIsReadInExactPieces) {
  RecordingSource::Log log;
  // A table of 32 bytes in a page of its own, and a whole page.
  PageReader r(std::make_unique<ServingSource>(
      &log, std::vector<std::pair<uint64_t, uint64_t>>{{0x100010, 0x10002f}, {0x101000, 0x101fff}}));
  uint8_t b[32];
  ASSERT_TRUE(r.Read(0x100010, b, 32));
  ExpectBytes(b, 0x100010, 32);
  // Not asked for whole again; bytes past the table are refused, those
  // before them read.
  int error = 0;
  uint64_t failed_at = 0;
  EXPECT_FALSE(r.Read(0x100028, b, 12, &error, &failed_at));
  EXPECT_EQ(error, kRefusedOutsideTables);
  EXPECT_EQ(failed_at, 0x100030u);
  ExpectBytes(b, 0x100028, 8);
  EXPECT_EQ(std::vector<uint8_t>(b + 8, b + 12), std::vector<uint8_t>(4, 0));
  // A refusal is of those bytes alone: the table still reads.
  ASSERT_TRUE(r.Read(0x100010, b, 4));
  ExpectBytes(b, 0x100010, 4);
  // A whole page is read whole.
  ASSERT_TRUE(r.Read(0x101ffc, b, 4));
  ExpectBytes(b, 0x101ffc, 4);
  // A refusal keeps its reason.
  EXPECT_FALSE(r.Read(0x102000, b, 4, &error));
  EXPECT_EQ(error, kRefusedSystemRam);
  const std::vector<Call> expected = {
      {'P', 0x100000, kPageSize}, {'E', 0x100010, 8}, {'E', 0x100018, 8}, {'E', 0x100020, 8},
      {'E', 0x100028, 8},         {'E', 0x100028, 8}, {'E', 0x100030, 4}, {'E', 0x100010, 4},
      {'P', 0x101000, kPageSize}, {'P', 0x102000, kPageSize}, {'E', 0x102000, 4},
  };
  EXPECT_EQ(log.calls, expected);

  // Once the source may serve more, refused pages are asked for whole again.
  log.calls.clear();
  r.ForgetRefusals();
  EXPECT_TRUE(r.Read(0x100010, b, 4));
  ASSERT_FALSE(log.calls.empty());
  EXPECT_EQ(log.calls[0], (Call{'P', 0x100000, kPageSize}));
}

TEST(ImageSourceTest, RefusedRangesFailWithTheirErrno) {
  Image image;
  image.Put(0x1f77b000, std::vector<uint8_t>(0x5000, 0x42));
  const int fd = OpenForReading(image.path());
  ASSERT_GE(fd, 0);
  ImageSource source(fd, image.path(), {{0x1f77c000, 0x1f77efff, EPERM}, {0x1f77f800, 0x1f77f800, EIO}});
  std::vector<uint8_t> page(kPageSize);
  EXPECT_EQ(source.ReadPage(0x1f77b000, page.data()), 0);
  EXPECT_EQ(page[0], 0x42);
  EXPECT_EQ(source.ReadPage(0x1f77c000, page.data()), EPERM);
  EXPECT_EQ(source.ReadPage(0x1f77e000, page.data()), EPERM);
  EXPECT_EQ(source.ReadPage(0x1f77f000, page.data()), EIO);  // touches the one refused byte
  uint8_t b[8] = {};
  EXPECT_EQ(source.ReadExact(0x1f77bff8, b, 8), 0);
  EXPECT_EQ(b[7], 0x42);
  EXPECT_EQ(source.ReadExact(0x1f77bffc, b, 4), 0);
  EXPECT_EQ(source.ReadExact(0x1f77effc, b, 4), EPERM);
  EXPECT_EQ(source.ReadExact(0x1f77f000, b, 8), 0);
  EXPECT_EQ(source.ReadExact(0x1f77f7fc, b, 4), 0);
  EXPECT_EQ(source.ReadExact(0x1f77f7fd, b, 4), EIO);
  EXPECT_EQ(source.ReadExact(0x1f77f801, b, 4), 0);
  // Past the end of the image: zeros, not a failure.
  std::memset(b, 0xEE, sizeof b);
  EXPECT_EQ(source.ReadExact(0x7fff0000, b, 8), 0);
  EXPECT_EQ(std::vector<uint8_t>(b, b + 8), std::vector<uint8_t>(8, 0));
  // Never across a page, never more than eight bytes.
  EXPECT_EQ(source.ReadExact(0x1f77bffe, b, 4), EINVAL);
  EXPECT_EQ(source.ReadExact(0x1f77b000, b, 9), EINVAL);
  EXPECT_EQ(source.ReadExact(0x1f77b000, b, 0), EINVAL);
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

TEST(DeviceReader, ExactReadsAreOnePreadOfTheSizeAsked) {
  Image image;
  image.Put(0x3000, {1, 2, 3, 4, 5, 6, 7, 8});
  image.Put(0x3FFF, {9});
  const int fd = OpenForReading(image.path());
  ASSERT_GE(fd, 0);
  DeviceSource source(fd);
  uint8_t b[8] = {};
  EXPECT_EQ(source.ReadExact(0x3001, b, 2), 0);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(b[1], 3);
  EXPECT_EQ(source.ReadExact(0x3000, b, 8), 0);
  EXPECT_EQ(b[7], 8);
  EXPECT_EQ(source.ReadExact(0x3FFF, b, 1), 0);
  EXPECT_EQ(b[0], 9);
  EXPECT_EQ(source.ReadExact(0x4000, b, 4), EIO);  // past the end: nothing there
  EXPECT_EQ(source.ReadExact(0x3FFE, b, 4), EINVAL);  // across a page
  EXPECT_EQ(source.ReadExact(0x3000, b, 9), EINVAL);
  EXPECT_EQ(source.ReadExact(0xFFFFFFFFFFFFFFF0ull, b, 4), EINVAL);  // no such file offset
  EXPECT_FALSE(source.FirmwareRsdp().has_value());
  EXPECT_FALSE(source.Map().IsFirmwareMemory(0x100000));  // no map given: the first MiB
}

// A device register read byte by byte is not the access asked for: each
// exact read is one pread of all its bytes, in both sources.
TEST(ExactReads, AreOnePreadOfAllTheBytes) {
  Image image;
  image.Put(0x3000, {1, 2, 3, 4, 5, 6, 7, 8});
  image.Put(0x3FFF, {9});
  for (const bool device : {true, false}) {
    SCOPED_TRACE(device ? "DeviceSource" : "ImageSource");
    const int fd = OpenForReading(image.path());
    ASSERT_GE(fd, 0);
    std::unique_ptr<PageSource> source;
    if (device) {
      source = std::make_unique<DeviceSource>(fd);
    } else {
      source = std::make_unique<ImageSource>(fd, image.path());
    }
    PreadLog log(fd);
    uint8_t b[8] = {};
    for (const size_t n : {size_t{1}, size_t{2}, size_t{4}, size_t{8}}) {
      ASSERT_EQ(source->ReadExact(0x3000, b, n), 0);
      EXPECT_EQ(b[n - 1], n);
      EXPECT_EQ(log.Take(), std::vector<size_t>{n});
    }
    ASSERT_EQ(source->ReadExact(0x3FFC, b, 4), 0);
    EXPECT_EQ(b[3], 9);
    EXPECT_EQ(log.Take(), std::vector<size_t>{4});
  }
}

}  // namespace
}  // namespace norvane::winio
