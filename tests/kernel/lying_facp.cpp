// lying_facp IMAGE OUT: writes to OUT a FADT ("FACP") that lies, for
// QEMU's -acpitable file=OUT: the first FACP the RSDT of the memory image
// IMAGE lists (the sample machine: QEMU's own Q35 FADT under SeaBIOS), with
// its FACS and DSDT pointers turned to where no table lies:
//   FIRMWARE_CTRL    0x01000000  System RAM
//   DSDT             0xFED00000  the HPET's registers
//   X_FIRMWARE_CTRL  0xFEE00000  the local APIC's registers
//   X_DSDT           0           (so that DSDT stands)
// and its checksum made good again.  The kernel check boots a machine with
// it beside the FADT the firmware builds: the program takes the last FACP's
// pointers, and norvane-helper must refuse each of them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "acpi_layout.h"

namespace {

constexpr uint32_t kFirmwareCtrl = 0x01000000;
constexpr uint32_t kDsdt = 0xFED00000;
constexpr uint64_t kXFirmwareCtrl = 0xFEE00000;

bool ReadAt(std::ifstream& image, uint64_t address, void* out, size_t n) {
  image.clear();
  image.seekg(static_cast<std::streamoff>(address));
  image.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
  return image.gcount() == static_cast<std::streamsize>(n);
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "lying_facp: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace acpi = norvane::acpi;
  if (argc != 3) {
    std::fprintf(stderr, "usage: lying_facp IMAGE OUT\n");
    return 2;
  }
  std::ifstream image(argv[1], std::ios::binary);
  if (!image) return Fail(std::string("cannot read ") + argv[1]);

  uint64_t rsdp = 0;
  for (uint64_t a = acpi::kBiosAreaFirst; a < acpi::kBiosAreaLast && !rsdp; a += acpi::kRsdpScanStep) {
    char signature[sizeof acpi::kRsdpSignature];
    if (ReadAt(image, a, signature, sizeof signature) && std::memcmp(signature, acpi::kRsdpSignature, sizeof signature) == 0)
      rsdp = a;
  }
  if (!rsdp) return Fail("no RSDP in the image's BIOS area");
  uint32_t rsdt = 0, length = 0;
  if (!ReadAt(image, rsdp + acpi::kRsdpRsdtOffset, &rsdt, 4) || !ReadAt(image, rsdt + acpi::kLengthOffset, &length, 4))
    return Fail("cannot read the RSDT");

  std::vector<uint8_t> facp;
  for (uint32_t i = 0; i < acpi::RootEntryCount(length, acpi::kRsdt.entry_bytes) && facp.empty(); ++i) {
    uint32_t entry = 0;
    char signature[4];
    uint32_t facp_length = 0;
    if (!ReadAt(image, acpi::RootEntryAddress(rsdt, i, acpi::kRsdt.entry_bytes), &entry, 4) ||
        !ReadAt(image, entry, signature, 4) || std::memcmp(signature, acpi::kFadtSignature, 4) != 0 ||
        !ReadAt(image, entry + acpi::kLengthOffset, &facp_length, 4))
      continue;
    const uint32_t wide_end = acpi::kFadtPointers[1].wide_offset + 8;
    if (facp_length < wide_end || facp_length > 4096) return Fail("the FACP is too short or too long");
    facp.resize(facp_length);
    if (!ReadAt(image, entry, facp.data(), facp.size())) return Fail("cannot read the FACP");
  }
  if (facp.empty()) return Fail("the RSDT lists no FACP");

  const uint64_t none = 0;
  std::memcpy(&facp[acpi::kFadtPointers[0].narrow_offset], &kFirmwareCtrl, 4);
  std::memcpy(&facp[acpi::kFadtPointers[1].narrow_offset], &kDsdt, 4);
  std::memcpy(&facp[acpi::kFadtPointers[0].wide_offset], &kXFirmwareCtrl, 8);
  std::memcpy(&facp[acpi::kFadtPointers[1].wide_offset], &none, 8);
  constexpr size_t kChecksumOffset = 9;
  facp[kChecksumOffset] = 0;
  uint8_t sum = 0;
  for (const uint8_t b : facp) sum = static_cast<uint8_t>(sum + b);
  facp[kChecksumOffset] = static_cast<uint8_t>(-sum);

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(facp.data()), static_cast<std::streamsize>(facp.size()));
  if (!out.good()) return Fail(std::string("cannot write ") + argv[2]);
  return 0;
}
