// Reading another machine's tables: acpidump text of every form in use,
// directories of binary tables, and every kind of bad input.
#include "acpidump_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "dump_fixtures.h"

namespace norvane {
namespace {

using test::MachineTable;

namespace fs = std::filesystem;

AcpiDump Parse(const std::string& text, const std::string& name = "acpi.txt") {
  AcpiDump dump;
  std::string err;
  EXPECT_TRUE(ParseAcpidumpText(text, name, &dump, &err)) << err;
  return dump;
}

std::string ParseError(const std::string& text) {
  AcpiDump dump;
  std::string err;
  EXPECT_FALSE(ParseAcpidumpText(text, "acpi.txt", &dump, &err)) << "read as " << dump.tables.size() << " tables";
  return err;
}

void ExpectMachine(const AcpiDump& dump, const std::vector<MachineTable>& machine, bool zero) {
  ASSERT_EQ(dump.tables.size(), machine.size());
  for (size_t i = 0; i < machine.size(); ++i) {
    EXPECT_EQ(dump.tables[i].signature, machine[i].signature) << i;
    EXPECT_EQ(dump.tables[i].address, zero ? 0 : machine[i].address) << i;
    EXPECT_EQ(dump.tables[i].bytes, machine[i].bytes) << i;
  }
}

std::string WithCrLf(const std::string& text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }

// A banner before the first table, words between two tables, and no line
// end at all after the last one.
std::string WithWordsAround(const std::string& text) {
  std::string body = std::regex_replace(text, std::regex("\n\nHPET"), "\n \t\nsome words: here\n\nHPET");
  body.resize(body.size() - 2);
  return "Intel ACPI Component Architecture\nACPI Binary Table Dump Utility version 20200925\n"
         "Copyright (c) 2000 - 2020 Intel Corporation\n\n" + body;
}

TEST(AcpidumpText, EveryFormInUseGivesTheSameTables) {
  const std::vector<MachineTable> machine = test::TestMachine();
  const std::string acpica = test::DumpText(machine);
  struct Case {
    const char* what;
    std::string text;
    bool zero;
  } cases[] = {
      {"ACPICA's acpidump", acpica, false},
      {"every address 0", test::DumpText(machine, true), true},
      {"pmtools' acpidump", test::PmtoolsText(machine), false},
      {"Windows line ends", WithCrLf(acpica), false},
      {"a banner first, words between tables, no line end at the end", WithWordsAround(acpica), false},
      {"\"(nil)\" for the address",
       std::regex_replace(test::DumpText(machine, true), std::regex(" @ 0x0000000000000000"), " @ (nil)"), true},
      {"\"RSD  @\" for the RSDP (the first four bytes of its signature)",
       std::regex_replace(acpica, std::regex("^RSDP @ "), "RSD  @ "), false},
      {"\"RSD PTR @\" for the RSDP", std::regex_replace(acpica, std::regex("^RSDP @ "), "RSD PTR @ "), false},
      {"offsets of eight digits",
       std::regex_replace(acpica, std::regex("\n    ([0-9A-F]{4}): "), "\n0000$1: "), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectMachine(Parse(c.text), machine, c.zero);
  }
}

TEST(AcpidumpText, PiecesOfAnySizeGiveTheSameTables) {
  const std::vector<MachineTable> machine = test::TestMachine();
  const std::string text = WithCrLf(test::DumpText(machine));
  for (size_t piece : {1, 7, 79, 4096}) {
    AcpidumpTextParser parser("acpi.txt", text.size());
    std::string err;
    for (size_t at = 0; at < text.size(); at += piece)
      ASSERT_TRUE(parser.Feed(std::string_view(text).substr(at, piece), &err)) << err;
    AcpiDump dump;
    ASSERT_TRUE(parser.Finish(&dump, &err)) << err;
    ExpectMachine(dump, machine, false);
  }
}

// A table whose signature is not printable, as Norvane's export writes it
// ('_' for each such byte), or is "RSDP" though it is no RSDP, reads back
// as the same bytes.
TEST(AcpidumpText, ExportedSignaturesThatAreNotPrintableReadBack) {
  struct Case {
    const char* printed;
    std::vector<uint8_t> signature;
  } cases[] = {
      {"____", {0, 0, 0, 0}},
      {"A__B", {'A', ' ', '/', 'B'}},
      {"_SDT", {0xC4, 'S', 'D', 'T'}},
      {"OEM_", {'O', 'E', 'M', '\\'}},
      {"RSDP", {'R', 'S', 'D', 'P'}},  // a table of that signature, not the RSDP
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printed);
    std::vector<uint8_t> bytes(40, 0x11);
    std::copy(c.signature.begin(), c.signature.end(), bytes.begin());
    bytes[4] = 40;
    bytes[5] = bytes[6] = bytes[7] = 0;
    AcpiDump dump;
    std::string err;
    ASSERT_TRUE(ParseAcpidumpText(AcpidumpText(c.printed, 0x7FE1000, bytes), "export.txt", &dump, &err)) << err;
    ASSERT_EQ(dump.tables.size(), 1u);
    EXPECT_EQ(dump.tables[0].bytes, bytes);
    EXPECT_EQ(dump.tables[0].address, 0x7FE1000u);
  }
  // Printable bytes must still agree with the name.
  std::vector<uint8_t> ssdt(40, 0);
  std::copy_n("SSDT", 4, ssdt.begin());
  ssdt[4] = 40;
  AcpiDump dump;
  std::string err;
  EXPECT_FALSE(ParseAcpidumpText(AcpidumpText("SSD_", 0x7FE1000, ssdt), "export.txt", &dump, &err));
}

TEST(AcpidumpText, TheAsciiColumnMayHoldAnything) {
  // Bytes whose ASCII column reads as colons, hex digits and "@": only the
  // columns of the hex field count.
  std::vector<uint8_t> t = test::Table("OEM1", 0x40);
  const std::string tricky = "0010: 41 42 @ 0x";  // the ASCII column of the line at 0x30
  std::memcpy(t.data() + 0x30, tricky.data(), tricky.size());
  test::FixSum(t, 9, t.size());
  const std::string text = AcpidumpText("OEM1", 0, t);
  ASSERT_NE(text.find("0010: 41 42 @ 0x"), std::string::npos) << text;
  const AcpiDump dump = Parse(text);
  ASSERT_EQ(dump.tables.size(), 1u);
  EXPECT_EQ(dump.tables[0].bytes, t);
}

TEST(AcpidumpText, TablesOverOneMebibyte) {
  const std::vector<uint8_t> big = test::Table("SSDT", (1u << 20) + 0x123, 2);
  const std::string text = AcpidumpText("SSDT", 0, big) + AcpidumpText("APIC", 0, test::Table("APIC", 0x2C));
  ASSERT_NE(text.find("  100120: "), std::string::npos);
  const AcpiDump dump = Parse(text);
  ASSERT_EQ(dump.tables.size(), 2u);
  EXPECT_EQ(dump.tables[0].bytes, big);
  EXPECT_EQ(dump.tables[0].bytes.capacity(), big.size()) << "the table's room is its Length, no more";
  EXPECT_EQ(dump.tables[1].signature, "APIC");
  EXPECT_EQ(dump.TableBytes(), big.size() + 0x2C);
}

TEST(AcpidumpText, ThreeHundredSsdtsAreRead) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += AcpidumpText("SSDT", 0, test::Table("SSDT", 0x30, 2, static_cast<uint8_t>(i)));
  EXPECT_EQ(Parse(text).tables.size(), 300u);
}

TEST(AcpidumpText, TheSameTableTwiceAtOneAddressIsKeptOnce) {
  const std::vector<uint8_t> apic = test::Table("APIC", 0x2C);
  const std::string text = AcpidumpText("APIC", 0x7FEE0390, apic) + AcpidumpText("HPET", 0, test::Table("HPET", 0x38)) +
                           AcpidumpText("APIC", 0x7FEE0390, apic);
  const AcpiDump dump = Parse(text);
  ASSERT_EQ(dump.tables.size(), 2u);
  ASSERT_EQ(dump.notes.size(), 1u);
  EXPECT_EQ(dump.notes[0],
            "APIC at 0x7FEE0390 stands twice in acpi.txt (line 1 and line 12), the same bytes; it is kept once.");
}

// Each bad input: the message names the file and the line, and why.
TEST(AcpidumpText, BadInputNamesTheFileTheLineAndWhy) {
  const std::string apic = AcpidumpText("APIC", 0, test::Table("APIC", 0x2C));  // header, 3 hex lines, blank
  const std::string hpet = AcpidumpText("HPET", 0x7FEE0400, test::Table("HPET", 0x38));
  std::vector<uint8_t> binary = test::Table("DSDT", 0x40);
  struct Case {
    const char* what;
    std::string text;
    std::string error;
  } cases[] = {
      {"a binary table given as text", std::string(binary.begin(), binary.end()),
       "acpi.txt line 1: a binary table (DSDT), not acpidump text: open the folder that holds it, or its acpidump "
       "text"},
      {"a binary file given as text", "MZ\x90" + std::string(1, '\0') + "\x03\nxx",
       "acpi.txt line 1: a zero byte: this is not acpidump text (a binary file?)"},
      {"a hex line cut short", apic.substr(0, apic.find("\n    0020:") + 12) + "\n",
       "acpi.txt line 4: \"0\" where byte 1 of the line should be: the line is cut short or malformed"},
      {"a malformed hex line", std::regex_replace(apic, std::regex("0010: 4E 56"), "0010: 4E 5G"),
       "acpi.txt line 3: \"5G \" where byte 2 of the line should be: the line is cut short or malformed"},
      {"a hex line without bytes", std::regex_replace(apic, std::regex("    0010: .*\n"), "    0010:\n"),
       "acpi.txt line 3: no bytes after the offset"},
      {"a hex line missing", std::regex_replace(apic, std::regex("    0010: .*\n"), ""),
       "acpi.txt line 3: offset 0x20 where 0x10 was to come in the APIC that starts at line 1"},
      {"a short hex line before the end", std::regex_replace(apic, std::regex("(    0010: 4E 56 44 4D) .*\n"), "$1\n"),
       "acpi.txt line 4: offset 0x20 where 0x14 was to come in the APIC that starts at line 1 (line 3 holds only 4 "
       "bytes)"},
      {"a Length that asks for more bytes than there are", apic.substr(0, apic.find("    0020:")) + "\n" + hpet,
       "acpi.txt line 1: the APIC (to line 3): it holds 0x20 bytes, but its header gives Length 0x2C"},
      {"a Length that asks for fewer bytes than there are", std::regex_replace(apic, std::regex("0000: 41 50 49 43 2C"),
                                                                              "0000: 41 50 49 43 24"),
       "acpi.txt line 4: the APIC that starts at line 1 runs past the Length its header gives (0x24)"},
      {"a signature that is not the header's", std::regex_replace(apic, std::regex("^APIC"), "FACP"),
       "acpi.txt line 2: the header line 1 names FACP, but the bytes start with \"APIC\""},
      {"two tables at one address", hpet + std::regex_replace(apic, std::regex("^APIC @ 0x0000000000000000"),
                                                              "APIC @ 0x000000007FEE0400"),
       "acpi.txt line 7: the APIC at 0x7FEE0400 and the HPET of acpi.txt line 1 stand at the same address with other "
       "bytes"},
      {"a hex line before any table", "    0000: 41 50 49 43\n", "acpi.txt line 1: a hex line outside any table (no "
                                                                   "\"SIG @ 0xADDRESS\" line before it)"},
      {"words inside a table", std::regex_replace(apic, std::regex("(    0010: .*\n)"), "$1Firmware Warning\n"),
       "acpi.txt line 4: neither a hex line nor a blank line, inside the APIC that starts at line 1"},
      {"no table at all", "Intel ACPI Component Architecture\n",
       "acpi.txt holds no acpidump table: no line \"SIG @ 0xADDRESS\" followed by hex lines"},
      {"a table without bytes", "APIC @ 0x0000000000000000\n\n" + hpet, "acpi.txt line 1: the APIC has no hex lines"},
      {"an endless line", "APIC @ 0x0\n" + std::string(5000, '4') + "\n",
       "acpi.txt line 2: a line of more than 4096 characters: this is not acpidump text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseError(c.text), c.error);
    // Read in pieces, as a file is, the same message whatever their size.
    for (size_t piece : {1, 2, 7, 35}) {
      AcpidumpTextParser parser("acpi.txt", c.text.size());
      std::string err;
      bool ok = true;
      for (size_t at = 0; ok && at < c.text.size(); at += piece)
        ok = parser.Feed(std::string_view(c.text).substr(at, piece), &err);
      AcpiDump dump;
      if (ok) {
        EXPECT_FALSE(parser.Finish(&dump, &err));
      }
      EXPECT_EQ(err, c.error) << "in pieces of " << piece;
    }
  }
}

TEST(AcpidumpText, MoreThanTheMostTablesIsRefused) {
  std::string text;
  const std::string one = AcpidumpText("SSDT", 0, test::Table("SSDT", 0x24, 2));
  for (size_t i = 0; i <= kMaxDumpTables; ++i) text += one;
  EXPECT_EQ(ParseError(text), "acpi.txt line " + std::to_string(kMaxDumpTables * 5 + 1) + ": more than " +
                                  std::to_string(kMaxDumpTables) + " tables");
}

// Files and folders on disk.
class DumpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/norvane-dump-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(::mkdtemp(buf.data()), nullptr);
    dir_ = buf.data();
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = dir_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Write(const std::string& name, const std::string& text) {
    return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }

  std::string dir_;
};

TEST_F(DumpFiles, AcpidumpTextFromAFile) {
  const std::vector<MachineTable> machine = test::TestMachine();
  const std::string path = Write("acpi.txt", test::DumpText(machine));
  AcpiDump dump;
  std::string err;
  ASSERT_TRUE(ReadAcpiDump(path, &dump, &err)) << err;
  EXPECT_EQ(dump.name, path);
  ExpectMachine(dump, machine, false);
  // The RSDP (5 lines with its blank line), the XSDT (8) and the FACP (19) before it.
  EXPECT_EQ(dump.tables[3].origin, path + " line " + std::to_string(1 + 5 + 8 + 19));
}

TEST_F(DumpFiles, AFileOverTheLimitIsRefusedBeforeItIsRead) {
  const std::string path = dir_ + "/huge.txt";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxDumpBytes + 1)), 0);  // sparse: nothing to read
  ::close(fd);
  AcpiDump dump;
  std::string err;
  EXPECT_FALSE(ReadAcpiDump(path, &dump, &err));
  EXPECT_EQ(err, path + " is larger than 256 MiB (268435457 bytes); nothing was read");
}

