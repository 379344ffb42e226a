#include "serve.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "helper_protocol.h"

namespace norvane::winio::helper {

namespace {

// Reads up to n bytes, retrying short reads; returns how many came before
// the end of the input, or -1 on an error.
ssize_t ReadFull(int fd, uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, out + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // The end of the input gives a short count, not an error: the caller takes 0 as a clean end
    // and 1 to kRequestSize - 1 as a cut-off request.
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool WriteFull(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

bool ServeRequests(int in_fd, int out_fd, PageSource& source, const MemoryMap& map,
                   const std::optional<RsdpPointer>& rsdp, std::string* err) {
  Served served;
  served.memory = &source;
  served.map = map;
  served.rsdp = rsdp;
  // The walk is done before a request is read. table_list and tables keep their empty defaults, so
  // requests for them are answered with ENOENT.
  WalkedTables walked = WalkTables(source, map, rsdp, std::nullopt);
  served.allowed = std::move(walked.allowed);
  served.product_keys = std::move(walked.product_keys);
  return ServeRequests(in_fd, out_fd, served, err);
}

bool ServeRequests(int in_fd, int out_fd, const Served& served, std::string* err) {
  const MemoryKinds kinds(served.map);
  const std::optional<RsdpPointer>& rsdp = served.rsdp;
  bool startup_over = false;
  // 0 when size bytes from address may be served, else why not.
  auto refusal = [&](uint64_t address, uint64_t size) -> int {
    if (!served.allowed.Allows(address, size)) return RefusalFor(kinds, address, size);
    if (!startup_over && served.product_keys.Touches(address, size)) return kRefusedOutsideTables;
    return 0;
  };
  // One answer and the page that may follow it, written together.
  std::array<uint8_t, kMaxAnswerBytes> out{};
  uint8_t* const page = out.data() + kAnswerSize;

  for (;;) {
    uint8_t in[kRequestSize];
    const ssize_t got = ReadFull(in_fd, in, sizeof in);
    if (got == 0) return true;
    if (got < 0) {
      *err = std::string("cannot read requests: ") + std::strerror(errno);
      return false;
    }
    if (static_cast<size_t>(got) < sizeof in) {
      *err = "a request cut off by the end of the input";
      return false;
    }
    const Request request = FromBytes<Request>(in);
    if (const char* problem = RequestProblem(request)) {
      *err = std::string("malformed request: ") + problem;
      return false;
    }

    Answer answer;
    answer.op = request.op;
    answer.size = request.size;
    answer.address = request.address;
    size_t length = kAnswerSize;
    switch (request.op) {
      case kOpReadPage:
        std::memset(page, 0, kPageSize);
        if (!served.memory) {
          answer.error = served.memory_error ? served.memory_error : EIO;
        } else if ((answer.error = refusal(request.address, kPageSize)) == 0 &&
                   (answer.error = served.memory->ReadPage(request.address, page)) != 0) {
          std::memset(page, 0, kPageSize);  // nothing of a failed read goes out
        }
        length += kPageSize;
        break;
      case kOpReadExact:
        if (!served.memory) {
          answer.error = served.memory_error ? served.memory_error : EIO;
        } else if ((answer.error = refusal(request.address, request.size)) == 0) {
          answer.error = served.memory->ReadExact(request.address, answer.bytes, request.size);
        }
        if (answer.error != 0) std::memset(answer.bytes, 0, sizeof answer.bytes);
        break;
      case kOpTableList:
        std::memset(page, 0, kPageSize);
        if (!served.table_list || served.table_list->lines.empty()) {
          // ENODATA: the log was read and holds no list (any more).
          answer.error = served.table_list ? ENODATA : ENOENT;
          if (served.table_list && served.table_list->source == kBootLogWithoutListSource)
            answer.list_source = kListNeverPrinted;
        } else {
          // The list was bounded when it was read; this keeps to the bound
          // whatever it holds.
          const std::string& lines = served.table_list->lines;
          const size_t total = std::min(lines.size(), kMaxTableListBytes);
          answer.total = total;
          answer.list_source = served.table_list->source == kJournalSource
                                   ? kListFromJournal
                                   : kListFromRingBuffer;
          if (request.address < total) {
            answer.length = static_cast<uint32_t>(std::min(kPageSize, total - request.address));
            std::memcpy(page, lines.data() + request.address, answer.length);
          }
        }
        length += kPageSize;
        break;
      case kOpAcpiComplaints:
        std::memset(page, 0, kPageSize);
        if (!served.complaints) {
          answer.error = ENOENT;
        } else {
          // Bounded when they were read; this keeps to the bound whatever they hold.
          const std::string& lines = served.complaints->lines;
          const size_t total = std::min(lines.size(), kMaxComplaintBytes);
          answer.total = total;
          answer.list_source =
              served.complaints->source == kJournalSource ? kListFromJournal : kListFromRingBuffer;
          if (request.address < total) {
            answer.length = static_cast<uint32_t>(std::min(kPageSize, total - request.address));
            std::memcpy(page, lines.data() + request.address, answer.length);
          }
        }
        length += kPageSize;
        break;
      case kOpTableCopy: {
        std::memset(page, 0, kPageSize);
        uint64_t total = 0;
        size_t got = 0;
        answer.error = !served.tables ? ENOENT
                       : !startup_over && HoldsProductKey(SignatureOf(request)) ? kRefusedOutsideTables
                       : served.tables->Read(SignatureOf(request), request.instance, request.address, page,
                                             kPageSize, &total, &got);
        if (answer.error == 0) {
          answer.total = total;
          answer.length = static_cast<uint32_t>(got);
        } else {
          std::memset(page, 0, kPageSize);
        }
        length += kPageSize;
        break;
      }
      case kOpEndStartup:
        startup_over = true;
        break;
      case kOpFirmwareRsdp:
        if (rsdp) {
          answer.address = rsdp->address;
          answer.rsdp_source = rsdp->source;
        } else {
          answer.error = ENOENT;
        }
        break;
    }
    ToBytes(answer, out.data());
    if (!WriteFull(out_fd, out.data(), length)) {
      *err = std::string("cannot write an answer: ") + std::strerror(errno);
      return false;
    }
  }
}

}  // namespace norvane::winio::helper
