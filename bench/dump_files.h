// Another machine's dump and its boot log as files, for the benchmarks of
// opening one (dump_bench: the core; open_dump_bench: the window): a
// typical machine of 27 tables, the FACP and its FACS and DSDT, 11 SSDTs
// and 13 other tables, every address 0 and no RSDP, RSDT or XSDT (as most
// dumps are), with a dmesg of about 1800 lines that lists them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dump_fixtures.h"

namespace norvane::bench {

struct Table {
  const char* signature;
  uint64_t address;
  std::vector<uint8_t> bytes;
};

// A machine of 27 tables: the FACP and its FACS and DSDT, 11 SSDTs and 13
// other tables, the DSDT scaled to make the text `dsdt` bytes long.
inline std::vector<Table> Machine(uint32_t dsdt_bytes, uint32_t ssdt_bytes) {
  const uint64_t base = 0x7AF00000;
  std::vector<Table> tables;
  uint64_t next = base + 0x1000;
  auto add = [&](const char* signature, uint32_t length, uint8_t revision) {
    tables.push_back({signature, next, test::Table(signature, length, revision, static_cast<uint8_t>(tables.size()))});
    next += (length + 0xFFF) & ~uint64_t{0xFFF};
  };
  add("FACP", 276, 6);
  add("DSDT", dsdt_bytes, 2);
  tables.push_back({"FACS", 0x7AFF0000, test::Facs()});
  uint64_t facs_at = 0x7AFF0000, dsdt_at = tables[1].address;
  std::memcpy(tables[0].bytes.data() + 36, &facs_at, 4);
  std::memcpy(tables[0].bytes.data() + 40, &dsdt_at, 4);
  for (const char* s : {"APIC", "HPET", "MCFG", "FPDT", "BGRT", "UEFI", "WSMT", "DMAR", "TPM2", "LPIT", "DBGP",
                        "DBG2", "WAET"})
    add(s, s[0] == 'A' ? 0x15C : s[0] == 'D' && s[1] == 'M' ? 0xA8 : 0x44, 1);
  for (int i = 0; i < 11; ++i) add("SSDT", ssdt_bytes + 0x40 * i, 2);
  return tables;
}

inline std::string DumpText(const std::vector<Table>& tables) {
  std::string text;
  for (const Table& t : tables) text += AcpidumpText(t.signature, 0, t.bytes);
  return text;
}

// A dmesg of about 1800 lines: the e820 map, the table list (the RSDP, the
// XSDT the kernel used, then each table), and the boot's other messages.
inline std::string BootLog(const std::vector<Table>& tables) {
  std::string log =
      "[    0.000000] Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org)\n"
      "[    0.000000] BIOS-provided physical RAM map:\n"
      "[    0.000000] BIOS-e820: [mem 0x0000000000000000-0x000000000009efff] usable\n"
      "[    0.000000] BIOS-e820: [mem 0x000000000009f000-0x00000000000fffff] reserved\n"
      "[    0.000000] BIOS-e820: [mem 0x0000000000100000-0x000000007aefffff] usable\n"
      "[    0.000000] BIOS-e820: [mem 0x000000007af00000-0x000000007bffffff] ACPI data\n"
      "[    0.000000] BIOS-e820: [mem 0x000000007c000000-0x000000007cffffff] ACPI NVS\n"
      "[    0.000000] BIOS-e820: [mem 0x00000000e0000000-0x00000000efffffff] reserved\n";
  char line[200];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(line, sizeof line, "[    0.00%04d] e820: update [mem 0x%08x-0x%08x] usable ==> reserved\n", i,
                  0x1000 * i, 0x1000 * i + 0xFFF);
    log += line;
  }
  log += "[    0.010000] ACPI: RSDP 0x00000000000F05B0 000024 (v02 NVBNCH)\n";
  std::snprintf(line, sizeof line,
                "[    0.010000] ACPI: XSDT 0x000000007AF00000 %06zX (v01 NVBNCH NVBNCHTB 00000001 NVBN 00000001)\n",
                36 + 8 * (tables.size() - 2));
  log += line;
  for (const Table& t : tables) {
    if (std::strcmp(t.signature, "FACS") == 0)
      std::snprintf(line, sizeof line, "[    0.010000] ACPI: FACS 0x%016" PRIX64 " 000040\n", t.address);
    else
      std::snprintf(line, sizeof line,
                    "[    0.010000] ACPI: %s 0x%016" PRIX64 " %06zX (v%02u %.6s %.8s 00000001 %.4s 00000001)\n",
                    t.signature, t.address, t.bytes.size(), t.bytes[8],
                    reinterpret_cast<const char*>(t.bytes.data() + 10),
                    reinterpret_cast<const char*>(t.bytes.data() + 16),
                    reinterpret_cast<const char*>(t.bytes.data() + 28));
    log += line;
  }
  for (int i = 0; i < 1500; ++i) {
    std::snprintf(line, sizeof line, "[%5d.%06d] pci 0000:00:%02x.0: [8086:29c0] type 00 class 0x060000\n", i / 100,
                  i * 37 % 1000000, i % 32);
    log += line;
  }
  return log;
}

