// Physical memory for the benchmarks: a base whose byte and dword reads go
// through ReadBlock, memory as a few blocks of bytes (zero elsewhere), and
// the helpers that build tables in it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "phys_memory.h"

namespace norvane::bench {

// Reads a byte or a dword as ReadBlock serves it (0 where it fails).
class BlockReadMemory : public PhysMemory {
 public:
  bool Init() override { return true; }
  void Shutdown() override {}
  uint8_t ReadByte(uint64_t address) override {
    uint8_t b = 0;
    ReadBlock(address, &b, 1, nullptr, nullptr);
    return b;
  }
  uint32_t ReadDword(uint64_t address) override {
    uint8_t b[4] = {};
    ReadBlock(address, b, 4, nullptr, nullptr);
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }
};

// Physical memory as a few blocks of bytes, zero elsewhere.
class BlockMemory : public BlockReadMemory {
 public:
  bool ReadBlock(uint64_t address, uint8_t* out, size_t n, int*, uint64_t*) override {
    std::memset(out, 0, n);
    for (const auto& [base, bytes] : blocks_) {
      const uint64_t end = base + bytes.size();
      if (address + n <= base || address >= end) continue;
      const uint64_t from = std::max(address, base), to = std::min<uint64_t>(address + n, end);
      std::memcpy(out + (from - address), bytes.data() + (from - base), to - from);
    }
    return true;
  }
  // The block at base, made size bytes long.
  std::vector<uint8_t>& Block(uint64_t base, size_t size) {
    std::vector<uint8_t>& b = blocks_[base];
    b.resize(size);
    return b;
  }

 private:
  std::map<uint64_t, std::vector<uint8_t>> blocks_;
};

inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

// Sets a table's checksum byte so that its bytes sum to 0.
inline void FixChecksum(std::vector<uint8_t>& t) {
  t[9] = 0;
  unsigned sum = 0;
  for (uint8_t b : t) sum += b;
  t[9] = static_cast<uint8_t>(-sum);
}

// An ACPI 1.0 RSDP at at (OEM "BENCH "), pointing at the RSDT at rsdt.
inline void PutRsdp(BlockMemory& m, uint64_t at, uint64_t rsdt) {
  std::vector<uint8_t>& rsdp = m.Block(at, 20);
  std::memcpy(rsdp.data(), "RSD PTR ", 8);
  std::memcpy(rsdp.data() + 9, "BENCH ", 6);
  Put32(rsdp, 16, static_cast<uint32_t>(rsdt));
  unsigned sum = 0;
  for (uint8_t b : rsdp) sum += b;
  rsdp[8] = static_cast<uint8_t>(-sum);
}

}  // namespace norvane::bench
