// Physical memory for tests: bytes put at addresses, zero elsewhere, with a
// count of the reads made.  Ranges can be made to fail with an errno, and a
// firmware-given RSDP address set.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "phys_memory.h"

namespace norvane::test {

class FakeMemory : public PhysMemory {
 public:
  bool Init() override {
    ++inits;
    return init_result;
  }
  void Shutdown() override { ++shutdowns; }
  uint8_t ReadByte(uint64_t address) override {
    ++byte_reads;
    lowest_read = std::min(lowest_read, address);
    if (Failed(address, 1)) return 0;
    return At(address);
  }
  uint32_t ReadDword(uint64_t address) override {
    ++dword_reads;
    lowest_read = std::min(lowest_read, address);
    if (Failed(address, 4)) return 0;
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = At(address + i);
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }
  std::optional<FirmwareRsdp> FirmwareRsdpAddress() override { return firmware_rsdp; }
  ReadFailures Failures() const override { return failures; }
  std::string SourceName() const override { return source_name; }
  std::string InitError() const override { return init_error; }
  std::string MemoryClosed() const override { return memory_closed; }
  std::optional<KernelLogText> KernelLog() override {
    ++kernel_log_reads;
    return kernel_log;
  }
  std::optional<KernelLogText> KernelComplaints() override { return kernel_complaints; }
  std::vector<MemoryRegion> MemoryRegions() override { return regions; }
  bool KernelTableCopy(const std::string& signature, int instance, size_t max, std::vector<uint8_t>* out,
                       std::string* err) override {
    ++copy_reads;
    const auto it = kernel_copies.find({signature, instance});
    if (it == kernel_copies.end() || it->second.size() > max) {
      if (err) *err = "no kernel's copy of " + signature + " " + std::to_string(instance);
      return false;
    }
    *out = it->second;
    return true;
  }

  // Reads that touch [first, last] fail with error.
  void Refuse(uint64_t first, uint64_t last, int error) { refused_.push_back({first, last, error}); }

  void Put8(uint64_t a, uint8_t v) { bytes_[a] = v; }
  void Put32(uint64_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i) Put8(a + i, static_cast<uint8_t>(v >> (8 * i)));
  }
  void Put64(uint64_t a, uint64_t v) {
    Put32(a, static_cast<uint32_t>(v));
    Put32(a + 4, static_cast<uint32_t>(v >> 32));
  }
  void PutBytes(uint64_t a, const std::vector<uint8_t>& v) {
    for (size_t i = 0; i < v.size(); ++i) Put8(a + i, v[i]);
  }
  void PutText(uint64_t a, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) Put8(a + i, static_cast<uint8_t>(s[i]));
  }

  bool init_result = true;
  std::string init_error;
  std::string source_name = "fake memory";
  std::optional<FirmwareRsdp> firmware_rsdp;
  // Non-empty: memory is closed, as under lockdown.
  std::string memory_closed;
  std::optional<KernelLogText> kernel_log;
  int kernel_log_reads = 0;
  // The ACPI complaints of the boot log, and where they were read.
  std::optional<KernelLogText> kernel_complaints;
  ReadFailures failures;
  std::vector<MemoryRegion> regions;
  // The kernel's copies of tables, by signature and instance (from 1).
  std::map<std::pair<std::string, int>, std::vector<uint8_t>> kernel_copies;
  int copy_reads = 0;
  int inits = 0;
  int shutdowns = 0;
  uint64_t byte_reads = 0;
  uint64_t dword_reads = 0;
  uint64_t lowest_read = UINT64_MAX;

 private:
  struct Range {
    uint64_t first, last;
    int error;
  };
  bool Failed(uint64_t address, uint64_t n) {
    for (const Range& r : refused_) {
      if (address <= r.last && address + n - 1 >= r.first) {
        if (failures.count++ == 0) {
          failures.first_address = address;
          failures.first_error = r.error;
        }
        failures.last_error = r.error;
        return true;
      }
    }
    return false;
  }
  uint8_t At(uint64_t a) const {
    auto it = bytes_.find(a);
    return it == bytes_.end() ? 0 : it->second;
  }
  std::unordered_map<uint64_t, uint8_t> bytes_;
  std::vector<Range> refused_;
};

// Lays out ACPI structures in a FakeMemory.
class FirmwareBuilder {
 public:
  explicit FirmwareBuilder(FakeMemory& m) : m_(m) {}

  void Rsdp(uint64_t at, uint8_t revision, uint32_t rsdt, uint64_t xsdt,
            const std::string& oem = "NVTEST") {
    m_.PutText(at, "RSD PTR ");
    m_.Put8(at + 8, 0x5A);
    m_.PutText(at + 9, oem);
    m_.Put8(at + 15, revision);
    m_.Put32(at + 16, rsdt);
    if (revision >= 2) {
      m_.Put32(at + 20, 36);
      m_.Put64(at + 24, xsdt);
      m_.Put8(at + 32, 0xA5);
    }
  }
  // A table with a header only: signature and Length.
  void Table(uint64_t at, const std::string& signature, uint32_t length = 36) {
    m_.PutText(at, signature);
    m_.Put32(at + 4, length);
  }
  void Rsdt(uint64_t at, std::initializer_list<uint32_t> entries) {
    Table(at, "RSDT", 36 + 4 * static_cast<uint32_t>(entries.size()));
    uint64_t slot = at + 36;
    for (uint32_t e : entries) m_.Put32(slot, e), slot += 4;
  }
  void Xsdt(uint64_t at, std::initializer_list<uint64_t> entries) {
    Table(at, "XSDT", 36 + 8 * static_cast<uint32_t>(entries.size()));
    uint64_t slot = at + 36;
    for (uint64_t e : entries) m_.Put64(slot, e), slot += 8;
  }
  void Fadt(uint64_t at, uint32_t facs, uint32_t dsdt) {
    Table(at, "FACP", 116);
    m_.Put32(at + 36, facs);
    m_.Put32(at + 40, dsdt);
  }

 private:
  FakeMemory& m_;
};

// The example machine: RSDP at 0xF6A10, an RSDT and an XSDT each listing an
// FADT (with FACS and DSDT) and an APIC.
inline void BuildExampleMachine(FakeMemory& m) {
  FirmwareBuilder fw(m);
  fw.Rsdp(0xF6A10, 2, 0x7FEE0000, 0x7FEE0100);
  fw.Rsdt(0x7FEE0000, {0x7FEE0200, 0x7FEE0390});
  fw.Xsdt(0x7FEE0100, {0x7FEE0290, 0x7FEE0390});
  fw.Fadt(0x7FEE0200, 0x7FEF0000, 0x7FEE0400);
  fw.Fadt(0x7FEE0290, 0x7FEF0000, 0x7FEE0400);
  fw.Table(0x7FEE0390, "APIC");
  fw.Table(0x7FEF0000, "FACS", 64);
  fw.Table(0x7FEE0400, "DSDT");
}

}  // namespace norvane::test
