// The production library reads the kernel's /dev/mem: directly when this
// process may open it (root), else through norvane-helper, which pkexec
// starts as root and which drops to this user once /dev/mem is open.
// Where /dev/mem is closed (lockdown, a kernel without it) the kernel's
// record of the tables is served instead: read by this process as root,
// else by the helper.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "helper_client.h"
#include "kernel_log.h"
#include "memory_map.h"
#include "page_reader.h"
#include "platform_info.h"
#include "record_source.h"

#ifndef NORVANE_HELPER_PATH
#error "NORVANE_HELPER_PATH must name the installed norvane-helper"
#endif
#ifndef NORVANE_PKEXEC_PATH
#define NORVANE_PKEXEC_PATH "/usr/bin/pkexec"
#endif

namespace norvane::winio {

namespace {

constexpr char kTablesDir[] = "/sys/firmware/acpi/tables";

LocalRecord KernelRecord() {
  return LocalRecord(
      [] { return RecordTableList(); },
      kTablesDir, [] { return ReadKernelComplaints(); });
}

}  // namespace

std::unique_ptr<PageSource> OpenPhysicalMemory(std::string* err) {
  const int fd = OpenForReading("/dev/mem");
  if (fd >= 0) {
    return std::make_unique<RecordSource>(
        std::make_unique<DeviceSource>(fd, MemoryMap::LoadMachine(), FirmwareRsdpFromSysfs()), KernelRecord());
  }
  const int error = errno;

  // A helper that a root parent started already (the tests of the whole
  // program as a user do this).
  if (const char* fds = std::getenv("NORVANE_HELPER_FDS"); fds && *fds) return ConnectHelper(fds, err);

  const std::string lockdown = LockdownMode();
  const bool locked_down = !lockdown.empty() && lockdown != "none";
  const DevMemFallback fallback = ChooseDevMemFallback(error, ::geteuid() == 0, lockdown);
  if (fallback == DevMemFallback::kReadRecord) {
    // Root reads the kernel's record itself, when there is one to read.
    LocalRecord record = KernelRecord();
    if (record.HasLog() || record.HasTables()) {
      ClosedMemory closed{DevMemClosedError(error, lockdown), DevMemClosedText(error, lockdown)};
      return std::make_unique<RecordSource>(
          std::make_unique<ClosedSource>("/dev/mem", std::move(closed), MemoryMap::Load(),
                                         FirmwareRsdpFromSysfs()),
          std::move(record));
    }
    *err = DevMemOpenError(locked_down && error != ENOENT ? EPERM : error, lockdown);
    return nullptr;
  }
  // A user: the helper reads as root what this process may not, memory
  // or, where memory is closed to root as well, the record.
  if (fallback == DevMemFallback::kStartHelper)
    return StartHelper(NORVANE_PKEXEC_PATH, NORVANE_HELPER_PATH, err);
  *err = DevMemOpenError(error, lockdown);
  return nullptr;
}

}  // namespace norvane::winio
