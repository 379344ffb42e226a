// A sparse memory image file for the library's tests: bytes written at
// chosen offsets, zeros elsewhere; removed again with the object.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace norvane::winio::testing {

// A sparse image file with bytes written at chosen offsets.
class Image {
 public:
  Image() {
    char tmpl[] = "/tmp/norvane-image-XXXXXX";
    fd_ = ::mkstemp(tmpl);
    path_ = tmpl;
    ::fchmod(fd_, 0644);  // a helper that has dropped to nobody reads it too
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

}  // namespace norvane::winio::testing