TEST_F(DumpFiles, WhatIsNoRegularFileIsRefused) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  AcpiDump dump;
  std::string err;
  EXPECT_FALSE(ReadAcpiDump(fifo, &dump, &err));
  EXPECT_EQ(err, fifo + " is not a regular file");
  EXPECT_FALSE(ReadAcpiDump(dir_ + "/none.txt", &dump, &err));
  EXPECT_EQ(err, dir_ + "/none.txt: No such file or directory");
  EXPECT_FALSE(ReadAcpiDump(Write("empty.txt", std::string()), &dump, &err));
  EXPECT_EQ(err, dir_ + "/empty.txt holds no acpidump table: no line \"SIG @ 0xADDRESS\" followed by hex lines");
}

TEST_F(DumpFiles, AcpixtractOutputInInstanceOrder) {
  const std::vector<MachineTable> machine = test::TestMachine();
  // acpixtract -a: lower-case names, a number where a signature repeats.
  Write("x/rsdp.dat", machine[0].bytes);
  Write("x/facp.dat", machine[2].bytes);
  Write("x/dsdt.dat", machine[3].bytes);
  Write("x/ssdt1.dat", machine[6].bytes);
  Write("x/ssdt2.dat", machine[7].bytes);
  Write("x/ssdt10.dat", machine[8].bytes);  // after ssdt2, not before it
  Write("x/acpidump.txt", std::string("not a table"));
  Write("x/dsdt.dsl", std::string("DefinitionBlock"));
  AcpiDump dump;
  std::string err;
  ASSERT_TRUE(ReadAcpiDump(dir_ + "/x", &dump, &err)) << err;
  std::vector<std::string> order;
  for (const DumpTable& t : dump.tables) {
    order.push_back(t.origin.substr(dir_.size() + 3));
    EXPECT_EQ(t.address, 0u);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"dsdt.dat", "facp.dat", "rsdp.dat", "ssdt1.dat", "ssdt2.dat",
                                             "ssdt10.dat"}));
  EXPECT_EQ(dump.tables[2].signature, "RSDP");
  EXPECT_EQ(dump.tables[5].bytes, machine[8].bytes);
}

