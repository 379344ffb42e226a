// Runs norvane-helper's request loop over arbitrary input: the bytes a
// compromised or broken client could send.  Whatever they are, the loop
// must answer each well-formed request in order, stop at the first
// malformed one, never ask the source for a page outside firmware memory or
// a read it does not allow, and write a bounded amount.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper_protocol.h"
#include "memory_map.h"
#include "serve.h"

namespace {

using norvane::winio::kMaxExactRead;
using norvane::winio::kPageSize;
using norvane::winio::MemoryMap;
namespace helper = norvane::winio::helper;

// Firmware memory: the first MiB and 0x100000-0x1fffff, but for one
// reserved page inside it; the MiB after it is reserved.
const MemoryMap& FuzzMap() {
  static const MemoryMap map({{0x100000, 0x1fffff, true},
                              {0x180000, 0x180fff, false},
                              {0x200000, 0x2fffff, false}});
  return map;
}

// Some reads fail, to exercise the error paths.
bool PageFails(uint64_t address) { return (address >> 12) % 7 == 3; }
bool ExactFails(uint64_t address) { return address % 13 == 5; }

// Bytes that say where they are; every read checked against what the loop
// may ask for.
class CheckedSource : public norvane::winio::PageSource {
 public:
  int ReadPage(uint64_t address, uint8_t* out) override {
    if (address % kPageSize != 0 || !FuzzMap().IsFirmwareMemory(address)) std::abort();
    if (PageFails(address)) {
      std::memset(out, 0xEE, kPageSize);  // garbage that must not go out
      return EIO;
    }
    for (size_t i = 0; i < kPageSize; ++i) out[i] = static_cast<uint8_t>((address >> 12) + i);
    return 0;
  }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    if (n == 0 || n > kMaxExactRead || (address % kPageSize) + n > kPageSize) std::abort();
    if (ExactFails(address)) {
      std::memset(out, 0xEE, n);
      return EPERM;
    }
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(address + i);
    return 0;
  }
  std::string Name() const override { return "checked"; }
};

int MemoryFile(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int in = MemoryFile("requests");
  const int out = MemoryFile("answers");
  if (size && ::write(in, data, size) != static_cast<ssize_t>(size)) std::abort();
  ::lseek(in, 0, SEEK_SET);

  CheckedSource source;
  const norvane::winio::RsdpPointer rsdp{0xE0000, 1};
  std::string err;
  const bool ended_cleanly = helper::ServeRequests(in, out, source, FuzzMap(), rsdp, &err);

  // What it must have answered: every request up to the first malformed or
  // cut-off one.
  const size_t whole = size / helper::kRequestSize;
  std::vector<helper::Request> answered;
  bool malformed = false;
  for (size_t i = 0; i < whole && !malformed; ++i) {
    const auto r = helper::FromBytes<helper::Request>(data + i * helper::kRequestSize);
    malformed = helper::RequestProblem(r) != nullptr;
    if (!malformed) answered.push_back(r);
  }
  const bool clean = !malformed && size % helper::kRequestSize == 0;
  if (ended_cleanly != clean || (!clean && err.empty())) std::abort();

  struct stat st {};
  if (::fstat(out, &st) != 0) std::abort();
  std::vector<uint8_t> written(static_cast<size_t>(st.st_size));
  if (!written.empty() && ::pread(out, written.data(), written.size(), 0) != st.st_size) std::abort();
  if (written.size() > answered.size() * helper::kMaxAnswerBytes) std::abort();

  size_t at = 0;
  for (const helper::Request& r : answered) {
    if (written.size() - at < helper::kAnswerSize) std::abort();
    const auto a = helper::FromBytes<helper::Answer>(written.data() + at);
    at += helper::kAnswerSize;
    if (a.op != r.op || a.size != r.size) std::abort();
    if (r.op == helper::kOpFirmwareRsdp) {
      if (a.error != 0 || a.address != rsdp.address || a.rsdp_source != rsdp.source) std::abort();
      continue;
    }
    if (a.address != r.address) std::abort();
    if (r.op == helper::kOpReadExact) {
      if (a.error != (ExactFails(r.address) ? EPERM : 0)) std::abort();
      for (size_t i = 0; i < sizeof a.bytes; ++i) {
        const uint8_t expected = a.error || i >= r.size ? 0 : static_cast<uint8_t>(r.address + i);
        if (a.bytes[i] != expected) std::abort();
      }
      continue;
    }
    // A page: refused outside firmware memory, zeros whenever it failed.
    if (written.size() - at < kPageSize) std::abort();
    const uint8_t* page = written.data() + at;
    at += kPageSize;
    const int error = !FuzzMap().IsFirmwareMemory(r.address) ? helper::kRefusedPageError
                      : PageFails(r.address)                ? EIO
                                                            : 0;
    if (a.error != error) std::abort();
    for (size_t i = 0; i < kPageSize; ++i) {
      const uint8_t expected = a.error ? 0 : static_cast<uint8_t>((r.address >> 12) + i);
      if (page[i] != expected) std::abort();
    }
  }
  if (at != written.size()) std::abort();  // nothing after the last answer

  ::close(in);
  ::close(out);
  return 0;
}
