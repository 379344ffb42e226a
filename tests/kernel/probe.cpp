// The guest side of the real-kernel check (tests/kernel/run): runs the
// program's discovery over the production libwinio.so, exactly as the window
// does, and prints what the window would show as plain "key: value" lines.
//
//   kernel_probe                       as root: the library opens /dev/mem itself
//   kernel_probe --helper PATH --user UID
//                                      as root: starts PATH (norvane-helper) on
//                                      two pipes with PKEXEC_UID=UID, drops to
//                                      UID, and lets the library read through
//                                      that helper (NORVANE_HELPER_FDS)
//
// Lines (values never hold a line break):
//   uid: N                    the probe's user id when it reads
//   devmem: ok | ERRNO text   whether this process itself can open /dev/mem
//   source: TEXT              where the library says it reads from
//   message: TEXT             the message box of a failed run
//   init-error: TEXT          why InitPhysAccess failed
//   reason: TEXT              why no RSDP was found
//   rsdp: 0xADDR WHERE        WHERE is bios-area, efi-systab or boot-params
//   failures: N first 0xADDR errno NAME last NAME
//   status: TEXT              the main window's status line
//   memory-closed: TEXT       why memory itself cannot be read, when so
//   record-source: TEXT       where the kernel's record was read, when it was
//   record: rsdp=yes|no rsdt=N|- xsdt=N|- facp=memory|copy|log signatures=N list=read|gone|unread
//                             what the tree took from the kernel's record; list: its
//                             boot-log table list read, gone from the log, or not read
//   summary: TEXT             one of the eight lines
//   tree: TEXT                one line of the outline, its indent kept
//   child-read: SIG 0xADDR ok | ERRNO
//                             a 4-byte read, once the start-up is over, of
//                             each FACS and DSDT node the tree shows (SIG:
//                             FACS or DSDT, the node's kind)
//   outside-read: NAME 0xADDR ok | ERRNO
//                             through the helper only: a 4-byte read outside
//                             the firmware tables (hpet, lapic, ram), which
//                             the helper must refuse
//   helper-exit: N | signal N | running
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>

#include "discovery.h"
#include "table_tree.h"
#include "winio_memory.h"

namespace {

void Put(const char* key, const std::string& value) {
  std::string flat = value;
  for (char& c : flat)
    if (c == '\n' || c == '\r') c = ' ';
  std::printf("%s: %s\n", key, flat.c_str());
}

std::string ErrnoName(int error) {
  if (error == 0) return "0";
  const char* name = strerrorname_np(error);
  return name ? name : std::to_string(error);
}

std::string ErrnoText(int error) {
  return ErrnoName(error) + " " + std::strerror(error);
}

std::string Hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%" PRIX64, value);
  return buf;
}

const char* FacpKey(norvane::FacpFieldsFrom from) {
  switch (from) {
    case norvane::FacpFieldsFrom::kMemory: return "memory";
    case norvane::FacpFieldsFrom::kKernelCopy: return "copy";
    case norvane::FacpFieldsFrom::kKernelLog: return "log";
  }
  return "?";
}

// What the report took from the kernel's record, as one line of words.
std::string RecordWords(const norvane::RecordUse& r) {
  auto entries = [](bool from_record, uint32_t count) {
    return from_record ? std::to_string(count) : std::string("-");
  };
  return std::string("rsdp=") + (r.rsdp ? "yes" : "no") + " rsdt=" +
         entries(r.rsdt_from_record, r.rsdt_entries) + " xsdt=" +
         entries(r.xsdt_from_record, r.xsdt_entries) + " facp=" + FacpKey(r.facp_fields) +
         " signatures=" + std::to_string(r.signatures) +
         " list=" + (r.no_table_list ? "gone" : r.source.empty() ? "unread" : "read");
}

const char* SourceKey(norvane::RsdpSource source) {
  switch (source) {
    case norvane::RsdpSource::kBiosArea: return "bios-area";
    case norvane::RsdpSource::kEfiSystemTable: return "efi-systab";
    case norvane::RsdpSource::kBootParams: return "boot-params";
    case norvane::RsdpSource::kKernelLog: return "kernel-log";
    case norvane::RsdpSource::kDump: return "dump";
  }
  return "?";
}

// A helper started by us, read through by the library.
struct StartedHelper {
  pid_t pid = -1;
};

// Starts the helper as root on two pipes, with nothing in its environment
// but PKEXEC_UID (as pkexec leaves it), and gives the library our ends.
bool StartHelper(const char* path, uid_t uid, StartedHelper* helper, std::string* err) {
  int to_helper[2];
  int from_helper[2];
  if (pipe2(to_helper, O_CLOEXEC) != 0 || pipe2(from_helper, O_CLOEXEC) != 0) {
    *err = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const std::string uid_var = "PKEXEC_UID=" + std::to_string(uid);
  const pid_t pid = fork();
  if (pid < 0) {
    *err = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // dup2 leaves the new descriptors open across exec; the rest close.
    if (dup2(to_helper[0], STDIN_FILENO) < 0 || dup2(from_helper[1], STDOUT_FILENO) < 0) _exit(126);
    char* argv[] = {const_cast<char*>(path), nullptr};
    char* envp[] = {const_cast<char*>(uid_var.c_str()), nullptr};
    execve(path, argv, envp);
    _exit(127);
  }
  close(to_helper[0]);
  close(from_helper[1]);
  helper->pid = pid;
  const std::string fds = std::to_string(from_helper[0]) + "," + std::to_string(to_helper[1]);
  setenv("NORVANE_HELPER_FDS", fds.c_str(), 1);
  return true;
}

bool DropTo(uid_t uid, std::string* err) {
  const gid_t gid = static_cast<gid_t>(uid);  // the guest's user has a group of the same number
  if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    *err = std::string("dropping to the user: ") + std::strerror(errno);
    return false;
  }
  if (setuid(0) == 0) {
    *err = "dropping to the user: root could be taken back";
    return false;
  }
  return true;
}