TEST_F(DumpFiles, ACopyOfTheKernelsTables) {
  const std::vector<MachineTable> machine = test::TestMachine();
  Write("t/FACP", machine[2].bytes);
  Write("t/SSDT1", machine[6].bytes);
  Write("t/SSDT2", machine[7].bytes);
  Write("t/dynamic/SSDT3", machine[8].bytes);  // loaded later: after the others
  Write("t/data/BERT", std::string("error records, not a table"));
  Write("t/APIC", machine[5].bytes);
  ASSERT_EQ(::symlink("FACP", (dir_ + "/t/FAKE").c_str()), 0);
  AcpiDump dump;
  std::string err;
  ASSERT_TRUE(ReadAcpiDump(dir_ + "/t/", &dump, &err)) << err;
  EXPECT_EQ(dump.name, dir_ + "/t");
  std::vector<std::string> order;
  for (const DumpTable& t : dump.tables) order.push_back(t.origin.substr(dir_.size() + 3));
  EXPECT_EQ(order, (std::vector<std::string>{"APIC", "FACP", "SSDT1", "SSDT2", "dynamic/SSDT3"}));
  EXPECT_EQ(dump.notes, (std::vector<std::string>{"1 entry of " + dir_ + "/t that is not a regular file passed by."}));
}

