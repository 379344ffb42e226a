#include "iasl_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace norvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The most of iasl's own messages kept, each stream: the end, where it
// says what went wrong.
constexpr size_t kKeptMessages = 16 << 10;
// How long a wait lasts where the kernel has no process file descriptors.
constexpr int kChildPollMs = 20;
// How long the keeper goes on killing what iasl left.
constexpr int kSweepMs = 3000;
// Exit codes of a child that could not become iasl.
constexpr int kExitCannotDrop = 126;
constexpr int kExitCannotExec = 127;

std::string Errno(int error) { return std::strerror(error); }

int PidFd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// ---- The keeper and iasl, between fork and exec: async-signal-safe calls only. ----

void ChildSay(int fd, const char* what, int error) {
  char digits[16];
  int n = 0;
  unsigned value = static_cast<unsigned>(error);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 16);
  char line[160];
  size_t at = 0;
  for (const char* p = what; *p && at < sizeof line - 24; ++p) line[at++] = *p;
  for (const char* p = " (errno "; *p; ++p) line[at++] = *p;
  while (n > 0) line[at++] = digits[--n];
  line[at++] = ')';
  line[at++] = '\n';
  (void)!::write(fd, line, at);
}

void Nap(long ns) {
  timespec t = {0, ns};
  ::nanosleep(&t, nullptr);
}

struct Plan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const char* dir_path;
  int dir_fd;
  int devnull;
  int out;      // the pipes' write ends: iasl's stdout and stderr
  int err;
  int control;  // the program's pipe: a byte stops the run, its end means the program is gone
  int program_ends[4];  // the program's ends of the pipes, which the keeper closes
  int status;   // where the keeper writes iasl's wait status
  std::optional<ChildUser> user;
  uint64_t output_limit;
  uint64_t address_space;
  uint64_t processes;
  pid_t parent;
};

void DefaultSignals() {
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The program ignores SIGXFSZ for its own saves; iasl must end at the limit.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGXFSZ, SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);
}

[[noreturn]] void IaslMain(const Plan& plan, pid_t keeper) {
  // A session and process group of its own, with no terminal.
  ::setsid();
  if (::dup2(plan.devnull, STDIN_FILENO) < 0 || ::dup2(plan.out, STDOUT_FILENO) < 0 ||
      ::dup2(plan.err, STDERR_FILENO) < 0)
    ::_exit(kExitCannotExec);
  if (::fchdir(plan.dir_fd) != 0) {
    ChildSay(STDERR_FILENO, "norvane: cannot enter the directory for iasl", errno);
    ::_exit(kExitCannotExec);
  }
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  if (::getppid() != keeper) ::_exit(kExitCannotExec);
  // One byte past the limit: a file that reaches it was cut short.
  const rlimit file_size = {plan.output_limit + 1, plan.output_limit + 1};
  const rlimit no_core = {0, 0};
  // At most what it may have already: a limit is only ever lowered.
  rlimit address_space, processes;
  if (::getrlimit(RLIMIT_AS, &address_space) != 0 || ::getrlimit(RLIMIT_NPROC, &processes) != 0)
    ::_exit(kExitCannotExec);
  address_space.rlim_cur = address_space.rlim_max = std::min<rlim_t>(address_space.rlim_max, plan.address_space);
  processes.rlim_cur = processes.rlim_max = std::min<rlim_t>(processes.rlim_max, plan.processes);
  ::setrlimit(RLIMIT_FSIZE, &file_size);
  ::setrlimit(RLIMIT_CORE, &no_core);
  // Set after the change of user, so that the exec itself is not refused.
  if (::setrlimit(RLIMIT_AS, &address_space) != 0 || ::setrlimit(RLIMIT_NPROC, &processes) != 0) {
    ChildSay(STDERR_FILENO, "norvane: cannot limit iasl", errno);
    ::_exit(kExitCannotExec);
  }
  // Nothing of the program's but the three standard streams.
  if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
    for (int fd = 3; fd < 4096; ++fd) ::close(fd);
  ::execve(plan.program, plan.argv, plan.envp);
  ChildSay(STDERR_FILENO, "norvane: cannot start iasl", errno);
  ::_exit(kExitCannotExec);
}

// The number in a /proc name, or 0.
pid_t Number(const char* name) {
  pid_t n = 0;
  if (!*name) return 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 100'000'000) return 0;
    n = n * 10 + (*p - '0');
  }
  return n;
}

