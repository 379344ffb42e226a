// PhysMemory over libwinio.so, the program's only route to physical memory.
#pragma once

#include "phys_memory.h"

namespace norvane {

class WinIoMemory : public PhysMemory {
 public:
  bool Init() override;
  void Shutdown() override;
  void StartupDone() override;
  uint8_t ReadByte(uint64_t address) override;
  uint32_t ReadDword(uint64_t address) override;
  std::optional<FirmwareRsdp> FirmwareRsdpAddress() override;
  ReadFailures Failures() const override;
  std::string SourceName() const override;
  std::string InitError() const override;
  std::string MemoryClosed() const override;
  std::optional<KernelLogText> KernelLog() override;
  std::optional<KernelLogText> KernelComplaints() override;
  bool KernelTableCopy(const std::string& signature, int instance, size_t max, std::vector<uint8_t>* out,
                       std::string* err) override;
  bool ReadBlock(uint64_t address, uint8_t* out, size_t n, int* error, uint64_t* failed_at) override;
  std::vector<MemoryRegion> MemoryRegions() override;
};

}  // namespace norvane
