// What libwinio.so and norvane-helper say to each other over a pair of pipes.
//
// norvane-helper runs as root long enough to open /dev/mem and read what only
// root may read (the firmware's RSDP address, the table list of the
// kernel's boot log and its ACPI complaints, and its copies of the tables,
// kept open), drops to the
// user who started it, then answers requests on its standard input with
// answers on its standard output:
//
//   helper -> client   one Hello, first and once
//   client -> helper   Request               (kRequestSize bytes)
//   helper -> client   Answer                (kAnswerSize bytes)
//                      + kPageSize bytes after an Answer to kOpReadPage,
//                        kOpTableList, kOpAcpiComplaints or kOpTableCopy,
//                        whatever its error
//                        (zeros on failure and past the end)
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
#include <string_view>

#include "kernel_log.h"
#include "page_reader.h"

namespace norvane::winio::helper {

inline constexpr uint32_t kHelloMagic = 0x4E56484Cu;  // "LHVN" in memory: Norvane helper
inline constexpr uint32_t kProtocolVersion = 4;

// What the helper says first.
enum class HelloStatus : uint32_t {
  kReady = 0,          // /dev/mem is open, rights are dropped: requests are served
  kDevMemFailed = 1,   // open of /dev/mem failed with error; lockdown holds the kernel's mode
  kNoUser = 2,         // running as root but no (valid, non-root) PKEXEC_UID to drop to
  kDropFailed = 3,     // dropping to the user failed with error
  kMemoryClosed = 4,   // /dev/mem could not be opened (error, lockdown), but the kernel's
                       // record could be read: rights are dropped, record requests are
                       // served, every memory read fails with error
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
  kOpTableList = 4,     // the boot log's table list from offset address (a multiple of
                        // kPageSize, at most kMaxTableListBytes); size: 0
  kOpTableCopy = 5,     // the kernel's copy of the instance-th table of signature, from
                        // offset address (a multiple of kPageSize, below
                        // kMaxTableCopyBytes); size: 0
  kOpAcpiComplaints = 7,  // the boot log's ACPI complaints (kernel_log.h) from offset address
                          // (a multiple of kPageSize, at most kMaxComplaintBytes); size: 0
  kOpEndStartup = 6,    // the program's start-up is over: from now on the tables that hold
                        // a product key (MSDM, SLIC) are served whole, from memory and as
                        // copies; before, their bytes past the header are refused
                        // (kRefusedOutsideTables).  address and size: 0
};

// Whether the answer to op is followed by kPageSize bytes.
inline bool AnswerHasPage(uint32_t op) {
  return op == kOpReadPage || op == kOpTableList || op == kOpTableCopy || op == kOpAcpiComplaints;
}

// The longest table list: kMaxTableListLines lines of kMaxTableListLineBytes
// and a newline.
inline constexpr size_t kMaxTableListBytes = kMaxTableListLines * (kMaxTableListLineBytes + 1);
// The highest instance number of a table the kernel gives its copies.
inline constexpr uint32_t kMaxTableInstance = 999;

struct Request {
  uint32_t op = 0;
  uint32_t size = 0;
  uint64_t address = 0;
  char signature[4] = {};  // kOpTableCopy: four of A-Z, a-z, 0-9, '_'; zeros otherwise
  uint32_t instance = 0;   // kOpTableCopy: 1 to kMaxTableInstance; 0 otherwise
};
static_assert(sizeof(Request) == 24);

// Where the helper's table list, or its complaints, came from
// (Answer::list_source).
enum ListSource : uint32_t {
  kListFromRingBuffer = 1,  // "the kernel's boot log"
  kListFromJournal = 2,     // "the kernel's boot log (journal)"
  // With ENODATA: the log holds the boot from its start and the kernel
  // never printed a list (rather than: it was written over since).
  kListNeverPrinted = 3,
};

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
  // kOpTableList, kOpTableCopy (error ENOENT: there is none; ENODATA: the
  // boot log no longer holds the list, or with kListNeverPrinted never
  // held one; EFBIG: the copy is larger than
  // kMaxTableCopyBytes): the whole list's or copy's length,
  // and how many bytes of the kPageSize after the answer are of it.
  uint64_t total = 0;
  uint32_t length = 0;
  uint32_t list_source = 0;  // kOpTableList, kOpAcpiComplaints: a ListSource
  // kOpAcpiComplaints (error ENOENT: the log could not be read): total,
  // length and list_source (kListFromRingBuffer or kListFromJournal) as for
  // the table list.
};
static_assert(sizeof(Answer) == 48);

inline constexpr size_t kHelloSize = sizeof(Hello);
inline constexpr size_t kRequestSize = sizeof(Request);
inline constexpr size_t kAnswerSize = sizeof(Answer);
// The most bytes one request can bring back.
inline constexpr size_t kMaxAnswerBytes = kAnswerSize + kPageSize;

// A read the helper refuses is answered with kRefusedDeviceMemory,
// kRefusedSystemRam or kRefusedOutsideTables (page_reader.h), by the kind
// of memory it asks for; a page only when not all of it is served.

// The tables whose bytes after their header hold a product key.
inline bool HoldsProductKey(std::string_view signature) { return signature == "MSDM" || signature == "SLIC"; }

// A signature the kernel could name a copy by: four of A-Z, a-z, 0-9, '_'.
inline bool IsTableSignature(std::string_view s) {
  if (s.size() != 4) return false;
  for (char c : s) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  }
  return true;
}

inline std::string_view SignatureOf(const Request& r) { return std::string_view(r.signature, 4); }

// Why a request is malformed, or nullptr when it is well-formed.
inline const char* RequestProblem(const Request& r) {
  const bool no_table = r.instance == 0 && SignatureOf(r) == std::string_view("\0\0\0\0", 4);
  if (r.op != kOpTableCopy && !no_table) return "a signature or instance in a request for no table";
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
    case kOpEndStartup:
      if (r.size != 0 || r.address != 0) return "an end of the start-up with an address or size";
      return nullptr;
    case kOpTableList:
      if (r.size != 0) return "a table-list request with a size";
      if (r.address % kPageSize != 0 || r.address > kMaxTableListBytes)
        return "a table-list request at an offset that is not a page past the start, or beyond the longest list";
      return nullptr;
    case kOpAcpiComplaints:
      if (r.size != 0) return "a complaints request with a size";
      if (r.address % kPageSize != 0 || r.address > kMaxComplaintBytes)
        return "a complaints request at an offset that is not a page past the start, or beyond the most complaints";
      return nullptr;
    case kOpTableCopy:
      if (r.size != 0) return "a table-copy request with a size";
      if (r.address % kPageSize != 0 || r.address >= kMaxTableCopyBytes)
        return "a table-copy request at an offset that is not a page past the start, or beyond the largest copy";
      if (!IsTableSignature(SignatureOf(r))) return "a table-copy request for what is not a signature";
      if (r.instance == 0 || r.instance > kMaxTableInstance)
        return "a table-copy request for an instance other than 1 to 999";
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
