#include "winio_memory.h"
#include "winio.h"

namespace norvane {

bool WinIoMemory::Init() { return InitPhysAccess() != 0; }

void WinIoMemory::Shutdown() { ShutdownPhysAccess(); }

uint8_t WinIoMemory::ReadByte(uint64_t address) {
  uint8_t value = 0;
  ReadPhysByte(address, &value);
  return value;
}

uint32_t WinIoMemory::ReadDword(uint64_t address) {
  uint32_t value = 0;
  ReadPhysDword(address, &value);
  return value;
}

}  // namespace norvane
