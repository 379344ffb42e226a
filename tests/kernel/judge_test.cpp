// The judge of the real-kernel check decides pass or fail for a whole
// machine, so a judge that passes a broken run would hide a library fault.
// These feed it consoles cut down from real boots, each spoilt in one way.
#include "judge.h"

#include <gtest/gtest.h>

#include <string>

namespace norvane::kernel_check {
namespace {

// A SeaBIOS guest, both runs good; firmware noise before the first marker,
// CR LF line ends as a serial console gives them.
const std::string kSeabiosRun = R"(uid: UID
devmem: DEVMEM
source: SOURCE
rsdp: 0xF59D0 bios-area
failures: 0 first 0x0 errno 0 last 0
status: Read from SOURCE. RSDP in the BIOS area at 0xF59D0. Every read succeeded.
summary: Signature:  RSD PTR 
summary: Checksum:   9Eh
summary: OEMID:      BOCHS 
summary: Revision:   00h
summary: RSDT Offset:1FFE1A7Dh
summary: Length:     00000000h
summary: XSDT Offset:0000000000000000h
summary: Extended:   5Fh
tree: ACPI Tables
tree:   RSDP:000f59d0
tree:   RSDT:1ffe1a7d
tree:     FACP:1ffe1931
tree:       FACS:1ffe0000
tree:       DSDT:1ffe0040
tree:     APIC:1ffe19a5
)";

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string Run(const std::string& uid, const std::string& devmem, const std::string& source) {
  return Replace(Replace(Replace(kSeabiosRun, "UID", uid), "DEVMEM", devmem), "SOURCE", source);
}

std::string SeabiosConsole() {
  std::string c = "\x1b[2J\x1b[01;01HBooting from ROM...\r\n@@kernel-check begin\r\n";
  c += "@@cmdline console=ttyS0 panic=-1 quiet\n";
  c += "@@lockdown [none] integrity confidentiality\n";
  c += "@@probe root begin\n" + Run("0", "ok", "/dev/mem") + "@@probe root end rc=0\n";
  c += "@@probe helper begin\n" +
       Run("1000", "EACCES Permission denied", "/dev/mem through norvane-helper") +
       "helper-exit: 0\n@@probe helper end rc=0\n";
  c += R"(@@dmesg begin
[    0.000000] ACPI: RSDP 0x00000000000F59D0 000014 (v00 BOCHS )
[    0.000000] ACPI: RSDT 0x000000001FFE1A7D 000034 (v01 BOCHS  BXPC     00000001 BXPC 00000001)
[    0.000000] ACPI: FACP 0x000000001FFE1931 000074 (v01 BOCHS  BXPC     00000001 BXPC 00000001)
[    0.000000] ACPI: DSDT 0x000000001FFE0040 0018F1 (v01 BOCHS  BXPC     00000001 BXPC 00000001)
[    0.000000] ACPI: FACS 0x000000001FFE0000 000040
[    0.000000] ACPI: APIC 0x000000001FFE19A5 000078 (v01 BOCHS  BXPC     00000001 BXPC 00000001)
[    0.000000] ACPI: Reserving FACP table memory at [mem 0x1ffe1931-0x1ffe19a4]
[    0.903380] ACPI: Dynamic OEM Table Load:
[    0.903380] ACPI: SSDT 0xFFFF8F0A01D2C800 0000F4 (v02 BOCHS  CPUSSDT  00000001 BXPC 00000001)
@@dmesg end
@@kernel-check end
[    3.677627] reboot: Power down
)";
  return c;
}

Expectation Expect(const std::string& text) {
  std::string err;
  const std::optional<Expectation> e = ParseExpectation(text, &err);
  EXPECT_TRUE(e.has_value()) << err;
  return e.value_or(Expectation{});
}

std::string AllLines(const Verdict& v) {
  std::string all = v.headline + "\n";
  for (const std::string& line : v.lines) all += line + "\n";
  return all;
}

