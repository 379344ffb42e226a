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

// Through the helper: reads outside the firmware tables, each refused for
// what the guest's /proc/iomem (kGuestMemory) says lies there.
const std::string kOutsideReads =
    "outside-read: hpet 0xFED00000 EBUSY\n"
    "outside-read: lapic 0xFEE00000 EBUSY\n"
    "outside-read: ram 0x1000000 EADDRINUSE\n";

// The helper's reads of /dev/mem (strace) and the guest's /proc/iomem: the
// BIOS area a page at a time, SeaBIOS's tables in reserved memory beyond
// the kernel's RAM through a mapping.
const std::string kGuestMemory =
    "@@helper-trace begin\n"
    "212   pread64(3</dev/mem>, \"\"..., 4096, 983040) = 4096\n"
    "212   pread64(3</dev/mem>, \"\"..., 4, 536742525) = -1 EFAULT (Bad address)\n"
    "212   mmap(NULL, 4096, PROT_READ, MAP_SHARED, 3</dev/mem>, 0x1ffe1000) = 0x7f3a1c2d5000\n"
    "@@helper-trace end\n"
    "@@iomem begin\n"
    "00000000-00000fff : Reserved\n"
    "00001000-0009fbff : System RAM\n"
    "000a0000-000bffff : PCI Bus 0000:00\n"
    "000f0000-000fffff : Reserved\n"
    "  000f0000-000fffff : System ROM\n"
    "00100000-1ffdffff : System RAM\n"
    "  0b000000-0bc00d56 : Kernel code\n"
    "1ffe0000-1fffffff : Reserved\n"
    "fed00000-fed003ff : HPET 0\n"
    "  fed00000-fed003ff : PNP0103:00\n"
    "fee00000-fee00fff : Local APIC\n"
    "@@iomem end\n";

// The same where the helper holds no /dev/mem: no reads; and the reads
// outside the tables failing with the closed memory's errno.
std::string MemoryClosed(std::string console) {
  // The cut runs from the first pread64 line up to the end marker, so both trace markers stay.
  // That leaves a trace that was printed but holds no reads, which the judge treats differently
  // from one that was not printed at all. A console without such lines is left as it is.
  const size_t begin = console.find("212   pread64");
  if (begin != std::string::npos) console.erase(begin, console.find("@@helper-trace end") - begin);
  // The leading blank and the newline tie each match to an error name that ends its line, as in
  // "outside-read: hpet 0xFED00000 EBUSY". An errno in the middle of a line, such as the first one
  // on a "failures:" line, is not touched.
  for (const char* refusal : {" EBUSY\n", " EADDRINUSE\n"}) {
    // Each search starts again from the front. The loop still ends, because the " EPERM\n" put in
    // holds neither of the two names looked for.
    for (size_t at = console.find(refusal); at != std::string::npos; at = console.find(refusal))
      console.replace(at, std::string(refusal).size(), " EPERM\n");
  }
  return console;
}

// Edits every occurrence, so in a console that holds the same probe output twice one call changes
// both runs. The search goes on behind the text just put in, which lets a replacement contain the
// text it replaces: several faults swap the APIC line for itself plus further lines. The text to
// find must not be empty, since an empty string matches at every position and the loop would not
// end.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Fills in the upper-case placeholders of kSeabiosRun. The match is case-sensitive, so the "uid:",
// "devmem:" and "source:" keys stay, and SOURCE is filled in twice, in the source line and in the
// status line. A value is scanned by the later replacements too, so a uid or devmem text must not
// contain a placeholder that is still to come.
std::string Run(const std::string& uid, const std::string& devmem, const std::string& source) {
  return Replace(Replace(Replace(kSeabiosRun, "UID", uid), "DEVMEM", devmem), "SOURCE", source);
}

