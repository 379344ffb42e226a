// The kernel's copies of the tables (/sys/firmware/acpi/tables), opened by
// norvane-helper while it is root and served from the open files after it
// has dropped to the user: the files are root's alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::winio::helper {

class TableFiles {
 public:
  // The most copies kept open.
  static constexpr size_t kMaxFiles = 256;

  TableFiles() = default;
  ~TableFiles();
  TableFiles(TableFiles&& other) noexcept;
  TableFiles& operator=(TableFiles&& other) noexcept;
  TableFiles(const TableFiles&) = delete;
  TableFiles& operator=(const TableFiles&) = delete;

  // Opens the regular files directly in dir and in dir/dynamic (never
  // through a symbolic link), at most kMaxFiles; names that could not be a
  // copy's ("SSDT2") are passed over.  Empty when dir cannot be read.
  static TableFiles Open(const std::string& dir);

  // Takes over fd, a copy named name ("SSDT2"), in dir/dynamic when
  // dynamic; false (fd closed) when full or the name is not a copy's.
  bool Add(const std::string& name, bool dynamic, int fd);

  bool empty() const { return files_.empty(); }
  size_t size() const { return files_.size(); }

  // The copy of the instance-th table of signature (from 1): "SIG" or
  // "SIG1" for the first, "SIGn" for others, looked for in dir and then in
  // dynamic/.  Stores its length in *total and up to n bytes from offset
  // in out (*got of them), and returns 0; or ENOENT (no such copy), EFBIG
  // (larger than kMaxTableCopyBytes), EINVAL (not a signature), or the
  // errno of a failed read.
  int Read(std::string_view signature, uint32_t instance, uint64_t offset, uint8_t* out, size_t n,
           uint64_t* total, size_t* got) const;

 private:
  struct File {
    std::string name;
    bool dynamic = false;
    int fd = -1;
  };
  void CloseAll();

  std::vector<File> files_;
};

}  // namespace norvane::winio::helper
