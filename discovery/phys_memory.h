// The one seam between the program and physical memory.  WinIoMemory goes
// through libwinio; tests and benchmarks use an in-memory stand-in.
#pragma once

#include <cstdint>

namespace norvane {

class PhysMemory {
 public:
  virtual ~PhysMemory() = default;

  // Opens access; false when physical memory cannot be read at all.
  virtual bool Init() = 0;
  virtual void Shutdown() = 0;

  // A read that fails yields zero bytes.  Reads never write anything.
  virtual uint8_t ReadByte(uint64_t address) = 0;
  // The four bytes at address, the one at address lowest (little-endian).
  virtual uint32_t ReadDword(uint64_t address) = 0;
};

// Physical memory through libwinio.so, the program's only route to it.
class WinIoMemory : public PhysMemory {
 public:
  bool Init() override;
  void Shutdown() override;
  uint8_t ReadByte(uint64_t address) override;
  uint32_t ReadDword(uint64_t address) override;
};

}  // namespace norvane
