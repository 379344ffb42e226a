// What the suites that run ACPICA's tools (iasl, acpiexec) share: a private
// temporary directory, running a command in it, reading and writing its
// files, and the sample machine's memory pages (resources/sample).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace norvane::test {

// A private temporary directory, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs a shell command in dir, its output into dir/run.log; true on exit 0.
bool RunIn(const std::string& dir, const std::string& command);
std::vector<uint8_t> ReadFile(const std::string& path);
bool WriteFile(const std::string& path, std::span<const uint8_t> bytes);
std::string ReadText(const std::string& path);

// The pages of a machine's memory as the sample keeps them (gzip of
// "NVPAGES1", then an 8-byte little-endian address and 4096 bytes a page);
// a byte of no page reads as 0.
class SamplePages {
 public:
  explicit SamplePages(const std::string& pages_gz);
  std::vector<uint8_t> Read(uint64_t address, size_t n) const;
  uint64_t Dword(uint64_t address) const;
  // The table at address, as long as its header says (at most 16 MiB).
  std::vector<uint8_t> Table(uint64_t address) const;
  // The "RSD PTR " in 0xE0000-0xFFFFF, on a 16-byte boundary.
  std::optional<uint64_t> Rsdp() const;
  bool empty() const { return pages_.empty(); }

 private:
  std::map<uint64_t, std::vector<uint8_t>> pages_;
};

}  // namespace norvane::test
