// The exported operations of libwinio.so.  No C++ exception leaves them:
// each catches everything, and running out of memory is a failed read or a
// failed InitPhysAccess.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel_log.h"
#include "memory_map.h"
#include "page_reader.h"
#include "winio.h"

#define WINIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using norvane::winio::ClosedMemory;
using norvane::winio::MemoryRange;
using norvane::winio::PageReader;
using norvane::winio::PageSource;
using norvane::winio::RsdpPointer;
using norvane::winio::ComplaintLog;
using norvane::winio::TableList;

struct Access {
  std::unique_ptr<PageReader> reader;
  std::optional<RsdpPointer> rsdp;
  std::string source_name;
  std::string init_error;
  std::string memory_closed;
  std::vector<MemoryRange> map;  // by address
  bool list_asked = false;
  std::optional<TableList> list;
  bool complaints_asked = false;
  std::optional<ComplaintLog> complaints;
  WinioReadFailures failures{};
};
Access g;

void Reset() {
  g.reader.reset();
  g.rsdp.reset();
  g.source_name.clear();
  g.memory_closed.clear();
  g.map.clear();
  g.list_asked = false;
  g.list.reset();
  g.complaints_asked = false;
  g.complaints.reset();
}

// The complaints, asked of the source once.
const std::optional<ComplaintLog>& Complaints() {
  if (!g.complaints_asked && g.reader) {
    g.complaints_asked = true;
    g.complaints = g.reader->source().KernelComplaints();
  }
  return g.complaints;
}

// The table list, asked of the source once.
const std::optional<TableList>& List() {
  // Without a reader the question is not marked as asked, so a call before InitPhysAccess does not
  // use it up. The mark is set before the call, so a source that throws is not asked again and the
  // list stays unknown.
  if (!g.list_asked && g.reader) {
    g.list_asked = true;
    // A list with no lines: the log no longer holds it.
    g.list = g.reader->source().KernelTableList();
  }
  return g.list;
}