// How the helper ended, waiting up to a few seconds for it: the library
// ends it at ShutdownPhysAccess.
std::string HelperEnd(const StartedHelper& helper) {
  for (int i = 0; i < 50; ++i) {
    int status = 0;
    const pid_t r = waitpid(helper.pid, &status, WNOHANG);
    if (r == helper.pid) {
      if (WIFEXITED(status)) return std::to_string(WEXITSTATUS(status));
      if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    }
    if (r < 0) return std::string("waitpid: ") + std::strerror(errno);
    poll(nullptr, 0, 100);
  }
  kill(helper.pid, SIGKILL);
  waitpid(helper.pid, nullptr, 0);
  return "running";
}

int Usage() {
  std::fprintf(stderr, "usage: kernel_probe [--helper PATH --user UID]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  const char* helper_path = nullptr;
  std::optional<uid_t> user;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--helper" && i + 1 < argc) {
      helper_path = argv[++i];
    } else if (arg == "--user" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long v = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || v == 0 || v > 65535) return Usage();
      user = static_cast<uid_t>(v);
    } else {
      return Usage();
    }
  }
  if ((helper_path != nullptr) != user.has_value()) return Usage();

  StartedHelper helper;
  if (helper_path) {
    std::string err;
    if (!StartHelper(helper_path, *user, &helper, &err) || !DropTo(*user, &err)) {
      Put("probe-error", err);
      if (helper.pid > 0) kill(helper.pid, SIGKILL);
      return 1;
    }
  }

  Put("uid", std::to_string(getuid()));
  const int own = open("/dev/mem", O_RDONLY | O_CLOEXEC);
  Put("devmem", own >= 0 ? "ok" : ErrnoText(errno));
  if (own >= 0) close(own);

  norvane::WinIoMemory memory;
  if (!memory.Init()) {
    Put("message", "WinIO Initialize Error!");
    Put("init-error", memory.InitError());
    memory.Shutdown();
    if (helper.pid > 0) Put("helper-exit", HelperEnd(helper));
    return 0;
  }
  Put("source", memory.SourceName());

  norvane::PlainTableTree tree;
  norvane::PlainSummary summary;
  const norvane::DiscoveryReport report = norvane::RunDiscovery(memory, tree, summary);
  if (report.status != norvane::DiscoveryStatus::kOk) {
    Put("message", norvane::DiscoveryMessage(report.status));
    if (!report.reason.empty()) Put("reason", report.reason);
  } else {
    Put("rsdp", Hex(report.rsdp_address) + " " + SourceKey(report.rsdp_source));
  }
  const norvane::ReadFailures& f = report.failures;
  Put("failures", std::to_string(f.count) + " first " + Hex(f.first_address) + " errno " +
                      ErrnoName(f.first_error) + " last " + ErrnoName(f.last_error));
  Put("status", norvane::StatusLine(memory.SourceName(), report));
  if (!report.memory_closed.empty()) Put("memory-closed", report.memory_closed);
  if (!report.record.source.empty()) Put("record-source", report.record.source);
  Put("record", RecordWords(report.record));
  for (const std::string& line : summary.lines) Put("summary", line);
  std::istringstream outline(tree.Outline());
  for (std::string line; std::getline(outline, line);) Put("tree", line);
  // The window is up; what it reads from now on is not start-up.
  memory.StartupDone();

  // What the FACP's pointers lead to, read as the details of the node
  // would: where a FACP lies, a refusal says why.
  for (const norvane::ShownTable& t : report.tables) {
    const bool facs = t.kind == norvane::TableKind::kFirmwareCtrl;
    if ((!facs && t.kind != norvane::TableKind::kDsdt) || !t.address) continue;
    uint8_t bytes[4];
    int error = 0;
    uint64_t failed_at = 0;
    const bool ok = memory.ReadBlock(*t.address, bytes, sizeof bytes, &error, &failed_at);
    Put("child-read", std::string(facs ? "FACS " : "DSDT ") + Hex(*t.address) + " " + (ok ? "ok" : ErrnoName(error)));
  }

  if (helper.pid > 0) {
    // Device registers and RAM that no table lies in: the HPET, the local
    // APIC, and System RAM at 16 MiB.
    const struct {
      const char* name;
      uint64_t address;
    } outside[] = {{"hpet", 0xFED00000}, {"lapic", 0xFEE00000}, {"ram", 0x1000000}};
    for (const auto& o : outside) {
      uint8_t bytes[4];
      int error = 0;
      uint64_t failed_at = 0;
      const bool ok = memory.ReadBlock(o.address, bytes, sizeof bytes, &error, &failed_at);
      Put("outside-read", std::string(o.name) + " " + Hex(o.address) + " " + (ok ? "ok" : ErrnoName(error)));
    }
  }

  memory.Shutdown();
  if (helper.pid > 0) Put("helper-exit", HelperEnd(helper));
  return 0;
}
