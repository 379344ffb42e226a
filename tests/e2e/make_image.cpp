// Writes the raw memory images that the end-to-end runs serve through the
// image-backed libwinio.so: the byte at file offset A is the byte at physical
// address A; pages never written stay holes in a sparse file.
//
//   make_image pages OUT      the page list on stdin, as scripts/capture-sample
//                             writes it (uncompressed)
//   make_image no-rsdp OUT    the same, with every "RSD PTR " in it spoilt
//   make_image firmware-rsdp ADDRESS OUT
//                             the same as no-rsdp, with the 36 bytes of the
//                             RSDP that was in the BIOS area at ADDRESS (hex):
//                             a machine whose firmware hands the kernel the
//                             RSDP's address and leaves no copy in the BIOS area
//   make_image example OUT    the example machine of the discovery tests
//   make_image details OUT    a machine for the details line: a table with a
//                             wrong checksum, two that overlap, one in what
//                             its memory map calls System RAM, and two that
//                             the end-to-end runs refuse (DetailsMachine)
//   make_image faults OUT     a machine whose tables the table window finds
//                             fault with (FaultsMachine)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "discovery.h"
#include "fake_memory.h"

namespace {

constexpr uint64_t kPage = 4096;
using Pages = std::map<uint64_t, std::vector<uint8_t>>;

bool Fail(const std::string& what) {
  std::fprintf(stderr, "make_image: %s\n", what.c_str());
  return false;
}

bool ReadPageList(std::FILE* in, Pages& pages) {
  char magic[8];
  if (std::fread(magic, 1, 8, in) != 8 || std::memcmp(magic, "NVPAGES1", 8) != 0)
    return Fail("the page list does not start with NVPAGES1");
  for (;;) {
    uint8_t head[8];
    const size_t n = std::fread(head, 1, 8, in);
    if (n == 0 && std::feof(in)) return true;
    if (n != 8) return Fail("the page list ends inside a page address");
    uint64_t address = 0;
    for (int i = 7; i >= 0; --i) address = address << 8 | head[i];
    if (address % kPage != 0 || address >= (uint64_t{1} << 32))
      return Fail("a page address that is not a page of the 32-bit space");
    std::vector<uint8_t> data(kPage);
    if (std::fread(data.data(), 1, kPage, in) != kPage) return Fail("the page list ends inside a page");
    if (!pages.emplace(address, std::move(data)).second) return Fail("a page listed twice");
  }
}

// The pages holding the example machine's structures, read back through the
// fake memory that the discovery tests build it in.
Pages ExampleMachine() {
  norvane::test::FakeMemory m;
  norvane::test::BuildExampleMachine(m);
  Pages pages;
  pages[0xF6000];
  for (uint64_t page = 0x7FEE0000; page <= 0x7FEF0000; page += kPage) pages[page];
  for (auto it = pages.begin(); it != pages.end();) {
    std::vector<uint8_t> data(kPage);
    bool any = false;
    for (uint64_t i = 0; i < kPage; ++i) any |= (data[i] = m.ReadByte(it->first + i)) != 0;
    if (any) it->second = std::move(data), ++it;
    else it = pages.erase(it);
  }
  return pages;
}

// A table with a whole header, its checksum right: OEM "NVTEST"
// "NVDETAIL" revision 1, creator "NVMI" revision 0x20240101; the body
// after the header is filled with its own offsets.
void PutTable(norvane::test::FakeMemory& m, uint64_t at, const char* signature, uint32_t length,
              uint8_t revision) {
  m.PutText(at, signature);
  m.Put32(at + 4, length);
  m.Put8(at + 8, revision);
  m.Put8(at + 9, 0);
  m.PutText(at + 10, "NVTEST");
  m.PutText(at + 16, "NVDETAIL");
  m.Put32(at + 24, 1);
  m.PutText(at + 28, "NVMI");
  m.Put32(at + 32, 0x20240101);
  for (uint32_t i = norvane::kTableHeaderSize; i < length; ++i) m.Put8(at + i, static_cast<uint8_t>(i));
}

// Sets the checksum byte at checksum_at so that the length bytes from at sum
// to `sum`.
void FixChecksum(norvane::test::FakeMemory& m, uint64_t at, uint32_t length, uint64_t checksum_at,
                 uint8_t sum = 0) {
  m.Put8(checksum_at, 0);
  unsigned total = 0;
  for (uint32_t i = 0; i < length; ++i) total += m.ReadByte(at + i);
  m.Put8(checksum_at, static_cast<uint8_t>(sum - total));
}

// The pages of m that hold anything, whole.
Pages PagesOf(norvane::test::FakeMemory& m, std::initializer_list<uint64_t> pages) {
  Pages out;
  for (uint64_t page : pages) {
    std::vector<uint8_t>& data = out[page];
    data.resize(kPage);
    for (uint64_t i = 0; i < kPage; ++i) data[i] = m.ReadByte(page + i);
  }
  return out;
}

// The details machine (SeaBIOS-like: an ACPI 1.0 RSDP and an RSDT):
//   RSDP 0xF5A00; RSDT 0x7FF00000 listing
//   FACP 0x7FF00100 (FACS 0x7FF01000, DSDT 0x7FF00200),
//   APIC 0x7FF00300, 0x50 bytes, its checksum wrong: its bytes sum to 0x11,
//   HPET 0x7FF00340, 0x38 bytes, inside the APIC's last 16 bytes,
//   SSDT 0x00800000, 0x30 bytes, in the memory that the runs' map calls System RAM,
//   MCFG 0x7FF02000 and BGRT 0x7FF03000, the pages that the runs refuse.
// Every other checksum is right.
Pages DetailsMachine() {
  norvane::test::FakeMemory m;
  constexpr uint64_t kRsdp = 0xF5A00, kRsdt = 0x7FF00000;
  m.PutText(kRsdp, "RSD PTR ");
  m.PutText(kRsdp + 9, "NVTEST");
  m.Put8(kRsdp + 15, 0);
  m.Put32(kRsdp + 16, kRsdt);
  FixChecksum(m, kRsdp, 20, kRsdp + 8);

  const uint32_t entries[] = {0x7FF00100, 0x7FF00300, 0x7FF00340, 0x00800000, 0x7FF02000, 0x7FF03000};
  const uint32_t rsdt_length = norvane::kTableHeaderSize + 4 * std::size(entries);
  PutTable(m, kRsdt, "RSDT", rsdt_length, 1);
  for (size_t i = 0; i < std::size(entries); ++i) m.Put32(kRsdt + 36 + 4 * i, entries[i]);
  FixChecksum(m, kRsdt, rsdt_length, kRsdt + 9);

  PutTable(m, 0x7FF00100, "FACP", 0x74, 1);
  m.Put32(0x7FF00100 + 36, 0x7FF01000);
  m.Put32(0x7FF00100 + 40, 0x7FF00200);
  FixChecksum(m, 0x7FF00100, 0x74, 0x7FF00100 + 9);
  PutTable(m, 0x7FF00200, "DSDT", 0x40, 2);
  FixChecksum(m, 0x7FF00200, 0x40, 0x7FF00200 + 9);
  m.PutText(0x7FF01000, "FACS");
  m.Put32(0x7FF01004, 64);
  m.Put8(0x7FF01000 + 32, 1);  // Version

  // The HPET is written over the end of the APIC; the APIC's checksum
  // byte lies outside the HPET, so each is summed after both are written.
  PutTable(m, 0x7FF00300, "APIC", 0x50, 3);
  PutTable(m, 0x7FF00340, "HPET", 0x38, 1);
  FixChecksum(m, 0x7FF00340, 0x38, 0x7FF00340 + 9);
  FixChecksum(m, 0x7FF00300, 0x50, 0x7FF00300 + 9, 0x11);
  PutTable(m, 0x00800000, "SSDT", 0x30, 2);
  FixChecksum(m, 0x00800000, 0x30, 0x00800000 + 9);
  PutTable(m, 0x7FF02000, "MCFG", 0x3C, 1);
  FixChecksum(m, 0x7FF02000, 0x3C, 0x7FF02000 + 9);
  PutTable(m, 0x7FF03000, "BGRT", 0x38, 1);
  FixChecksum(m, 0x7FF03000, 0x38, 0x7FF03000 + 9);

  return PagesOf(m, {uint64_t{0xF5000}, uint64_t{0x800000}, kRsdt, kRsdt + 0x1000, kRsdt + 0x2000, kRsdt + 0x3000});
}

// The faults machine (an ACPI 2.0 RSDP, an RSDT and an XSDT):
//   RSDP 0xF5B00; RSDT 0x7FF00000 and XSDT 0x7FF00080, both listing
//   FACP 0x7FF00100: revision 6 but 0xF4 bytes long (revision 6 needs
//     0x114), its DSDT 0x7FF00200 and X_DSDT 0x7FF00280 disagreeing, its
//     FIRMWARE_CTRL 0x00800000 in what the runs' memory map calls System
//     RAM, its reserved byte at 0x6F 0x5A;
//   APIC 0x7FF00300: a Processor Local APIC, then a subtable of length 0;
//   APIC 0x7FF00400: a Processor Local APIC, then an I/O APIC that runs
//     past the end of the table;
//   MCFG 0x7FF00500: its reserved bytes not zero, one allocation.
// The FACS 0x00800000 (version 2, a reserved byte not zero) and the
// DSDT 0x7FF00200 (a header alone) under the FACP.  Every checksum is right.
Pages FaultsMachine() {
  norvane::test::FakeMemory m;
  constexpr uint64_t kRsdp = 0xF5B00, kRsdt = 0x7FF00000, kXsdt = 0x7FF00080;
  constexpr uint64_t kFacp = 0x7FF00100, kDsdt = 0x7FF00200, kXDsdt = 0x7FF00280, kFacs = 0x00800000;
  constexpr uint64_t kApicZero = 0x7FF00300, kApicPast = 0x7FF00400, kMcfg = 0x7FF00500;
  m.PutText(kRsdp, "RSD PTR ");
  m.PutText(kRsdp + 9, "NVTEST");
  m.Put8(kRsdp + 15, 2);
  m.Put32(kRsdp + 16, kRsdt);
  m.Put32(kRsdp + 20, 36);
  m.Put64(kRsdp + 24, kXsdt);
  FixChecksum(m, kRsdp, 20, kRsdp + 8);
  FixChecksum(m, kRsdp, 36, kRsdp + 32);

  const uint64_t entries[] = {kFacp, kApicZero, kApicPast, kMcfg};
  const uint32_t rsdt_length = norvane::kTableHeaderSize + 4 * std::size(entries);
  PutTable(m, kRsdt, "RSDT", rsdt_length, 1);
  for (size_t i = 0; i < std::size(entries); ++i) m.Put32(kRsdt + 36 + 4 * i, static_cast<uint32_t>(entries[i]));
  FixChecksum(m, kRsdt, rsdt_length, kRsdt + 9);
  const uint32_t xsdt_length = norvane::kTableHeaderSize + 8 * std::size(entries);
  PutTable(m, kXsdt, "XSDT", xsdt_length, 1);
  for (size_t i = 0; i < std::size(entries); ++i) m.Put64(kXsdt + 36 + 8 * i, entries[i]);
  FixChecksum(m, kXsdt, xsdt_length, kXsdt + 9);

  // Every field after the header zero, but for these.
  PutTable(m, kFacp, "FACP", 0xF4, 6);
  for (uint32_t i = norvane::kTableHeaderSize; i < 0xF4; ++i) m.Put8(kFacp + i, 0);
  m.Put32(kFacp + 36, kFacs);
  m.Put32(kFacp + 40, kDsdt);
  m.Put8(kFacp + 111, 0x5A);
  m.Put64(kFacp + 140, kXDsdt);
  FixChecksum(m, kFacp, 0xF4, kFacp + 9);
  PutTable(m, kDsdt, "DSDT", norvane::kTableHeaderSize, 2);
  FixChecksum(m, kDsdt, norvane::kTableHeaderSize, kDsdt + 9);
  m.PutText(kFacs, "FACS");
  m.Put32(kFacs + 4, 64);
  m.Put8(kFacs + 32, 2);  // Version
  m.Put8(kFacs + 33, 0x01);

  // Local Interrupt Controller Address, Flags (PCAT_COMPAT), and one
  // Processor Local APIC (UID 0, APIC ID 0, Enabled) before the fault.
  auto madt_start = [&](uint64_t at, uint32_t length) {
    PutTable(m, at, "APIC", length, 5);
    for (uint32_t i = norvane::kTableHeaderSize; i < length; ++i) m.Put8(at + i, 0);
    m.Put32(at + 36, 0xFEE00000);
    m.Put32(at + 40, 1);
    m.PutBytes(at + 44, {0, 8, 0, 0, 1, 0, 0, 0});
  };
  madt_start(kApicZero, 64);
  m.PutBytes(kApicZero + 52, {1, 0});  // an I/O APIC of length 0
  FixChecksum(m, kApicZero, 64, kApicZero + 9);
  madt_start(kApicPast, 58);
  m.PutBytes(kApicPast + 52, {1, 12, 1, 0, 0, 0});  // 12 bytes, 6 left
  FixChecksum(m, kApicPast, 58, kApicPast + 9);

  PutTable(m, kMcfg, "MCFG", 60, 1);
  for (uint32_t i = norvane::kTableHeaderSize; i < 60; ++i) m.Put8(kMcfg + i, 0);
  m.Put8(kMcfg + 36, 0x01);
  m.Put64(kMcfg + 44, 0xB0000000);
  m.Put8(kMcfg + 55, 0xFF);  // End Bus Number
  FixChecksum(m, kMcfg, 60, kMcfg + 9);

  return PagesOf(m, {uint64_t{0xF5000}, kFacs, kRsdt});
}

// Spoils the RSDP signature wherever it stands, also across pages.
void SpoilSignature(Pages& pages) {
  static const char kSig[] = "RSD PTR ";
  auto byte = [&](uint64_t a) -> uint8_t* {
    auto it = pages.find(a - a % kPage);
    return it == pages.end() ? nullptr : &it->second[a % kPage];
  };
  for (auto& [base, data] : pages) {
    for (uint64_t a = base; a < base + kPage; ++a) {
      bool match = true;
      for (int i = 0; i < 8 && match; ++i) match = byte(a + i) && *byte(a + i) == kSig[i];
      if (match) *byte(a + 7) = '!';
    }
  }
}

// The RSDP's 36 bytes from where ACPI places it: a 16-byte boundary in
// 0xE0000-0xFFFFF.
std::optional<std::vector<uint8_t>> BiosAreaRsdp(const Pages& pages) {
  static const char kSig[] = "RSD PTR ";
  for (uint64_t a = 0xE0000; a < 0x100000; a += 16) {
    auto it = pages.find(a - a % kPage);
    if (it == pages.end() || std::memcmp(&it->second[a % kPage], kSig, 8) != 0) continue;
    std::vector<uint8_t> rsdp(36);
    for (uint64_t i = 0; i < rsdp.size(); ++i) {
      auto page = pages.find((a + i) - (a + i) % kPage);
      rsdp[i] = page == pages.end() ? 0 : page->second[(a + i) % kPage];
    }
    return rsdp;
  }
  return std::nullopt;
}

// Writes bytes at address, making the pages that were not listed.
void Put(Pages& pages, uint64_t address, const std::vector<uint8_t>& bytes) {
  for (uint64_t i = 0; i < bytes.size(); ++i) {
    std::vector<uint8_t>& page = pages[(address + i) - (address + i) % kPage];
    page.resize(kPage);
    page[(address + i) % kPage] = bytes[i];
  }
}

std::optional<uint64_t> ParseHex(const std::string& text) {
  if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return std::nullopt;
  uint64_t value = 0;
  for (size_t i = 2; i < text.size(); ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return value;
}

bool WriteImage(const Pages& pages, const std::string& path) {
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Fail(tmp + ": " + std::strerror(errno));
  bool ok = true;
  for (const auto& [address, data] : pages) {
    ok = ok && ::pwrite(fd, data.data(), kPage, static_cast<off_t>(address)) == static_cast<ssize_t>(kPage);
  }
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    std::remove(tmp.c_str());
    return Fail(path + ": " + std::strerror(err));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc != (mode == "firmware-rsdp" ? 4 : 3)) {
    std::fprintf(stderr, "usage: make_image pages|no-rsdp|example|details|faults OUT\n"
                         "       make_image firmware-rsdp ADDRESS OUT\n");
    return 2;
  }
  Pages pages;
  if (mode == "example") {
    pages = ExampleMachine();
  } else if (mode == "details") {
    pages = DetailsMachine();
  } else if (mode == "faults") {
    pages = FaultsMachine();
  } else if (mode == "pages" || mode == "no-rsdp") {
    if (!ReadPageList(stdin, pages)) return 1;
    if (mode == "no-rsdp") SpoilSignature(pages);
  } else if (mode == "firmware-rsdp") {
    const std::optional<uint64_t> address = ParseHex(argv[2]);
    if (!address || *address + 36 > (uint64_t{1} << 32)) {
      Fail(std::string("not an address in the 32-bit space (as 0x7fe2014): ") + argv[2]);
      return 2;
    }
    if (!ReadPageList(stdin, pages)) return 1;
    const std::optional<std::vector<uint8_t>> rsdp = BiosAreaRsdp(pages);
    if (!rsdp) {
      Fail("the page list has no RSDP in the BIOS area");
      return 1;
    }
    SpoilSignature(pages);
    Put(pages, *address, *rsdp);
  } else {
    std::fprintf(stderr, "make_image: unknown kind of image: %s\n", argv[1]);
    return 2;
  }
  return WriteImage(pages, argv[argc - 1]) ? 0 : 1;
}
