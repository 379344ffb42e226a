// The status line's one line against its whole text (StatusLine), for each
// kind of source.
#include "status_summary.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace norvane {
namespace {

DiscoveryReport Memory() {
  DiscoveryReport r;
  r.rsdp_address = 0xF59E0;
  r.rsdp_source = RsdpSource::kBiosArea;
  return r;
}

TEST(StatusSummary, OneLineForEachSource) {
  struct Case {
    const char* name;
    DiscoveryReport report;
    const char* summary;
  };
  std::vector<Case> cases;
  cases.push_back({"every read", Memory(), "Read from /dev/mem. RSDP in the BIOS area at 0xF59E0. Every read succeeded."});
  {
    DiscoveryReport r = Memory();
    r.failures = {12, 0x1F77D000, EPERM, EPERM};
    cases.push_back({"refused", r, "Read from /dev/mem. RSDP in the BIOS area at 0xF59E0. 12 reads refused by the kernel."});
  }
  {
    DiscoveryReport r = Memory();
    r.rsdp_source = RsdpSource::kEfiSystemTable;
    r.rsdp_address = 0x1F77E014;
    cases.push_back({"efi", r, "Read from /dev/mem. RSDP at the address in the EFI system table at 0x1F77E014. Every read "
                               "succeeded."});
  }
  {
    DiscoveryReport r = Memory();
    r.failures = {5, 0x7FE1FA6, EPERM, EPERM};
    r.record.source = "the kernel's boot log";
    r.record.rsdt_from_record = true;
    r.record.rsdt_entries = 10;
    r.record.overrides = {"ACPI: Table Upgrade: override [DSDT-BOCHS -BXPCDSDT]"};
    cases.push_back({"record", r, "Read from /dev/mem, with what it refused from the kernel's boot log."});
  }
  {
    DiscoveryReport r = Memory();
    r.memory_closed = "/dev/mem is closed by kernel lockdown (integrity)";
    r.record.source = "the kernel's boot log";
    r.record.rsdp = true;
    r.record.facp_fields = FacpFieldsFrom::kKernelCopy;
    cases.push_back({"closed", r, "RSDP and tables from the kernel's boot log and its FACP copy: /dev/mem is closed by "
                                  "kernel lockdown (integrity)."});
  }
  {
    DiscoveryReport r = Memory();
    r.source_status = "Tables from the dump acpi.txt: each at the address it gives. No boot log: no memory map.";
    cases.push_back({"dump", r, "Tables from the dump acpi.txt: each at the address it gives. No boot log."});
  }
  {
    DiscoveryReport r = Memory();
    r.source_status = "Tables from the dump acpi.txt: 12 at the addresses in the boot log boot.txt. The memory map "
                      "from boot.txt (its BIOS-e820 lines).";
    cases.push_back({"dump and log", r, "Tables from the dump acpi.txt: 12 at the addresses in the boot log boot.txt."});
  }
  {
    DiscoveryReport r = Memory();
    r.source_status = "Tables from the dump acpi.txt: each at the address it gives. The boot log boot.txt does not "
                      "match the dump: its DSDT is 0x2536 bytes long, the dump's 0x2535; its addresses and memory "
                      "map are not used.";
    cases.push_back({"mismatch", r, "Tables from the dump acpi.txt: each at the address it gives. The boot log does not "
                                    "match the dump."});
  }
  {
    DiscoveryReport r = Memory();
    r.record.source = "the kernel's boot log";
    r.record.disagreements = {"The RSDT at 0x7FE1FA2 lists 10 entries, the kernel's boot log 11."};
    cases.push_back({"disagree", r, "Read from /dev/mem. RSDP in the BIOS area at 0xF59E0. Every read succeeded. The "
                                    "kernel's record and memory disagree."});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string summary = StatusSummary("/dev/mem", c.report);
    EXPECT_EQ(summary, c.summary) << "whole: " << StatusLine("/dev/mem", c.report);
    EXPECT_EQ(summary.find('\n'), std::string::npos);
    EXPECT_LE(summary.size(), StatusLine("/dev/mem", c.report).size() + 60);
  }
}

}  // namespace
}  // namespace norvane