// The good console that most SeaBIOS tests start from, assembled in the order marker, command
// line, lockdown mode, root run, helper run, helper trace and iomem, kernel log. Tests cut and
// insert by searching for the "@@" markers, so their spelling and order matter to those tests as
// well as to the parser.
std::string SeabiosConsole() {
  // The escape sequences and the boot message stand before the begin marker and must be passed
  // over. These two lines end in CR LF and the later ones in LF alone, so the parser meets both
  // kinds in one log.
  std::string c = "\x1b[2J\x1b[01;01HBooting from ROM...\r\n@@kernel-check begin\r\n";
  c += "@@cmdline console=ttyS0 panic=-1 quiet\n";
  c += "@@lockdown [none] integrity confidentiality\n";
  c += "@@probe root begin\n" + Run("0", "ok", "/dev/mem") + "@@probe root end rc=0\n";
  // The outside reads and the helper-exit line belong inside the helper's probe block, because
  // they are fields of that run. The trace and the iomem listing follow its end marker and belong
  // to the guest as a whole.
  c += "@@probe helper begin\n" +
       Run("1000", "EACCES Permission denied", "/dev/mem through norvane-helper") +
       kOutsideReads + "helper-exit: 0\n@@probe helper end rc=0\n" + kGuestMemory;
  // Seven lines here count as tables. The "Reserving FACP table memory" line also starts with
  // "ACPI:" but must not be taken for one. The SSDT after "Dynamic OEM Table Load:" has a kernel
  // virtual address, so it is parsed as dynamic and is not looked for in the tree.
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

// Turns an outcome's text into an Expectation for the tests. A text that does not parse is
// recorded as a test failure, and the default (tables, BIOS area) is returned so that the caller
// can go on. EXPECT is needed here because gtest's fatal ASSERT macros work only in functions
// returning void.
Expectation Expect(const std::string& text) {
  std::string err;
  const std::optional<Expectation> e = ParseExpectation(text, &err);
  EXPECT_TRUE(e.has_value()) << err;
  return e.value_or(Expectation{});
}

// Joins the headline and the check lines, so a search finds a message whichever of them carries
// it. It also serves as the failure text of the assertions.
std::string AllLines(const Verdict& v) {
  std::string all = v.headline + "\n";
  for (const std::string& line : v.lines) all += line + "\n";
  return all;
}

// Checks the parser by itself, before any judging. The ASSERT lines guard the indexing and the
// at() calls behind them: a parser that returned too few tables, runs or lines would otherwise
// make the test read past the end or throw.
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
  // The APIC line comes before "Dynamic OEM Table Load:" and the SSDT line after it. Checking both
  // shows that the mark applies from that line on and not to the whole list.
  EXPECT_FALSE(log.tables[5].dynamic);
  EXPECT_EQ(log.tables[6].signature, "SSDT");
  EXPECT_TRUE(log.tables[6].dynamic);
  EXPECT_EQ(log.rsdp_revision, 0);
  // An OEMID is six characters wide, so the blank after BOCHS is part of the value and has to
  // survive the parsing of "(v00 BOCHS )".
  EXPECT_EQ(log.rsdp_oem, "BOCHS ");

  ASSERT_EQ(log.runs.count("root"), 1u);
  const ProbeRun& root = log.runs.at("root");
  EXPECT_TRUE(root.ended);
  EXPECT_EQ(root.exit_code, 0);
  EXPECT_EQ(root.Field("source"), "/dev/mem");
  ASSERT_EQ(root.summary.size(), 8u);
  EXPECT_EQ(root.summary[0], "Signature:  RSD PTR ");  // the trailing blank kept
  ASSERT_EQ(root.tree.size(), 7u);
  // Only the one blank that separates key from value is dropped. "tree:" followed by five blanks
  // and FACP leaves four blanks of indent, and the indent is what tells which table a node hangs
  // under.
  EXPECT_EQ(root.tree[3], "    FACP:1ffe1931");
  EXPECT_EQ(log.runs.at("helper").Field("helper-exit"), "0");
}

// The headline counts six tables although the parser finds seven, because the dynamic SSDT is left
// out. The verdict must still mention it as not checked, so that leaving it out is visible.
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
  // Must occur in the good console, and every occurrence is replaced. Text that both runs share
  // spoils both of them; "uid: 0" or "helper-exit: 0" spoils only one.
  const char* from;
  // May be empty, which deletes the text.
  const char* to;
  const char* named;  // in the verdict
};

// Some rows differ in one detail that the judge must tell apart. Without the trace's begin marker
// there is no record of reads, while with the marker but no read lines strace recorded none. The
// row that moves a pread64 to offset 16777216 with size 4 must be reported as 0x1000000-0x1000003
// although its result stays -1 EFAULT, so a read that failed counts as well.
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
    {"helper let the HPET be read", "hpet 0xFED00000 EBUSY", "hpet 0xFED00000 ok",
     "the read of the hpet at 0xFED00000 gave ok, expected EBUSY"},
    {"RAM refused by the kernel, not the helper", "ram 0x1000000 EADDRINUSE", "ram 0x1000000 EPERM",
     "the read of the ram at 0x1000000 gave EPERM"},
    {"RAM refused for another reason", "ram 0x1000000 EADDRINUSE", "ram 0x1000000 EACCES",
     "the read of the ram at 0x1000000 gave EACCES, expected EADDRINUSE"},
    {"local APIC read not tried", "outside-read: lapic 0xFEE00000 EBUSY\n", "",
     "no read outside the tables tried at the lapic"},
    {"helper read the HPET", "3</dev/mem>, 0x1ffe1000)", "3</dev/mem>, 0xfed00000)",
     "norvane-helper read a device's memory: mmap of 0xFED00000-0xFED00FFF (HPET 0)"},
    {"helper read RAM", "4, 536742525)", "4, 16777216)",
     "norvane-helper read System RAM outside the tables: pread64 of 0x1000000-0x1000003"},
    {"helper's reads not recorded", "@@helper-trace begin\n", "", "no record of norvane-helper's reads"},
    {"helper read nothing",
     "212   pread64(3</dev/mem>, \"\"..., 4096, 983040) = 4096\n"
     "212   pread64(3</dev/mem>, \"\"..., 4, 536742525) = -1 EFAULT (Bad address)\n"
     "212   mmap(NULL, 4096, PROT_READ, MAP_SHARED, 3</dev/mem>, 0x1ffe1000) = 0x7f3a1c2d5000\n",
     "", "strace recorded no read"},
    {"no /proc/iomem", "@@iomem begin\n", "", "the guest printed no /proc/iomem"},
    {"details of the FACS refused", "tree:     APIC:1ffe19a5\n",
     "tree:     APIC:1ffe19a5\nchild-read: FACS 0x1FFE0000 EACCES\n", "the read of FACS EACCES at 0x1FFE0000"},
};

TEST(KernelJudge, FailsEachFault) {
  for (const Fault& f : kFaults) {
    const std::string console = SeabiosConsole();
    // Without this check, an edit whose text no longer occurs in the console would leave the good
    // machine unchanged, and the failure below would point at the judge instead of the stale row.
    ASSERT_NE(console.find(f.from), std::string::npos) << f.name;
    const Verdict v = Judge(Expect("tables:bios-area"), ParseGuestLog(Replace(console, f.from, f.to)), true);
    EXPECT_FALSE(v.pass) << f.name;
    // rfind with position 0 can match only at the very start, so this asks whether the headline
    // begins with "FAIL: ".
    EXPECT_EQ(v.headline.rfind("FAIL: ", 0), 0u) << f.name << ": " << v.headline;
    EXPECT_NE(AllLines(v).find(f.named), std::string::npos) << f.name << ":\n" << AllLines(v);
  }
}

