/*
 * Feeds kernel boot log texts to ParseKernelLog and checks the record that comes back: the RSDP,
 * the root if there is one, the listed tables and the override lines. The Logs test walks the rows
 * of Cases() and compares tables in the short form made by Brief, which pins signature, address,
 * order and place under the FACP at once. The tests after it check what that form leaves out:
 * header fields, odd bytes, override texts, lookups in the record and size limits. Three logs near
 * the top are shared by rows and later tests, so editing one can change what several tests expect.
 */
#include "kernel_record.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

namespace norvane {
namespace {

using namespace std::string_literals;

// One table as "SIG@ADDRESS", with "*" for a FACP child.
std::string Brief(const RecordTable& t) {
  // A 64-bit address takes at most 16 hex digits and the ending zero, so 24 bytes are enough.
  char address[24];
  // Leading zeros go and letters become upper case, so 0x00000000000F59E0 and 00000000000f59e0
  // both give F59E0. That lets rows with different log styles state their addresses in one way.
  std::snprintf(address, sizeof address, "%" PRIX64, t.address);
  return t.signature + "@" + address + (t.facp_child ? "*" : "");
}

// Keeps the record's order, so comparing two of these lists also checks the order of the tables
// and that there are none too many.
std::vector<std::string> Briefs(const std::vector<RecordTable>& tables) {
  std::vector<std::string> out;
  for (const RecordTable& t : tables) out.push_back(Brief(t));
  return out;
}

// One row of the Logs test. The expected tables leave out the RSDP and the root, which have fields
// of their own, but include the FACP's children in the place where the log printed them.
struct LogCase {
  // Goes into the trace of a failed check, so it should say what sets the row apart.
  const char* name;
  std::string log;
  std::string rsdp;  // Brief of the RSDP line
  std::string root;  // Brief of the root, "" when none
  std::vector<std::string> tables;
  // How many lines the record keeps as overrides. Only the number is compared here; OverrideFields
  // checks the texts.
  size_t overrides;
};

// An RSDT machine. The e820 line stands before the RSDP line and must be passed over. The SSDT
// line near the end comes after the Reserving lines, when the list is already closed, so
// SSDT@7FE190D must not show up among the tables; WAET is the last one.
const std::string kSeaBios =
    "[    0.000000] BIOS-e820: [mem 0x0000000007fe0000-0x0000000007ffffff] reserved\n"
    "[    0.004521] ACPI: Early table checksum verification disabled\n"
    "[    0.004604] ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
    "[    0.004610] ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
    "[    0.004617] ACPI: FACP 0x0000000007FE1575 000074 (v01 BOCHS  BXPCFACP 00000001 BXPC 00000001)\n"
    "[    0.004624] ACPI: DSDT 0x0000000007FDF040 002535 (v01 BOCHS  BXPCDSDT 00000001 BXPC 00000001)\n"
    "[    0.004627] ACPI: FACS 0x0000000007FDF000 000040\n"
    "[    0.004630] ACPI: APIC 0x0000000007FE1669 000080 (v01 BOCHS  BXPCAPIC 00000001 BXPC 00000001)\n"
    "[    0.004633] ACPI: HPET 0x0000000007FE16E9 000038 (v01 BOCHS  BXPCHPET 00000001 BXPC 00000001)\n"
    "[    0.004636] ACPI: MCFG 0x0000000007FE1869 00003C (v01 BOCHS  BXPCMCFG 00000001 BXPC 00000001)\n"
    "[    0.004639] ACPI: WAET 0x0000000007FE1F7A 000028 (v01 BOCHS  BXPCWAET 00000001 BXPC 00000001)\n"
    "[    0.004642] ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe15e8]\n"
    "[    0.004644] ACPI: Reserving DSDT table memory at [mem 0x7fdf040-0x7fe1574]\n"
    "[    0.012345] ACPI: Local APIC address 0xfee00000\n"
    "[    0.020000] ACPI: SSDT 0x0000000007FE190D 000580 (v01 BOCHS  BXPCSSDT 00000001 BXPC 00000001)\n";

// An XSDT machine whose root and BGRT lines have a creator ID of four blanks, which a parser that
// splits at blanks would lose. Its two SSDTs share a signature and differ only in address and
// length. Seven tables follow the root; RootEntriesAndFacpChildren relies on their positions.
const std::string kOvmf =
    "[    0.006012] ACPI: RSDP 0x000000001F77E014 000024 (v02 BOCHS )\n"
    "[    0.006018] ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)\n"
    "[    0.006025] ACPI: FACP 0x000000001F779000 0000F4 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "[    0.006033] ACPI: DSDT 0x000000001F77A000 001ADB (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "[    0.006037] ACPI: FACS 0x000000001F7DD000 000040\n"
    "[    0.006040] ACPI: APIC 0x000000001F778000 000090 (v03 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "[    0.006044] ACPI: SSDT 0x000000001F777000 0000CA (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "[    0.006047] ACPI: SSDT 0x000000001F776000 000078 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
    "[    0.006051] ACPI: BGRT 0x000000001F775000 000038 (v01 INTEL  EDK2     00000002      01000013)\n"
    "[    0.006055] ACPI: Reserving FACP table memory at [mem 0x1f779000-0x1f7790f3]\n";

// Here the DSDT of the firmware, at 0x7BCF1000, is replaced by one at 0x792E9000, and an SSDT at
// 0x79300000 is added by an install line. The record must keep the firmware's addresses: the DSDT
// stays at 0x7BCF1000 and the added SSDT is dropped. The next SSDT, at 0x7BD01A28, has no install
// line before it and stays. The initrd line above the RSDP line is not counted as an override,
// which leaves three.
const std::string kUpgrade =
    "[    0.000000] ACPI: DSDT ACPI table found in initrd [kernel/firmware/acpi/dsdt.aml][0x103c3]\n"
    "[    0.000000] ACPI: RSDP 0x00000000000F0490 000024 (v02 ALASKA)\n"
    "[    0.000000] ACPI: XSDT 0x000000007BCE8098 0000A4 (v01 ALASKA A M I    01072009 AMI  00010013)\n"
    "[    0.000000] ACPI: FACP 0x000000007BD01890 00010C (v05 ALASKA A M I    01072009 AMI  00010013)\n"
    "[    0.000000] ACPI: Table Upgrade: override [DSDT-ALASKA-  A M I ]\n"
    "[    0.000000] ACPI: DSDT 0x000000007BCF1000 Physical table override, new table: 0x00000000792E9000\n"
    "[    0.000000] ACPI: DSDT 0x00000000792E9000 0103C3 (v02 ALASKA A M I    00000003 AMI  0100000D)\n"
    "[    0.000000] ACPI: FACS 0x000000007BFDE080 000040\n"
    "[    0.000000] ACPI: APIC 0x000000007BD019A0 000084 (v03 ALASKA A M I    01072009 AMI  00010013)\n"
    "[    0.000000] ACPI: Table Upgrade: install [SSDT-  INTEL- TcssSsdt]\n"
    "[    0.000000] ACPI: SSDT 0x0000000079300000 000200 (v02  INTEL TcssSsdt 00001000 INTL 20160422)\n"
    "[    0.000000] ACPI: SSDT 0x000000007BD01A28 000540 (v01 PmRef  Cpu0Ist  00003000 INTL 20051117)\n"
    "[    0.000000] ACPI: Local APIC address 0xfee00000\n";

// Built at the first call, which comes from a running test, so the namespace-level log strings
// that the rows copy are already constructed by then.
const std::vector<LogCase>& Cases() {
  // Some rows rest on one detail. In the kernel address row 0xFFFF800000000000 is dropped and
  // 0x00007FFFFFFFFFFF kept, so they fence in the limit from both sides. In the row without a
  // replacing line, the SSDT at 0x3000 does not match the announced 0x2000, and an APIC line
  // stands between the DSDT override and 0x5000; in both cases the later table is listed as its
  // own. In the garbage row the s suffix keeps the zero bytes, and malformed RSDP lines are passed
  // over until a good one comes.
  static const std::vector<LogCase> cases = {
      {"SeaBIOS: RSDT root, v00 RSDP, the list ends at the Reserving block",
       kSeaBios,
       "RSDP@F59E0",
       "RSDT@7FE1FA2",
       {"FACP@7FE1575", "DSDT@7FDF040*", "FACS@7FDF000*", "APIC@7FE1669", "HPET@7FE16E9",
        "MCFG@7FE1869", "WAET@7FE1F7A"},
       0},
      {"OVMF: XSDT root, FACS after FACP, two SSDTs",
       kOvmf,
       "RSDP@1F77E014",
       "XSDT@1F77D0E8",
       {"FACP@1F779000", "DSDT@1F77A000*", "FACS@1F7DD000*", "APIC@1F778000", "SSDT@1F777000",
        "SSDT@1F776000", "BGRT@1F775000"},
       0},
      {"older form with time prefixes and \\r\\n",
       "[    0.000000] ACPI: RSDP 000F6B80, 0024 (r2 PTLTD )\r\n"
       "[    0.000000] ACPI: XSDT 7FEEE8F4, 005C (r1 PTLTD  \t XSDT   06040000  LTP 00000000)\r\n"
       "[    0.000000] ACPI: FACP 7FEFB6F8, 00F4 (r3 INTEL  440BX    06040000 PTL  000F4240)\r\n"
       "[    0.000000] ACPI: DSDT 7FEEF0D2, C616 (r1 PTLTD  Custom   06040000 MSFT  3000001)\r\n"
       "[    0.000000] ACPI: FACS 7FEFFFC0, 0040\r\n"
       "[    0.000000] ACPI: BOOT 7FEEF0AA, 0028 (r1 PTLTD  $SBFTBL$  6040000  LTP        1)\r\n"
       "[    0.000000] ACPI: APIC 7FEEF068, 0042 (r1 PTLTD  \t APIC   06040000  LTP        0)\r\n"
       "[    0.000000] ACPI: PM-Timer IO Port: 0x1008\r\n"
       "[    0.000000] ACPI: SSDT 7FEEE9B0, 0040 (r1 PTLTD  \t APIC   06040000  LTP        0)\r\n",
       "RSDP@F6B80",
       "XSDT@7FEEE8F4",
       {"FACP@7FEFB6F8", "DSDT@7FEEF0D2*", "FACS@7FEFFFC0*", "BOOT@7FEEF0AA", "APIC@7FEEF068"},
       0},
      {"raw dmesg lines: a level before the time",
       "<6>[    0.004604] ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
       "<6>[    0.004610] ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
       "<4>[    0.004611] ACPI BIOS Warning (bug): Incorrect checksum in table [RSDT] - 0x00, should be 0x8C (20220331/tbprint-174)\n"
       "<6>[    0.004617] ACPI: FACP 0x0000000007FE1575 000074 (v01 BOCHS  BXPCFACP 00000001 BXPC 00000001)\n"
       "<6>[    0.004642] ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe15e8]\n",
       "RSDP@F59E0",
       "RSDT@7FE1FA2",
       {"FACP@7FE1575"},
       0},
      {"older form without time prefixes, 16-digit addresses, RSDT root",
       "ACPI: RSDP 00000000000F0490, 0014 (r0 ACPIAM)\n"
       "ACPI: RSDT 000000007FF90000, 003C (r1 A M I  OEMRSDT   9000818 MSFT       97)\n"
       "ACPI: FACP 000000007FF90200, 0084 (r2 A M I  OEMFACP   9000818 MSFT       97)\n"
       "ACPI: DSDT 000000007FF90440, 9A4F (r1  A0838 A0838000        0 INTL 20060113)\n"
       "ACPI: FACS 000000007FF9E000, 0040\n"
       "ACPI: APIC 000000007FF90390, 006C (r1 A M I  OEMAPIC   9000818 MSFT       97)\n"
       "Using ACPI (MADT) for SMP configuration information\n",
       "RSDP@F0490",
       "RSDT@7FF90000",
       {"FACP@7FF90200", "DSDT@7FF90440*", "FACS@7FF9E000*", "APIC@7FF90390"},
       0},
      {"FADT warnings between table lines keep the list and the FACP's children",
       "[    0.000000] ACPI: RSDP 0x00000000000F0410 000024 (v02 HPQOEM)\n"
       "[    0.000000] ACPI: XSDT 0x00000000CAFFE188 0000B4 (v01 HPQOEM SLIC-MPC 01072009 AMI  00010013)\n"
       "[    0.000000] ACPI: FACP 0x00000000CB00F398 00010C (v05 HPQOEM SLIC-MPC 01072009 AMI  00010013)\n"
       "[    0.000000] ACPI BIOS Warning (bug): 32/64X length mismatch in FADT/Gpe0Block: 128/64 (20160831/tbfadt-603)\n"
       "[    0.000000] ACPI BIOS Warning (bug): Optional FADT field Gpe1Block has valid Address but zero Length: 0x0000000000000000/0x0 (20160831/tbfadt-658)\n"
       "[    0.000000] ACPI Warning: Invalid length for FADT/Pm1aControlBlock: 32, using default 16 (20160831/tbfadt-708)\n"
       "[    0.000000] ACPI: DSDT 0x00000000CAFFE1F0 0111A5 (v02 HPQOEM SLIC-MPC 00000000 INTL 20120711)\n"
       "[    0.000000] ACPI Error: some firmware fault (20160831/tbutils-123)\n"
       "[    0.000000] ACPI: FACS 0x00000000CB4DB080 000040\n"
       "[    0.000000] ACPI Exception: AE_NOT_FOUND, While evaluating (20160831/nsxx-1)\n"
       "[    0.000000] ACPI BIOS Error (bug): A valid RSDP was not found (20160831/tbxfroot-1)\n"
       "[    0.000000] ACPI: APIC 0x00000000CB00F4A8 000092 (v03 HPQOEM SLIC-MPC 01072009 AMI  00010013)\n"
       "[    0.000000] ACPI: FPDT 0x00000000CB00F540 000044 (v01 HPQOEM SLIC-MPC 01072009 AMI  00010013)\n"
       "[    0.000000] ACPI: Local APIC address 0xfee00000\n",
       "RSDP@F0410",
       "XSDT@CAFFE188",
       {"FACP@CB00F398", "DSDT@CAFFE1F0*", "FACS@CB4DB080*", "APIC@CB00F4A8", "FPDT@CB00F540"},
       0},
      {"a physical override of the DSDT, and a table installed from the initrd",
       kUpgrade,
       "RSDP@F0490",
       "XSDT@7BCE8098",
       {"FACP@7BD01890", "DSDT@7BCF1000*", "FACS@7BFDE080*", "APIC@7BD019A0", "SSDT@7BD01A28"},
       3},
      {"a logical override: the replacing table lies in kernel memory",
       "ACPI: RSDP 0x000000007AB20014 000024 (v02 HISI  )\n"
       "ACPI: XSDT 0x000000007AB100E8 00006C (v01 HISI   HISI-D02 20140727      01000013)\n"
       "ACPI: FACP 0x000000007AA80000 00010C (v05 HISI   HISI-D02 20140727 HISI 00000099)\n"
       "ACPI: Override [DSDT-HISI-D02], this is unsafe: tainting kernel\n"
       "Disabling lock debugging due to kernel taint\n"
       "ACPI: DSDT 0x000000007AA10000 Logical table override, new table: 0xFFFFFFC0009CB8B8\n"
       "ACPI: DSDT 0xFFFFFFC0009CB8B8 0015B5 (v01 HISI   HISI-D02 20140727 INTL 20150619)\n"
       "ACPI: GTDT 0x000000007AA70000 000060 (v02 HISI   HISI-D02 20140727 HISI 00000099)\n"
       "psci: probing for conduit method from ACPI.\n",
       "RSDP@7AB20014",
       "XSDT@7AB100E8",
       {"FACP@7AA80000", "DSDT@7AA10000*", "GTDT@7AA70000"},
       2},
      {"a table loaded later, at a kernel address, is skipped and does not end the list",
       "ACPI: RSDP 0x00000000000F0410 000024 (v02 HPQOEM)\n"
       "ACPI: XSDT 0x00000000CAFFE188 0000B4 (v01 HPQOEM SLIC-MPC 01072009 AMI  00010013)\n"
       "ACPI: FACP 0x00000000CB00F398 00010C (v05 HPQOEM SLIC-MPC 01072009 AMI  00010013)\n"
       "ACPI: SSDT 0xFFFF9A0C40F1B000 0000F4 (v02 PmRef  Cpu0Ist  00003000 INTL 20160527)\n"
       "ACPI: DSDT 0x00000000CAFFE1F0 0111A5 (v02 HPQOEM SLIC-MPC 00000000 INTL 20120711)\n"
       "ACPI: SSDT 0xffff800000000000 0000F4 (v02 PmRef  Cpu0Ist  00003000 INTL 20160527)\n"
       "ACPI: SSDT 0x00007FFFFFFFFFFF 0000F4 (v02 PmRef  Cpu0Ist  00003000 INTL 20160527)\n"
       "ACPI: Reserving FACP table memory at [mem 0xcb00f398-0xcb00f4a3]\n",
       "RSDP@F0410",
       "XSDT@CAFFE188",
       {"FACP@CB00F398", "DSDT@CAFFE1F0*", "SSDT@7FFFFFFFFFFF"},
       0},
      {"two boots in one text: the first list alone",
       kSeaBios + "-- Boot 2 --\n" + kOvmf,
       "RSDP@F59E0",
       "RSDT@7FE1FA2",
       {"FACP@7FE1575", "DSDT@7FDF040*", "FACS@7FDF000*", "APIC@7FE1669", "HPET@7FE16E9",
        "MCFG@7FE1869", "WAET@7FE1F7A"},
       0},
      {"a second RSDP line right after a table ends the list",
       "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
       "ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
       "ACPI: FACP 0x0000000007FE1575 000074 (v01 BOCHS  BXPCFACP 00000001 BXPC 00000001)\n"
       "ACPI: RSDP 0x000000001F77E014 000024 (v02 BOCHS )\n"
       "ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)\n",
       "RSDP@F59E0",
       "RSDT@7FE1FA2",
       {"FACP@7FE1575"},
       0},
      {"garbage before, a table line cut short ends the list",
       "\x01\xff\xfe garbage\n[ 12.5] ACPI: RSDP 0xZZ\nACPI: RSDP\n\0\0\0\n"s +
           "[    0.000000] ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
           "[    0.000000] ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
           "[    0.000000] ACPI: FACP 0x0000000007FE1575 000074 (v01 BOCHS  BXPCFA\n"
           "[    0.000000] ACPI: APIC 0x0000000007FE1669 000080 (v01 BOCHS  BXPCAPIC 00000001 BXPC 00000001)\n",
       "RSDP@F59E0",
       "RSDT@7FE1FA2",
       {},
       0},
      {"a non-hex address ends the list",
       "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
       "ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
       "ACPI: HPET 0x0000000007FE16G9 000038 (v01 BOCHS  BXPCHPET 00000001 BXPC 00000001)\n"
       "ACPI: MCFG 0x0000000007FE1869 00003C (v01 BOCHS  BXPCMCFG 00000001 BXPC 00000001)\n",
       "RSDP@F59E0",
       "RSDT@7FE1FA2",
       {},
       0},
      {"the 2.6.21 form: addresses of 32-bit pointers, the FACS without fields",
       "ACPI: RSDP @ 0x000f6cc0/0x0014 (v000 IntelR)\n"
       "ACPI: RSDT @ 0x7fee0000/0x0030 (v001 PTLTD    RSDT   0x06040000  LTP 0x00000000)\n"
       "ACPI: FACP @ 0x7fee0f56/0x0074 (v001 INTEL  D865PERL 0x06040000 PTL  0x00000003)\n"
       "ACPI: DSDT @ 0x7fee0fca/0x4FDA (v001 INTEL  D865PERL 0x06040000 MSFT 0x0100000E)\n"
       "ACPI: FACS @ 0x7fef0fc0/0x0040\n"
       "ACPI: APIC @ 0x7fee0fa2/0x0068 (v001 INTEL  D865PERL 0x06040000 LOHR 0x0000005A)\n"
       "ACPI: PM-Timer IO Port: 0x408\n",
       "RSDP@F6CC0",
       "RSDT@7FEE0000",
       {"FACP@7FEE0F56", "DSDT@7FEE0FCA*", "FACS@7FEF0FC0*", "APIC@7FEE0FA2"},
       0},
      {"the 3.x form: %p addresses, five-digit lengths",
       "[    0.000000] ACPI: RSDP 00000000000f0490 00024 (v02 ALASKA)\n"
       "[    0.000000] ACPI: XSDT 00000000bf790068 0004C (v01 ALASKA    A M I 01072009 AMI  00010013)\n"
       "[    0.000000] ACPI: FACP 00000000bf7972b8 000F4 (v04 ALASKA    A M I 01072009 AMI  00010013)\n"
       "[    0.000000] ACPI: DSDT 00000000bf790150 07163 (v02 ALASKA    A M I 00000000 INTL 20051117)\n"
       "[    0.000000] ACPI: FACS 00000000bf79e080 00040\n"
       "[    0.000000] ACPI: APIC 00000000bf7973b0 00072 (v03 ALASKA    A M I 01072009 AMI  00010013)\n"
       "[    0.000000] ACPI: Local APIC address 0xfee00000\n",
       "RSDP@F0490",
       "XSDT@BF790068",
       {"FACP@BF7972B8", "DSDT@BF790150*", "FACS@BF79E080*", "APIC@BF7973B0"},
       0},
      {"journalctl -k with Windows line ends",
       "-- Logs begin at Fri 2023-12-15 10:00:00 CET, end at Fri 2023-12-15 11:00:00 CET. --\r\n"
       "Dec 15 10:00:00 host kernel: ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\r\n"
       "Dec 15 10:00:00 host kernel: ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\r\n"
       "Dec 15 10:00:00 host kernel: ACPI: FACP 0x0000000007FE1575 000074 (v01 BOCHS  BXPCFACP 00000001 BXPC 00000001)\r\n"
       "Dec 15 10:00:00 host kernel: ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe15e8]\r\n",
       "RSDP@F59E0",
       "RSDT@7FE1FA2",
       {"FACP@7FE1575"},
       0},
      {"an override line without its replacing line: the tables after it stay their own",
       "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
       "ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
       "ACPI: SSDT 0x0000000000001000 Physical table override, new table: 0x0000000000002000\n"
       "ACPI: SSDT 0x0000000000003000 000040 (v01 BOCHS  BXPCSSDT 00000001 BXPC 00000001)\n"
       "ACPI: DSDT 0x0000000000004000 Physical table override, new table: 0x0000000000005000\n"
       "ACPI: APIC 0x0000000000006000 000080 (v01 BOCHS  BXPCAPIC 00000001 BXPC 00000001)\n"
       "ACPI: DSDT 0x0000000000005000 002535 (v01 BOCHS  BXPCDSDT 00000001 BXPC 00000001)\n",
       "RSDP@F59E0",
       "RSDT@7FE1FA2",
       {"SSDT@1000", "SSDT@3000", "DSDT@4000", "APIC@6000", "DSDT@5000"},
       2},
      {"a non-hex length ends the list",
       "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
       "ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
       "ACPI: FACP 0x0000000007FE1575 00007G (v01 BOCHS  BXPCFACP 00000001 BXPC 00000001)\n"
       "ACPI: APIC 0x0000000007FE1669 000080 (v01 BOCHS  BXPCAPIC 00000001 BXPC 00000001)\n",
       "RSDP@F59E0",
       "RSDT@7FE1FA2",
       {},
       0},
      {"a blank line ends the list",
       "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
       "ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
       "\n"
       "ACPI: APIC 0x0000000007FE1669 000080 (v01 BOCHS  BXPCAPIC 00000001 BXPC 00000001)\n",
       "RSDP@F59E0",
       "RSDT@7FE1FA2",
       {},
       0},
      {"no root line: every table goes to the tables",
       "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
       "ACPI: FACP 0x0000000007FE1575 000074 (v01 BOCHS  BXPCFACP 00000001 BXPC 00000001)\n"
       "ACPI: FACS 0x0000000007FDF000 000040",
       "RSDP@F59E0",
       "",
       {"FACP@7FE1575", "FACS@7FDF000*"},
       0},
      {"FACS and DSDT not right after a FACP are not its children",
       "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
       "ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
       "ACPI: DSDT 0x0000000007FDF040 002535 (v01 BOCHS  BXPCDSDT 00000001 BXPC 00000001)\n"
       "ACPI: FACP 0x0000000007FE1575 000074 (v01 BOCHS  BXPCFACP 00000001 BXPC 00000001)\n"
       "ACPI: APIC 0x0000000007FE1669 000080 (v01 BOCHS  BXPCAPIC 00000001 BXPC 00000001)\n"
       "ACPI: FACS 0x0000000007FDF000 000040\n",
       "RSDP@F59E0",
       "RSDT@7FE1FA2",
       {"DSDT@7FDF040", "FACP@7FE1575", "APIC@7FE1669", "FACS@7FDF000"},
       0},
  };
  return cases;
}

// A new log form needs only a new row in Cases(). Each row is parsed by itself, so the rows may
// stand in any order.
TEST(KernelRecord, Logs) {
  for (const LogCase& c : Cases()) {
    // Without this a failure would show only the values, not the row, since the same checks run
    // for every row.
    SCOPED_TRACE(c.name);
    const auto record = ParseKernelLog(c.log);
    // The lines below dereference the record. A failed ASSERT leaves the whole test, so the rows
    // after a log that gives no record are not run; a failed EXPECT lets the loop go on.
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(Brief(record->rsdp), c.rsdp);
    // An absent root becomes the empty string, which is how a row says that its log has no RSDT or
    // XSDT line.
    EXPECT_EQ(record->root ? Brief(*record->root) : "", c.root);
    EXPECT_EQ(Briefs(record->tables), c.tables);
    EXPECT_EQ(record->overrides.size(), c.overrides);
  }
}

// A record exists only when a well-formed RSDP line is found. Table lines alone are not enough,
// because without that line nothing shows where the list began.
TEST(KernelRecord, NoRsdpLine) {
  // The last text has four near misses in one log: a non-hex address, a longer signature, no blank
  // after the colon, and a lower-case prefix. Accepting any one of them would make the check fail.
  for (const std::string& log : {
           std::string(),
           std::string("\n\n\r\n"),
           // A rotated log: the list's start is gone.
           std::string("[    0.004630] ACPI: APIC 0x0000000007FE1669 000080 (v01 BOCHS  BXPCAPIC 00000001 BXPC 00000001)\n"
                       "[    0.004642] ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe15e8]\n"),
           std::string("ACPI: RSDP 0x00000000000F59ZZ 000014 (v00 BOCHS )\n"
                       "ACPI: RSDPX 0x00000000000F59E0 000014 (v00 BOCHS )\n"
                       "ACPI:RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
                       "acpi: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"),
       }) {
    // There is no trace in this loop, so the log itself is printed to show which text was
    // accepted.
    EXPECT_FALSE(ParseKernelLog(log).has_value()) << log;
  }
}

// Reads the header fields of three kinds of line: the RSDP's short form, a full table header, and
// the FACS line, which has just an address and a length.
TEST(KernelRecord, HeaderFields) {
  const auto record = ParseKernelLog(kSeaBios);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->rsdp.signature, "RSDP");
  // Lengths are printed in hex without a prefix: 000014 is 20 bytes, the size of an ACPI 1.0 RSDP.
  EXPECT_EQ(record->rsdp.length, 0x14u);
  EXPECT_EQ(record->rsdp.revision, 0);
  // The OEM ID is six bytes wide, so the blank that pads BOCHS stays in the value.
  EXPECT_EQ(record->rsdp.oem_id, "BOCHS ");
  // An RSDP line closes its bracket after the OEM ID, so the fields of a common table header have
  // nothing to take.
  EXPECT_FALSE(record->rsdp.oem_revision);

  const RecordTable& rsdt = *record->root;
  // 000048 is 72 bytes: the 36-byte header and nine 4-byte entries. The record takes the length as
  // printed; this log lists fewer tables than that.
  EXPECT_EQ(rsdt.length, 0x48u);
  EXPECT_EQ(rsdt.revision, 1);
  EXPECT_EQ(rsdt.oem_id, "BOCHS ");
  EXPECT_EQ(rsdt.oem_table_id, "BXPCRSDT");
  EXPECT_EQ(rsdt.oem_revision, 1u);
  EXPECT_EQ(rsdt.creator_id, "BXPC");
  EXPECT_EQ(rsdt.creator_revision, 1u);

  // The DSDT hangs from the FACP and is not in the root's list, yet TableAt must find it by its
  // address.
  const RecordTable* dsdt = record->TableAt(0x7FDF040);
  ASSERT_NE(dsdt, nullptr);
  EXPECT_EQ(dsdt->length, 0x2535u);

  // A FACS has no common ACPI table header, so its line ends after the length. It must still be
  // taken as a table and not as a line cut short.
  const RecordTable* facs = record->TableAt(0x7FDF000);
  ASSERT_NE(facs, nullptr);
  EXPECT_EQ(facs->signature, "FACS");
  EXPECT_EQ(facs->length, 0x40u);
  EXPECT_FALSE(facs->revision);
  // The text field is empty rather than six blanks, which tells a field that was not printed from
  // one printed as blanks.
  EXPECT_EQ(facs->oem_id, "");
  EXPECT_FALSE(facs->creator_revision);
}

// The fields are fixed-width: blanks inside them are data.
TEST(KernelRecord, BlanksInFields) {
  const auto ovmf = ParseKernelLog(kOvmf);
  ASSERT_TRUE(ovmf && ovmf->root);
  // The text after BOCHS is a blank, the eight bytes "BXPC    ", and another blank before the
  // revision. The four padding blanks belong to the field and only the last blank separates.
  EXPECT_EQ(ovmf->root->oem_table_id, "BXPC    ");
  EXPECT_EQ(ovmf->root->oem_revision, 1u);
  // Six blanks stand between the two revisions: a separator, the four bytes of the creator ID, and
  // a separator. Split at blanks, 01000013 would be taken for the creator ID.
  EXPECT_EQ(ovmf->root->creator_id, "    ");
  EXPECT_EQ(ovmf->root->creator_revision, 0x01000013u);

  // The older form writes the length after a comma and the revision as r1 instead of v01. The last
  // line uses the newer form, so this text also mixes the two in one list.
  const auto old = ParseKernelLog(
      "ACPI: RSDP 000F6B80, 0024 (r2 PTLTD )\n"
      "ACPI: XSDT 7FEEE8F4, 005C (r1 PTLTD  \t XSDT   06040000  LTP 00000000)\n"
      "ACPI: BOOT 7FEEF0AA, 0028 (r1 PTLTD  $SBFTBL$  6040000  LTP        1)\n"
      "ACPI: SSD  0x000000001F777000 0000CA (v01 BOCHS  BX PC    00000001 BXPC 00000001)\n");
  ASSERT_TRUE(old && old->root);
  EXPECT_EQ(old->rsdp.revision, 2);
  EXPECT_EQ(old->rsdp.oem_id, "PTLTD ");
  EXPECT_EQ(old->root->oem_table_id, ". XSDT  ");  // the tab shows as '.'
  EXPECT_EQ(old->root->oem_revision, 0x06040000u);
  // The blank in front is the first of the four bytes, so trimming on the left would change the
  // ID.
  EXPECT_EQ(old->root->creator_id, " LTP");
  EXPECT_EQ(old->root->creator_revision, 0u);
  // The checks below index the list, so a wrong size has to stop the test here.
  ASSERT_EQ(old->tables.size(), 2u);
  EXPECT_EQ(old->tables[0].oem_revision, 0x6040000u);  // "%8X": blank-padded
  // Seven blanks and a 1 fill the eight columns, so the number must be read past its padding.
  EXPECT_EQ(old->tables[0].creator_revision, 1u);
  // A zero byte in a signature prints as a blank: the signature loses it.
  EXPECT_EQ(old->tables[1].signature, "SSD");
  // The blank between BX and PC lies inside the field. Only the signature loses blanks, and only
  // those at its end.
  EXPECT_EQ(old->tables[1].oem_table_id, "BX PC   ");
}

TEST(KernelRecord, TextBytes) {
  // Escapes with a doubled backslash reach the parser as four characters, such as \x01 spelled
  // out; those with one backslash are raw bytes. The s suffix after the last line is needed for
  // the raw zero byte in the AB line, which would otherwise end the whole text there.
  const auto record = ParseKernelLog(
      // /dev/kmsg writes an unprintable byte as \xNN: it is one byte of the field.
      "ACPI: RSDP 0x00000000000F59E0 000024 (v02 AB\\x01\\xd2EF)\n"
      "ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC\\x0a\\x7f\\x9f\\x00 00000001 \\xe9\\x5c\\x00  01000013)\n"
      "ACPI: FA\x01S 0x000000001F7DD000 000040 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: AB\0D 0x000000001F7DE000 000040 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: \xe9\xe8\x80\xff 0x000000001F7DF000 000040 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"
      "ACPI: AB   0x000000001F7E0000 000040 (v01 BOCHS  BXPC     00000001 BXPC 00000001)\n"s);
  ASSERT_TRUE(record && record->root);
  // \x01 is unprintable and becomes a dot; \xd2 is read as Latin-1 and becomes its two UTF-8 bytes
  // C3 92. The expected literal is split before EF because a hex escape would take E and F as
  // further digits.
  EXPECT_EQ(record->rsdp.oem_id, "AB.\xc3\x92" "EF");
  // The field is BXPC and four escapes, sixteen more characters in the log but four bytes in the
  // field. 0x9F counts as unprintable although it is above 0x7F, and an escaped zero byte gives a
  // dot too.
  EXPECT_EQ(record->root->oem_table_id, "BXPC....");
  // The four bytes are E9, 5C, 00 and a blank. The escaped 5C gives a backslash, which must stand
  // for itself and not open a new escape with the text after it.
  EXPECT_EQ(record->root->creator_id, "\xc3\xa9\\. ");
  // Still right only if the escapes before it were counted as one byte each; otherwise the fixed
  // columns would have slipped.
  EXPECT_EQ(record->root->creator_revision, 0x01000013u);
  ASSERT_EQ(record->tables.size(), 4u);
  EXPECT_EQ(record->tables[0].signature, "FA.S");
  // A raw zero byte inside the signature must neither end the line nor be dropped.
  EXPECT_EQ(record->tables[1].signature, "AB.D");
  // Raw bytes follow the same rule as escaped ones: E9, E8 and FF become two UTF-8 bytes each, and
  // 80, a control code in Latin-1, becomes a dot.
  EXPECT_EQ(record->tables[2].signature, "\xc3\xa9\xc3\xa8.\xc3\xbf");
  // "AB\0\0" prints as "AB  ": every blank that pads it goes.
  EXPECT_EQ(record->tables[3].signature, "AB");
}

// An override is told by two lines: the first has the firmware's address and the new one, the
// second the new table's own header. They must merge into one entry that keeps the firmware's
// address.
TEST(KernelRecord, OverrideFields) {
  const auto record = ParseKernelLog(kUpgrade);
  ASSERT_TRUE(record);
  const RecordTable* dsdt = record->TableAt(0x7BCF1000);
  ASSERT_NE(dsdt, nullptr);
  // The upgrade and override lines stand between the FACP and its DSDT, and must not break the tie
  // between them.
  EXPECT_TRUE(dsdt->facp_child);
  EXPECT_EQ(dsdt->replaced_by, 0x792E9000u);
  // The replacing table's line gives the length and header.
  EXPECT_EQ(dsdt->length, 0x103C3u);
  // 3 comes from the line of the replacing table; the FACP and XSDT lines around it have 01072009,
  // so a header taken from a neighbour would show.
  EXPECT_EQ(dsdt->oem_revision, 3u);
  EXPECT_EQ(dsdt->creator_id, "AMI ");
  // The replacing table is merged into the DSDT entry, so its own address leads to nothing.
  EXPECT_EQ(record->TableAt(0x792E9000), nullptr);
  EXPECT_EQ(record->TableAt(0x79300000), nullptr);  // installed from the initrd
  // The lines are kept in the log's order and whole, but without the time in brackets. The second
  // one is also the line that created the DSDT entry: being listed as an override does not keep it
  // from being a table.
  EXPECT_EQ(record->overrides,
            (std::vector<std::string>{
                "ACPI: Table Upgrade: override [DSDT-ALASKA-  A M I ]",
                "ACPI: DSDT 0x000000007BCF1000 Physical table override, new table: 0x00000000792E9000",
                "ACPI: Table Upgrade: install [SSDT-  INTEL- TcssSsdt]",
            }));
  // Only the DSDT is replaced, so the mark must not spread to the FACP just before it.
  EXPECT_FALSE(record->TableAt(0x7BD01890)->replaced_by);
}

TEST(KernelRecord, RootEntriesAndFacpChildren) {
  const auto record = ParseKernelLog(kOvmf);
  ASSERT_TRUE(record);
  // Seven tables less the DSDT and FACS under the FACP leave five, in the log's order. A limit
  // above that number adds nothing.
  EXPECT_EQ(Briefs(record->RootEntries(100)),
            (std::vector<std::string>{"FACP@1F779000", "APIC@1F778000", "SSDT@1F777000",
                                      "SSDT@1F776000", "BGRT@1F775000"}));
  // The limit counts root entries after the children are taken out: the second entry is the APIC,
  // not the DSDT printed right after the FACP.
  EXPECT_EQ(Briefs(record->RootEntries(2)), (std::vector<std::string>{"FACP@1F779000", "APIC@1F778000"}));
  EXPECT_TRUE(record->RootEntries(0).empty());
  EXPECT_EQ(Briefs(record->FacpChildren()), (std::vector<std::string>{"DSDT@1F77A000*", "FACS@1F7DD000*"}));

  // Compares pointers, not values: TableAt points into the record itself, for the RSDP and the
  // root as well as for the list, so the result is good only as long as the record lives and is
  // not changed.
  EXPECT_EQ(record->TableAt(0x1F77E014), &record->rsdp);
  EXPECT_EQ(record->TableAt(0x1F77D0E8), &*record->root);
  // Counting from 0: FACP, DSDT, FACS, APIC, SSDT, and then the second SSDT. Two tables with one
  // signature are told apart by address.
  EXPECT_EQ(record->TableAt(0x1F776000), &record->tables[5]);
  // One byte past the start still lies inside that 0x78-byte SSDT, but TableAt matches only the
  // starting address.
  EXPECT_EQ(record->TableAt(0x1F776001), nullptr);

  // Two FACP lines: the children are those printed after the last one.
  const auto two = ParseKernelLog(
      "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
      "ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
      "ACPI: FACP 0x0000000000001000 000074 (v01 BOCHS  BXPCFACP 00000001 BXPC 00000001)\n"
      "ACPI: DSDT 0x0000000000002000 002535 (v01 BOCHS  BXPCDSDT 00000001 BXPC 00000001)\n"
      "ACPI: FACP 0x0000000000003000 000074 (v01 BOCHS  BXPCFACP 00000001 BXPC 00000001)\n"
      "ACPI: FACS 0x0000000000004000 000040\n"
      "ACPI: DSDT 0x0000000000005000 002535 (v01 BOCHS  BXPCDSDT 00000001 BXPC 00000001)\n"
      "ACPI: APIC 0x0000000000006000 000080 (v01 BOCHS  BXPCAPIC 00000001 BXPC 00000001)\n"
      "ACPI: DSDT 0x0000000000002000 002535 (v01 BOCHS  BXPCDSDT 00000001 BXPC 00000001)\n");
  ASSERT_TRUE(two);
  // DSDT@2000 followed the first FACP, so it is left out although it carries the child mark too.
  EXPECT_EQ(Briefs(two->FacpChildren()), (std::vector<std::string>{"FACS@4000*", "DSDT@5000*"}));
  // The address 0x2000 is printed twice. As the first FACP's child it is in neither list; its
  // second line comes after the APIC, is no child, and so closes the root entries.
  EXPECT_EQ(Briefs(two->RootEntries(100)),
            (std::vector<std::string>{"FACP@1000", "FACP@3000", "APIC@6000", "DSDT@2000"}));
  // The first line at an address.
  EXPECT_TRUE(two->TableAt(0x2000)->facp_child);

  // An RSDP line alone is enough for a record. The lists are then empty and the lookups must cope
  // with a missing root.
  const auto none = ParseKernelLog("ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->root);
  EXPECT_TRUE(none->tables.empty());
  EXPECT_TRUE(none->FacpChildren().empty());
  EXPECT_TRUE(none->RootEntries(100).empty());
}

// The log can be any text, so the record limits how many tables and override lines it holds and
// how long each line may be. More input than that is cut off, and the parse still succeeds.
TEST(KernelRecord, Bounds) {
  std::string log = "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
                    "ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n";
  // The long run of x reaches past the limit on bytes, so the cut falls among one-byte characters
  // and each kept line must have exactly the full length. The wide byte at the end lies beyond the
  // cut.
  for (int i = 0; i < 40; ++i) {
    log += "ACPI: Table Upgrade: override [" + std::string(500, 'x') + "\xe9]\n";
  }
  // Each line built here is 82 characters and the ending zero, well within the buffer, so snprintf
  // does not cut it.
  char line[128];
  // The addresses rise by one from 0x10000, so the address of the last kept table tells which line
  // was the last one taken.
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(line, sizeof line, "ACPI: SSDT 0x%016X 000040 (v01 BOCHS  BXPCSSDT 00000001 BXPC 00000001)\n",
                  0x10000 + i);
    log += line;
  }
  const auto record = ParseKernelLog(log);
  ASSERT_TRUE(record && record->root);
  EXPECT_EQ(record->tables.size(), kMaxRecordTables - 1);  // and the root
  // The list holds one table less than the limit and its first is at 0x10000, so the last is at
  // 0x10000 plus the limit less 2. This shows that the first tables are kept and the later ones
  // dropped.
  EXPECT_EQ(record->tables.back().address, 0x10000u + kMaxRecordTables - 2);
  EXPECT_EQ(record->RootEntries(100).size(), 100u);
  // No FACP is in this log, so every SSDT is a root entry and the hundredth is at 0x10000 + 99.
  EXPECT_EQ(record->RootEntries(100).back().address, 0x10000u + 99);
  // More lines went in than the limit allows, so an exact match shows that the cap was reached and
  // not passed.
  ASSERT_EQ(record->overrides.size(), kMaxRecordOverrides);
  for (const std::string& o : record->overrides) EXPECT_EQ(o.size(), kMaxOverrideBytes);

  // The cut never splits a character.
  const auto cut = ParseKernelLog(
      "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
      "ACPI: Table Upgrade: override [" + std::string(167, 'y') + "\xe9\xe9]\n");
  ASSERT_TRUE(cut);
  ASSERT_EQ(cut->overrides.size(), 1u);
  // The limit is on the converted text, not on the bytes read: each \xe9 is one byte in the log
  // but two in UTF-8.
  EXPECT_EQ(cut->overrides[0].size(), 200u);
  EXPECT_EQ(cut->overrides[0].substr(196), "yy\xc3\xa9");  // 31 + 167 + 2, then 2 more would pass 200
}

// A very long line before the list, and one in it, are read past.
TEST(KernelRecord, LongLines) {
  // The first line alone is 16 MiB and has no line break before the RSDP line.
  std::string log(16 << 20, 'A');
  log += "\n[    0.000000] ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )\n"
         "[    0.000000] ACPI: RSDT 0x0000000007FE1FA2 000048 (v01 BOCHS  BXPCRSDT 00000001 BXPC 00000001)\n"
         "ACPI Warning: " + std::string(4 << 20, 'w') + "\n"
         "[    0.000000] ACPI: FACP 0x0000000007FE1575 000074 (v01 BOCHS  BXPCFACP 00000001 BXPC 00000001)\n"
         "ACPI: APIC 0x0000000007FE1669 000080 (v01 BOCHS  BXPCAPIC 00000001 BXPC 00000001)" +
         std::string(4 << 20, ' ') + "\n";
  // The 4 MiB warning stands between the root and the FACP. Like the shorter warnings in Cases(),
  // it must not end the list, or the FACP would be missing below.
  const auto record = ParseKernelLog(log);
  ASSERT_TRUE(record && record->root);
  // The APIC line begins like a good table line, but 4 MiB of blanks follow its closing bracket.
  // It must not be listed.
  EXPECT_EQ(Briefs(record->tables), (std::vector<std::string>{"FACP@7FE1575"}));
}

}  // namespace
}  // namespace norvane