struct Files {
  std::string dump, log;
  uint64_t text_bytes = 0, table_bytes = 0;
};

// The files of the dump name in $TMPDIR (else /tmp), this process's own.
inline Files FilesNamed(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/norvane-bench-" + name + "-" +
                           std::to_string(::getpid());
  return {base + ".txt", base + "-boot.txt"};
}

inline void Remove(const Files& f) {
  std::remove(f.dump.c_str());
  std::remove(f.log.c_str());
}

// Writes the dump of tables and its boot log.
inline Files Write(const char* name, const std::vector<Table>& tables) {
  Files f = FilesNamed(name);
  const std::string text = DumpText(tables);
  std::ofstream(f.dump, std::ios::binary) << text;
  std::ofstream(f.log, std::ios::binary) << BootLog(tables);
  f.text_bytes = text.size();
  for (const Table& t : tables) f.table_bytes += t.bytes.size();
  return f;
}

// A folder of binary tables, named as Windows tools name them (DSDT.aml,
// APIC.bin, SSDT12.aml, ...): the FACP and its FACS and DSDT, 13 other
// tables and 284 SSDTs, 300 in all; no RSDP, no boot log.
inline std::vector<Table> FolderMachine() {
  std::vector<Table> tables = Machine(0x12800, 0x1000);
  tables.resize(tables.size() - 11);
  for (int i = 0; i < 284; ++i)
    tables.push_back({"SSDT", 0, test::Table("SSDT", 0x800 + 0x10 * static_cast<uint32_t>(i % 64), 2,
                                             static_cast<uint8_t>(i))});
  return tables;
}

inline std::string FolderNamed(const char* name) { return FilesNamed(name).dump + ".d"; }

// Writes the tables as files of the folder FolderNamed(name); gives its path.
inline std::string WriteFolder(const char* name, const std::vector<Table>& tables) {
  const std::string dir = FolderNamed(name);
  ::mkdir(dir.c_str(), 0700);
  int ssdt = 0;
  for (const Table& t : tables) {
    std::string file = t.signature;
    if (file == "SSDT") file += std::to_string(++ssdt);
    file += file[0] == 'D' ? ".aml" : file[0] == 'S' ? ".aml" : ".bin";
    std::ofstream(dir + "/" + file, std::ios::binary)
        .write(reinterpret_cast<const char*>(t.bytes.data()), static_cast<std::streamsize>(t.bytes.size()));
  }
  return dir;
}

inline void RemoveFolder(const char* name, const std::vector<Table>& tables) {
  const std::string dir = FolderNamed(name);
  int ssdt = 0;
  for (const Table& t : tables) {
    std::string file = t.signature;
    if (file == "SSDT") file += std::to_string(++ssdt);
    file += file[0] == 'D' ? ".aml" : file[0] == 'S' ? ".aml" : ".bin";
    std::remove((dir + "/" + file).c_str());
  }
  ::rmdir(dir.c_str());
}

// About 600 KiB of text: a 74 KiB DSDT and SSDTs of about 4 KiB.
inline Files WriteTypicalDump() { return Write("typical", Machine(0x12800, 0x1000)); }
// 64 MiB of text: a DSDT of 12 MiB and SSDTs of 100 KiB.
inline Files Write64MiBDump() { return Write("64mib", Machine(12u << 20, 100u << 10)); }

}  // namespace norvane::bench
