#include "table_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvane {
namespace {

using namespace std::string_literals;

// A parsed line as one text: "SIG@ADDRESS LENGTH vREV [OEM|TABLE|OEMREV|CREATOR|CREATORREV]",
// "SIG@ADDRESS>NEW" for an override.
std::string Brief(const TableLine& t) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s@%llX", t.signature.c_str(), static_cast<unsigned long long>(t.address));
  std::string out = buf;
  if (t.replaced_by) {
    std::snprintf(buf, sizeof buf, ">%llX", static_cast<unsigned long long>(*t.replaced_by));
    return out + buf;
  }
  std::snprintf(buf, sizeof buf, " %X", t.length);
  out += buf;
  if (t.revision) out += " v" + std::to_string(*t.revision) + " [" + t.oem_id;
  if (t.oem_revision) {
    std::snprintf(buf, sizeof buf, "|%X|", *t.oem_revision);
    out += "|" + t.oem_table_id + buf + t.creator_id;
    std::snprintf(buf, sizeof buf, "|%X", *t.creator_revision);
    out += buf;
  }
  if (t.revision) out += "]";
  return out;
}

// Each kernel's forms of the RSDP's, a table's and the FACS's lines.
TEST(TableLine, EveryKernelsForms) {
  const struct {
    const char* form;
    std::string line;
    std::string brief;
  } cases[] = {
      {"3.15 on", "ACPI: RSDP 0x00000000000F6B80 000024 (v02 PTLTD )", "RSDP@F6B80 24 v2 [PTLTD ]"},
      {"3.15 on", "ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)",
       "XSDT@1F77D0E8 5C v1 [BOCHS |BXPC    |1|    |1000013]"},
      {"3.15 on", "ACPI: FACS 0x000000001F7DD000 000040", "FACS@1F7DD000 40"},
      {"3.15 on, a table over 16 MiB", "ACPI: SSDT 0x00000000DEAD0000 1000000 (v02 A      B        00000000 C    00000000)",
       "SSDT@DEAD0000 1000000 v2 [A     |B       |0|C   |0]"},
      {"3.15 on, an override",
       "ACPI: DSDT 0x000000007BCF1000 Physical table override, new table: 0x00000000792E9000",
       "DSDT@7BCF1000>792E9000"},
      {"3.15 on, a logical override",
       "ACPI: DSDT 0x000000007AA10000 Logical table override, new table: 0xFFFFFFC0009CB8B8",
       "DSDT@7AA10000>FFFFFFC0009CB8B8"},
      {"3.x", "ACPI: RSDP 00000000000f0490 00024 (v02 ALASKA)", "RSDP@F0490 24 v2 [ALASKA]"},
      {"3.x", "ACPI: XSDT 00000000bf790068 0004C (v01 ALASKA    A M I 01072009 AMI  00010013)",
       "XSDT@BF790068 4C v1 [ALASKA|   A M I|1072009|AMI |10013]"},
      {"3.x", "ACPI: FACS 00000000bf79e080 00040", "FACS@BF79E080 40"},
      {"3.x, six-digit lengths", "ACPI: FACS 00000000bf79e080 000040", "FACS@BF79E080 40"},
      {"3.x, a 32-bit kernel", "ACPI: FACP 7f6e0f56 00074 (v01 INTEL  D865PERL 06040000 PTL  00000003)",
       "FACP@7F6E0F56 74 v1 [INTEL |D865PERL|6040000|PTL |3]"},
      {"3.x, an override",
       "ACPI: DSDT 00000000be9b1190 Logical table override, new table: ffffffff81865af0",
       "DSDT@BE9B1190>FFFFFFFF81865AF0"},
      {"2.6.22 to 3.x", "ACPI: RSDP 000F6B80, 0024 (r2 PTLTD )", "RSDP@F6B80 24 v2 [PTLTD ]"},
      {"2.6.22 to 3.x", "ACPI: XSDT 7FEEE8F4, 005C (r1 PTLTD  \t XSDT    6040000  LTP        0)",
       "XSDT@7FEEE8F4 5C v1 [PTLTD |\t XSDT  |6040000| LTP|0]"},
      {"2.6.22 to 3.x", "ACPI: FACS 7FEFFFC0, 0040", "FACS@7FEFFFC0 40"},
      {"2.6.22 to 3.x, above 4 GiB", "ACPI: SSDT 1DFFF0000, 0C4E (r1 PmRef  Cpu0Ist      3000 INTL 20051117)",
       "SSDT@1DFFF0000 C4E v1 [PmRef |Cpu0Ist |3000|INTL|20051117]"},
      {"2.6.21", "ACPI: RSDP @ 0x000f6cc0/0x0014 (v000 IntelR)", "RSDP@F6CC0 14 v0 [IntelR]"},
      {"2.6.21", "ACPI: XSDT @ 0x7fee0000/0x0044 (v001 PTLTD  \t XSDT   0x06040000  LTP 0x00000000)",
       "XSDT@7FEE0000 44 v1 [PTLTD |\t XSDT  |6040000| LTP|0]"},
      {"2.6.21", "ACPI: FACS @ 0x7fef0fc0/0x0040", "FACS@7FEF0FC0 40"},
      {"2.6.21, a 64-bit kernel", "ACPI: FACS @ 0x000000007fef0fc0/0x0040", "FACS@7FEF0FC0 40"},
      {"/dev/kmsg's escapes", "ACPI: RSDP 0x00000000000F59E0 000024 (v02 AB\\x01\\xd2EF)",
       "RSDP@F59E0 24 v2 [AB\x01\xd2" "EF]"},
  };
  for (const auto& c : cases) {
    const std::optional<TableLine> t = ParseTableLine(c.line);
    ASSERT_TRUE(t) << c.form << ": " << c.line;
    EXPECT_EQ(Brief(*t), c.brief) << c.form;
  }
}