// A fault in one run alone fails the machine.
TEST(KernelJudge, EitherRunFailsTheMachine) {
  const std::string console = SeabiosConsole();
  const size_t root_apic = console.find("tree:     APIC:1ffe19a5\n");
  // One ASSERT covers both searches. Had the first found nothing, npos + 1 would wrap to 0 and
  // this search would cover the whole console again, also without a match.
  const size_t helper_apic = console.find("tree:     APIC:1ffe19a5\n", root_apic + 1);
  ASSERT_NE(helper_apic, std::string::npos);
  for (const size_t at : {root_apic, helper_apic}) {
    // Works on a fresh copy each time and erases by position, since Replace would take the line
    // out of both runs at once. The headline must then name the run that was spoilt.
    const std::string spoilt = std::string(console).erase(at, std::string("tree:     APIC:1ffe19a5\n").size());
    const Verdict v = Judge(Expect("tables:bios-area"), ParseGuestLog(spoilt), true);
    EXPECT_FALSE(v.pass);
    EXPECT_NE(v.headline.find(at == root_apic ? "root: APIC" : "helper: APIC"), std::string::npos)
        << v.headline;
  }
}

// The console is the good one and only the expectation changes. The judge compares the address and
// the place together, so the right address found in the wrong place still fails.
TEST(KernelJudge, TheRsdpMustBeWhereTheMachineSays) {
  const Verdict v = Judge(Expect("tables:efi-systab"), ParseGuestLog(SeabiosConsole()), true);
  EXPECT_FALSE(v.pass);
  EXPECT_NE(v.headline.find("expected \"0xF59D0 efi-systab\""), std::string::npos) << v.headline;
}

TEST(KernelJudge, WithoutTheHelperOnlyTheRootRunCounts) {
  std::string console = SeabiosConsole();
  // The cut reaches to the kernel log, so it removes the helper's trace and the iomem listing
  // along with its run. The root run must pass without any of them, and the same console must fail
  // once the helper is asked for.
  console.erase(console.find("@@probe helper begin"),
                console.find("@@dmesg begin") - console.find("@@probe helper begin"));
  const Verdict v = Judge(Expect("tables:bios-area"), ParseGuestLog(console), false);
  EXPECT_TRUE(v.pass) << AllLines(v);
  EXPECT_FALSE(Judge(Expect("tables:bios-area"), ParseGuestLog(console), true).pass);
}

// Both runs of one probe output: as root, and as the user through the helper.
std::string BothRuns(const std::string& run) {
  // Puts uid, devmem and source in front of the given text, so that text must not bring its own,
  // and it must end in a newline because the next marker follows directly. The outside reads go
  // into the helper's run only. The result has no kernel-check markers, lockdown line or kernel
  // log; the caller adds those around it.
  return "@@probe root begin\nuid: 0\ndevmem: ok\nsource: /dev/mem\n" + run +
         "@@probe root end rc=0\n"
         "@@probe helper begin\nuid: 1000\ndevmem: EACCES Permission denied\n"
         "source: /dev/mem through norvane-helper\n" +
         run + kOutsideReads + "helper-exit: 0\n@@probe helper end rc=0\n" + kGuestMemory;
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

// The kernel log names the XSDT and no RSDT, which makes the XSDT the root table whose children
// are judged. It has no "efi:" line either, so the tables outcome passes on an EFI machine without
// that address.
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

  // Cuts at the first FACP written with sixteen digits, which leaves the XSDT node without
  // children. The RSDT's branch, written with eight digits, still shows the same addresses, so a
  // judge that searched the whole tree would wrongly pass this.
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
  // The begin marker follows the firmware's text on the same line, so the parser cannot count on
  // finding it at the start of one. The log gives two EFI addresses, 0x1f77e000 and 0x1f77e014,
  // and the second is the one the kernel's RSDP line has and the reason must name.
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

  // Each row spoils one half of the reason and leaves the other intact, so both halves are shown
  // to be checked. The wrong address used is the one after "ACPI=", which means that naming the
  // firmware's other RSDP does not count.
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
  // The reason line is still there and still correct. Only the message has given way to an rsdp
  // line, so the judge must look at the message itself and not settle for a matching reason.
  EXPECT_FALSE(Judge(Expect("rsdp-refused"), ParseGuestLog(found), true).pass);
}

// The mode in brackets on mode_line is the one in force. Both runs end in the same initialisation
// error, and they differ in how opening /dev/mem failed: EPERM for root, from lockdown, and EACCES
// for the user, from the file's permissions. There is no tree, and the trace is emptied because no
// read could take place.
std::string LockdownConsole(const std::string& mode_line, const std::string& error,
                            const std::string& helper_exit) {
  const std::string run = "message: WinIO Initialize Error!\ninit-error: " + error + "\n";
  return "@@kernel-check begin\n@@lockdown " + mode_line + "\n" +
         "@@probe root begin\nuid: 0\ndevmem: EPERM Operation not permitted\n" + run +
         "@@probe root end rc=0\n@@probe helper begin\nuid: 1000\ndevmem: EACCES Permission denied\n" +
         run + "helper-exit: " + helper_exit + "\n@@probe helper end rc=0\n" + MemoryClosed(kGuestMemory) +
         "@@dmesg begin\n[    0.000000] ACPI: RSDP 0x000000001F77E014 000024 (v02 BOCHS )\n"
         "@@dmesg end\n@@kernel-check end\n";
}

