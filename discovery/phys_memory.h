// The seam between the discovery and physical memory.  The program's
// implementation is WinIoMemory (winio_memory.h), over libwinio.so; tests and
// benchmarks use in-memory stand-ins.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace norvane {

// Where the firmware told the kernel its RSDP lies.
enum class RsdpSource { kBiosArea, kEfiSystemTable, kBootParams };

struct FirmwareRsdp {
  uint64_t address = 0;
  RsdpSource source = RsdpSource::kEfiSystemTable;
};

// The reads that failed since Init().
struct ReadFailures {
  uint64_t count = 0;
  uint64_t first_address = 0;
  int first_error = 0;  // errno: EPERM, EFAULT, EIO, EPIPE (the helper ended), ...
  int last_error = 0;   // errno of the latest failed read
};

class PhysMemory {
 public:
  virtual ~PhysMemory() = default;

  // Opens access; false when physical memory cannot be read at all, and
  // InitError() then says why.
  virtual bool Init() = 0;
  virtual void Shutdown() = 0;

  // A read that fails yields zero bytes and is counted in Failures().
  // Reads never write anything.
  virtual uint8_t ReadByte(uint64_t address) = 0;
  // The four bytes at address, the one at address lowest (little-endian).
  virtual uint32_t ReadDword(uint64_t address) = 0;

  // The RSDP address the firmware handed the kernel, when there is one.
  virtual std::optional<FirmwareRsdp> FirmwareRsdpAddress() { return std::nullopt; }
  virtual ReadFailures Failures() const { return {}; }
  // Where memory is read from ("/dev/mem", an image file), for the status bar.
  virtual std::string SourceName() const { return {}; }
  // After a failed Init(): one line with the reason and the remedy.
  virtual std::string InitError() const { return {}; }
};

}  // namespace norvane
