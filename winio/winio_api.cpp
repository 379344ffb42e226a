// The exported operations of libwinio.so.  No C++ exception leaves them:
// each catches everything, and running out of memory is a failed read or a
// failed InitPhysAccess.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "page_reader.h"
#include "winio.h"

#define WINIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using norvane::winio::PageReader;
using norvane::winio::PageSource;
using norvane::winio::RsdpPointer;

struct Access {
  std::unique_ptr<PageReader> reader;
  std::optional<RsdpPointer> rsdp;
  std::string source_name;
  std::string init_error;
  WinioReadFailures failures{};
};
Access g;

void CountFailure(uint64_t address, int error) {
  if (error == 0) error = EIO;
  if (g.failures.count++ == 0) {
    g.failures.first_address = address;
    g.failures.first_error = error;
  }
  g.failures.last_error = error;
}

template <typename T>
int ReadValue(uint64_t address, T* value) {
  uint8_t bytes[sizeof(T)] = {};
  int error = EBADF;  // no access open
  bool ok = false;
  try {
    if (g.reader) ok = g.reader->Read(address, bytes, sizeof bytes, &error);
  } catch (...) {
    ok = false;
    error = ENOMEM;
  }
  if (!ok) std::memset(bytes, 0, sizeof bytes);  // not half a value
  if (!value) {
    ok = false;
    error = EINVAL;
  } else {
    std::memcpy(value, bytes, sizeof bytes);  // little-endian, as the target is
  }
  if (!ok) CountFailure(address, error);
  return ok ? 1 : 0;
}

}  // namespace

WINIO_EXPORT int InitPhysAccess(void) {
  g.reader.reset();
  g.rsdp.reset();
  g.failures = WinioReadFailures{};
  g.source_name.clear();
  g.init_error.clear();
  try {
    std::string err;
    std::unique_ptr<PageSource> source = norvane::winio::OpenPhysicalMemory(&err);
    if (!source) {
      g.init_error = err.empty() ? "Physical memory cannot be read." : err;
      return 0;
    }
    std::optional<RsdpPointer> rsdp = source->FirmwareRsdp();
    std::string name = source->Name();
    auto reader = std::make_unique<PageReader>(std::move(source));
    g.rsdp = rsdp;
    g.source_name = std::move(name);
    g.reader = std::move(reader);
    return 1;
  } catch (...) {
    g.reader.reset();
    g.rsdp.reset();
    g.source_name.clear();
    g.init_error = "Out of memory.";  // short enough to need no allocation
    return 0;
  }
}

WINIO_EXPORT int ReadPhysByte(uint64_t address, uint8_t* value) {
  return ReadValue(address, value);
}

WINIO_EXPORT int ReadPhysDword(uint64_t address, uint32_t* value) {
  return ReadValue(address, value);
}

WINIO_EXPORT void ShutdownPhysAccess(void) {
  g.reader.reset();  // sources' destructors do not throw
  g.rsdp.reset();
}

WINIO_EXPORT int GetFirmwareRsdp(uint64_t* address, int* source) {
  const bool known = g.reader && g.rsdp;
  if (address) *address = known ? g.rsdp->address : 0;
  if (source) *source = known ? g.rsdp->source : WINIO_RSDP_NONE;
  return known ? 1 : 0;
}

WINIO_EXPORT void GetReadFailures(WinioReadFailures* failures) {
  if (failures) *failures = g.failures;
}

WINIO_EXPORT int GetPhysAccessText(int what, char* buffer, size_t size) {
  const std::string* text = what == WINIO_TEXT_SOURCE       ? &g.source_name
                            : what == WINIO_TEXT_INIT_ERROR ? &g.init_error
                                                            : nullptr;
  const char* s = text ? text->c_str() : "";
  if (!buffer) size = 0;
  return std::snprintf(buffer, size, "%s", s);
}
