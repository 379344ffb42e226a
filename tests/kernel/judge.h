// The host side of the real-kernel check: reads what a guest printed on its
// serial console (the guest's /init, tests/kernel/init) and decides whether
// the machine gave the outcome it must (tests/kernel/machines).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::kernel_check {

// A table the guest kernel lists at boot ("ACPI: APIC 0x000000001FFE1A8C ...").
struct KernelTable {
  std::string signature;
  uint64_t address = 0;
  std::optional<uint64_t> length;
  // Loaded later by AML code (after "Dynamic OEM Table Load:"): the kernel
  // gives its virtual address, and no RSDT or XSDT lists it.
  bool dynamic = false;
};

// One run of kernel_probe: its "key: value" lines.
struct ProbeRun {
  bool ended = false;  // its closing marker was seen
  int exit_code = -1;
  std::multimap<std::string, std::string> fields;
  std::vector<std::string> tree;     // outline lines, indent kept
  std::vector<std::string> summary;  // the eight lines

  // The first value of key, empty when there is none.
  std::string Field(const std::string& key) const;
  bool Has(const std::string& key) const { return fields.count(key) != 0; }
};

// An entry of the guest's /proc/iomem, at any depth.
struct IomemEntry {
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
  std::string name;
};

// A read of /dev/mem by norvane-helper, as strace recorded it: a pread, or
// a mapping of a page (whatever of it was then read).
struct HelperRead {
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive
  std::string call;   // "pread64", "mmap"
};

struct GuestLog {
  std::vector<KernelTable> tables;
  // The guest's /proc/iomem as root read it; empty when not printed.
  std::vector<IomemEntry> iomem;
  // norvane-helper's reads of /dev/mem; nullopt when not printed.
  std::optional<std::vector<HelperRead>> helper_reads;
  // From the kernel's RSDP line "(v02 BOCHS )".
  std::optional<int> rsdp_revision;
  std::string rsdp_oem;
  // The RSDP address the EFI system table gave the kernel ("efi: ... ACPI
  // 2.0=0x...", else "ACPI=0x..."), on UEFI machines.
  std::optional<uint64_t> efi_rsdp;
  // The lockdown mode in force ("none", "integrity", ...), empty when unknown.
  std::string lockdown;
  std::string cmdline;
  // What /init was started with: "0" for no arguments; empty when not said.
  std::string init_args;
  // Lines /init wrote to /dev/kmsg before the probes, and how many table
  // lists ("ACPI: RSDP" lines) the log held after that.
  std::optional<int> flood_lines;
  std::optional<int> lists_left;
  bool finished = false;  // the guest's /init got to its end
  std::map<std::string, ProbeRun> runs;  // "root", "helper"
};

GuestLog ParseGuestLog(std::string_view console);

enum class Outcome {
  kTables,       // every table the kernel lists is in the tree at its address
  kRsdpRefused,  // "RSDP PTR not found!"; the reason names the kernel's RSDP and IO_STRICT_DEVMEM
  kLockdown,     // "WinIO Initialize Error!" naming kernel lockdown and its mode
  // The window comes up from the kernel's record where memory refuses the
  // tables (IO_STRICT_DEVMEM) or is closed (lockdown): every table the
  // kernel lists at its address, "?" for what only memory could give.
  kRecord,
  // "RSDP PTR not found!": memory refuses the firmware's RSDP and the boot
  // log no longer holds the table list; the reason says both.
  kRotated,
  // As kTables, but the last FACP lies: its FIRMWARE_CTRL is in RAM
  // (kLyingFacs), its DSDT the HPET (kLyingDsdt).  The tree shows those,
  // not the FACS and DSDT of the firmware's own FACP; reading them fails,
  // through norvane-helper refused as System RAM and as device memory.
  kLyingFacp,
};

inline constexpr uint64_t kLyingFacs = 0x01000000;
inline constexpr uint64_t kLyingDsdt = 0xFED00000;
inline constexpr uint64_t kLyingXFacs = 0xFEE00000;  // X_FIRMWARE_CTRL, which the program passes by

enum class RsdpWhere { kBiosArea, kEfiSystemTable, kBootParams };

struct Expectation {
  Outcome outcome = Outcome::kTables;
  RsdpWhere where = RsdpWhere::kBiosArea;  // with kTables and kRecord
  bool lockdown = false;                   // with kRecord: memory closed by lockdown
};

// "tables:bios-area", "tables:efi-systab", "tables:boot-params",
// "rsdp-refused", "lockdown", "record:WHERE", "record-lockdown:WHERE"
// (WHERE bios-area or efi-systab), "rotated", "lying-facp:bios-area".
std::optional<Expectation> ParseExpectation(const std::string& text, std::string* err);

struct Verdict {
  bool pass = false;
  std::string headline;            // one line
  std::vector<std::string> lines;  // every check, for the machine's verdict file
};

// Judges the machine's runs: "root", and "helper" (uid 1000 through
// norvane-helper) when with_helper.
Verdict Judge(const Expectation& expected, const GuestLog& log, bool with_helper);

}  // namespace norvane::kernel_check