// The parent's number from /proc/PID/stat ("pid (comm) S ppid ..."), or -1.
pid_t ParentOf(pid_t pid) {
  char path[32] = "/proc/";
  char digits[12];
  int n = 0;
  for (pid_t v = pid; v > 0 && n < 11; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  size_t at = 6;
  while (n > 0) path[at++] = digits[--n];
  for (const char* p = "/stat"; *p; ++p) path[at++] = *p;
  path[at] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char stat[512];
  const ssize_t got = ::read(fd, stat, sizeof stat - 1);
  ::close(fd);
  if (got <= 0) return -1;
  const char* close_paren = nullptr;
  for (ssize_t i = 0; i < got; ++i)
    if (stat[i] == ')') close_paren = stat + i;
  if (!close_paren || close_paren + 4 >= stat + got) return -1;
  const char* p = close_paren + 4;  // past ") S "
  pid_t ppid = 0;
  while (p < stat + got && *p >= '0' && *p <= '9') ppid = ppid * 10 + (*p++ - '0');
  return ppid;
}

// Kills every child of this process; true when it had one.
bool KillChildren() {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return false;
  const pid_t self = ::getpid();
  bool any = false;
  alignas(8) char buffer[8192];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      // struct linux_dirent64: d_ino, d_off, d_reclen, d_type, d_name.
      unsigned short reclen;
      std::memcpy(&reclen, buffer + at + 16, sizeof reclen);
      const pid_t pid = Number(buffer + at + 19);
      if (pid > 0 && pid != self && ParentOf(pid) == self) {
        ::kill(pid, SIGKILL);
        any = true;
      }
      at += reclen;
    }
  }
  ::close(proc);
  return any;
}

// Empties the directory iasl ran in (it makes no directories) and removes it.
void RemoveDirectory(int dir_fd, const char* path) {
  alignas(8) char buffer[4096];
  for (int pass = 0; pass < 64; ++pass) {
    ::lseek(dir_fd, 0, SEEK_SET);
    bool removed = false;
    for (;;) {
      const long got = ::syscall(SYS_getdents64, dir_fd, buffer, sizeof buffer);
      if (got <= 0) break;
      for (long at = 0; at < got;) {
        unsigned short reclen;
        std::memcpy(&reclen, buffer + at + 16, sizeof reclen);
        const char* name = buffer + at + 19;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
            (::unlinkat(dir_fd, name, 0) == 0 || ::unlinkat(dir_fd, name, AT_REMOVEDIR) == 0))
          removed = true;
        at += reclen;
      }
    }
    if (!removed) break;
  }
  ::rmdir(path);
}

// Gives the program iasl's wait status, and ends.
[[noreturn]] void Report(int fd, int wait_status) {
  (void)!::write(fd, &wait_status, sizeof wait_status);
  ::_exit(0);
}

[[noreturn]] void KeeperMain(const Plan& plan) {
  ::setpgid(0, 0);
  // The program's end of the control pipe must be the program's only.
  for (int fd : plan.program_ends) ::close(fd);
  DefaultSignals();
  int status = 0;
  if (plan.user) {
    const gid_t gid = plan.user->gid;
    if (::setgroups(1, &gid) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(plan.user->uid, plan.user->uid, plan.user->uid) != 0 ||
        (plan.user->uid != 0 && (::setuid(0) == 0 || ::geteuid() == 0))) {
      ChildSay(plan.err, "norvane: cannot give up root to run iasl", errno);
      Report(plan.status, kExitCannotDrop << 8);
    }
  }
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  // What iasl leaves behind comes to the keeper when its parent ends.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  if (::getppid() != plan.parent) ::_exit(0);
  const pid_t keeper = ::getpid();
  const pid_t iasl = ::fork();
  if (iasl == 0) IaslMain(plan, keeper);
  if (iasl < 0) {
    ChildSay(plan.err, "norvane: cannot start iasl", errno);
    Report(plan.status, kExitCannotExec << 8);
  }
  ::close(plan.out);
  ::close(plan.err);
  const int iasl_fd = PidFd(iasl);

  bool program_gone = false;
  for (;;) {
    pollfd fds[2] = {{plan.control, POLLIN, 0}, {iasl_fd, POLLIN, 0}};
    if (::poll(fds, 2, iasl_fd >= 0 ? -1 : kChildPollMs) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      char stop;
      ssize_t got;
      while ((got = ::read(plan.control, &stop, 1)) < 0 && errno == EINTR) {
      }
      program_gone = got <= 0;
      break;
    }
    if (iasl_fd < 0 || fds[1].revents) {
      // Not reaped yet: while it is a zombie, its session's number cannot
      // go to anyone else.
      siginfo_t info = {};
      if (::waitid(P_PID, static_cast<id_t>(iasl), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == iasl)
        break;
    }
  }
  ::kill(-iasl, SIGKILL);
  ::kill(iasl, SIGKILL);
  while (::waitpid(iasl, &status, 0) < 0 && errno == EINTR) {
  }
  // Everything else: children it started with a session of their own, and
  // their children as each parent dies.
  for (int waited = 0; waited < kSweepMs;) {
    const bool any = KillChildren();
    int ignored;
    pid_t reaped;
    while ((reaped = ::waitpid(-1, &ignored, WNOHANG)) > 0) {
    }
    if (!any && reaped < 0 && errno == ECHILD) break;
    Nap(1'000'000);
    ++waited;
  }
  if (program_gone) RemoveDirectory(plan.dir_fd, plan.dir_path);
  Report(plan.status, status);
}

// ---- The program's side. ----

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
  bool Make() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.Reset(fds[0]);
    write.Reset(fds[1]);
    return true;
  }
};