TEST(KernelJudge, Lockdown) {
  const std::string error =
      "Kernel lockdown (mode \"integrity\"), which comes with Secure Boot, closes /dev/mem even to root.";
  const std::string locked = "none [integrity] confidentiality";
  // The helper that cannot open /dev/mem ends with a failure code of its own.
  EXPECT_TRUE(Judge(Expect("lockdown"), ParseGuestLog(LockdownConsole(locked, error, "1")), true).pass);

  // The rows cover a kernel that is not locked, an error that gives another cause, an error that
  // names lockdown without its mode, a helper that still runs, and the wrong message. Exit code 1
  // is accepted from the helper here although it is a fault on a machine that shows its tables,
  // but "running" is a fault on both.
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

// OVMF as Debian's kernel leaves it (IO_STRICT_DEVMEM refuses ACPI memory),
// or locked down: the tree from the kernel's record.
const std::string kOvmfRecordRun = R"(rsdp: 0x1F77E014 kernel-log
failures: 9 first 0x1F77E014 errno EPERM last EPERM
status: STATUS
record-source: the kernel's boot log
record: rsdp=yes rsdt=- xsdt=2 facp=copy signatures=0 list=read
summary: Signature:  RSD PTR 
summary: Checksum:   ??h
summary: OEMID:      BOCHS 
summary: Revision:   02h
summary: RSDT Offset:????????h
summary: Length:     00000024h
summary: XSDT Offset:000000001F77D0E8h
summary: Extended:   ??h
tree: ACPI Tables
tree:   RSDP:1f77e014
tree:   RSDT:????????
tree:   XSDT:000000001f77d0e8
tree:     FACP:000000001f779000
tree:       FACS:000000001f7dd000
tree:       DSDT:000000001f77a000
tree:     APIC:000000001f778000
)";

// The judge looks for two things in this line: the mention of IO_STRICT_DEVMEM and the mention of
// the kernel's record. The record faults take out one at a time.
const char kStrictStatus[] =
    "RSDP from the kernel's boot log; the XSDT's 2 entries from the kernel's boot log; the FACS "
    "and DSDT addresses from the kernel's FACP copy: 9 reads refused by the kernel from 0x1F77E014 "
    "on (ACPI memory is closed by CONFIG_IO_STRICT_DEVMEM; boot with iomem=relaxed to read it).";
// Under lockdown the status must name the mode in force in this form, "lockdown (integrity)", to
// match the mode on the "@@lockdown" line.
const char kLockdownStatus[] =
    "RSDP and tables from the kernel's boot log and its FACP copy: /dev/mem is closed by kernel "
    "lockdown (integrity).";

