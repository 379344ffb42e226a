// PhysMemory over libwinio.so, the program's only route to physical memory.
#pragma once

#include "phys_memory.h"

namespace norvane {

class WinIoMemory : public PhysMemory {
 public:
  bool Init() override;
  void Shutdown() override;
  uint8_t ReadByte(uint64_t address) override;
  uint32_t ReadDword(uint64_t address) override;
  std::optional<FirmwareRsdp> FirmwareRsdpAddress() override;
  ReadFailures Failures() const override;
  std::string SourceName() const override;
  std::string InitError() const override;
};

}  // namespace norvane