TEST(KernelJudge, ReadsTheGuestConsole) {
  const GuestLog log = ParseGuestLog(SeabiosConsole());
  EXPECT_TRUE(log.finished);
  EXPECT_EQ(log.lockdown, "none");
  EXPECT_EQ(log.cmdline, "console=ttyS0 panic=-1 quiet");
  ASSERT_EQ(log.tables.size(), 7u);
  EXPECT_EQ(log.tables[0].signature, "RSDP");
  EXPECT_EQ(log.tables[0].address, 0xF59D0u);
  EXPECT_EQ(log.tables[4].signature, "FACS");
  EXPECT_EQ(log.tables[4].address, 0x1FFE0000u);
  EXPECT_FALSE(log.tables[5].dynamic);
  EXPECT_EQ(log.tables[6].signature, "SSDT");
  EXPECT_TRUE(log.tables[6].dynamic);
  EXPECT_EQ(log.rsdp_revision, 0);
  EXPECT_EQ(log.rsdp_oem, "BOCHS ");

  ASSERT_EQ(log.runs.count("root"), 1u);
  const ProbeRun& root = log.runs.at("root");
  EXPECT_TRUE(root.ended);
  EXPECT_EQ(root.exit_code, 0);
  EXPECT_EQ(root.Field("source"), "/dev/mem");
  ASSERT_EQ(root.summary.size(), 8u);
  EXPECT_EQ(root.summary[0], "Signature:  RSD PTR ");  // the trailing blank kept
  ASSERT_EQ(root.tree.size(), 7u);
  EXPECT_EQ(root.tree[3], "    FACP:1ffe1931");
  EXPECT_EQ(log.runs.at("helper").Field("helper-exit"), "0");
}

TEST(KernelJudge, PassesAGoodMachine) {
  const Verdict v = Judge(Expect("tables:bios-area"), ParseGuestLog(SeabiosConsole()), true);
  EXPECT_TRUE(v.pass) << AllLines(v);
  EXPECT_NE(v.headline.find("all 6 tables"), std::string::npos) << v.headline;
  EXPECT_NE(AllLines(v).find("SSDT 0xFFFF8F0A01D2C800 not checked"), std::string::npos);
}

// Each fault, made by one edit of the good console, must fail the machine
// and be named.
struct Fault {
  const char* name;
  const char* from;
  const char* to;
  const char* named;  // in the verdict
};

const Fault kFaults[] = {
    {"table missing", "tree:     APIC:1ffe19a5\n", "", "APIC 0x1FFE19A5 is not in the tree"},
    {"table read as zeros", "tree:       FACS:1ffe0000", "tree:       :1ffe0000",
     "FACS 0x1FFE0000: the tree shows ''"},
    {"table at another address", "DSDT:1ffe0040", "DSDT:1ffe0044", "DSDT 0x1FFE0040 is not in the tree"},
    {"RSDP elsewhere", "rsdp: 0xF59D0 bios-area", "rsdp: 0xF59E0 bios-area", "expected \"0xF59D0 bios-area\""},
    {"failed reads", "failures: 0 first", "failures: 2 first", "failed reads: 2"},
    {"wrong OEMID", "OEMID:      BOCHS ", "OEMID:      BOCH", "summary OEMID"},
    {"wrong revision", "Revision:   00h", "Revision:   02h", "summary Revision"},
    {"no RSDP found", "rsdp: 0xF59D0 bios-area\n", "message: RSDP PTR not found!\n",
     "the program would show: RSDP PTR not found!"},
    {"probe crashed", "@@probe root end rc=0", "@@probe root end rc=139", "exit code 139"},
    {"probe hung", "@@probe root end rc=0", "@@probe root end rc=143", "exit code 143"},
    {"guest never finished", "@@kernel-check end", "", "the guest did not finish"},
    {"no helper run", "@@probe helper ", "@@probe other ", "helper: no output"},
    {"user could open /dev/mem", "devmem: EACCES Permission denied", "devmem: ok",
     "the user could open /dev/mem itself"},
    {"helper left running", "helper-exit: 0", "helper-exit: running", "did not end cleanly"},
    {"helper killed", "helper-exit: 0", "helper-exit: signal 9", "did not end cleanly"},
    {"helper ended with an error", "helper-exit: 0", "helper-exit: 1", "did not end cleanly"},
    {"helper run read directly", "source: /dev/mem through norvane-helper", "source: /dev/mem",
     "expected \"/dev/mem through norvane-helper\""},
    {"root run as another user", "uid: 0", "uid: 1000", "ran as uid \"1000\", expected 0"},
    {"kernel lists nothing", "ACPI: ", "ACPI- ", "the kernel listed no tables"},
};