// A line is a table line only whole, in its form's widths, with nothing
// after it.
TEST(TableLine, OnlyWholeLines) {
  const char* const cases[] = {
      // What the kernel prints when a process named "ACPI: RSDP 0xFF" (15
      // bytes, the longest name a process has) crashes or runs out of memory.
      "ACPI: RSDP 0xFF[15356]: segfault at 0 ip 000055d0c8a4b139 sp 00007ffd5e8b7a60 error 6 in "
      "plant[55d0c8a4b000+1000] likely on CPU 1 (core 1, socket 0)",
      "ACPI: RSDP 0xFF invoked oom-killer: gfp_mask=0x140cca(GFP_HIGHUSER_MOVABLE|__GFP_COMP), order=0, "
      "oom_score_adj=0",
      "ACPI: XSDT 0x00[15357]: segfault at 7ffd5e8b8000 ip 000055d0c8a4b139 sp 00007ffd5e8b7a60 error 6",
      // Something after a whole line.
      "ACPI: RSDP 0x00000000000F6B80 000024 (v02 PTLTD ) ",
      "ACPI: RSDP 0x00000000000F6B80 000024 (v02 PTLTD )[1]: segfault",
      "ACPI: FACS 0x000000001F7DD000 000040 ",
      "ACPI: FACS 0x000000001F7DD000 000040 (v01 BOCHS  BXPC     00000001 BXPC 00000001)",
      "ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)x",
      "ACPI: DSDT 0x000000007BCF1000 Physical table override, new table: 0x00000000792E9000 and more",
      // An override line whose new address is short or missing, followed by
      // what reads as a length and a header: no table line of the old address.
      "ACPI: SSDT 0x000000007BCF1000 Logical table override, new table: 0x 000024 "
      "(v01 BOCHS  BXPC     00000001 BXPC 00000001)",
      "ACPI: SSDT 0x000000007BCF1000 Logical table override, new table: 0x792E9000 000024 "
      "(v01 BOCHS  BXPC     00000001 BXPC 00000001)",
      "ACPI: SSDT 0x000000007BCF1000 Physical table override, new table:  000024 "
      "(v01 BOCHS  BXPC     00000001 BXPC 00000001)",
      "ACPI: SSDT 00000000be9b1190 Logical table override, new table:  00024 "
      "(v01 BOCHS  BXPC     00000001 BXPC 00000001)",
      "ACPI: SSDT 00000000be9b1190 Logical table override, new table: 81865af0 00024 "
      "(v01 BOCHS  BXPC     00000001 BXPC 00000001)",
      // Cut short.
      "ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      0100001",
      "ACPI: XSDT 0x000000001F77D0E8 00005C",
      "ACPI: RSDP 0x00000000000F6B80 000024",
      "ACPI: RSDP 0x00000000000F6B80 000024 (v02 PTLT)",
      "ACPI: RSDP 0x00000000000F6B80",
      "ACPI: RSDP",
      // Fields that are not the kernel's.
      "ACPI: RSDP 0x00000000000F6B80 000024 (v02 PTLTD  XSDT     00000001 BXPC 00000001)",
      "ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS )",
      "ACPI: XSDT 0x1F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)",
      "ACPI: XSDT 0x000000001F77D0E8 5C (v01 BOCHS  BXPC     00000001      01000013)",
      "ACPI: XSDT 0x000000001F77D0E8 00005C (v1 BOCHS  BXPC     00000001      01000013)",
      "ACPI: XSDT 0x000000001F77D0E8 00005C (v256 BOCHS  BXPC     00000001      01000013)",
      "ACPI: XSDT 0x000000001F77D0E8 00005C (r01 BOCHS  BXPC     00000001      01000013)",
      "ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC        1      01000013)",
      "ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS BXPC     00000001      01000013)",
      "ACPI: XSDT 0x0000000X1F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)",
      "ACPI: XSDT 0x00000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)",
      "ACPI: XSDT 0000001f77d0e8 0005C (v01 BOCHS  BXPC     00000001      01000013)",
      "ACPI: XSDT 7FEEE8F4, 005C (v1 PTLTD  \t XSDT   6040000  LTP        0)",
      "ACPI: XSDT 7FEEE8F4, 005C (r1 PTLTD  \t XSDT   06040000  LTP 0x0)",
      "ACPI: XSDT 7FEEE8F4 005C (r1 PTLTD  \t XSDT   6040000  LTP        0)",
      "ACPI: XSDT @ 0x7fee0000/0x0044 (v01 PTLTD  \t XSDT   0x06040000  LTP 0x00000000)",
      "ACPI: XSDT @ 0x7fee00/0x0044 (v001 PTLTD  \t XSDT   0x06040000  LTP 0x00000000)",
      "ACPI: XSDT @ 0x7fee0000/0x0044 (v001 PTLTD  \t XSDT   06040000  LTP 00000000)",
      "ACPI:  XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)",
      "ACPI: Reserving FACP table memory at [mem 0x7fe1575-0x7fe15e8]",
      "ACPI: Local APIC address 0xfee00000",
      "acpi: RSDP 0x00000000000F6B80 000024 (v02 PTLTD )",
      "",
  };
  for (const char* line : cases) EXPECT_FALSE(ParseTableLine(line)) << line;
  EXPECT_FALSE(ParseTableLine("ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)" +
                              std::string(kMaxTableLineBytes, ' ')));
}