// Copies text into buffer as snprintf does, NUL bytes in it included.
size_t CopyOut(const std::string& text, char* buffer, size_t size) {
  // Ten bytes of text into a buffer of size 4 store three bytes and a NUL and return 10, so a
  // caller can see the cut and ask again with 11.
  if (buffer && size > 0) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

void CountFailure(uint64_t address, int error) {
  if (error == 0) error = EIO;
  // Only the first failure since InitPhysAccess sets first_address and first_error; last_error
  // follows each one.
  if (g.failures.count++ == 0) {
    g.failures.first_address = address;
    g.failures.first_error = error;
  }
  g.failures.last_error = error;
}

// Reads into a local array first, so that *value is written once, with either the whole value or
// zeros. A null value still performs the read, then counts as a failure with EINVAL.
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
  Reset();
  g.failures = WinioReadFailures{};
  g.init_error.clear();
  try {
    std::string err;
    std::unique_ptr<PageSource> source = norvane::winio::OpenPhysicalMemory(&err);
    if (!source) {
      g.init_error = err.empty() ? "Physical memory cannot be read." : err;
      return 0;
    }
    // What is needed from the source is taken here, before the reader takes ownership of it and
    // leaves this pointer null.
    std::optional<RsdpPointer> rsdp = source->FirmwareRsdp();
    std::string name = source->Name();
    const std::optional<ClosedMemory> closed = source->MemoryClosed();
    auto reader = std::make_unique<PageReader>(std::move(source));
    std::vector<MemoryRange> map;
    // A map that covers everything is left empty here, so GetMemoryMapEntry returns 0 from index 0
    // on.
    if (!reader->map().everything()) map = reader->map().entries();
    std::stable_sort(map.begin(), map.end(), [](const MemoryRange& a, const MemoryRange& b) {
      return a.first < b.first || (a.first == b.first && a.last < b.last);
    });
    // From here on the results move from locals into g, after the steps that may run out of
    // memory, apart from the text for closed memory.
    g.rsdp = rsdp;
    g.source_name = std::move(name);
    // An empty memory_closed means that memory can be read, so a closed source that gives no
    // reason still gets a text.
    g.memory_closed = closed ? (closed->why.empty() ? "physical memory cannot be read" : closed->why) : "";
    g.map = std::move(map);
    g.reader = std::move(reader);
    return 1;
  } catch (...) {
    // Drops whatever was already stored in g, so a failed start leaves access closed.
    Reset();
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
  Reset();  // sources' destructors do not throw
}

WINIO_EXPORT void EndPhysStartup(void) {
  if (!g.reader) return;
  g.reader->source().EndStartup();  // throws nothing
  g.reader->ForgetRefusals();
}

WINIO_EXPORT int GetFirmwareRsdp(uint64_t* address, int* source) {
  // ShutdownPhysAccess clears both, after which this gives 0 and WINIO_RSDP_NONE.
  const bool known = g.reader && g.rsdp;
  if (address) *address = known ? g.rsdp->address : 0;
  if (source) *source = known ? g.rsdp->source : WINIO_RSDP_NONE;
  return known ? 1 : 0;
}

WINIO_EXPORT void GetReadFailures(WinioReadFailures* failures) {
  if (failures) *failures = g.failures;
}

WINIO_EXPORT int GetPhysAccessText(int what, char* buffer, size_t size) {
  const std::string* text = nullptr;
  try {
    if (what == WINIO_TEXT_SOURCE) text = &g.source_name;
    if (what == WINIO_TEXT_INIT_ERROR) text = &g.init_error;
    if (what == WINIO_TEXT_MEMORY_CLOSED) text = &g.memory_closed;
    if (what == WINIO_TEXT_KERNEL_LOG_SOURCE && List()) text = &g.list->source;
    if (what == WINIO_TEXT_COMPLAINTS_SOURCE && Complaints()) text = &g.complaints->source;
  } catch (...) {
    text = nullptr;
  }
  const char* s = text ? text->c_str() : "";
  if (!buffer) size = 0;
  return std::snprintf(buffer, size, "%s", s);
}

WINIO_EXPORT int ReadPhysBlock(uint64_t address, uint8_t* buffer, size_t size, int* error,
                               uint64_t* failed_at) {
  // An empty block succeeds before any other check, even with no access open, and counts no
  // failure.
  if (size == 0) return 1;
  int why = EBADF;  // no access open
  uint64_t where = address;
  bool ok = false;
  if (!buffer) {
    why = EINVAL;
  } else {
    try {
      if (g.reader) ok = g.reader->Read(address, buffer, size, &why, &where);
    } catch (...) {
      ok = false;
      why = ENOMEM;
      where = address;
    }
    // No read has touched the buffer in this case, so the zeros promised for failed bytes are
    // stored here.
    if (!g.reader) std::memset(buffer, 0, size);
  }
  if (ok) return 1;
  if (why == 0) why = EIO;
  if (error) *error = why;
  if (failed_at) *failed_at = where;
  // Counted under the address that failed, which may lie beyond the start of the block.
  CountFailure(where, why);  // the block is one read
  return 0;
}

WINIO_EXPORT long GetKernelAcpiComplaints(char* buffer, size_t size) {
  try {
    const std::optional<ComplaintLog>& complaints = Complaints();
    if (!complaints) {
      if (buffer && size > 0) buffer[0] = '\0';
      return -1;
    }
    return static_cast<long>(CopyOut(complaints->lines, buffer, size));
  } catch (...) {
    if (buffer && size > 0) buffer[0] = '\0';
    return -1;
  }
}

WINIO_EXPORT int GetKernelTableLog(char* buffer, size_t size) {
  try {
    const std::optional<TableList>& list = List();
    // No list at all means the log could not be read and gives -1; a list with empty lines gives 0
    // through CopyOut.
    if (!list) {
      if (buffer && size > 0) buffer[0] = '\0';
      return -1;
    }
    return static_cast<int>(CopyOut(list->lines, buffer, size));
  } catch (...) {
    if (buffer && size > 0) buffer[0] = '\0';
    return -1;
  }
}

WINIO_EXPORT long GetKernelTableCopy(const char* signature, int instance, uint8_t* buffer, size_t size,
                                     int* error) {
  int why = ENOENT;
  try {
    std::vector<uint8_t> copy;
    if (!signature || (!buffer && size > 0) || instance < 1) {
      why = EINVAL;
    } else if (!g.reader) {
      why = EBADF;
    } else {
      // Looks at no more than five bytes, enough to tell a longer name from a good one: "FACP"
      // gives 4 and passes, "FACPX" gives 5 and is refused.
      const std::string sig(signature, strnlen(signature, 5));
      if (sig.size() != 4) {
        why = EINVAL;
      } else if (g.reader->source().TableCopy(sig, instance, norvane::winio::kMaxTableCopyBytes, &copy,
                                              &why)) {
        // The whole copy is fetched first, so the length returned is the full one even when the
        // buffer holds less. With size 0 the buffer may be null, and the call just asks for the
        // length.
        if (size > 0) std::memcpy(buffer, copy.data(), std::min(size, copy.size()));
        return static_cast<long>(copy.size());
      }
    }
  } catch (...) {
    why = ENOMEM;
  }
  // Only failures get this far, so *error is never left at 0 beside a result of -1.
  if (why == 0) why = EIO;
  if (error) *error = why;
  return -1;
}

WINIO_EXPORT int GetMemoryMapEntry(size_t index, uint64_t* first, uint64_t* last, char* type,
                                   size_t type_size) {
  // Past the end, each output that was given is still set, to 0 or an empty string, so a caller's
  // loop sees no stale entry.
  if (!g.reader || index >= g.map.size()) {
    if (first) *first = 0;
    if (last) *last = 0;
    if (type && type_size > 0) type[0] = '\0';
    return 0;
  }
  const MemoryRange& r = g.map[index];
  if (first) *first = r.first;
  if (last) *last = r.last;
  // A null type becomes size 0, and the type is then left out while the addresses are still
  // stored.
  CopyOut(r.type, type, type ? type_size : 0);
  return 1;
}
