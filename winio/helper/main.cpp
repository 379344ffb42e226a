// norvane-helper: the only part of Norvane that runs as root.
//
// libwinio.so starts it through pkexec when the user's own process may not
// open /dev/mem, or when /dev/mem is closed (lockdown, a kernel without it).
// It opens /dev/mem read-only where it can, reads what only root may read
// (the firmware's RSDP address, the devices' addresses in /proc/iomem, the
// table list of the kernel's boot log, and the kernel's copies of the
// tables, which it keeps open), works out from them and from memory where
// the firmware's tables lie (table_set.h), the only memory it will serve
// (never a device's, nor RAM the boot log lists no table in; the tables
// that hold a product key whole only once the program's start-up is
// over), drops to the user pkexec names in
// PKEXEC_UID, and from then on answers requests from its parent on
// stdin/stdout (helper_protocol.h) until its input ends, a request is
// malformed, an answer cannot be written or the parent dies.
// It takes no arguments and reads no environment variable but PKEXEC_UID.
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "helper_memory.h"
#include "helper_protocol.h"
#include "serve.h"
#include "table_set.h"

namespace norvane::winio::helper {
namespace {

void Say(const std::string& line) { std::fprintf(stderr, "norvane-helper: %s\n", line.c_str()); }

bool SendHello(const Hello& hello) {
  uint8_t bytes[kHelloSize];
  ToBytes(hello, bytes);
  size_t done = 0;
  while (done < sizeof bytes) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes + done, sizeof bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// PKEXEC_UID as a uid other than root's; nullopt when unset or not a plain
// decimal number.
std::optional<uid_t> PkexecUid() {
  const char* text = std::getenv("PKEXEC_UID");
  if (!text || !*text || std::strlen(text) > 10) return std::nullopt;
  uint64_t value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(*p - '0');
  }
  if (value == 0 || value >= static_cast<uid_t>(-1)) return std::nullopt;
  return static_cast<uid_t>(value);
}

bool AnyIdIsRoot() {
  uid_t r, e, s;
  gid_t gr, ge, gs;
  if (::getresuid(&r, &e, &s) != 0 || ::getresgid(&gr, &ge, &gs) != 0) return true;
  return r == 0 || e == 0 || s == 0 || gr == 0 || ge == 0 || gs == 0;
}

// Becomes uid and its primary group for good; returns 0 or the errno of the
// step that failed (EPERM when root could still be regained).
int DropTo(uid_t uid, gid_t gid) {
  if (::setgroups(1, &gid) != 0) return errno;
  if (::setresgid(gid, gid, gid) != 0) return errno;
  if (::setresuid(uid, uid, uid) != 0) return errno;
  uid_t r, e, s;
  gid_t gr, ge, gs;
  if (::getresuid(&r, &e, &s) != 0 || ::getresgid(&gr, &ge, &gs) != 0) return errno;
  if (r != uid || e != uid || s != uid || gr != gid || ge != gid || gs != gid) return EPERM;
  gid_t groups[2];
  const int count = ::getgroups(2, groups);
  if (count != 1 || groups[0] != gid) return EPERM;
  // The proof: root is out of reach now.
  if (::setuid(0) == 0 || ::setgid(0) == 0) return EPERM;
  return 0;
}

// Empties every capability set this process holds; returns 0 or an errno.
int DropCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capset, &header, data) != 0) return errno;
  // Ambient capabilities (Linux 4.3 on) went with the permitted set; say so
  // anyway where the kernel knows them.
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return errno;
  __user_cap_data_struct now[_LINUX_CAPABILITY_U32S_3] = {};
  header = {_LINUX_CAPABILITY_VERSION_3, 0};
  if (::syscall(SYS_capget, &header, now) != 0) return errno;
  for (const auto& set : now) {
    if (set.effective || set.permitted || set.inheritable) return EPERM;
  }
  return 0;
}

// Puts /dev/null on each of fds 0, 1 and 2 that is closed, so that nothing
// opened later (/dev/mem, a table's copy) becomes the helper's input or
// output.  False when one cannot be opened.
bool OpenStandardFds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      return false;
    }
  }
  return true;
}

int Run() {
  const pid_t parent = ::getppid();
  // A parent that has gone makes writes fail with EPIPE, which ends the
  // loop, rather than killing the helper halfway through an answer.
  std::signal(SIGPIPE, SIG_IGN);

  Hello hello;
  HelperMemory memory = OpenHelperMemory();
  SetLockdown(&hello, memory.lockdown);
  if (!memory.source) {
    hello.error = memory.error ? memory.error : EIO;
    if (!memory.HasRecord()) {
      hello.status = HelloStatus::kDevMemFailed;
      SendHello(hello);
      Say(std::string("cannot open physical memory: ") + std::strerror(hello.error));
      return 1;
    }
    // Memory is closed, the record is not: serve the record.
    hello.status = HelloStatus::kMemoryClosed;
  }
  Served served;
  served.memory = memory.source.get();
  served.memory_error = hello.error;
  served.map = memory.map;
  served.rsdp = memory.rsdp;
  served.table_list = memory.table_list;
  served.complaints = memory.complaints;
  served.tables = &memory.tables;
  // What it will serve, worked out from memory and the record alone before
  // any request is read: the firmware's tables, nothing else.
  if (memory.source) {
    WalkedTables walked = WalkTables(*memory.source, memory.map, memory.rsdp, memory.table_list);
    served.allowed = std::move(walked.allowed);
    served.product_keys = std::move(walked.product_keys);
  }

  // Never dumpable, so that the user it becomes cannot trace it or reach
  // its open /dev/mem through /proc (a change of credentials sets this as
  // well; this is for all other cases).
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  if (AnyIdIsRoot()) {
    const std::optional<uid_t> uid = PkexecUid();
    const passwd* user = uid ? ::getpwuid(*uid) : nullptr;
    if (!user) {
      hello.status = HelloStatus::kNoUser;
      hello.error = uid ? ENOENT : EINVAL;
      SendHello(hello);
      Say(uid ? "PKEXEC_UID names no user" : "runs as root only through pkexec, which names the user in PKEXEC_UID");
      return 1;
    }
    if (const int error = DropTo(*uid, user->pw_gid)) {
      hello.status = HelloStatus::kDropFailed;
      hello.error = error;
      SendHello(hello);
      Say(std::string("cannot drop root rights: ") + std::strerror(error));
      return 1;
    }
  }
  int error = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 ? DropCapabilities() : errno;
  if (error) {
    hello.status = HelloStatus::kDropFailed;
    hello.error = error;
    SendHello(hello);
    Say(std::string("cannot give up its capabilities: ") + std::strerror(error));
    return 1;
  }
  // Set only now: a change of credentials clears it.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0 || ::getppid() != parent) return 1;

  if (!SendHello(hello)) return 1;
  std::string why;
  if (!ServeRequests(STDIN_FILENO, STDOUT_FILENO, served, &why)) {
    Say(why);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace norvane::winio::helper

int main(int argc, char**) {
  // First of all, before anything is opened.
  if (!norvane::winio::helper::OpenStandardFds()) return 1;
  if (argc > 1) {
    std::fputs("norvane-helper takes no arguments: libwinio.so starts it through pkexec\n", stderr);
    return 2;
  }
  return norvane::winio::helper::Run();
}