TEST(TableLine, BootLogMessage) {
  const std::string m = "ACPI: RSDP 0x00000000000F59E0 000014 (v00 BOCHS )";
  const struct {
    const char* saved_by;
    std::string line;
  } cases[] = {
      {"the message alone", m},
      {"Windows line ends", m + "\r"},
      {"dmesg", "[    0.004604] " + m},
      {"dmesg after a day", "[86400.004604] " + m},
      {"dmesg -r", "<6>[    0.004604] " + m},
      {"dmesg -x", "kern  :info  : [    0.004604] " + m},
      {"dmesg -T", "[Fri Dec 15 10:00:00 2023] " + m},
      {"dmesg -d", "[    0.004604 <    0.000012>] " + m},
      {"dmesg --time-format iso", "2023-12-15T10:00:00,004604+01:00 " + m},
      {"journalctl -k", "Dec 15 10:00:00 host kernel: " + m},
      {"journalctl -k, a day of one digit", "Dec  5 10:00:00 host kernel: " + m},
      {"journalctl -k, another language", "1\xe6\x9c\x88 06 16:39:14 cachyos kernel: " + m},
      {"journalctl -k -o short-precise", "Dec 15 10:00:00.004604 my-host kernel: " + m},
      {"journalctl -k -o short-iso", "2023-12-15T10:00:00+0100 host.example.org kernel: " + m},
      {"journalctl -k -o short-iso-precise", "2023-12-15T10:00:00.004604+01:00 host kernel: " + m},
      {"journalctl -k -o short-full", "Fri 2023-12-15 10:00:00 CET host kernel: " + m},
      {"journalctl -k -o short-monotonic", "[    0.004604] host kernel: " + m},
      {"journalctl -k -o short-unix", "1702630800.004604 host kernel: " + m},
      {"syslog's kern.log", "Dec 15 10:00:00 host kernel: [    0.004604] " + m},
  };
  for (const auto& c : cases) EXPECT_EQ(BootLogMessage(c.line), m) << c.saved_by;

  // Lines that only look like it keep what they have.
  for (const std::string& line :
       {"[drm] " + m, "[Firmware Bug]: " + m, "host kernel: " + m, std::string("-- Boot 0123 --"),
        std::string("ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS1 kernel:  00000001 BXPC 00000001)")}) {
    EXPECT_EQ(BootLogMessage(line), line);
  }
}

