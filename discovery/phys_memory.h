// The seam between the discovery and physical memory.  The program's
// implementation is WinIoMemory (winio_memory.h), over libwinio.so; tests and
// benchmarks use in-memory stand-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvane {

// Where the firmware told the kernel its RSDP lies.
// kKernelLog: the address on the RSDP line of the kernel's boot log.
// kDump: the address an opened dump gives its RSDP.
enum class RsdpSource { kBiosArea, kEfiSystemTable, kBootParams, kKernelLog, kDump };

struct FirmwareRsdp {
  uint64_t address = 0;
  RsdpSource source = RsdpSource::kEfiSystemTable;
};

// The reads that failed since Init().
struct ReadFailures {
  uint64_t count = 0;
  uint64_t first_address = 0;
  int first_error = 0;  // errno: EPERM, EFAULT, EIO, EPIPE (the helper ended), ...
  int last_error = 0;   // errno of the latest failed read
};

// The kernel's boot-log lines that list the firmware tables, and where
// they were read.
struct KernelLogText {
  std::string lines;   // from "ACPI: RSDP" on, one table-list line a line
  std::string source;  // "the kernel's boot log", "the kernel's boot log (journal)", ...
};

// One entry of the firmware's memory map, first to last inclusive; type as
// /sys/firmware/memmap names it ("ACPI Tables", "System RAM", "Reserved", ...).
struct MemoryRegion {
  uint64_t first = 0;
  uint64_t last = 0;
  std::string type;
};

// A table that a source lists by itself: its signature, and its address
// where the source knows it.
struct ListedTable {
  std::string signature;
  std::optional<uint64_t> address;
  // Its place among the source's tables of that signature, from 1: the
  // instance KernelTableCopy gives it by.
  int instance = 0;
  // Whether a root table or the boot log's list names it (or it is a root
  // table, or one that the FACP names), whether the tree shows it or not.
  bool listed = false;
};

// What a source that is not the machine's memory knows of its tables by
// itself, for a discovery that has neither an RSDP to walk from nor the
// kernel's record (an opened dump that holds no RSDP at a known address,
// and no boot log).
struct SourceTableList {
  std::optional<uint64_t> rsdp_address;     // where its RSDP lies, when known
  std::optional<std::vector<uint8_t>> rsdp;  // its RSDP's bytes (20 or more), when it holds one
  // The tables a root table would list, in the source's order: not the
  // RSDP, RSDT or XSDT, nor the FACS and DSDT that its FACP names.
  std::vector<ListedTable> tables;
};

// The most bytes of one table that are ever read or copied.
inline constexpr size_t kMaxTableBytes = size_t{16} << 20;

class PhysMemory {
 public:
  virtual ~PhysMemory() = default;

  // Opens access; false when physical memory cannot be read at all, and
  // InitError() then says why.
  virtual bool Init() = 0;
  virtual void Shutdown() = 0;
  // The start-up's discovery is done and the window is up: reads from now
  // on (details of a selected table) are no longer held to the start-up's
  // time budget.
  virtual void StartupDone() {}

  // A read that fails yields zero bytes and is counted in Failures().
  // Reads never write anything.
  virtual uint8_t ReadByte(uint64_t address) = 0;
  // The four bytes at address, the one at address lowest (little-endian).
  virtual uint32_t ReadDword(uint64_t address) = 0;

  // The RSDP address the firmware handed the kernel, when there is one.
  virtual std::optional<FirmwareRsdp> FirmwareRsdpAddress() { return std::nullopt; }
  virtual ReadFailures Failures() const { return {}; }
  // Where memory is read from ("/dev/mem", an image file), for the status bar.
  virtual std::string SourceName() const { return {}; }
  // After a failed Init(): one line with the reason and the remedy.
  virtual std::string InitError() const { return {}; }

  // After a good Init() where physical memory itself cannot be read but the
  // kernel's record can: why memory is closed ("/dev/mem is closed by
  // kernel lockdown (integrity)").  Every read fails then.  Empty while
  // memory can be read.
  virtual std::string MemoryClosed() const { return {}; }

  // The table list of the kernel's boot log, when the log could be read
  // (lines empty when it holds no table list any more).
  virtual std::optional<KernelLogText> KernelLog() { return std::nullopt; }
  // The ACPI complaints of this machine's boot log, "POSITION\tMESSAGE\n"
  // a line (winio.h: GetKernelAcpiComplaints), and where they were read
  // ("the kernel's boot log", "the kernel's boot log (journal)"); nullopt
  // where there is no such record (a dump gives its boot log instead).
  virtual std::optional<KernelLogText> KernelComplaints() { return std::nullopt; }

  // The kernel's copy of a table (/sys/firmware/acpi/tables): the instance-th
  // table of that signature, from 1 (SSDT1, SSDT2, ...; a lone table's file
  // has no number).  At most max bytes; false with the reason in *err when
  // there is no copy to read or it is larger than max.
  virtual bool KernelTableCopy(const std::string& /*signature*/, int /*instance*/, size_t /*max*/,
                               std::vector<uint8_t>* /*out*/, std::string* err) {
    if (err) *err = "the kernel's copies of the tables cannot be read";
    return false;
  }

  // n bytes at address into out, pages inside firmware memory and exact
  // reads elsewhere; false when any byte failed (it is zero), with the errno
  // of the first failure in *error and its address in *failed_at (either
  // may be null).  Failures are counted in Failures().  The default reads
  // byte by byte.
  virtual bool ReadBlock(uint64_t address, uint8_t* out, size_t n, int* error, uint64_t* failed_at) {
    bool ok = true;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t before = Failures().count;
      out[i] = ReadByte(address + i);
      if (ok && Failures().count != before) {
        ok = false;
        if (error) *error = Failures().last_error;
        if (failed_at) *failed_at = address + i;
      }
    }
    return ok;
  }

  // The firmware's memory map, as far as it is known (empty when not).
  virtual std::vector<MemoryRegion> MemoryRegions() { return {}; }

  // False for a source that is not this machine's physical memory (an
  // opened dump): it holds no BIOS area to scan for the RSDP (the
  // discovery asks FirmwareRsdpAddress at once), and nothing past an ACPI
  // 1.0 RSDP's 20 bytes.
  virtual bool IsMachineMemory() const { return true; }
  // The source's own list of its tables, for when it gives no RSDP and no
  // kernel's record (see SourceTableList); nothing for memory.
  virtual std::optional<SourceTableList> OwnTableList() { return std::nullopt; }
  // Every table such a source holds but the RSDP, in its order: the
  // discovery shows those that nothing lists, and that the tree does not
  // show, under "Not listed at boot".  Nothing for memory.
  virtual std::vector<ListedTable> SourceTables() { return {}; }
  // For a source that is not the machine's memory: one or more sentences,
  // each ending in a full stop, that say which files it read and what came
  // from which, for the status line ("Tables from the dump acpi.txt: ...").
  // Empty for memory.
  virtual std::string SourceStatus() const { return {}; }
};

}  // namespace norvane
