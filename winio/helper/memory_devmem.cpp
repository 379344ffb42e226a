// The installed norvane-helper reads the kernel's /dev/mem, and its record
// of the tables for where /dev/mem is closed.
#include <cerrno>

#include "helper_memory.h"
#include "memory_map.h"
#include "platform_info.h"

namespace norvane::winio::helper {

HelperMemory OpenHelperMemory() {
  HelperMemory memory;
  memory.lockdown = LockdownMode();
  // /sys/firmware/efi/systab, and the addresses of /proc/iomem, are
  // root's alone: read them now.
  memory.map = MemoryMap::LoadMachine();
  memory.rsdp = FirmwareRsdpFromSysfs();
  const int fd = OpenForReading("/dev/mem");
  if (fd < 0) {
    memory.error = errno;
  } else {
    memory.source = std::make_unique<DeviceSource>(fd, memory.map, memory.rsdp);
  }
  // Only the table list of the boot log and its ACPI complaints, bounded,
  // never the rest of it.
  memory.table_list = RecordTableList();
  memory.complaints = ReadKernelComplaints();
  memory.tables = TableFiles::Open("/sys/firmware/acpi/tables");
  return memory;
}

}  // namespace norvane::winio::helper
