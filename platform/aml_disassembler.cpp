/*
 * Runs iasl on a table in a child process and returns the text it wrote. Disassemble() finds the
 * program, fills a TempDir with the input files, forks, and waits on three descriptors at once:
 * the cancel flag, the child and the pipe with its messages. ChildMain() gives up root and sets
 * limits before it becomes iasl. The parent then kills the whole process group, reaps the child,
 * and only after that reads the output file, so nothing is still writing to it. TempDir's
 * destructor clears up on every return path.
 */
#include "aml_disassembler.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace norvane::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kTableFile[] = "table.aml";
constexpr char kOutputFile[] = "table.dsl";
// The most of iasl's own messages kept for a failure's report: the end,
// where it says what went wrong.
constexpr size_t kKeptMessages = 16 << 10;
// How long a wait lasts where the kernel has no process file descriptors.
constexpr int kChildPollMs = 20;
// Exit codes of a child that could not become iasl.
constexpr int kExitCannotDrop = 126;
// Used for every step before iasl starts except the change of user. Disassemble() sees either code
// as a nonzero exit status and reports kFailed, with the line from ChildSay() where one was
// written.
constexpr int kExitCannotExec = 127;

std::string Errno(int error) { return std::strerror(error); }

// write(2) may take only part of the data, so the loop goes on from where it stopped. No data at
// all counts as success. On false, errno is still that of the failed write, which the caller puts
// in its message.
bool WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(fd, data, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// Removes everything in the directory at fd, never following a symbolic
// link; depth bounds what a hostile tree can ask for.
void RemoveContents(int fd, int depth) {
  // closedir() closes the descriptor it was given, and fd is still needed for the removals below,
  // so the listing gets a duplicate.
  const int listing_fd = ::dup(fd);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (!listing) {
    ::close(listing_fd);
    return;
  }
  // The names are collected first, so that entries are not removed from a directory while it is
  // being read.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  for (const std::string& name : names) {
    // Without AT_REMOVEDIR this removes files and links but fails on a directory, which is then
    // emptied and removed below. At depth 0 a directory is left where it is.
    if (::unlinkat(fd, name.c_str(), 0) == 0 || depth <= 0) continue;
    const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) continue;
    RemoveContents(sub, depth - 1);
    ::close(sub);
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
  }
}

// The private directory of one run, removed with everything in it when
// the run ends.  All use of it goes through its descriptor.
class TempDir {
 public:
  // A negative fd_ means Make() never got hold of a directory, so there is nothing to remove. The
  // contents go first because rmdir() takes only an empty directory.
  ~TempDir() {
    if (fd_ < 0) return;
    RemoveContents(fd_, 8);
    ::close(fd_);
    ::rmdir(path_.c_str());
  }