// Gives "ACPI=" before "ACPI 2.0=" on one line, so a parser that kept the first match would end up
// with 0x1F77E000. It lists six tables. The XSDT itself has two entries, FACP and APIC, and FACS
// and DSDT are reached through the FACP. The closing marker of the console is included, so this
// must come last.
const char kOvmfDmesg[] =
    "@@dmesg begin\n"
    "[    0.000000] efi: ACPI=0x1f77e000 ACPI 2.0=0x1f77e014 SMBIOS=0x1f59e000 MEMATTR=0x1e2f2018\n"
    "[    0.009393] ACPI: RSDP 0x000000001F77E014 000024 (v02 BOCHS )\n"
    "[    0.009400] ACPI: XSDT 0x000000001F77D0E8 00004C (v01 BOCHS  BXPC     00000001      01000013)\n"
    "[    0.009410] ACPI: FACP 0x000000001F779000 0000F4 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "[    0.009420] ACPI: DSDT 0x000000001F77A000 001ADB (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "[    0.009425] ACPI: FACS 0x000000001F7DD000 000040\n"
    "[    0.009430] ACPI: APIC 0x000000001F778000 000090 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "@@dmesg end\n@@kernel-check end\n";

// Root opens /dev/mem here ("devmem: ok") and yet its reads are refused. That is how this machine
// differs from the locked one, where the open itself fails.
std::string OvmfRecordConsole() {
  return "@@kernel-check begin\n@@lockdown [none] integrity confidentiality\n@@init-args 0\n" +
         BothRuns(Replace(kOvmfRecordRun, "STATUS", kStrictStatus)) + kOvmfDmesg;
}

// Derived from the same run by swapping the status, dropping the failed reads and adding the
// memory-closed line: with no open /dev/mem there are no reads to fail. "devmem: ok" stands only
// in root's run, so the last replacement leaves the user's EACCES alone. MemoryClosed is applied
// to the finished console and so reaches the helper's outside reads too.
std::string OvmfLockdownConsole() {
  std::string run = Replace(kOvmfRecordRun, "STATUS", kLockdownStatus);
  run = Replace(run, "failures: 9 first 0x1F77E014 errno EPERM last EPERM",
                "failures: 0 first 0x0 errno 0 last 0\n"
                "memory-closed: /dev/mem is closed by kernel lockdown (integrity)");
  return MemoryClosed(Replace("@@kernel-check begin\n@@lockdown none [integrity] confidentiality\n" +
                                  BothRuns(run) + kOvmfDmesg,
                              "devmem: ok", "devmem: EPERM Operation not permitted"));
}

TEST(KernelJudge, RecordPassesWhatTheKernelListsFromItsRecord) {
  const GuestLog log = ParseGuestLog(OvmfRecordConsole());
  // Stops the test before the dereference below, which would be undefined on an empty optional.
  ASSERT_TRUE(log.efi_rsdp.has_value());
  EXPECT_EQ(*log.efi_rsdp, 0x1F77E014u) << "ACPI 2.0= before ACPI=";
  EXPECT_EQ(log.init_args, "0");
  const Verdict strict = Judge(Expect("record:efi-systab"), log, true);
  EXPECT_TRUE(strict.pass) << AllLines(strict);
  EXPECT_NE(strict.headline.find("all 6 tables"), std::string::npos) << strict.headline;
  EXPECT_NE(strict.headline.find("IO_STRICT_DEVMEM"), std::string::npos) << strict.headline;
  EXPECT_NE(AllLines(strict).find("APIC 0x1F778000 found under the XSDT"), std::string::npos);

  const Verdict locked = Judge(Expect("record-lockdown:efi-systab"), ParseGuestLog(OvmfLockdownConsole()), true);
  EXPECT_TRUE(locked.pass) << AllLines(locked);
  EXPECT_NE(locked.headline.find("lockdown (integrity)"), std::string::npos) << locked.headline;

  // Each outcome needs its own kind of kernel.
  EXPECT_FALSE(Judge(Expect("record-lockdown:efi-systab"), log, true).pass);
  // The counterpart of the check before it: a locked kernel does not satisfy the outcome meant for
  // IO_STRICT_DEVMEM, even though both windows show the same tree.
  EXPECT_FALSE(Judge(Expect("record:efi-systab"), ParseGuestLog(OvmfLockdownConsole()), true).pass);
  // A window from memory is not one from the record.
  EXPECT_FALSE(Judge(Expect("record:efi-systab"), ParseGuestLog(XsdtConsole(kXsdtRun)), true).pass);
}

struct OutcomeFault {
  // Chooses the console in RecordFailsEachFault. Tables handed to ExpectEachFaultFails leave it
  // empty, because there the outcome is an argument.
  const char* outcome;
  const char* name;
  const char* from;
  const char* to;
  const char* named;  // in the verdict
};

// What the record cannot supply must appear as question marks, so a plausible zero is as much a
// fault as a wrong digit. Moving the "ACPI 2.0=" address to 0x1f77f014 leaves the runs and the
// RSDP line in agreement with each other, and only the comparison with the EFI system table can
// catch it.
const OutcomeFault kRecordFaults[] = {
    {"record:efi-systab", "RSDT shown as read", "tree:   RSDT:????????", "tree:   RSDT:00000000",
     "no \"RSDT:????????\" node"},
    {"record:efi-systab", "checksum shown", "Checksum:   ??h", "Checksum:   5Ah", "summary Checksum:"},
    {"record:efi-systab", "extended checksum shown", "Extended:   ??h", "Extended:   00h", "summary Extended:"},
    {"record:efi-systab", "RSDT address shown", "RSDT Offset:????????h", "RSDT Offset:00000000h",
     "summary RSDT Offset:"},
    {"record:efi-systab", "XSDT address wrong", "XSDT Offset:000000001F77D0E8h",
     "XSDT Offset:000000001F77D0E0h", "summary XSDT Offset:"},
    {"record:efi-systab", "RSDP not from the record", "rsdp: 0x1F77E014 kernel-log",
     "rsdp: 0x1F77E014 efi-systab", "expected \"0x1F77E014 kernel-log\""},
    {"record:efi-systab", "RSDP line not at the EFI system table's address", "ACPI 2.0=0x1f77e014",
     "ACPI 2.0=0x1f77f014", "the EFI system table names 0x1F77F014"},
    {"record:efi-systab", "no EFI system table", "efi: ACPI=0x1f77e000 ACPI 2.0=0x1f77e014 ", "efi: ",
     "gives no EFI system table address"},
    {"record:efi-systab", "table missing", "tree:     APIC:000000001f778000\n", "",
     "APIC 0x1F778000 is not in the tree"},
    {"record:efi-systab", "FACS from memory zeros", "tree:       FACS:000000001f7dd000",
     "tree:       :000000001f7dd000", "FACS 0x1F7DD000: the tree shows ''"},
    {"record:efi-systab", "FACP fields not from the copy", "facp=copy", "facp=log", "the record's use"},
    {"record:efi-systab", "XSDT entries not from the record", "xsdt=2", "xsdt=-", "the record's use"},
    {"record:efi-systab", "status names no IO_STRICT_DEVMEM", "CONFIG_IO_STRICT_DEVMEM", "the kernel",
     "does not name IO_STRICT_DEVMEM"},
    {"record:efi-systab", "status names no record",
     "status: RSDP from the kernel's boot log; the XSDT's 2 entries from the kernel's boot log;",
     "status: RSDP and the XSDT's 2 entries from memory;", "does not name the kernel's record"},
    {"record:efi-systab", "not found", "rsdp: 0x1F77E014 kernel-log\n", "message: RSDP PTR not found!\n",
     "the program would show: RSDP PTR not found!"},
    {"record:efi-systab", "init given arguments", "@@init-args 0", "@@init-args 1 norvane.flood=3000",
     "/init was started with arguments"},
    {"record-lockdown:efi-systab", "not locked down", "@@lockdown none [integrity] confidentiality",
     "@@lockdown [none] integrity confidentiality", "is not locked down"},
    {"record-lockdown:efi-systab", "status names no lockdown", "kernel lockdown (integrity)", "the kernel",
     "does not name lockdown (integrity)"},
    {"record-lockdown:efi-systab", "root opened /dev/mem", "devmem: EPERM Operation not permitted\nsource: /dev/mem\n",
     "devmem: ok\nsource: /dev/mem\n", "expected EPERM from lockdown"},
    {"record:efi-systab", "RAM read through the helper", "ram 0x1000000 EADDRINUSE", "ram 0x1000000 ok",
     "the read of the ram at 0x1000000 gave ok"},
    {"record-lockdown:efi-systab", "HPET read with memory closed", "hpet 0xFED00000 EPERM",
     "hpet 0xFED00000 ok", "the read of the hpet at 0xFED00000 gave ok, expected a failure"},
    {"record-lockdown:efi-systab", "helper killed", "helper-exit: 0", "helper-exit: signal 9",
     "did not end cleanly"},
};

// Each fault, made by one edit of console, fails the machine of outcome and
// is named in the verdict.
template <size_t N>
void ExpectEachFaultFails(const std::string& outcome, const std::string& console, const OutcomeFault (&faults)[N]) {
  // Does not check that the unedited console passes, so a caller has to do that first; otherwise a
  // console that fails anyway would satisfy half of each case. The ASSERT returns from this helper
  // only, and the calling test continues.
  for (const OutcomeFault& f : faults) {
    ASSERT_NE(console.find(f.from), std::string::npos) << f.name;
    const Verdict v = Judge(Expect(outcome), ParseGuestLog(Replace(console, f.from, f.to)), true);
    EXPECT_FALSE(v.pass) << f.name;
    EXPECT_NE(AllLines(v).find(f.named), std::string::npos) << f.name << ":\n" << AllLines(v);
  }
}

TEST(KernelJudge, RecordFailsEachFault) {
  for (const OutcomeFault& f : kRecordFaults) {
    // Any outcome other than "record:efi-systab" gets the locked console, so a row for a further
    // outcome needs a branch of its own here.
    const std::string console =
        std::string(f.outcome) == "record:efi-systab" ? OvmfRecordConsole() : OvmfLockdownConsole();
    // Shows that the console passes before the edit, so the failure afterwards is due to the edit
    // and not to something both consoles share.
    ASSERT_TRUE(Judge(Expect(f.outcome), ParseGuestLog(console), true).pass) << f.name;
    ASSERT_NE(console.find(f.from), std::string::npos) << f.name;
    const Verdict v = Judge(Expect(f.outcome), ParseGuestLog(Replace(console, f.from, f.to)), true);
    EXPECT_FALSE(v.pass) << f.name;
    EXPECT_NE(AllLines(v).find(f.named), std::string::npos) << f.name << ":\n" << AllLines(v);
  }
}

// SeaBIOS locked down: an ACPI 1.0 RSDP and the RSDT from the record.
std::string SeabiosLockdownConsole() {
  // An ACPI 1.0 RSDP has no length, XSDT address or extended checksum, so those appear as question
  // marks, and so does the checksum, which the record does not give. The RSDT address is known
  // from the kernel's log. "rsdt=2" counts the FACP and the APIC.
  const std::string run = R"(rsdp: 0xF59D0 kernel-log
failures: 0 first 0x0 errno 0 last 0
status: RSDP and tables from the kernel's boot log and its FACP copy: /dev/mem is closed by kernel lockdown (integrity).
memory-closed: /dev/mem is closed by kernel lockdown (integrity)
record-source: the kernel's boot log
record: rsdp=yes rsdt=2 xsdt=- facp=copy signatures=0 list=read
summary: Signature:  RSD PTR 
summary: Checksum:   ??h
summary: OEMID:      BOCHS 
summary: Revision:   00h
summary: RSDT Offset:1FFE1A7Dh
summary: Length:     ????????h
summary: XSDT Offset:????????????????h
summary: Extended:   ??h
tree: ACPI Tables
tree:   RSDP:000f59d0
tree:   RSDT:1ffe1a7d
tree:     FACP:1ffe1931
tree:       FACS:1ffe0000
tree:       DSDT:1ffe0040
tree:     APIC:1ffe19a5
)";
  std::string console = SeabiosConsole();
  console = Replace(console, "@@lockdown [none] integrity", "@@lockdown none [integrity]");
  const size_t begin = console.find("@@probe root begin");
  const size_t end = console.find("@@dmesg begin");
  // Everything from the root run to the kernel log is replaced in one piece. BothRuns brings its
  // own trace and iomem listing, so keeping the old ones would leave two of each. The kernel log
  // of the SeaBIOS guest stays, since it is the list the tree is judged against.
  console.replace(begin, end - begin,
                  MemoryClosed(Replace(BothRuns(run), "devmem: ok", "devmem: EPERM Operation not permitted")));
  return console;
}

