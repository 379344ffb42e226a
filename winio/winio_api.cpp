// The exported operations of libwinio.so.
#include <cstring>
#include <memory>

#include "page_reader.h"
#include "winio.h"

#define WINIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::unique_ptr<norvane::winio::PageReader> g_reader;

template <typename T>
int ReadValue(uint64_t address, T* value) {
  uint8_t bytes[sizeof(T)] = {};
  const bool ok = g_reader && g_reader->Read(address, bytes, sizeof bytes);
  std::memcpy(value, bytes, sizeof bytes);  // little-endian, as the target is
  return ok ? 1 : 0;
}
}  // namespace

WINIO_EXPORT int InitPhysAccess(void) {
  g_reader.reset();
  std::unique_ptr<norvane::winio::PageSource> source = norvane::winio::OpenPhysicalMemory();
  if (!source) return 0;
  g_reader = std::make_unique<norvane::winio::PageReader>(std::move(source));
  return 1;
}

WINIO_EXPORT int ReadPhysByte(uint64_t address, uint8_t* value) {
  return ReadValue(address, value);
}

WINIO_EXPORT int ReadPhysDword(uint64_t address, uint32_t* value) {
  return ReadValue(address, value);
}

WINIO_EXPORT void ShutdownPhysAccess(void) { g_reader.reset(); }

// Provisional until the page sources report why a read failed: counts
// failures without their errno, and knows no firmware-given RSDP.
WINIO_EXPORT int GetFirmwareRsdp(uint64_t* address, int* source) {
  *address = 0;
  *source = WINIO_RSDP_NONE;
  return 0;
}

WINIO_EXPORT void GetReadFailures(WinioReadFailures* failures) { *failures = WinioReadFailures{}; }

WINIO_EXPORT int GetPhysAccessText(int, char* buffer, size_t size) {
  if (buffer && size) buffer[0] = '\0';
  return 0;
}