TEST(KernelJudge, FailsEachFault) {
  for (const Fault& f : kFaults) {
    const std::string console = SeabiosConsole();
    ASSERT_NE(console.find(f.from), std::string::npos) << f.name;
    const Verdict v = Judge(Expect("tables:bios-area"), ParseGuestLog(Replace(console, f.from, f.to)), true);
    EXPECT_FALSE(v.pass) << f.name;
    EXPECT_EQ(v.headline.rfind("FAIL: ", 0), 0u) << f.name << ": " << v.headline;
    EXPECT_NE(AllLines(v).find(f.named), std::string::npos) << f.name << ":\n" << AllLines(v);
  }
}

// A fault in one run alone fails the machine.
TEST(KernelJudge, EitherRunFailsTheMachine) {
  const std::string console = SeabiosConsole();
  const size_t root_apic = console.find("tree:     APIC:1ffe19a5\n");
  const size_t helper_apic = console.find("tree:     APIC:1ffe19a5\n", root_apic + 1);
  ASSERT_NE(helper_apic, std::string::npos);
  for (const size_t at : {root_apic, helper_apic}) {
    const std::string spoilt = std::string(console).erase(at, std::string("tree:     APIC:1ffe19a5\n").size());
    const Verdict v = Judge(Expect("tables:bios-area"), ParseGuestLog(spoilt), true);
    EXPECT_FALSE(v.pass);
    EXPECT_NE(v.headline.find(at == root_apic ? "root: APIC" : "helper: APIC"), std::string::npos)
        << v.headline;
  }
}

TEST(KernelJudge, TheRsdpMustBeWhereTheMachineSays) {
  const Verdict v = Judge(Expect("tables:efi-systab"), ParseGuestLog(SeabiosConsole()), true);
  EXPECT_FALSE(v.pass);
  EXPECT_NE(v.headline.find("expected \"0xF59D0 efi-systab\""), std::string::npos) << v.headline;
}

TEST(KernelJudge, WithoutTheHelperOnlyTheRootRunCounts) {
  std::string console = SeabiosConsole();
  console.erase(console.find("@@probe helper begin"),
                console.find("@@dmesg begin") - console.find("@@probe helper begin"));
  const Verdict v = Judge(Expect("tables:bios-area"), ParseGuestLog(console), false);
  EXPECT_TRUE(v.pass) << AllLines(v);
  EXPECT_FALSE(Judge(Expect("tables:bios-area"), ParseGuestLog(console), true).pass);
}

// Both runs of one probe output: as root, and as the user through the helper.
std::string BothRuns(const std::string& run) {
  return "@@probe root begin\nuid: 0\ndevmem: ok\nsource: /dev/mem\n" + run +
         "@@probe root end rc=0\n"
         "@@probe helper begin\nuid: 1000\ndevmem: EACCES Permission denied\n"
         "source: /dev/mem through norvane-helper\n" +
         run + "helper-exit: 0\n@@probe helper end rc=0\n";
}