TEST(KernelJudge, RecordWithAnRsdt) {
  const std::string console = SeabiosLockdownConsole();
  const Verdict v = Judge(Expect("record-lockdown:bios-area"), ParseGuestLog(console), true);
  EXPECT_TRUE(v.pass) << AllLines(v);
  EXPECT_NE(AllLines(v).find("APIC 0x1FFE19A5 found under the RSDT"), std::string::npos);
  EXPECT_FALSE(Judge(Expect("record-lockdown:efi-systab"), ParseGuestLog(console), true).pass)
      << "no EFI system table on SeaBIOS";

  // The last row edits only the kernel's line, to 0x1F59D0, which is above the BIOS area's end at
  // 0xFFFFF. Without an EFI system table to compare with, the address range is what shows that the
  // RSDP came from the BIOS area.
  const OutcomeFault faults[] = {
      {"", "length shown", "Length:     ????????h", "Length:     00000000h", "summary Length:"},
      {"", "XSDT address shown", "XSDT Offset:????????????????h", "XSDT Offset:0000000000000000h",
       "summary XSDT Offset:"},
      {"", "RSDT address wrong", "RSDT Offset:1FFE1A7Dh", "RSDT Offset:1FFE1A7Ch", "summary RSDT Offset:"},
      {"", "an XSDT node", "tree:   RSDT:1ffe1a7d\n", "tree:   RSDT:1ffe1a7d\ntree:   XSDT:????????????????\n",
       "the tree has an XSDT node"},
      {"", "RSDT entries not from the record", "rsdt=2", "rsdt=-", "the record's use"},
      {"", "RSDP outside the BIOS area", "ACPI: RSDP 0x00000000000F59D0", "ACPI: RSDP 0x00000000001F59D0",
       "is not in the BIOS area"},
  };
  ExpectEachFaultFails("record-lockdown:bios-area", console, faults);
}

