// The seam between the discovery and physical memory.  The program's
// implementation is WinIoMemory (winio_memory.h), over libwinio.so; tests and
// benchmarks use in-memory stand-ins.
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

}  // namespace norvane