TEST_F(DumpFiles, FilesThatAreNoTablesAreNamedAndPassedBy) {
  std::vector<uint8_t> cut = test::Table("DSDT", 0x100);
  cut.resize(0xF0);
  Write("d/facs.dat", test::Facs());
  Write("d/dsdt.dat", cut);
  AcpiDump dump;
  std::string err;
  ASSERT_TRUE(ReadAcpiDump(dir_ + "/d", &dump, &err)) << err;
  ASSERT_EQ(dump.tables.size(), 1u);
  EXPECT_EQ(dump.tables[0].signature, "FACS");
  EXPECT_EQ(dump.notes, (std::vector<std::string>{
                            "1 file of " + dir_ + "/d is not a table and was passed by: dsdt.dat (it holds 0xF0 "
                            "bytes, but its header gives Length 0x100)."}));
  fs::create_directories(dir_ + "/empty");
  EXPECT_FALSE(ReadAcpiDump(dir_ + "/empty", &dump, &err));
  EXPECT_EQ(err, dir_ + "/empty holds no table files: no file in it begins as a table (its signature, then its "
                        "Length)");
  Write("text/README", std::string("some words"));
  EXPECT_FALSE(ReadAcpiDump(dir_ + "/text", &dump, &err));
  EXPECT_EQ(err, dir_ + "/text holds no table files: no file in it begins as a table (its signature, then its "
                        "Length); README (its first bytes are no table signature)");
}

