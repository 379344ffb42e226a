// What libwinio.so and norvane-helper say to each other over a pair of pipes.
//
// norvane-helper runs as root long enough to open /dev/mem and read what only
// root may read, drops to the user who started it, then answers requests on
// its standard input with answers on its standard output:
//
//   helper -> client   one Hello, first and once
//   client -> helper   Request               (kRequestSize bytes)
//   helper -> client   Answer                (kAnswerSize bytes)
//                      + kPageSize bytes of page data after an Answer to
//                        kOpReadPage, whatever its error (zeros on failure)
//
// Every record has a fixed size and the client waits for each answer before
// it sends the next request.  Both ends run on the same machine, so numbers
// travel in its byte order.  The helper ends at the end of its input and at
// the first request it does not understand.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "page_reader.h"

namespace norvane::winio::helper {

inline constexpr uint32_t kHelloMagic = 0x4E56484Cu;  // "LHVN" in memory: Norvane helper
inline constexpr uint32_t kProtocolVersion = 1;

// What the helper says first.
enum class HelloStatus : uint32_t {
  kReady = 0,          // /dev/mem is open, rights are dropped: requests are served
  kDevMemFailed = 1,   // open of /dev/mem failed with error; lockdown holds the kernel's mode
  kNoUser = 2,         // running as root but no (valid, non-root) PKEXEC_UID to drop to
  kDropFailed = 3,     // dropping to the user failed with error
};

inline constexpr size_t kLockdownSize = 32;

struct Hello {
  uint32_t magic = kHelloMagic;
  uint32_t version = kProtocolVersion;
  HelloStatus status = HelloStatus::kReady;
  int32_t error = 0;                  // an errno, 0 when there is none
  char lockdown[kLockdownSize] = {};  // the lockdown mode ("none", "integrity", ...), NUL-terminated
};
static_assert(sizeof(Hello) == 48);

enum Op : uint32_t {
  kOpReadPage = 1,      // address: a multiple of kPageSize; size: 0
  kOpReadExact = 2,     // size: 1 to kMaxExactRead bytes, all in one page
  kOpFirmwareRsdp = 3,  // address and size: 0
};

struct Request {
  uint32_t op = 0;
  uint32_t size = 0;
  uint64_t address = 0;
};
static_assert(sizeof(Request) == 16);

// An answer repeats the request's op, size and address so that the client
// can tell that it is the answer to its own request.
struct Answer {
  uint32_t op = 0;
  uint32_t size = 0;
  uint64_t address = 0;  // kOpFirmwareRsdp: the RSDP's address
  int32_t error = 0;     // 0, or the errno that says why the request failed
                         // (kOpFirmwareRsdp: ENOENT when the platform names none)
  int32_t rsdp_source = 0;               // kOpFirmwareRsdp: a WinioRsdpSource
  uint8_t bytes[kMaxExactRead] = {};     // kOpReadExact: the bytes read, from bytes[0]
};
static_assert(sizeof(Answer) == 32);

inline constexpr size_t kHelloSize = sizeof(Hello);
inline constexpr size_t kRequestSize = sizeof(Request);
inline constexpr size_t kAnswerSize = sizeof(Answer);
// The most bytes one request can bring back.
inline constexpr size_t kMaxAnswerBytes = kAnswerSize + kPageSize;

// A page refused because it lies outside the firmware's memory map.
inline constexpr int kRefusedPageError = EACCES;

// Why a request is malformed, or nullptr when it is well-formed.
inline const char* RequestProblem(const Request& r) {
  switch (r.op) {
    case kOpReadPage:
      if (r.size != 0) return "a page request with a size";
      if (r.address % kPageSize != 0) return "a page request at an address that is not page-aligned";
      return nullptr;
    case kOpReadExact:
      if (r.size == 0 || r.size > kMaxExactRead) return "an exact read of a size other than 1 to 8";
      if ((r.address & (kPageSize - 1)) + r.size > kPageSize) return "an exact read across a page boundary";
      return nullptr;
    case kOpFirmwareRsdp:
      if (r.size != 0 || r.address != 0) return "an RSDP request with an address or size";
      return nullptr;
    default:
      return "an unknown request";
  }
}

// Records to and from bytes, so that nothing is read through a pointer of
// the wrong type.
template <typename Record>
void ToBytes(const Record& record, uint8_t* out) {
  std::memcpy(out, &record, sizeof record);
}
template <typename Record>
Record FromBytes(const uint8_t* in) {
  Record record;
  std::memcpy(&record, in, sizeof record);
  return record;
}

// The lockdown mode a Hello carries, bounded by its field.
inline std::string LockdownOf(const Hello& hello) {
  return std::string(hello.lockdown, strnlen(hello.lockdown, sizeof hello.lockdown));
}
inline void SetLockdown(Hello* hello, const std::string& mode) {
  std::memset(hello->lockdown, 0, sizeof hello->lockdown);
  std::memcpy(hello->lockdown, mode.data(), std::min(mode.size(), sizeof hello->lockdown - 1));
}

}  // namespace norvane::winio::helper
