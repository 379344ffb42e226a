// A throw-away folder standing in for /sys (or any tree of small files).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace norvane::winio::test {

class FakeSysfs {
 public:
  FakeSysfs() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "norvane-sysfs-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) root_ = tmpl;
    EXPECT_FALSE(root_.empty());
  }
  ~FakeSysfs() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  // Writes contents (any bytes) to root/relative, making its folders.
  void Write(const std::string& relative, const std::string& contents) const {
    const std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    ASSERT_TRUE(out.good()) << path;
  }
  // One entry of firmware/memmap, as the kernel writes it.
  void MemmapEntry(int index, const std::string& start, const std::string& end,
                   const std::string& type) const {
    const std::string dir = "firmware/memmap/" + std::to_string(index) + "/";
    Write(dir + "start", start + "\n");
    Write(dir + "end", end + "\n");
    Write(dir + "type", type + "\n");
  }

  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

}  // namespace norvane::winio::test