// Windows tools name the files as they like; the bytes say what each is.
TEST_F(DumpFiles, AFolderOfBinaryTablesWhateverTheirNames) {
  const std::vector<MachineTable> machine = test::TestMachine();
  const std::string dsdt_text = "DefinitionBlock (\"\", \"DSDT\", 2, \"BOCHS\", \"BXPC\", 1) {}\n";
  std::vector<uint8_t> utf16 = {0xFF, 0xFE};
  for (const char c : std::string("Intel ACPI Component Architecture")) utf16.insert(utf16.end(), {uint8_t(c), 0});
  std::vector<uint8_t> smbios = {'_', 'S', 'M', '_', 0x12, 0x1F, 2, 8, 0, 1, 0, 0};
  smbios.resize(0x1F + 0x200);
  std::vector<uint8_t> big_text(100000, 'x');  // past the first piece: not read on
  Write("w/RSDP.bin", machine[0].bytes);
  Write("w/XSDT.aml", machine[1].bytes);
  Write("w/FACP.dat", machine[2].bytes);
  Write("w/DSDT.aml", machine[3].bytes);
  Write("w/acpi-box-facs.dat", machine[4].bytes);
  Write("w/APIC.bin", machine[5].bytes);
  Write("w/SSDT1.aml", machine[6].bytes);
  Write("w/SSDT.11", machine[8].bytes);   // instance 11: after SSDT2
  Write("w/ssdt2.dat", machine[7].bytes);
  Write("w/apic.dat", machine[5].bytes);  // a copy of APIC.bin
  Write("w/DSDT.dsl", dsdt_text);
  Write("w/tables.out", test::DumpText(machine));
  Write("w/notes.txt", utf16);
  Write("w/smbios.bin", smbios);
  Write("w/huge.log", big_text);
  AcpiDump dump;
  std::string err;
  ASSERT_TRUE(ReadAcpiDump(dir_ + "/w", &dump, &err)) << err;
  std::vector<std::string> order;
  for (const DumpTable& t : dump.tables) {
    order.push_back(t.signature + "=" + t.origin.substr(dir_.size() + 3));
    EXPECT_EQ(t.address, 0u);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"APIC=APIC.bin", "DSDT=DSDT.aml", "FACP=FACP.dat",
                                             "FACS=acpi-box-facs.dat", "RSDP=RSDP.bin", "SSDT=SSDT1.aml",
                                             "SSDT=ssdt2.dat", "SSDT=SSDT.11", "XSDT=XSDT.aml"}));
  for (const DumpTable& t : dump.tables) {
    bool same = false;
    for (const MachineTable& m : machine) same = same || m.bytes == t.bytes;
    EXPECT_TRUE(same) << t.origin;
  }
  EXPECT_EQ(dump.notes,
            (std::vector<std::string>{
                "APIC.bin and apic.dat of " + dir_ + "/w hold the same APIC; it is kept once.",
                "5 files of " + dir_ + "/w are not tables and were passed by: DSDT.dsl (its first bytes are no "
                "table signature), huge.log (its first bytes are no table signature), "
                "notes.txt (its first bytes are no table signature), smbios.bin (it holds 0x21F bytes, but its "
                "header gives Length 0x8021F12), and 1 more."}));
}

}  // namespace
}  // namespace norvane