// OVMF with iomem=relaxed: an RSDT and an XSDT listing the same tables; the
// kernel reads the XSDT.
const std::string kXsdtRun = R"(rsdp: 0x1F77E014 efi-systab
failures: 0 first 0x0 errno 0 last 0
summary: OEMID:      BOCHS 
summary: Revision:   02h
tree: ACPI Tables
tree:   RSDP:1f77e014
tree:   RSDT:1f77d074
tree:     FACP:1f779000
tree:       FACS:1f7dd000
tree:     APIC:1f778000
tree:   XSDT:000000001f77d0e8
tree:     FACP:000000001f779000
tree:       FACS:000000001f7dd000
tree:     APIC:000000001f778000
)";

std::string XsdtConsole(const std::string& run) {
  return "@@kernel-check begin\n@@lockdown [none] integrity confidentiality\n" + BothRuns(run) +
         "@@dmesg begin\n"
         "[    0.077772] ACPI: RSDP 0x000000001F77E014 000024 (v02 BOCHS )\n"
         "[    0.087335] ACPI: XSDT 0x000000001F77D0E8 00004C (v01 BOCHS  BXPC     00000001      01000013)\n"
         "[    0.088327] ACPI: FACP 0x000000001F779000 0000F4 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
         "[    0.089511] ACPI: FACS 0x000000001F7DD000 000040\n"
         "[    0.089605] ACPI: APIC 0x000000001F778000 000078 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
         "@@dmesg end\n@@kernel-check end\n";
}

// The tables the kernel lists are those of the XSDT it reads: the same
// addresses under the RSDT alone do not show that the XSDT was read.
TEST(KernelJudge, TablesMustBeUnderTheRootTableTheKernelReads) {
  const Verdict good = Judge(Expect("tables:efi-systab"), ParseGuestLog(XsdtConsole(kXsdtRun)), true);
  EXPECT_TRUE(good.pass) << AllLines(good);
  EXPECT_NE(AllLines(good).find("APIC 0x1F778000 found under the XSDT"), std::string::npos);

  const std::string xsdt_empty = kXsdtRun.substr(0, kXsdtRun.find("tree:     FACP:000000001f779000"));
  const Verdict bad = Judge(Expect("tables:efi-systab"), ParseGuestLog(XsdtConsole(xsdt_empty)), true);
  EXPECT_FALSE(bad.pass);
  EXPECT_NE(AllLines(bad).find("FACP 0x1F779000 is not under the XSDT the kernel reads"),
            std::string::npos)
      << AllLines(bad);
  EXPECT_NE(AllLines(bad).find("FACS 0x1F7DD000 is not under the XSDT"), std::string::npos);
}

// OVMF as Debian's kernel leaves it: /dev/mem refuses the RSDP.
std::string RefusedConsole(const std::string& reason) {
  return "BdsDxe: starting@@kernel-check begin\n@@lockdown [none] integrity confidentiality\n" +
         BothRuns("message: RSDP PTR not found!\nreason: " + reason +
                  "\nfailures: 1 first 0x1F77E014 errno EPERM last EPERM\ntree: ACPI Tables\n") +
         "@@dmesg begin\n"
         "[    0.000000] efi: ACPI=0x1f77e000 ACPI 2.0=0x1f77e014\n"
         "[    0.000000] ACPI: RSDP 0x000000001F77E014 000024 (v02 BOCHS )\n"
         "[    0.000000] ACPI: XSDT 0x000000001F77D0E8 00004C (v01 BOCHS  BXPC     00000001      01000013)\n"
         "@@dmesg end\n@@kernel-check end\n";
}

