// The discovery where memory is closed or refuses reads: what it takes from
// the kernel's record, and what it says about it.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "discovery.h"
#include "fake_memory.h"

namespace norvane {
namespace {

using test::FakeMemory;
using test::FirmwareBuilder;

// A UEFI machine (OVMF q35) as Debian's kernel logs it.
const char kOvmfLog[] =
    "[    0.009362] ACPI: Early table checksum verification disabled\n"
    "[    0.009393] ACPI: RSDP 0x000000001F77E014 000024 (v02 BOCHS )\n"
    "[    0.009400] ACPI: XSDT 0x000000001F77D0E8 00004C (v01 BOCHS  BXPC     00000001      01000013)\n"
    "[    0.009410] ACPI: FACP 0x000000001F779000 0000F4 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "[    0.009420] ACPI: DSDT 0x000000001F77A000 001ADB (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "[    0.009425] ACPI: FACS 0x000000001F7DD000 000040\n"
    "[    0.009430] ACPI: APIC 0x000000001F778000 000090 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "[    0.009435] ACPI: MCFG 0x000000001F777000 00003C (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "[    0.009440] ACPI: Reserving FACP table memory at [mem 0x1f779000-0x1f7790f3]\n";

// The outline expected for the log above. The RSDT's address shows as eight question marks because
// the log lists an XSDT and no RSDT. Addresses from the XSDT down take 16 digits, while the RSDP
// and RSDT take 8. FACS stands before DSDT although the log names DSDT first.
const char kOvmfTree[] =
    "ACPI Tables\n"
    "  RSDP:1f77e014\n"
    "  RSDT:????????\n"
    "  XSDT:000000001f77d0e8\n"
    "    FACP:000000001f779000\n"
    "      FACS:000000001f7dd000\n"
    "      DSDT:000000001f77a000\n"
    "    APIC:000000001f778000\n"
    "    MCFG:000000001f777000\n";

// A legacy-BIOS machine (SeaBIOS q35): an ACPI 1.0 RSDP and an RSDT.
const char kSeabiosLog[] =
    "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
    "ACPI: RSDT 0x0000000007FE1FA2 000034 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "ACPI: FACP 0x0000000007FE1575 000074 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "ACPI: DSDT 0x0000000007FDF040 002535 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "ACPI: FACS 0x0000000007FDF000 000040\n"
    "ACPI: APIC 0x0000000007FE1669 000080 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "ACPI: HPET 0x0000000007FE16E9 000038 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe15e8]\n";

// The outline expected for the SeaBIOS log. With no XSDT there is no XSDT line at all, not one of
// question marks, and the tables hang under the RSDT with 8-digit addresses.
const char kSeabiosTree[] =
    "ACPI Tables\n"
    "  RSDP:000f59e0\n"
    "  RSDT:07fe1fa2\n"
    "    FACP:07fe1575\n"
    "      FACS:07fdf000\n"
    "      DSDT:07fdf040\n"
    "    APIC:07fe1669\n"
    "    HPET:07fe16e9\n";

// The SeaBIOS machine's memory, as the log above describes it.
void BuildSeabios(FakeMemory& m) {
  // Addresses here must stay equal to those in kSeabiosLog. The tests refuse part of this memory
  // and still expect kSeabiosTree, whichever source an address comes from.
  FirmwareBuilder fw(m);
  fw.Rsdp(0xF59E0, 0, 0x07FE1FA2, 0, "BOCHS ");
  // The RSDT points to FACP, APIC and HPET. FACS and DSDT are not among its entries: they are
  // reached through the two address fields of the FACP, which the Fadt call sets.
  fw.Rsdt(0x07FE1FA2, {0x07FE1575, 0x07FE1669, 0x07FE16E9});
  fw.Fadt(0x07FE1575, 0x07FDF000, 0x07FDF040);
  fw.Table(0x07FDF000, "FACS", 64);
  fw.Table(0x07FDF040, "DSDT");
  fw.Table(0x07FE1669, "APIC");
  fw.Table(0x07FE16E9, "HPET");
}

// The FACP as the kernel copies it: FIRMWARE_CTRL at 36, DSDT at 40.
std::vector<uint8_t> FacpCopy(uint32_t facs, uint32_t dsdt) {
  // 0xF4 is the FACP length in the OVMF log. Bytes not set below stay zero, the header's length
  // and checksum among them, so the tests show that the two addresses are taken from a copy
  // without either.
  std::vector<uint8_t> facp(0xF4, 0);
  std::memcpy(facp.data(), "FACP", 4);
  std::memcpy(facp.data() + 36, &facs, 4);
  std::memcpy(facp.data() + 40, &dsdt, 4);
  return facp;
}

// What one run leaves behind: the report, the drawn tree and the RSDP summary. They are kept
// together so that a test can check that the three agree.
struct Result {
  DiscoveryReport report;
  PlainTableTree tree;
  PlainSummary summary;
};

// Runs the discovery once on the given memory. The tree and summary are filled through references
// and the report is returned. The memory is not const because it counts its reads, and tests look
// at those counts afterwards.
Result Discover(FakeMemory& m) {
  Result r;
  r.report = RunDiscovery(m, r.tree, r.summary);
  return r;
}

// Closed memory with both substitutes at hand: the log gives the RSDP, the XSDT and its entries,
// and the FACP copy gives the FACS and DSDT addresses.
TEST(RecordDiscovery, LockdownTakesEverythingFromTheRecordAndTheFacpCopy) {
  FakeMemory m;
  // This text marks the memory as closed and is also the reason quoted at the end of the status
  // line, so the expected sentence below has to repeat it word for word.
  m.memory_closed = "/dev/mem is closed by kernel lockdown (integrity)";
  // The second field names the source of the log. The status line quotes it as it stands,
  // "(journal)" included.
  m.kernel_log = KernelLogText{kOvmfLog, "the kernel's boot log (journal)"};
  // Copies are keyed by signature and instance, counted from 1, so this is the first FACP. The
  // addresses are those of the log's FACS and DSDT lines.
  m.kernel_copies[{"FACP", 1}] = FacpCopy(0x1F7DD000, 0x1F77A000);
  const Result r = Discover(m);
  ASSERT_EQ(r.report.status, DiscoveryStatus::kOk);
  EXPECT_EQ(r.tree.Outline(), kOvmfTree);
  // The log's RSDP line carries the OEM ID, the revision (v02) and the length (000024), and the
  // XSDT's address comes from its own line. Neither checksum byte is logged, so both show as
  // question marks.
  EXPECT_EQ(r.summary.lines, (std::vector<std::string>{
                                 "Signature:  RSD PTR ", "Checksum:   ??h", "OEMID:      BOCHS ",
                                 "Revision:   02h", "RSDT Offset:????????h", "Length:     00000024h",
                                 "XSDT Offset:000000001F77D0E8h", "Extended:   ??h"}));
  EXPECT_EQ(StatusLine("/dev/mem", r.report),
            "RSDP and tables from the kernel's boot log (journal) and its FACP copy: /dev/mem is "
            "closed by kernel lockdown (integrity).");
  // Byte and dword reads are counted apart, so the sum has to be zero to show that neither kind
  // was tried.
  EXPECT_EQ(m.byte_reads + m.dword_reads, 0u) << "closed memory is not read at all";
  EXPECT_EQ(r.report.rsdp_source, RsdpSource::kKernelLog);
  // Every node is a table for the details, with the record's line where it has one.
  ASSERT_EQ(r.report.tables.size(), 8u);
  // The eight tables are RSDP, RSDT, XSDT, the three XSDT entries, FACS and DSDT. The RSDT keeps
  // its place at index 1 even without an address, which the tree draws as question marks.
  EXPECT_EQ(r.report.tables[1].kind, TableKind::kRsdt);
  EXPECT_FALSE(r.report.tables[1].address.has_value());
  const ShownTable& facs = r.report.tables[6];  // added after the XSDT's entries
  EXPECT_EQ(facs.kind, TableKind::kFirmwareCtrl);
  EXPECT_EQ(facs.signature, "FACS");
  // The record is optional, so it is checked before its length is used. 0x40 is the 000040 of the
  // log's FACS line.
  ASSERT_TRUE(facs.record.has_value());
  EXPECT_EQ(facs.record->length, 0x40u);
}

// With no FACP copy set, the FACS and DSDT addresses can come from the log alone. The tree is the
// same as with the copy, and the status line no longer mentions one.
TEST(RecordDiscovery, WithoutTheFacpCopyTheLoggedFacsAndDsdtStandInOrder) {
  FakeMemory m;
  m.memory_closed = "/dev/mem is closed by kernel lockdown (integrity)";
  m.kernel_log = KernelLogText{kOvmfLog, "the kernel's boot log"};
  const Result r = Discover(m);
  EXPECT_EQ(r.tree.Outline(), kOvmfTree) << "FACS first, then DSDT, as the fields lie";
  EXPECT_EQ(StatusLine("/dev/mem", r.report),
            "RSDP and tables from the kernel's boot log: /dev/mem is closed by kernel lockdown "
            "(integrity).");
}

// The record of an ACPI 1.0 machine. Its log line does give a length (000014), yet the summary
// shows Length as unknown, since an RSDP of revision 0 has no such field. The same holds for the
// XSDT offset and the extended checksum.
TEST(RecordDiscovery, Revision0RsdpFromTheRecordShowsTheRsdtAndQuestionMarks) {
  FakeMemory m;
  m.memory_closed = "/dev/mem is closed by kernel lockdown (integrity)";
  m.kernel_log = KernelLogText{kSeabiosLog, "the kernel's boot log"};
  m.kernel_copies[{"FACP", 1}] = FacpCopy(0x07FDF000, 0x07FDF040);
  const Result r = Discover(m);
  EXPECT_EQ(r.tree.Outline(), kSeabiosTree);
  EXPECT_EQ(r.summary.lines, (std::vector<std::string>{
                                 "Signature:  RSD PTR ", "Checksum:   ??h", "OEMID:      BOCHS ",
                                 "Revision:   00h", "RSDT Offset:07FE1FA2h", "Length:     ????????h",
                                 "XSDT Offset:????????????????h", "Extended:   ??h"}));
}

TEST(RecordDiscovery, StrictKernelReadsTheRsdpAndTakesTheRefusedRsdtFromTheRecord) {
  FakeMemory m;
  // Memory is filled first and then partly refused. The RSDP at 0xF59E0 lies outside the refused
  // range and can still be read, while the RSDT it points to cannot.
  BuildSeabios(m);
  m.Refuse(0x07FDF000, 0x07FE1FFF, EPERM);  // ACPI data: the RSDT and every table
  m.kernel_log = KernelLogText{kSeabiosLog, "the kernel's boot log"};
  m.kernel_copies[{"FACP", 1}] = FacpCopy(0x07FDF000, 0x07FDF040);
  const Result r = Discover(m);
  EXPECT_EQ(r.tree.Outline(), kSeabiosTree);
  // The log holds no checksum, so a value here in place of question marks can come from memory
  // alone.
  EXPECT_EQ(r.summary.lines[1], "Checksum:   5Ah") << "the RSDP itself was read";
  EXPECT_EQ(r.report.rsdp_source, RsdpSource::kBiosArea);
  // Each part of the answer is named with its own source: the RSDP from memory, the RSDT's entries
  // from the log, the FACS and DSDT addresses from the FACP copy. The failure text is built with
  // ReadFailureText, so this check pins the sentence around it, and the next one pins what it says
  // of the refusal.
  EXPECT_EQ(StatusLine("/dev/mem", r.report),
            "RSDP read from /dev/mem in the BIOS area at 0xF59E0; the RSDT's 3 entries from the "
            "kernel's boot log; the FACS and DSDT addresses from the kernel's FACP copy; "
            "2 signatures from the kernel's boot log: " +
                ReadFailureText(r.report.failures) + ".");
  EXPECT_NE(StatusLine("/dev/mem", r.report).find("refused by the kernel"), std::string::npos);
}

// The firmware gives the RSDP's address, but the RSDP itself lies in the refused range (0x1F77E014
// within 0x1F700000-0x1F7FFFFF). The discovery has to go on with the log's line for it instead of
// stopping there.
TEST(RecordDiscovery, RefusedFirmwareRsdpComesFromTheRecord) {
  FakeMemory m;
  m.firmware_rsdp = FirmwareRsdp{0x1F77E014, RsdpSource::kEfiSystemTable};
  m.Refuse(0x1F700000, 0x1F7FFFFF, EPERM);
  m.kernel_log = KernelLogText{kOvmfLog, "the kernel's boot log"};
  m.kernel_copies[{"FACP", 1}] = FacpCopy(0x1F7DD000, 0x1F77A000);
  const Result r = Discover(m);
  ASSERT_EQ(r.report.status, DiscoveryStatus::kOk);
  EXPECT_EQ(r.tree.Outline(), kOvmfTree);
  // Question marks for the checksum show that the summary was built from the log's line, not from
  // the RSDP's bytes.
  EXPECT_EQ(r.summary.lines[1], "Checksum:   ??h");
  const std::string line = StatusLine("/dev/mem", r.report);
  // rfind with position 0 can match at the start of the line and nowhere else, so this is a prefix
  // test. The failures that follow the prefix are left open.
  EXPECT_EQ(line.rfind("RSDP from the kernel's boot log; the XSDT's 3 entries from the kernel's "
                       "boot log; the FACS and DSDT addresses from the kernel's FACP copy",
                       0),
            0u)
      << line;
}

// An RSDP at 0xE0000 is reached through the address in the log, whereas the one at 0xF59E0 in the
// other tests is found without it. The log gives just the place to look: the RSDP, RSDT and APIC
// are then read from memory.
TEST(RecordDiscovery, TheLoggedRsdpAddressIsReadFromMemoryFirst) {
  FakeMemory m;
  FirmwareBuilder fw(m);
  fw.Rsdp(0xE0000, 0, 0x100000, 0, "FIRECK");
  fw.Rsdt(0x100000, {0x101000});
  fw.Table(0x101000, "APIC");
  m.kernel_log = KernelLogText{
      "ACPI: RSDP 0x00000000000E0000 000014 (v00 FIRECK)\n"
      "ACPI: RSDT 0x0000000000100000 000028 (v01 FIRECK FCMVRSDT 00000000 FCAT 20240119)\n"
      "ACPI: APIC 0x0000000000101000 000024 (v06 FIRECK FCVMMADT 00000000 FCAT 20240119)\n",
      "the kernel's boot log"};
  const Result r = Discover(m);
  EXPECT_EQ(r.tree.Outline(), "ACPI Tables\n  RSDP:000e0000\n  RSDT:00100000\n    APIC:00101000\n");
  // A real checksum byte tells a read of the RSDP apart from a summary made out of the log's line,
  // which would show question marks.
  EXPECT_EQ(r.summary.lines[1], "Checksum:   5Ah");
  EXPECT_EQ(StatusLine("/dev/mem", r.report),
            "Read from /dev/mem. RSDP at the address in the kernel's boot log at 0xE0000. Every "
            "read succeeded.");
}

// The log describes the same machine as the memory, so the tree would look alike from either
// source. The two counters are what show that neither the log nor a kernel copy was asked for.
TEST(RecordDiscovery, WhereMemoryAnswersTheRecordIsNotRead) {
  FakeMemory m;
  BuildSeabios(m);
  m.kernel_log = KernelLogText{kSeabiosLog, "the kernel's boot log"};
  const Result r = Discover(m);
  EXPECT_EQ(r.tree.Outline(), kSeabiosTree);
  EXPECT_EQ(m.kernel_log_reads, 0);
  EXPECT_EQ(m.copy_reads, 0);
  EXPECT_EQ(StatusLine("/dev/mem", r.report),
            "Read from /dev/mem. RSDP in the BIOS area at 0xF59E0. Every read succeeded.");
}

// Each case ends without an RSDP, and what differs is the reason. It has two sentences: why memory
// gave nothing, then what the log lacked.
TEST(RecordDiscovery, ARotatedLogIsNamedInTheReason) {
  FakeMemory closed;
  closed.memory_closed = "/dev/mem is closed by kernel lockdown (integrity)";
  closed.kernel_log = KernelLogText{"", "the kernel's boot log"};
  Result r = Discover(closed);
  EXPECT_EQ(r.report.status, DiscoveryStatus::kRsdpNotFound);
  EXPECT_EQ(r.report.reason,
            "Physical memory cannot be read: /dev/mem is closed by kernel lockdown (integrity). "
            "The kernel's boot log no longer holds its table list.");

  // Memory is open here, but the RSDP named by the firmware is refused. The log has text and still
  // no table list, which gives the same second sentence as an empty log.
  FakeMemory strict;
  strict.firmware_rsdp = FirmwareRsdp{0x1F77E014, RsdpSource::kEfiSystemTable};
  strict.Refuse(0x1F700000, 0x1F7FFFFF, EPERM);
  strict.kernel_log = KernelLogText{"[ 12.0] random: crng init done\n", "the kernel's boot log"};
  r = Discover(strict);
  EXPECT_EQ(r.report.status, DiscoveryStatus::kRsdpNotFound);
  EXPECT_EQ(r.report.reason,
            "The firmware's RSDP at 0x1F77E014 could not be read: refused by the kernel (ACPI "
            "memory is closed by CONFIG_IO_STRICT_DEVMEM; boot with iomem=relaxed to read it). "
            "The kernel's boot log no longer holds its table list.");
  // On failure the tree keeps its heading and has no nodes, so nothing half found is drawn.
  EXPECT_EQ(r.tree.Outline(), "ACPI Tables\n");

  // A log that holds the boot from its start, without a list: the kernel
  // printed none.
  closed.kernel_log = KernelLogText{"", kBootLogWithoutListSource};
  // The text is empty, as in the first case, and just the source differs. That source alone turns
  // "no longer holds its table list" into "holds no table list".
  r = Discover(closed);
  EXPECT_EQ(r.report.status, DiscoveryStatus::kRsdpNotFound);
  EXPECT_EQ(r.report.reason,
            "Physical memory cannot be read: /dev/mem is closed by kernel lockdown (integrity). "
            "The kernel's boot log holds no table list.");
  // A log whose only list-like lines are a process's crash reports.
  closed.kernel_log = KernelLogText{
      "ACPI: RSDP 0xFF[15356]: segfault at 0 ip 000055d0c8a4b139 sp 00007ffd5e8b7a60 error 6\n"
      "ACPI: XSDT 0x00 invoked oom-killer: gfp_mask=0x140cca(GFP_HIGHUSER_MOVABLE|__GFP_COMP), order=0\n",
      "the kernel's boot log (journal)"};
  // Both lines begin like list entries, with "ACPI:", a table name and "0x", but no length field
  // follows the number as it does in a real entry. They must not pass for a list, or a process
  // name would supply an RSDP address.
  r = Discover(closed);
  EXPECT_EQ(r.report.status, DiscoveryStatus::kRsdpNotFound);
  EXPECT_EQ(r.report.reason,
            "Physical memory cannot be read: /dev/mem is closed by kernel lockdown (integrity). "
            "The kernel's boot log no longer holds its table list.");
}

TEST(RecordDiscovery, RefusedSignaturesComeFromTheRecordOrShowAsQuestionMarks) {
  FakeMemory m;
  FirmwareBuilder fw(m);
  fw.Rsdp(0xF0000, 0, 0x100000, 0);
  // The three entries cover three cases: 0x101000 can be read, 0x102000 is refused but logged as
  // HPET, and 0x103000 is refused and not in the log. The RSDT is readable, so all three addresses
  // are known and only the last signature shows as question marks.
  fw.Rsdt(0x100000, {0x101000, 0x102000, 0x103000});
  fw.Table(0x101000, "APIC");
  m.Refuse(0x102000, 0x103FFF, EPERM);
  m.kernel_log = KernelLogText{
      "ACPI: RSDP 0x00000000000F0000 000014 (v00 NVTEST)\n"
      "ACPI: RSDT 0x0000000000100000 000030 (v01 NVTEST NVTEST   00000001 NVT  00000001)\n"
      "ACPI: APIC 0x0000000000101000 000024 (v01 NVTEST NVTEST   00000001 NVT  00000001)\n"
      "ACPI: HPET 0x0000000000102000 000038 (v01 NVTEST NVTEST   00000001 NVT  00000001)\n",
      "the kernel's boot log"};
  const Result r = Discover(m);
  EXPECT_EQ(r.tree.Outline(),
            "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n    APIC:00101000\n"
            "    HPET:00102000\n    ????:00103000\n");
}

TEST(RecordDiscovery, MemoryAndRecordDisagreeingIsSaid) {
  FakeMemory m;
  FirmwareBuilder fw(m);
  fw.Rsdp(0xF0000, 0, 0x100000, 0);
  fw.Rsdt(0x100000, {0x101000, 0x102000});
  // The refusal of the first table is what brings the log into play: when every read succeeds the
  // log is not consulted, and the differing name at 0x102000 would go unnoticed.
  m.Refuse(0x101000, 0x101FFF, EPERM);
  fw.Table(0x102000, "SSDT");
  m.kernel_log = KernelLogText{
      "ACPI: RSDP 0x00000000000F0000 000014 (v00 NVTEST)\n"
      "ACPI: RSDT 0x0000000000100000 00002C (v01 NVTEST NVTEST   00000001 NVT  00000001)\n"
      "ACPI: APIC 0x0000000000101000 000024 (v01 NVTEST NVTEST   00000001 NVT  00000001)\n"
      "ACPI: HPET 0x0000000000102000 000038 (v01 NVTEST NVTEST   00000001 NVT  00000001)\n",
      "the kernel's boot log"};
  const Result r = Discover(m);
  // APIC comes from the log because its page is refused. At 0x102000 the name in memory, SSDT,
  // wins over the logged HPET, and the status line reports the difference.
  EXPECT_EQ(r.tree.Outline(),
            "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n    APIC:00101000\n    SSDT:00102000\n");
  const std::string line = StatusLine("/dev/mem", r.report);
  EXPECT_NE(line.find("The table at 0x102000 is \"SSDT\" in memory but \"HPET\" in the kernel's "
                      "boot log."),
            std::string::npos)
      << line;
}

// The RSDT's header reads, the page of its entries is refused: the
// entries are the record's, not zeros.
TEST(RecordDiscovery, AnRsdtWhoseEntriesAreRefusedTakesThemFromTheRecord) {
  FakeMemory m;
  FirmwareBuilder fw(m);
  fw.Rsdp(0xF0000, 0, 0x100FE0, 0);
  // The page border at 0x101000 cuts the table in two. Signature and length lie before it, and the
  // entries begin after the 36-byte header: 0x100FE0 + 0x24 = 0x101004.
  fw.Rsdt(0x100FE0, {0x200000, 0x201000});  // Length at 0x100FE4, entries from 0x101004
  fw.Table(0x200000, "APIC");
  fw.Table(0x201000, "HPET");
  // Only the page with the entries is refused. The two tables they point to, at 0x200000 and
  // 0x201000, stay readable.
  m.Refuse(0x101000, 0x101FFF, EPERM);
  m.kernel_log = KernelLogText{
      "ACPI: RSDP 0x00000000000F0000 000014 (v00 NVTEST)\n"
      "ACPI: RSDT 0x0000000000100FE0 00002C (v01 NVTEST NVTEST   00000001 NVT  00000001)\n"
      "ACPI: APIC 0x0000000000200000 000024 (v01 NVTEST NVTEST   00000001 NVT  00000001)\n"
      "ACPI: HPET 0x0000000000201000 000024 (v01 NVTEST NVTEST   00000001 NVT  00000001)\n",
      "the kernel's boot log"};
  const Result r = Discover(m);
  EXPECT_EQ(r.tree.Outline(),
            "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100fe0\n    APIC:00200000\n    HPET:00201000\n");
  // The tree alone would not tell where the entries came from, so the report is checked too. Two
  // entries agree with the logged length: 0x2C is 44 bytes, a 36-byte header and two 4-byte
  // addresses.
  EXPECT_TRUE(r.report.record.rsdt_from_record);
  EXPECT_EQ(r.report.record.rsdt_entries, 2u);
}

// What the record's RSDP line does not give shows as "?".
TEST(RecordDiscovery, RecordSummaryLinesShowWhatTheLineGives) {
  // RecordSummaryLines is called directly here, without a memory or a log. Its second argument is
  // the root table, and the signature of that table decides which of the two offset lines gets its
  // address.
  RecordTable rsdp;
  rsdp.signature = "RSDP";
  rsdp.address = 0xF59E0;
  rsdp.oem_id = "BOCHS ";
  RecordTable rsdt;
  rsdt.signature = "RSDT";
  rsdt.address = 0x07FE1FA2;
  // A line without the revision (one cut short, as a stand-in would give it).
  EXPECT_EQ(RecordSummaryLines(rsdp, rsdt),
            (std::vector<std::string>{"Signature:  RSD PTR ", "Checksum:   ??h", "OEMID:      BOCHS ",
                                      "Revision:   ??h", "RSDT Offset:07FE1FA2h", "Length:     ????????h",
                                      "XSDT Offset:????????????????h", "Extended:   ??h"}));
  // The same RSDP, now with revision and length, paired with an XSDT. The address moves to the
  // XSDT line with 16 digits, and the RSDT line falls back to question marks.
  rsdp.revision = 2;
  rsdp.length = 0x24;
  RecordTable xsdt;
  xsdt.signature = "XSDT";
  xsdt.address = 0x1F77D0E8;
  EXPECT_EQ(RecordSummaryLines(rsdp, xsdt),
            (std::vector<std::string>{"Signature:  RSD PTR ", "Checksum:   ??h", "OEMID:      BOCHS ",
                                      "Revision:   02h", "RSDT Offset:????????h", "Length:     00000024h",
                                      "XSDT Offset:000000001F77D0E8h", "Extended:   ??h"}));
}

// The RSDP can be read and names both root tables, but both are refused. The log's XSDT is at
// 0x1F77D0E8, not at 0x200000, so its entries belong to another table and must not be hung under
// this one.
TEST(RecordDiscovery, ARootTableTheRecordDoesNotCoverKeepsNoEntries) {
  FakeMemory m;
  FirmwareBuilder fw(m);
  fw.Rsdp(0xF0000, 2, 0x100000, 0x200000);
  m.Refuse(0x100000, 0x2FFFFF, EPERM);
  m.kernel_log = KernelLogText{kOvmfLog, "the kernel's boot log"};
  const Result r = Discover(m);
  EXPECT_EQ(r.tree.Outline(),
            "ACPI Tables\n  RSDP:000f0000\n  RSDT:00100000\n  XSDT:0000000000200000\n");
}

// A virtual machine whose FADT fills in X_DSDT alone, and that has no FACS.
TEST(RecordDiscovery, TheFacpCopysWideDsdtFieldStandsInForAZeroOne) {
  // The FACP's 32-bit DSDT field is zero, and the 64-bit one at offset 140 holds the address. A
  // zero field means no address, so it must neither be drawn as a table at 0 nor hide the wide
  // field.
  FakeMemory m;
  m.memory_closed = "there is no /dev/mem (a kernel without CONFIG_DEVMEM, or a container)";
  m.kernel_log = KernelLogText{
      "ACPI: RSDP 0x00000000000E0000 000024 (v02 FIRECK)\n"
      "ACPI: XSDT 0x00000000000A0E2F 00003C (v01 FIRECK FCMVXSDT 00000000 FCAT 20240119)\n"
      "ACPI: FACP 0x00000000000A0C97 000114 (v06 FIRECK FCVMFADT 00000000 FCAT 20240119)\n"
      "ACPI: DSDT 0x000000000009FD44 000F53 (v02 FIRECK FCVMDSDT 00000000 FCAT 20240119)\n"
      "ACPI: APIC 0x00000000000A0DAB 000048 (v06 FIRECK FCVMMADT 00000000 FCAT 20240119)\n",
      "the kernel's boot log"};
  std::vector<uint8_t> facp = FacpCopy(0, 0);
  // 0x114 is the FACP length in the log above. The added bytes are zero.
  facp.resize(0x114);
  const uint64_t x_dsdt = 0x9FD44;
  std::memcpy(facp.data() + 140, &x_dsdt, 8);
  m.kernel_copies[{"FACP", 1}] = facp;
  const Result r = Discover(m);
  // There is no FACS node: the copy's field for it is zero and the log has no FACS line.
  EXPECT_EQ(r.tree.Outline(),
            "ACPI Tables\n  RSDP:000e0000\n  RSDT:????????\n  XSDT:00000000000a0e2f\n"
            "    FACP:00000000000a0c97\n      DSDT:000000000009fd44\n    APIC:00000000000a0dab\n");
}

TEST(RecordDiscovery, OverrideLinesAreNamed) {
  FakeMemory m;
  m.memory_closed = "/dev/mem is closed by kernel lockdown (integrity)";
  std::string log = kSeabiosLog;
  // The line goes into the middle of the table list, before APIC. APIC and HPET still appear in
  // the tree below, so a foreign line does not end the list.
  log.insert(log.find("ACPI: APIC"),
             "ACPI: Table Upgrade: override [SSDT-BOCHS -  BXPC]\n");
  m.kernel_log = KernelLogText{log, "the kernel's boot log"};
  const Result r = Discover(m);
  EXPECT_EQ(r.tree.Outline(), kSeabiosTree);
  const std::string line = StatusLine("/dev/mem", r.report);
  // The status line has to carry both the notice and the kernel's own words for the override, so
  // the two are looked for separately.
  EXPECT_NE(line.find("tables replaced or added at boot"), std::string::npos) << line;
  EXPECT_NE(line.find("override [SSDT-BOCHS -  BXPC]"), std::string::npos) << line;
}

}  // namespace
}  // namespace norvane