// OVMF after 3,000 lines in /dev/kmsg: the table list has left the log.
std::string RotatedConsole() {
  const std::string reason =
      "The firmware's RSDP at 0x1F77E014 could not be read: refused by the kernel (ACPI memory is "
      "closed by CONFIG_IO_STRICT_DEVMEM; boot with iomem=relaxed to read it). The kernel's boot log "
      "no longer holds its table list.";
  // The flood line goes in before the probes, matching the order in which the guest writes its
  // lines and then runs them. The kernel log block still has an RSDP line for the judge to take
  // the address from, so it is the count of 0 here and "list=gone" in the record line that say the
  // list has left the log.
  std::string console = Replace(RefusedConsole(reason), "@@lockdown [none] integrity confidentiality\n",
                                "@@lockdown [none] integrity confidentiality\n@@init-args 0\n"
                                "@@flood 3000 lines, table lists left in the log: 0\n");
  return Replace(console, "tree: ACPI Tables\n",
                 "record: rsdp=no rsdt=- xsdt=- facp=memory signatures=0 list=gone\ntree: ACPI Tables\n");
}

TEST(KernelJudge, Rotated) {
  const GuestLog log = ParseGuestLog(RotatedConsole());
  EXPECT_EQ(log.flood_lines, 3000);
  EXPECT_EQ(log.lists_left, 0);
  const Verdict v = Judge(Expect("rotated"), log, true);
  EXPECT_TRUE(v.pass) << AllLines(v);
  EXPECT_NE(v.headline.find("after 3000 lines"), std::string::npos) << v.headline;

  // The evidence comes from three sides, and each is spoilt alone: the guest's count of lists
  // left, the program's own "list=gone", and the sentence in the reason. "list=unread" must fail
  // too, because not having read the log does not show that the list is gone.
  const OutcomeFault faults[] = {
      {"", "table list still there", "left in the log: 0", "left in the log: 1", "still holds 1 table lists"},
      {"", "no flood", "@@flood 3000 lines, table lists left in the log: 0\n", "", "wrote no lines"},
      {"", "reason says nothing of the log", " The kernel's boot log no longer holds its table list.", "",
       "does not say the boot log"},
      {"", "record not read", "list=gone", "list=unread", "expected list=gone"},
      {"", "RSDP not named", "RSDP at 0x1F77E014 could", "RSDP could", "does not name the RSDP"},
      {"", "found after all", "message: RSDP PTR not found!", "rsdp: 0x1F77E014 kernel-log",
       "expected \"RSDP PTR not found!\""},
  };
  ExpectEachFaultFails("rotated", RotatedConsole(), faults);

  // A flooded log on a machine that should show its tables is not that machine.
  std::string flooded = SeabiosConsole();
  // Both runs are still good here. The flood line alone must fail the machine, since it shows that
  // the guest was started for another outcome.
  flooded.insert(flooded.find("@@probe root begin"), "@@flood 3000 lines, table lists left in the log: 0\n");
  const Verdict w = Judge(Expect("tables:bios-area"), ParseGuestLog(flooded), true);
  EXPECT_FALSE(w.pass);
  EXPECT_NE(w.headline.find("wrote 3000 lines"), std::string::npos) << w.headline;
}