TEST(KernelJudge, RefusedRsdp) {
  const std::string good =
      "The firmware's RSDP at 0x1F77E014 could not be read: refused by the kernel (ACPI memory is "
      "closed by CONFIG_IO_STRICT_DEVMEM; boot with iomem=relaxed to read it).";
  const Verdict v = Judge(Expect("rsdp-refused"), ParseGuestLog(RefusedConsole(good)), true);
  EXPECT_TRUE(v.pass) << AllLines(v);
  EXPECT_NE(v.headline.find("0x1F77E014"), std::string::npos) << v.headline;

  const struct {
    std::string reason;
    const char* named;
  } bad[] = {
      {Replace(good, "0x1F77E014", "0x1F77E000"), "does not name the RSDP at 0x1F77E014"},
      {Replace(good, "CONFIG_IO_STRICT_DEVMEM", "the kernel"), "does not name IO_STRICT_DEVMEM"},
  };
  for (const auto& b : bad) {
    const Verdict w = Judge(Expect("rsdp-refused"), ParseGuestLog(RefusedConsole(b.reason)), true);
    EXPECT_FALSE(w.pass) << b.named;
    EXPECT_NE(AllLines(w).find(b.named), std::string::npos) << AllLines(w);
  }

  // Found after all: the machine did not give its outcome.
  const std::string found = Replace(RefusedConsole(good), "message: RSDP PTR not found!\n",
                                    "rsdp: 0x1F77E014 efi-systab\n");
  EXPECT_FALSE(Judge(Expect("rsdp-refused"), ParseGuestLog(found), true).pass);
}

std::string LockdownConsole(const std::string& mode_line, const std::string& error,
                            const std::string& helper_exit) {
  const std::string run = "message: WinIO Initialize Error!\ninit-error: " + error + "\n";
  return "@@kernel-check begin\n@@lockdown " + mode_line + "\n" +
         "@@probe root begin\nuid: 0\ndevmem: EPERM Operation not permitted\n" + run +
         "@@probe root end rc=0\n@@probe helper begin\nuid: 1000\ndevmem: EACCES Permission denied\n" +
         run + "helper-exit: " + helper_exit + "\n@@probe helper end rc=0\n" +
         "@@dmesg begin\n[    0.000000] ACPI: RSDP 0x000000001F77E014 000024 (v02 BOCHS )\n"
         "@@dmesg end\n@@kernel-check end\n";
}

TEST(KernelJudge, Lockdown) {
  const std::string error =
      "Kernel lockdown (mode \"integrity\"), which comes with Secure Boot, closes /dev/mem even to root.";
  const std::string locked = "none [integrity] confidentiality";
  // The helper that cannot open /dev/mem ends with a failure code of its own.
  EXPECT_TRUE(Judge(Expect("lockdown"), ParseGuestLog(LockdownConsole(locked, error, "1")), true).pass);

  const struct {
    std::string console;
    const char* named;
  } bad[] = {
      {LockdownConsole("[none] integrity confidentiality", error, "1"), "is not locked down"},
      {LockdownConsole(locked, "Only root may open /dev/mem.", "1"), "does not name kernel lockdown"},
      {LockdownConsole(locked, Replace(error, "integrity", "on"), "1"), "does not name the lockdown mode"},
      {LockdownConsole(locked, error, "running"), "did not end cleanly"},
      {Replace(LockdownConsole(locked, error, "1"), "message: WinIO Initialize Error!",
               "message: RSDP PTR not found!"),
       "expected \"WinIO Initialize Error!\""},
  };
  for (const auto& b : bad) {
    const Verdict v = Judge(Expect("lockdown"), ParseGuestLog(b.console), true);
    EXPECT_FALSE(v.pass) << b.named;
    EXPECT_NE(AllLines(v).find(b.named), std::string::npos) << AllLines(v);
  }
}

TEST(KernelJudge, Outcomes) {
  std::string err;
  for (const char* ok : {"tables:bios-area", "tables:efi-systab", "tables:boot-params", "rsdp-refused",
                         "lockdown"})
    EXPECT_TRUE(ParseExpectation(ok, &err).has_value()) << ok;
  for (const char* bad : {"", "tables", "tables:", "Lockdown", "tables:bios-area "}) {
    err.clear();
    EXPECT_FALSE(ParseExpectation(bad, &err).has_value()) << bad;
    EXPECT_FALSE(err.empty()) << bad;
  }
}

}  // namespace
}  // namespace norvane::kernel_check