// Reads what a stream has now into *kept (its end), counting every byte.
// False once it has ended.
bool Drain(int fd, std::string* kept, uint64_t* said) {
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN;
    *said += static_cast<uint64_t>(got);
    kept->append(buffer, static_cast<size_t>(got));
    if (kept->size() > 2 * kKeptMessages) kept->erase(0, kept->size() - kKeptMessages);
  }
}

}  // namespace

IaslOutcome RunIasl(const IaslRun& run, const CancelFlag& cancel) {
  IaslOutcome outcome;
  auto fail = [&](const std::string& why) {
    outcome.stopped = DisassemblyStatus::kFailed;
    outcome.error = why;
    return outcome;
  };
  std::vector<std::string> args = run.args;
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "LC_ALL=C"};
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  Pipe out, err, control, status;
  if (!out.Make() || !err.Make() || !control.Make() || !status.Make()) return fail("no pipe: " + Errno(errno));
  Fd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (devnull.get() < 0) return fail("/dev/null: " + Errno(errno));
  const Plan plan = {run.program.c_str(),
                     argv.data(),
                     envp.data(),
                     run.dir_path.c_str(),
                     run.dir_fd,
                     devnull.get(),
                     out.write.get(),
                     err.write.get(),
                     control.read.get(),
                     {control.write.get(), out.read.get(), err.read.get(), status.read.get()},
                     status.write.get(),
                     run.user,
                     run.output_limit,
                     run.address_space,
                     run.processes,
                     ::getpid()};
  const pid_t keeper = ::fork();
  if (keeper == 0) KeeperMain(plan);
  const int fork_error = errno;
  out.write.Close();
  err.write.Close();
  control.read.Close();
  status.write.Close();
  devnull.Close();
  if (keeper < 0) return fail("fork: " + Errno(fork_error));
  ::setpgid(keeper, keeper);
  ::fcntl(out.read.get(), F_SETFL, O_NONBLOCK);
  ::fcntl(err.read.get(), F_SETFL, O_NONBLOCK);
  Fd keeper_fd(PidFd(keeper));

  // Waits for the keeper's end (iasl's, and what it left), reading what
  // iasl says, until a limit or a cancel.
  const Clock::time_point deadline = Clock::now() + run.time_limit;
  uint64_t said = 0;
  bool out_open = true, err_open = true;
  bool exited = false;
  DisassemblyStatus stopped = DisassemblyStatus::kDone;
  while (!exited) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      stopped = DisassemblyStatus::kTimedOut;
      break;
    }
    pollfd fds[4] = {{cancel.fd(), POLLIN, 0},
                     {keeper_fd.get(), POLLIN, 0},
                     {out_open ? out.read.get() : -1, POLLIN, 0},
                     {err_open ? err.read.get() : -1, POLLIN, 0}};
    const int wait_ms = keeper_fd.get() >= 0 ? static_cast<int>(std::min<long long>(left, 1000)) : kChildPollMs;
    if (::poll(fds, 4, wait_ms) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      stopped = DisassemblyStatus::kCancelled;
      break;
    }
    if (out_open && fds[2].revents) out_open = Drain(out.read.get(), &outcome.out, &said);
    if (err_open && fds[3].revents) err_open = Drain(err.read.get(), &outcome.err, &said);
    if (said > run.output_limit) {
      stopped = DisassemblyStatus::kTooMuchOutput;
      break;
    }
    if (keeper_fd.get() < 0 || fds[1].revents) {
      siginfo_t info = {};
      exited = ::waitid(P_PID, static_cast<id_t>(keeper), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == keeper;
    }
  }
  if (!exited) {
    // A byte asks the keeper to stop iasl and all it started.
    const char stop = 's';
    (void)!::write(control.write.get(), &stop, 1);
  }
  int keeper_status = 0;
  while (::waitpid(keeper, &keeper_status, 0) < 0 && errno == EINTR) {
  }
  control.write.Close();
  // What it wrote last.
  if (out_open) Drain(out.read.get(), &outcome.out, &said);
  if (err_open) Drain(err.read.get(), &outcome.err, &said);

  outcome.stopped = stopped;
  if (stopped != DisassemblyStatus::kDone) return outcome;
  if (said > run.output_limit) {
    outcome.stopped = DisassemblyStatus::kTooMuchOutput;
    return outcome;
  }
  int wait_status = 0;
  if (::read(status.read.get(), &wait_status, sizeof wait_status) != sizeof wait_status)
    return fail("the process that runs it ended early (" + std::to_string(keeper_status) + ")");
  outcome.status = wait_status;
  return outcome;
}

}  // namespace norvane::platform
