#include "winio_memory.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "winio.h"

namespace norvane {
namespace {

// The first call, with no buffer, gives the length. The buffer has one byte more for the
// terminator, which the returned string leaves out. A length of zero or less gives an empty
// string.
std::string AccessText(int what) {
  const int n = GetPhysAccessText(what, nullptr, 0);
  if (n <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  GetPhysAccessText(what, buffer.data(), buffer.size());
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// The most memory-map entries asked for: libwinio keeps fewer.
constexpr size_t kMaxRegions = 4096;

}  // namespace

bool WinIoMemory::Init() { return InitPhysAccess() != 0; }

void WinIoMemory::Shutdown() { ShutdownPhysAccess(); }

void WinIoMemory::StartupDone() { EndPhysStartup(); }

// The call's own result is not looked at, so the returned number alone cannot tell a failed read
// from a real 0; Failures() reports the library's count.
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

std::string WinIoMemory::MemoryClosed() const { return AccessText(WINIO_TEXT_MEMORY_CLOSED); }

std::optional<KernelLogText> WinIoMemory::KernelLog() {
  const int n = GetKernelTableLog(nullptr, 0);
  if (n < 0) return std::nullopt;
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  const int again = GetKernelTableLog(buffer.data(), buffer.size());
  if (again < 0) return std::nullopt;
  // The log can grow between the calls: with 100 bytes announced and 120 reported the second time,
  // only the first 100 are taken, which the buffer is sure to hold.
  const size_t kept = std::min(static_cast<size_t>(again), static_cast<size_t>(n));
  return KernelLogText{std::string(buffer.data(), kept), AccessText(WINIO_TEXT_KERNEL_LOG_SOURCE)};
}

std::optional<KernelLogText> WinIoMemory::KernelComplaints() {
  // libwinio bounds them; this keeps to a bound of its own all the same.
  constexpr long kMost = long{4} << 20;
  const long n = GetKernelAcpiComplaints(nullptr, 0);
  if (n < 0 || n > kMost) return std::nullopt;
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  const long again = GetKernelAcpiComplaints(buffer.data(), buffer.size());
  if (again < 0) return std::nullopt;
  return KernelLogText{std::string(buffer.data(), std::min(static_cast<size_t>(again), static_cast<size_t>(n))),
                       AccessText(WINIO_TEXT_COMPLAINTS_SOURCE)};
}

bool WinIoMemory::KernelTableCopy(const std::string& signature, int instance, size_t max,
                                  std::vector<uint8_t>* out, std::string* err) {
  out->clear();
  // Only the messages use this name: SSDT with instance 2 reads as SSDT2, with instance 1 as plain
  // SSDT.
  const std::string name = signature + (instance > 1 ? std::to_string(instance) : "");
  int error = 0;
  long n = GetKernelTableCopy(signature.c_str(), instance, nullptr, 0, &error);
  if (n >= 0 && static_cast<size_t>(n) <= max) {
    out->resize(static_cast<size_t>(n));
    const long again = GetKernelTableCopy(signature.c_str(), instance, out->data(), out->size(), &error);
    // Only a second read of exactly the announced size counts. Any other outcome empties out, so a
    // caller never gets half of one table version.
    if (again == n) return true;
    out->clear();
    n = again;  // changed between the two reads, or failed the second time
    if (n >= 0) error = EAGAIN;
  }
  if (err) {
    // A size without EAGAIN means the first call succeeded but the table exceeds max, and no data
    // was fetched. All other failures are told apart by error.
    if (n >= 0 && error != EAGAIN) {
      *err = "the kernel's copy of " + name + " is " + std::to_string(n) + " bytes, more than " +
             std::to_string(max);
    } else if (error == ENOENT) {
      *err = "the kernel has no copy of " + name;
    } else if (error == EFBIG) {
      *err = "the kernel's copy of " + name + " is too large to read";
    } else if (error == EAGAIN) {
      *err = "the kernel's copy of " + name + " changed while it was read";
    } else {
      *err = "the kernel's copy of " + name + " cannot be read: " + std::strerror(error);
    }
  }
  return false;
}

bool WinIoMemory::ReadBlock(uint64_t address, uint8_t* out, size_t n, int* error, uint64_t* failed_at) {
  return ReadPhysBlock(address, out, n, error, failed_at) != 0;
}

std::vector<MemoryRegion> WinIoMemory::MemoryRegions() {
  std::vector<MemoryRegion> regions;
  for (size_t i = 0; i < kMaxRegions; ++i) {
    MemoryRegion r;
    char type[128] = {};
    // The first index without an entry ends the list; kMaxRegions ends the loop if the library
    // never says so.
    if (!GetMemoryMapEntry(i, &r.first, &r.last, type, sizeof type)) break;
    r.type = type;
    regions.push_back(std::move(r));
  }
  return regions;
}

}  // namespace norvane
