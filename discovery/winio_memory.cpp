#include "winio_memory.h"

#include <vector>

#include "winio.h"

namespace norvane {
namespace {

std::string AccessText(int what) {
  const int n = GetPhysAccessText(what, nullptr, 0);
  if (n <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  GetPhysAccessText(what, buffer.data(), buffer.size());
  return std::string(buffer.data(), static_cast<size_t>(n));
}

}  // namespace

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

std::optional<FirmwareRsdp> WinIoMemory::FirmwareRsdpAddress() {
  uint64_t address = 0;
  int source = WINIO_RSDP_NONE;
  if (!GetFirmwareRsdp(&address, &source)) return std::nullopt;
  return FirmwareRsdp{address, source == WINIO_RSDP_BOOT_PARAMS ? RsdpSource::kBootParams
                                                                 : RsdpSource::kEfiSystemTable};
}

ReadFailures WinIoMemory::Failures() const {
  WinioReadFailures f{};
  GetReadFailures(&f);
  return {f.count, f.first_address, f.first_error, f.last_error};
}

std::string WinIoMemory::SourceName() const { return AccessText(WINIO_TEXT_SOURCE); }

std::string WinIoMemory::InitError() const { return AccessText(WINIO_TEXT_INIT_ERROR); }

}  // namespace norvane