TEST(TableListBlock, FromTheFirstWholeRsdpLineToTheFirstLineOfAnotherKind) {
  const std::vector<std::string> log = {
      "ACPI: RSDP 0xFF[15356]: segfault at 0 ip 000055d0c8a4b139 sp 00007ffd5e8b7a60 error 6",
      "ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)",
      "ACPI: RSDP 0x000000001F77E014 000024 (v02 BOCHS )",
      "ACPI: XSDT 0x000000001F77D0E8 00005C (v01 BOCHS  BXPC     00000001      01000013)",
      "ACPI BIOS Warning (bug): Incorrect checksum in table [XSDT] - 0x00, should be 0x8C (20220331/tbprint-174)",
      "ACPI: Table Upgrade: override [DSDT-BOCHS -  BXPC]",
      "ACPI: DSDT 0x000000001F77A000 Physical table override, new table: 0x000000001F7E0000",
      "ACPI: DSDT 0x000000001F7E0000 001ADB (v01 BOCHS  BXPC     00000002 BXPC 00000001)",
      "ACPI: Table Upgrade: install [SSDT-BOCHS -  BXPC]",
      "ACPI: SSDT 0x000000001F7E2000 0000CA (v01 BOCHS  BXPC     00000001 BXPC 00000001)",
      "ACPI: Override [DSDT-   BXDSDT], this is unsafe: tainting kernel",
      "Disabling lock debugging due to kernel taint",
      "ACPI: FACS 0x000000001F7DD000 000040",
      "Disabling lock debugging due to kernel taint",
      "ACPI: APIC 0x000000001F778000 000090 (v03 BOCHS  BXPC     00000001 BXPC 00000001)",
  };
  using Step = TableListBlock::Step;
  TableListBlock block;
  std::vector<std::string> got;
  for (const std::string& m : log) {
    ListLine line;
    const Step step = block.Take(m, &line);
    if (step == Step::kBefore) {
      got.push_back("before");
    } else if (step == Step::kEnded) {
      got.push_back("end");
    } else if (line.table) {
      got.push_back(line.table->signature);
    } else {
      got.push_back("note " + std::to_string(static_cast<int>(line.kind)));
    }
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "before", "before", "RSDP", "XSDT", "note 5", "note 1", "DSDT", "DSDT", "note 2",
                     "SSDT", "note 3", "note 4", "FACS", "end", "end"}));
}

}  // namespace
}  // namespace norvane
