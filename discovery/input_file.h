// Reading files that come from another machine (an acpidump text, a boot
// log, a table file): untrusted, so only regular files are read, a file
// over its limit is refused before a byte of it is read, and the bytes
// come a piece at a time, never the whole file at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace norvane {

// The most bytes of one piece handed to ReadFilePieces' callback.
inline constexpr size_t kFilePieceBytes = 64 * 1024;

// Reads the regular file at path (dir_fd: relative to that directory, and
// a symbolic link at the name is not followed; else path as given) and
// hands its bytes to take, a piece at a time; take returns false to stop
// (the read then fails, and take has set *err).  *size gets the file's size
// before any piece is taken.  A file larger than max_bytes, or one that
// grows past it while read, is refused.  Errors name the file as `name`:
// "acpi.txt: No such file or directory", "acpi.txt is not a regular file",
// "acpi.txt is larger than 256 MiB (314572800 bytes); nothing was read".
bool ReadFilePieces(int dir_fd, const std::string& path, const std::string& name, uint64_t max_bytes,
                    uint64_t* size, const std::function<bool(std::string_view piece)>& take, std::string* err);

// A size in the words of the messages: "300 MiB", "12 KiB", "512 bytes".
std::string SizeWords(uint64_t bytes);

// Cuts pieces of text into lines, numbered from 1, without their "\n" or
// "\r\n".  A line longer than max_line is handed over cut to max_line bytes,
// with cut set; its rest is dropped.
class LineSplitter {
 public:
  using Take = std::function<bool(size_t number, std::string_view line, bool cut)>;

  LineSplitter(size_t max_line, Take take) : max_line_(max_line), take_(std::move(take)) {}

  // False as soon as take returns false.
  bool Feed(std::string_view piece);
  // The last line, when the text does not end with a line end.
  bool Finish();

 private:
  bool Deliver(std::string_view line, bool overflow);
  void Keep(std::string_view part);

  size_t max_line_;
  Take take_;
  size_t number_ = 0;
  std::string pending_;  // the start of a line that the next piece continues
  bool pending_overflow_ = false;  // bytes of that line were dropped
};

}  // namespace norvane