  // mkdtemp() replaces the X's in pattern with a unique name and makes the directory with mode
  // 0700. If the later change of owner fails, fd_ is already set and the destructor removes the
  // directory.
  bool Make(const std::string& parent, const std::optional<ChildUser>& user, std::string* err) {
    std::string pattern = parent + "/norvane-iasl-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
      *err = "cannot make a directory in " + parent + ": " + Errno(errno);
      return false;
    }
    path_ = pattern;
    fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
      *err = "cannot open " + path_ + ": " + Errno(errno);
      ::rmdir(path_.c_str());
      return false;
    }
    user_ = user;
    // With mode 0700 only the owner can enter, so iasl under another account could neither read
    // its input nor create its output without this.
    if (user_ && ::fchown(fd_, user_->uid, user_->gid) != 0) {
      *err = "cannot give " + path_ + " to the user iasl runs as: " + Errno(errno);
      return false;
    }
    return true;
  }

  // O_EXCL makes a name that already exists an error instead of overwriting it. The file has mode
  // 0600, so it too must be handed to the user iasl runs as.
  bool Write(const char* name, std::span<const uint8_t> bytes, std::string* err) {
    const int fd = ::openat(fd_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      *err = "cannot write " + path_ + "/" + name + ": " + Errno(errno);
      return false;
    }
    bool ok = WriteAll(fd, bytes.data(), bytes.size());
    if (!ok) *err = "cannot write " + path_ + "/" + name + ": " + Errno(errno);
    if (ok && user_ && ::fchown(fd, user_->uid, user_->gid) != 0) {
      *err = "cannot give " + path_ + "/" + name + " to the user iasl runs as: " + Errno(errno);
      ok = false;
    }
    ::close(fd);
    return ok;
  }

  // What iasl wrote to name: a regular file, not a link, and, when it ran
  // as another user, that user's; at most limit bytes.
  enum class Read { kOk, kMissing, kTooLarge, kRefused };
  // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps the open from waiting if the
  // name is a pipe. The type and owner are then checked on the open descriptor, so they belong to
  // the very file that is read. kTooLarge and kMissing leave err unset.
  Read ReadOutput(const char* name, uint64_t limit, std::string* out, std::string* err) {
    const int fd = ::openat(fd_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return Read::kMissing;
      *err = errno == ELOOP ? "its output " + std::string(name) + " is not a file that iasl wrote"
                            : "its output " + std::string(name) + " cannot be read: " + Errno(errno);
      return Read::kRefused;
    }
    struct stat st;
    Read result = Read::kOk;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (user_ && st.st_uid != user_->uid)) {
      *err = "its output " + std::string(name) + " is not a file that iasl wrote";
      result = Read::kRefused;
    } else if (static_cast<uint64_t>(st.st_size) > limit) {
      result = Read::kTooLarge;
    } else {
      out->resize(static_cast<size_t>(st.st_size));
      size_t have = 0;
      while (have < out->size()) {
        const ssize_t got = ::read(fd, out->data() + have, out->size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
      }
      // If the file ended before the size fstat() gave, the unread tail is cut off.
      out->resize(have);
    }
    ::close(fd);
    return result;
  }

  int fd() const { return fd_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::optional<ChildUser> user_;
};

// ---- The child, between fork and exec: async-signal-safe calls only. ----

void ChildSay(int fd, const char* what, int error) {
  // Formats by hand because std::to_string and printf are not async-signal-safe. The digits come
  // out last first: errno 13 is stored as 3, 1 and copied backwards.
  char digits[16];
  int n = 0;
  unsigned value = static_cast<unsigned>(error);
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && n < 16);
  char line[160];
  size_t at = 0;
  // The 24 bytes held back cover the longest ending: 8 for the opening words, 10 digits, the
  // bracket and the line break make 20.
  for (const char* p = what; *p && at < sizeof line - 24; ++p) line[at++] = *p;
  for (const char* p = " (errno "; *p; ++p) line[at++] = *p;
  while (n > 0) line[at++] = digits[--n];
  line[at++] = ')';
  line[at++] = '\n';
  (void)!::write(fd, line, at);
}

// Everything the child needs, built before the fork because the child must not allocate. The
// pointers refer to strings owned by Disassemble(), of which the child has its own copy after
// fork().
struct ChildPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  int dir_fd;
  int devnull;
  int output;  // the pipe's write end: iasl's stdout and stderr
  std::optional<ChildUser> user;
  uint64_t output_limit;
  pid_t parent;
};

