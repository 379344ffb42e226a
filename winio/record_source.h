// The kernel's own record of the firmware tables beside physical memory,
// for where /dev/mem is closed: the boot log's table list and the copies
// in /sys/firmware/acpi/tables (or, for the image-backed library, the files
// that stand in for them), as this process reads them itself.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kernel_log.h"
#include "page_reader.h"

namespace norvane::winio {

// The record as read by this process: the list once, when first asked
// for (one with no lines: the log no longer holds it); the copies from
// tables_dir (empty: none) each time.
class LocalRecord {
 public:
  using ListReader = std::function<std::optional<TableList>()>;
  using ComplaintReader = std::function<std::optional<ComplaintLog>()>;
  LocalRecord(ListReader read_list, std::string tables_dir, ComplaintReader read_complaints = {})
      : read_list_(std::move(read_list)),
        tables_dir_(std::move(tables_dir)),
        read_complaints_(std::move(read_complaints)) {}

  const std::optional<TableList>& List();
  // The log's ACPI complaints, read once, when first asked for.
  const std::optional<ComplaintLog>& Complaints();
  // Whether the boot log was read: with the list in it, or holding none
  // (then the window can say so).
  bool HasLog() { return List().has_value(); }
  // Whether the copies' folder can be read.
  bool HasTables() const;
  bool Copy(const std::string& signature, int instance, size_t max, std::vector<uint8_t>* out,
            int* error) const;

 private:
  ListReader read_list_;
  std::string tables_dir_;
  ComplaintReader read_complaints_;
  bool list_read_ = false;
  std::optional<TableList> list_;
  bool complaints_read_ = false;
  std::optional<ComplaintLog> complaints_;
};

// Memory that cannot be read: every read fails with closed.error.
class ClosedSource : public PageSource {
 public:
  ClosedSource(std::string name, ClosedMemory closed, MemoryMap map = MemoryMap(),
               std::optional<RsdpPointer> rsdp = std::nullopt)
      : name_(std::move(name)), closed_(std::move(closed)), map_(std::move(map)), rsdp_(rsdp) {}
  int ReadPage(uint64_t address, uint8_t* out) override;
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override;
  std::optional<RsdpPointer> FirmwareRsdp() override { return rsdp_; }
  MemoryMap Map() override { return map_; }
  std::string Name() const override { return name_; }
  std::optional<ClosedMemory> MemoryClosed() const override { return closed_; }

 private:
  std::string name_;
  ClosedMemory closed_;
  MemoryMap map_;
  std::optional<RsdpPointer> rsdp_;
};

// A source of memory (open or closed) with the record beside it.
class RecordSource : public PageSource {
 public:
  RecordSource(std::unique_ptr<PageSource> memory, LocalRecord record)
      : memory_(std::move(memory)), record_(std::move(record)) {}
  int ReadPage(uint64_t address, uint8_t* out) override { return memory_->ReadPage(address, out); }
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override {
    return memory_->ReadExact(address, out, n);
  }
  std::optional<RsdpPointer> FirmwareRsdp() override { return memory_->FirmwareRsdp(); }
  MemoryMap Map() override { return memory_->Map(); }
  std::string Name() const override { return memory_->Name(); }
  std::optional<ClosedMemory> MemoryClosed() const override { return memory_->MemoryClosed(); }
  std::optional<TableList> KernelTableList() override { return record_.List(); }
  std::optional<ComplaintLog> KernelComplaints() override { return record_.Complaints(); }
  bool TableCopy(const std::string& signature, int instance, size_t max, std::vector<uint8_t>* out,
                 int* error) override {
    return record_.Copy(signature, instance, max, out, error);
  }

 private:
  std::unique_ptr<PageSource> memory_;
  LocalRecord record_;
};

}  // namespace norvane::winio
