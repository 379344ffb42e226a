// Another machine's tables behind the same seam as physical memory: an
// opened dump (acpidump text or a directory of binary tables) and,
// optionally, the same machine's boot log.  The discovery walks it as it
// walks memory and the kernel's record:
//
// - memory is the dump's tables, each at its address: the one the dump
//   gives; else, where the dump gives 0, the boot log's address for it
//   (a table matched with the log's line of its signature that gives its
//   length, revision and OEM table ID, the first such line where several
//   do: acpidump prints the kernel's copies in their folder's order, not
//   the kernel's); else, for the
//   RSDT and XSDT, the address in the dump's RSDP, and for the FACS and
//   DSDT, the address in the dump's FACP.  Reads anywhere else fail with
//   ENODATA ("not in the dump").  There is no BIOS area to scan: the RSDP
//   is where the dump puts it.
// - the kernel's record is the boot log's table list, when the log matches
//   the dump (no signature left with tables and lines on both sides that
//   agree with none, and one pair at least); the memory map is the log's.
// - where the dump gives no RSDP at a known address and there is no
//   usable log, the source hands the discovery its own list of tables
//   (SourceTableList), in the dump's order.
//
// The tables' own copies (KernelTableCopy) are the dump's tables that have
// no address, by signature and instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "acpidump_file.h"
#include "boot_log_file.h"
#include "kernel_record.h"
#include "phys_memory.h"

namespace norvane {

class DumpMemory : public PhysMemory {
 public:
  // Where a table's address came from.
  enum class Placed { kNowhere, kDump, kBootLog, kRsdp, kFacp };

  DumpMemory(AcpiDump dump, std::optional<BootLog> log);

  bool Init() override { return true; }
  void Shutdown() override {}
  uint8_t ReadByte(uint64_t address) override;
  uint32_t ReadDword(uint64_t address) override;
  bool ReadBlock(uint64_t address, uint8_t* out, size_t n, int* error, uint64_t* failed_at) override;
  std::optional<FirmwareRsdp> FirmwareRsdpAddress() override;
  ReadFailures Failures() const override { return failures_; }
  // "the dump acpi.txt"
  std::string SourceName() const override;
  std::optional<KernelLogText> KernelLog() override;
  bool KernelTableCopy(const std::string& signature, int instance, size_t max, std::vector<uint8_t>* out,
                       std::string* err) override;
  std::vector<MemoryRegion> MemoryRegions() override;
  bool IsMachineMemory() const override { return false; }
  std::optional<SourceTableList> OwnTableList() override;
  std::vector<ListedTable> SourceTables() override;
  std::string SourceStatus() const override;

  const AcpiDump& dump() const { return dump_; }
  // Where the dump's table lies (its index in dump().tables), when known,
  // and where that came from.
  std::optional<uint64_t> AddressOf(size_t table) const { return address_[table]; }
  Placed PlacedFrom(size_t table) const { return placed_[table]; }
  // Whether the boot log's table list and memory map are used: false
  // without a log, when its list has rotated away, or when it does not
  // match the dump.
  bool UsesBootLog() const { return log_state_ == LogState::kUsed; }
  // Why a given log is not used, in words; empty when it is (or none given).
  const std::string& BootLogProblem() const { return log_problem_; }
  // The boot log given, unless it is another machine's (its table list
  // does not match the dump): a log without a table list is this one's.
  const BootLog* MachineBootLog() const {
    return log_ && log_state_ != LogState::kMismatch ? &*log_ : nullptr;
  }

 private:
  enum class LogState { kNone, kNoList, kMismatch, kUsed };
  struct Span {
    uint64_t first;
    uint64_t last;
    size_t table;
  };

  void MatchBootLog();
  void Place();
  bool PlaceAt(size_t table, uint64_t address, Placed from);
  std::optional<size_t> First(const char* signature) const;
  bool LayoutWhole() const;
  bool Fill(uint64_t address, uint8_t* out, size_t n, uint64_t* failed_at) const;
  void Failed(uint64_t address);

  AcpiDump dump_;
  std::optional<BootLog> log_;
  std::optional<KernelRecord> record_;
  LogState log_state_ = LogState::kNone;
  std::string log_problem_;
  // Per table of the dump: its line of the log's list, where it has one.
  std::vector<std::optional<RecordTable>> line_;
  std::vector<std::optional<uint64_t>> address_;
  std::vector<Placed> placed_;
  std::vector<Span> spans_;      // the placed tables, by first byte
  std::vector<uint64_t> reach_;  // the last byte of spans_[0..i] that lies furthest
  std::vector<std::string> notes_;
  bool expose_rsdp_ = false;
  ReadFailures failures_;
};

// Opens another machine's tables: dump_path is acpidump text or a
// directory of binary tables, boot_log_path the same machine's boot log
// (dmesg or journalctl -k output), or empty for none.  Nothing else is
// touched; on failure, nullptr with *err naming the file (and the line,
// where a line is at fault).  Run the discovery over the result as over
// memory, and give StatusLine its SourceName().
std::unique_ptr<DumpMemory> OpenDump(const std::string& dump_path, const std::string& boot_log_path,
                                     std::string* err);

}  // namespace norvane