// Never returns: it ends in execve() or _exit(), so no destructor runs in the child and the
// parent's TempDir is not removed from here. It leads a process group of its own, which lets the
// parent kill iasl and its helpers together.
[[noreturn]] void ChildMain(const ChildPlan& plan) {
  ::setpgid(0, 0);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The program ignores SIGXFSZ for its own saves; iasl must end at the limit.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across execve(), so each is put back to its default here.
  for (int sig : {SIGXFSZ, SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(sig, &dfl, nullptr);

  if (::dup2(plan.devnull, STDIN_FILENO) < 0 || ::dup2(plan.output, STDOUT_FILENO) < 0 ||
      ::dup2(plan.output, STDERR_FILENO) < 0)
    ::_exit(kExitCannotExec);
  // iasl gets bare file names such as table.aml, which resolve in this directory, and its output
  // lands there too.
  if (::fchdir(plan.dir_fd) != 0) {
    ChildSay(STDERR_FILENO, "norvane: cannot enter the directory for iasl", errno);
    ::_exit(kExitCannotExec);
  }
  if (plan.user) {
    const gid_t gid = plan.user->gid;
    // Groups go first: once the user ID has changed, the process no longer has the right to change
    // them. Setting the real, effective and saved IDs leaves none to switch back to.
    if (::setgroups(1, &gid) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(plan.user->uid, plan.user->uid, plan.user->uid) != 0) {
      ChildSay(STDERR_FILENO, "norvane: cannot give up root to run iasl", errno);
      ::_exit(kExitCannotDrop);
    }
    // Checks that root is really gone: if setuid(0) still works, iasl is not started.
    if (plan.user->uid != 0 && (::setuid(0) == 0 || ::geteuid() == 0)) ::_exit(kExitCannotDrop);
  }
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  // Set after the change of user, which clears it: iasl ends with the program.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // If the parent ended before the death signal was armed, that signal would never come. A changed
  // parent ID reveals this.
  if (::getppid() != plan.parent) ::_exit(kExitCannotExec);
  // One byte past the limit: a file that reaches it was cut short.
  const rlimit file_size = {plan.output_limit + 1, plan.output_limit + 1};
  const rlimit no_core = {0, 0};
  ::setrlimit(RLIMIT_FSIZE, &file_size);
  ::setrlimit(RLIMIT_CORE, &no_core);
  // Nothing of the program's but the three standard streams.
  if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
    for (int fd = 3; fd < 4096; ++fd) ::close(fd);
  ::execve(plan.program, plan.argv, plan.envp);
  ChildSay(STDERR_FILENO, "norvane: cannot start iasl", errno);
  ::_exit(kExitCannotExec);
}

// ---- The parent. ----

std::string ExitWords(int status) {
  if (WIFSIGNALED(status)) return "it was ended by signal " + std::to_string(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// 120000 ms reads as "120 s", 1500 ms as "1500 ms".
std::string LimitWords(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

// Whole mebibytes are shortened: 67108864 reads as "64 MiB", 1000000 as "1000000 bytes".
std::string SizeWords(uint64_t bytes) {
  return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

// iasl's messages, trimmed, after a line break; nothing when it said nothing.
std::string Said(std::string messages) {
  while (!messages.empty() && (messages.back() == '\n' || messages.back() == ' ')) messages.pop_back();
  return messages.empty() ? "" : ":\n" + messages;
}

}  // namespace

std::optional<ChildUser> IaslUser(uid_t euid, const char* sudo_uid, const char* pkexec_uid) {
  if (euid != 0) return std::nullopt;
  for (const char* text : {sudo_uid, pkexec_uid}) {
    if (!text || !*text) continue;
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(text, &end, 10);
    // strtoul() also takes leading blanks and signs, so the first character must be a digit.
    // "1000" passes; "-5", "1000x" and "0" are passed over. The highest uid_t value is refused
    // because setresuid() reads it as "leave unchanged".
    if (errno != 0 || *end != '\0' || text[0] < '0' || text[0] > '9' || uid == 0 ||
        uid >= static_cast<unsigned long>(static_cast<uid_t>(-1)))
      continue;
    ChildUser user{static_cast<uid_t>(uid), static_cast<gid_t>(uid)};
    // The user's own group where the system knows the user.
    if (const passwd* entry = ::getpwuid(user.uid)) user.gid = entry->pw_gid;
    return user;
  }
  // Reached when neither variable names a usable user. The fixed pair below serves a system whose
  // user database has no such entry.
  if (const passwd* nobody = ::getpwnam("nobody")) return ChildUser{nobody->pw_uid, nobody->pw_gid};
  return ChildUser{65534, 65534};
}

CancelFlag::CancelFlag() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CancelFlag::~CancelFlag() {
  if (fd_ >= 0) ::close(fd_);
}

// Adds 1 to the eventfd's counter, which makes it readable and wakes a poll() in Disassemble().
void CancelFlag::Cancel() {
  const uint64_t one = 1;
  (void)!::write(fd_, &one, sizeof one);
}

// Polls with no wait and does not read the counter, so the flag stays set for every later look.
bool CancelFlag::Cancelled() const {
  pollfd p = {fd_, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

std::optional<std::string> FindIasl(const std::string& search_path) {
  size_t from = 0;
  // For "/usr/bin:/bin" the entries start at 0 and 9; then from becomes 14, past the size of 13,
  // and the loop ends.
  while (from <= search_path.size()) {
    size_t end = search_path.find(':', from);
    if (end == std::string::npos) end = search_path.size();
    const std::string dir = search_path.substr(from, end - from);
    from = end + 1;
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + (dir.back() == '/' ? "" : "/") + "iasl";
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

Disassembly Disassemble(const DisassemblyJob& job, const CancelFlag& cancel) {
  Disassembly result;
  // A cancel that came before the run ends it here, before any file or process is made.
  if (cancel.Cancelled()) {
    result.status = DisassemblyStatus::kCancelled;
    result.message = "The disassembly was cancelled.";
    return result;
  }
  const std::optional<std::string> iasl = FindIasl(job.search_path);
  if (!iasl) {
    result.status = DisassemblyStatus::kNoIasl;
    result.message =
        "iasl, the ACPICA disassembler, is not installed: install the package acpica-tools "
        "(sudo apt install acpica-tools) to see this table's AML as ASL.";
    return result;
  }
  auto fail = [&](const std::string& why) {
    result.status = DisassemblyStatus::kFailed;
    result.message = "iasl could not be run: " + why;
    return result;
  };

  std::string parent = job.temp_parent;
  if (parent.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    // TMPDIR counts only when iasl runs as this process and the value is an absolute path.
    parent = !job.user && tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
  }
  TempDir dir;
  std::string err;
  if (!dir.Make(parent, job.user, &err) || !dir.Write(kTableFile, job.table, &err)) return fail(err);
  std::vector<std::string> args = {"iasl"};
  if (!job.externals.empty()) args.push_back("-e");
  // With two externals the command becomes: iasl -e external1.aml external2.aml -d table.aml.
  for (size_t i = 0; i < job.externals.size(); ++i) {
    args.push_back("external" + std::to_string(i + 1) + ".aml");
    if (!dir.Write(args.back().c_str(), job.externals[i], &err)) return fail(err);
  }
  args.push_back("-d");
  args.push_back(kTableFile);
  std::vector<std::string> env = {"PATH=/usr/local/bin:/usr/bin:/bin", "LC_ALL=C"};
  std::vector<char*> argv, envp;
  // Pointers are taken only now that args is complete: a later push_back could move the strings
  // and leave them dangling. execve() needs the closing null.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int pipe_fds[2];
  // O_CLOEXEC keeps both ends out of programs started elsewhere in this process; the child's
  // dup2() copies do not carry the flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("no pipe: " + Errno(errno));
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return fail("/dev/null: " + Errno(errno));
  }
  const ChildPlan plan = {iasl->c_str(), argv.data(), envp.data(), dir.fd(), devnull, pipe_fds[1],
                          job.user,      job.output_limit, ::getpid()};
  const pid_t pid = ::fork();
  if (pid == 0) ChildMain(plan);
  // Saved at once, since the close() calls below may change errno. Closing the write end here
  // matters too: while the parent held it, the pipe would never report its end.
  const int fork_error = errno;
  ::close(pipe_fds[1]);
  ::close(devnull);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return fail("fork: " + Errno(fork_error));
  }
  ::setpgid(pid, pid);
  const int output = pipe_fds[0];
  ::fcntl(output, F_SETFL, O_NONBLOCK);
  // Becomes readable when iasl ends. It is -1 where the kernel lacks the call, and the loop then
  // asks waitid() on every pass.
  const int child_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

  // Waits for iasl's end, reading what it says, until a limit or a cancel.
  const Clock::time_point deadline = Clock::now() + job.time_limit;
  std::string messages;
  uint64_t said = 0;
  bool output_open = true;
  bool exited = false;
  int status = 0;
  DisassemblyStatus stopped = DisassemblyStatus::kDone;
  // Reads until the pipe is empty or closed. said counts every byte for the limit, while messages
  // keeps only the latest part.
  auto drain = [&] {
    char buffer[16384];
    for (;;) {
      const ssize_t got = ::read(output, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got == 0) output_open = false;
      if (got <= 0) return;
      said += static_cast<uint64_t>(got);
      messages.append(buffer, static_cast<size_t>(got));
      // Trimming starts above 32 KiB and cuts back to the last 16 KiB, so the string is not
      // shifted on every read.
      if (messages.size() > 2 * kKeptMessages) messages.erase(0, messages.size() - kKeptMessages);
    }
  };
  while (!exited) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      stopped = DisassemblyStatus::kTimedOut;
      break;
    }
    // poll() skips negative descriptors. A closed pipe must be passed as -1, or its hang-up would
    // end every wait at once.
    pollfd fds[3] = {{cancel.fd(), POLLIN, 0}, {child_fd, POLLIN, 0}, {output_open ? output : -1, POLLIN, 0}};
    const int wait_ms = child_fd >= 0 ? static_cast<int>(std::min<long long>(left, 1000)) : kChildPollMs;
    // An interrupted wait just goes round again. On any other failure the loop ends with iasl
    // still running; the kill below then makes the run end as kFailed.
    if (::poll(fds, 3, wait_ms) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      stopped = DisassemblyStatus::kCancelled;
      break;
    }
    if (output_open && fds[2].revents) drain();
    if (said > job.output_limit) {
      stopped = DisassemblyStatus::kTooMuchOutput;
      break;
    }
    if (child_fd < 0 || fds[1].revents) {
      // Not reaped yet: while it is a zombie, its process group's number
      // cannot go to anyone else.
      siginfo_t info = {};
      exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    }
  }
  // iasl can write and exit between the drain and the exit check, so the pipe is read once more.
  if (exited && output_open) drain();  // what it wrote last
  // iasl when stopped, and anything it started and left behind.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  // Reaps the child, which frees its process number; the kills above must therefore come first. A
  // child that had already exited keeps its own exit status.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (child_fd >= 0) ::close(child_fd);
  ::close(output);

  result.status = stopped;
  switch (stopped) {
    case DisassemblyStatus::kCancelled:
      result.message = "The disassembly was cancelled.";
      return result;
    case DisassemblyStatus::kTimedOut:
      result.message = "iasl was stopped: it had not finished after " + LimitWords(job.time_limit) + ".";
      return result;
    case DisassemblyStatus::kTooMuchOutput:
      result.message = "iasl was stopped: it wrote more than " + SizeWords(job.output_limit) + ".";
      return result;
    default:
      break;
  }
  // The kernel sends SIGXFSZ when iasl writes past RLIMIT_FSIZE, so this is the limit on the
  // output file, while the check in the loop is for the messages.
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
    result.status = DisassemblyStatus::kTooMuchOutput;
    result.message = "iasl was stopped: it wrote more than " + SizeWords(job.output_limit) + ".";
    return result;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.status = DisassemblyStatus::kFailed;
    result.message = "iasl -d failed (" + ExitWords(status) + ")" + Said(messages);
    return result;
  }
  // An exit status of 0 is not enough: the output file must exist, pass the checks and fit the
  // limit. A file of exactly output_limit bytes is accepted; one byte more is kTooLarge.
  switch (dir.ReadOutput(kOutputFile, job.output_limit, &result.text, &err)) {
    case TempDir::Read::kOk:
      result.status = DisassemblyStatus::kDone;
      return result;
    case TempDir::Read::kMissing:
      result.status = DisassemblyStatus::kFailed;
      result.message = "iasl -d wrote no disassembly" + Said(messages);
      return result;
    case TempDir::Read::kTooLarge:
      result.status = DisassemblyStatus::kTooMuchOutput;
      result.message = "iasl was stopped: it wrote more than " + SizeWords(job.output_limit) + ".";
      return result;
    case TempDir::Read::kRefused:
      result.status = DisassemblyStatus::kFailed;
      result.message = "iasl -d: " + err;
      return result;
  }
  return result;
}

}  // namespace norvane::platform
