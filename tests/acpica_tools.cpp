#include "acpica_tools.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace norvane::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/norvane-acpica-XXXXXX";
  if (char* made = ::mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

bool RunIn(const std::string& dir, const std::string& command) {
  const std::string full = "cd '" + dir + "' && { " + command + "; } >>run.log 2>&1";
  return std::system(full.c_str()) == 0;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFile(const std::string& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return out.good();
}

SamplePages::SamplePages(const std::string& pages_gz) {
  const std::string command = "gzip -dc '" + pages_gz + "'";
  std::FILE* in = ::popen(command.c_str(), "r");
  if (!in) return;
  char magic[8];
  if (std::fread(magic, 1, 8, in) == 8 && std::memcmp(magic, "NVPAGES1", 8) == 0) {
    uint8_t head[8];
    while (std::fread(head, 1, 8, in) == 8) {
      uint64_t address = 0;
      for (int i = 7; i >= 0; --i) address = address << 8 | head[i];
      std::vector<uint8_t> page(4096);
      if (std::fread(page.data(), 1, page.size(), in) != page.size()) break;
      pages_[address] = std::move(page);
    }
  }
  ::pclose(in);
}

std::vector<uint8_t> SamplePages::Read(uint64_t address, size_t n) const {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    auto it = pages_.find((address + i) & ~uint64_t{4095});
    out[i] = it == pages_.end() ? 0 : it->second[(address + i) & 4095];
  }
  return out;
}

uint64_t SamplePages::Dword(uint64_t address) const {
  const auto b = Read(address, 4);
  return b[0] | b[1] << 8 | b[2] << 16 | uint64_t{b[3]} << 24;
}

std::vector<uint8_t> SamplePages::Table(uint64_t address) const {
  return Read(address, size_t(std::min<uint64_t>(Dword(address + 4), 1 << 24)));
}

std::optional<uint64_t> SamplePages::Rsdp() const {
  for (uint64_t a = 0xE0000; a < 0x100000; a += 16)
    if (Read(a, 8) == std::vector<uint8_t>{'R', 'S', 'D', ' ', 'P', 'T', 'R', ' '}) return a;
  return std::nullopt;
}

}  // namespace norvane::test