// SeaBIOS with a second FACP that lies: its FACS in RAM, its DSDT the HPET.
std::string LyingFacpConsole() {
  std::string console = SeabiosConsole();
  // The second FACP hangs under the RSDT after the APIC, with the two addresses it claims as its
  // children. Their signatures are question marks in both runs.
  console = Replace(console, "tree:     APIC:1ffe19a5\n",
                    "tree:     APIC:1ffe19a5\n"
                    "tree:     FACP:1ffe1b00\n"
                    "tree:       ????:01000000\n"
                    "tree:       ????:fed00000\n");
  // Takes the FACS and DSDT away from the firmware's own FACP, because this outcome expects only
  // those of the last FACP to be shown.
  console = Replace(console, "tree:     FACP:1ffe1931\ntree:       FACS:1ffe0000\ntree:       DSDT:1ffe0040\n",
                    "tree:     FACP:1ffe1931\n");
  // The runs part ways from here on, so the console is split and each half is edited alone. The
  // second half also holds the kernel log, which is why the new table lines are put in through it.
  const size_t helper = console.find("@@probe helper begin");
  std::string root = console.substr(0, helper), rest = console.substr(helper);
  // As root the kernel refuses RAM, and may let the HPET's registers be read.
  root = Replace(root, "failures: 0 first 0x0 errno 0 last 0", "failures: 1 first 0x1000000 errno EPERM last EPERM");
  root = Replace(root, "@@probe root end", "child-read: FACS 0x1000000 EPERM\nchild-read: DSDT 0xFED00000 ok\n@@probe root end");
  // Both of the lying FACP's tables are refused here, first the RAM with EADDRINUSE and then the
  // HPET with EBUSY. Root has one failure only, because its read of the HPET succeeds.
  rest = Replace(rest, "failures: 0 first 0x0 errno 0 last 0",
                 "failures: 2 first 0x1000000 errno EADDRINUSE last EBUSY");
  rest = Replace(rest, "Every read succeeded.",
                 "2 reads refused by norvane-helper from 0x1000000 on (System RAM).");
  rest = Replace(rest, "helper-exit: 0",
                 "child-read: FACS 0x1000000 EADDRINUSE\nchild-read: DSDT 0xFED00000 EBUSY\nhelper-exit: 0");
  // The kernel lists whatever the lying FACP points at, so these lines have signatures that are
  // blank or not printable. The parser must still take their addresses, including 0xFEE00000,
  // which the verdict then reports as not checked.
  rest = Replace(rest, "[    0.000000] ACPI: APIC",
                 "[    0.000000] ACPI: FACP 0x000000001FFE1B00 0000F4 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
                 "[    0.000000] ACPI: \x01\xa2\x86\x80 0x00000000FED00000 989680 (v00                 00000000      00000000)\n"
                 "[    0.000000] ACPI:      0x0000000001000000 000000 (v00                 00000000      00000000)\n"
                 "[    0.000000] ACPI:      0x00000000FEE00000 000000 (v00                 00000000      00000000)\n"
                 "[    0.000000] ACPI: APIC");
  return root + rest;
}

TEST(KernelJudge, ALyingFacpIsShownAndRefused) {
  const std::string console = LyingFacpConsole();
  const Verdict v = Judge(Expect("lying-facp:bios-area"), ParseGuestLog(console), true);
  EXPECT_TRUE(v.pass) << AllLines(v);
  EXPECT_NE(AllLines(v).find("helper:   the lying FACP's DSDT at 0xFED00000: EBUSY"), std::string::npos) << AllLines(v);
  // The kernel lists the firmware's own DSDT, but the tree rightly lacks it. It must be reported
  // as not checked instead of missing, while a missing APIC remains a fault.
  EXPECT_NE(AllLines(v).find("DSDT 0x1FFE0040 not checked"), std::string::npos);
  EXPECT_NE(AllLines(v).find("0xFEE00000 not checked"), std::string::npos);
  EXPECT_FALSE(Judge(Expect("tables:bios-area"), ParseGuestLog(console), true).pass);

  // A child-read row with EADDRINUSE or EBUSY touches only the helper's run, as root has EPERM and
  // ok in those places. The last row keeps root's failure count at 1 but moves it to 0xF59D0, so
  // the count alone is not enough: the first failure must be at the lying FACS.
  const OutcomeFault faults[] = {
      {"", "FACS in RAM read", "child-read: FACS 0x1000000 EADDRINUSE", "child-read: FACS 0x1000000 ok",
       "the read of the lying FACP's FACS at 0x1000000 gave \"ok\", expected EADDRINUSE"},
      {"", "the HPET refused as outside the tables", "child-read: DSDT 0xFED00000 EBUSY",
       "child-read: DSDT 0xFED00000 EACCES", "gave \"EACCES\", expected EBUSY"},
      {"", "the HPET's node missing", "tree:       ????:fed00000\n", "",
       "the lying FACP's DSDT at 0xFED00000 is not in the tree"},
      {"", "status without the reason", "on (System RAM).", "on (outside the firmware tables).",
       "the status line does not say"},
      {"", "more reads failed", "failures: 2 first 0x1000000 errno EADDRINUSE", "failures: 3 first 0x1000000 errno EADDRINUSE",
       "expected the two of the lying FACP's FACS and DSDT"},
      {"", "another table missing", "tree:     APIC:1ffe19a5\n", "", "APIC 0x1FFE19A5 is not in the tree"},
      {"", "root failed before", "failures: 1 first 0x1000000 errno EPERM", "failures: 1 first 0xF59D0 errno EPERM",
       "expected none before the lying FACP's FACS"},
  };
  ExpectEachFaultFails("lying-facp:bios-area", console, faults);
}

TEST(KernelJudge, Outcomes) {
  std::string err;
  for (const char* ok : {"tables:bios-area", "tables:efi-systab", "tables:boot-params", "rsdp-refused",
                         "lockdown", "record:bios-area", "record:efi-systab", "record-lockdown:bios-area",
                         "record-lockdown:efi-systab", "rotated", "lying-facp:bios-area"})
    EXPECT_TRUE(ParseExpectation(ok, &err).has_value()) << ok;
  // The match is exact: a capital letter, a trailing blank or a missing place is refused. Some
  // places are valid for one outcome only, so "tables:boot-params" is accepted above while
  // "record:boot-params" is not.
  for (const char* bad : {"", "tables", "tables:", "Lockdown", "tables:bios-area ", "record",
                          "record:boot-params", "record-lockdown", "rotated:efi-systab", "lying-facp",
                          "lying-facp:efi-systab"}) {
    // Cleared each time so that a message left from the previous text cannot satisfy the check
    // that a refusal explains itself.
    err.clear();
    EXPECT_FALSE(ParseExpectation(bad, &err).has_value()) << bad;
    EXPECT_FALSE(err.empty()) << bad;
  }
}

}  // namespace
}  // namespace norvane::kernel_check
