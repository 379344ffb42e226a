#include "helper_client.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "memory_map.h"
#include "platform_info.h"
#include "winio.h"

extern char** environ;

namespace norvane::winio {

using helper::Answer;
using helper::Hello;
using helper::HelloStatus;
using helper::Request;

namespace {

int64_t NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

int RemainingMs(int64_t deadline) {
  const int64_t left = deadline - NowMs();
  return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Waits for fd to be ready for events until deadline: 0, ETIMEDOUT, or an
// errno.
int WaitFor(int fd, short events, int64_t deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, RemainingMs(deadline));
    if (n > 0) return 0;  // ready, or hung up / failed: the read or write says which
    if (n == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

// While it lives, a write to a pipe whose reader has gone gives EPIPE and
// no SIGPIPE: the signal would end the whole program.
class NoSigpipe {
 public:
  NoSigpipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  ~NoSigpipe() {
    if (blocked_) ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  // Takes back the SIGPIPE a failed write raised, unless one was pending
  // before.
  void Swallow() {
    if (was_pending_ || !blocked_) return;
    const timespec zero{};
    while (::sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }

 private:
  sigset_t pipe_, old_;
  bool was_pending_ = false;
  bool blocked_ = false;
};

int WriteAll(int fd, const uint8_t* data, size_t n, int64_t deadline) {
  NoSigpipe guard;
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put > 0) {
      data += put;
      n -= static_cast<size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      if (const int error = WaitFor(fd, POLLOUT, deadline)) return error;
      continue;
    }
    const int error = put < 0 ? errno : EIO;
    if (error == EPIPE) guard.Swallow();
    return error;
  }
  return 0;
}

// Reads exactly n bytes before deadline: 0, EPIPE at the end of the input,
// ETIMEDOUT, or an errno.
int ReadAll(int fd, uint8_t* out, size_t n, int64_t deadline) {
  while (n > 0) {
    const ssize_t got = ::read(fd, out, n);
    if (got > 0) {
      out += got;
      n -= static_cast<size_t>(got);
      continue;
    }
    if (got == 0) return EPIPE;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) return errno;
    if (const int error = WaitFor(fd, POLLIN, deadline)) return error;
  }
  return 0;
}

bool SetNonBlockingCloseOnExec(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Reaps pid if it ends within ms; false if it still runs.  A pid that is
// not our child (any more) counts as reaped.
bool ReapWithin(pid_t pid, int ms, int* status = nullptr) {
  const int64_t deadline = NowMs() + ms;
  for (;;) {
    int s = 0;
    const pid_t r = ::waitpid(pid, &s, WNOHANG);
    if (r == pid) {
      if (status) *status = s;
      return true;
    }
    if (r < 0 && errno != EINTR) return true;
    if (NowMs() >= deadline) return false;
    const timespec pause{0, 5 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

// Ends a child for good: it had its chance to end by itself.
void KillAndReap(pid_t pid, int grace_ms) {
  if (ReapWithin(pid, grace_ms)) return;
  ::kill(pid, SIGKILL);
  ReapWithin(pid, 2000);
}

std::string ErrnoText(int error) { return std::strerror(error); }

std::string DurationText(int ms) {
  if (ms >= 60000 && ms % 60000 == 0) return std::to_string(ms / 60000) + " minutes";
  if (ms >= 1000 && ms % 1000 == 0) return std::to_string(ms / 1000) + " seconds";
  return std::to_string(ms) + " ms";
}

// What the end of pkexec without a Hello means.
std::string EndedText(int status) {
  if (WIFEXITED(status)) {
    switch (WEXITSTATUS(status)) {
      case 126:
        return "The administrator password was not given (pkexec: authentication cancelled), "
               "so physical memory cannot be read.";
      case 127:
        return "pkexec did not start norvane-helper: not authorised, or no polkit "
               "authentication agent is running; start Norvane in a desktop session or with sudo.";
      default:
        return "norvane-helper ended without answering (exit status " +
               std::to_string(WEXITSTATUS(status)) + ").";
    }
  }
  if (WIFSIGNALED(status))
    return "norvane-helper ended without answering (killed by signal " +
           std::to_string(WTERMSIG(status)) + ").";
  return "norvane-helper ended without answering.";
}

}  // namespace

HelperSource::HelperSource(int answers_fd, int requests_fd, pid_t helper, int timeout_ms,
                           int startup_budget_ms)
    : answers_fd_(answers_fd),
      requests_fd_(requests_fd),
      helper_(helper),
      timeout_ms_(timeout_ms),
      startup_deadline_(NowMs() + startup_budget_ms) {
  if (!SetNonBlockingCloseOnExec(answers_fd_) || !SetNonBlockingCloseOnExec(requests_fd_))
    Break(EBADF);
}

HelperSource::~HelperSource() { Break(EPIPE); }

int HelperSource::Break(int error) {
  if (!broken_) broken_ = error;
  // Without its input the helper ends; without our end of its output it
  // cannot go on writing either.
  if (requests_fd_ >= 0) ::close(requests_fd_);
  if (answers_fd_ >= 0) ::close(answers_fd_);
  requests_fd_ = answers_fd_ = -1;
  if (helper_ > 0) KillAndReap(helper_, 500);
  helper_ = -1;
  return broken_;
}

int HelperSource::Ask(const Request& request, Answer* answer, uint8_t* page) {
  if (broken_) return broken_;
  int64_t deadline = NowMs() + timeout_ms_;
  if (in_startup_) {
    // The start-up as a whole waits no longer than its budget.
    deadline = std::min(deadline, startup_deadline_);
    if (NowMs() >= deadline) return Break(ETIMEDOUT);
  }
  uint8_t bytes[helper::kAnswerSize];
  ToBytes(request, bytes);
  if (const int error = WriteAll(requests_fd_, bytes, helper::kRequestSize, deadline)) return Break(error);
  if (const int error = ReadAll(answers_fd_, bytes, helper::kAnswerSize, deadline)) return Break(error);
  *answer = helper::FromBytes<Answer>(bytes);
  if (answer->op != request.op || answer->size != request.size ||
      (request.op != helper::kOpFirmwareRsdp && answer->address != request.address))
    return Break(EPROTO);  // not the answer to this request: nothing after it can be trusted
  if (helper::AnswerHasPage(request.op)) {
    if (const int error = ReadAll(answers_fd_, page, kPageSize, deadline)) return Break(error);
  }
  return 0;
}

void HelperSource::EndStartup() {
  if (!in_startup_) return;
  in_startup_ = false;
  Answer answer;
  Ask(Request{helper::kOpEndStartup, 0, 0}, &answer, nullptr);
}

void HelperSource::CloseMemory(ClosedMemory closed) {
  if (closed.error == 0) closed.error = EIO;
  closed_ = std::move(closed);
}

int HelperSource::ReadPage(uint64_t address, uint8_t* out) {
  std::memset(out, 0, kPageSize);
  if (closed_) return closed_->error;
  Request request{helper::kOpReadPage, 0, address};
  if (helper::RequestProblem(request)) return EINVAL;  // the helper would end on it
  Answer answer;
  if (const int error = Ask(request, &answer, out)) {
    std::memset(out, 0, kPageSize);
    return error;
  }
  if (answer.error != 0) std::memset(out, 0, kPageSize);
  return answer.error;
}

int HelperSource::ReadExact(uint64_t address, uint8_t* out, size_t n) {
  if (n == 0 || n > kMaxExactRead) return EINVAL;
  if (closed_) {
    std::memset(out, 0, n);
    return closed_->error;
  }
  Request request{helper::kOpReadExact, static_cast<uint32_t>(n), address};
  if (helper::RequestProblem(request)) return EINVAL;
  Answer answer;
  if (const int error = Ask(request, &answer, nullptr)) return error;
  if (answer.error == 0) std::memcpy(out, answer.bytes, n);
  return answer.error;
}

std::optional<RsdpPointer> HelperSource::FirmwareRsdp() {
  if (rsdp_asked_) return rsdp_;
  rsdp_asked_ = true;
  Answer answer;
  if (Ask(Request{helper::kOpFirmwareRsdp, 0, 0}, &answer, nullptr) == 0 && answer.error == 0 &&
      answer.address != 0 &&
      (answer.rsdp_source == WINIO_RSDP_EFI_SYSTAB || answer.rsdp_source == WINIO_RSDP_BOOT_PARAMS))
    rsdp_ = RsdpPointer{answer.address, answer.rsdp_source};
  return rsdp_;
}

MemoryMap HelperSource::Map() { return MemoryMap::Load(); }

std::optional<TableList> HelperSource::KernelTableList() {
  if (list_asked_) return list_;
  list_asked_ = true;
  std::string lines;
  uint32_t from = 0;
  uint64_t total = 0;
  std::vector<uint8_t> chunk(kPageSize);
  for (uint64_t offset = 0;; offset += kPageSize) {
    Request request{helper::kOpTableList, 0, offset};
    Answer answer;
    if (Ask(request, &answer, chunk.data()) != 0) return list_;
    if (answer.error == ENODATA && offset == 0) {
      // Written over since boot, or never printed.
      list_ = TableList{"", answer.list_source == helper::kListNeverPrinted ? kBootLogWithoutListSource
                                                                           : "the kernel's boot log"};
      return list_;
    }
    if (answer.error != 0) return list_;
    if (offset == 0) {
      total = answer.total;
      from = answer.list_source;
    }
    // Every piece must agree with the first on the whole and the source,
    // and hold what is left of it up to a page.
    if (total == 0 || total > helper::kMaxTableListBytes || answer.total != total ||
        answer.list_source != from ||
        (from != helper::kListFromRingBuffer && from != helper::kListFromJournal) ||
        answer.length != std::min<uint64_t>(kPageSize, total - offset)) {
      Break(EPROTO);
      return list_;
    }
    lines.append(reinterpret_cast<const char*>(chunk.data()), answer.length);
    if (lines.size() == total) break;
  }
  list_ = TableList{std::move(lines), from == helper::kListFromJournal
                                          ? "the kernel's boot log (journal)"
                                          : "the kernel's boot log"};
  return list_;
}

std::optional<ComplaintLog> HelperSource::KernelComplaints() {
  if (complaints_asked_) return complaints_;
  complaints_asked_ = true;
  std::string lines;
  uint64_t total = 0;
  uint32_t from = 0;
  std::vector<uint8_t> chunk(kPageSize);
  for (uint64_t offset = 0;; offset += kPageSize) {
    Request request{helper::kOpAcpiComplaints, 0, offset};
    Answer answer;
    if (Ask(request, &answer, chunk.data()) != 0 || answer.error != 0) return complaints_;
    if (offset == 0) {
      total = answer.total;
      from = answer.list_source;
    }
    // Every piece must agree with the first on the whole and the source,
    // and hold what is left of it up to a page.
    if (total > kMaxComplaintBytes || answer.total != total || answer.list_source != from ||
        (from != helper::kListFromRingBuffer && from != helper::kListFromJournal) ||
        answer.length != std::min<uint64_t>(kPageSize, total - offset)) {
      Break(EPROTO);
      return complaints_;
    }
    lines.append(reinterpret_cast<const char*>(chunk.data()), answer.length);
    if (lines.size() == total) break;
  }
  complaints_ = ComplaintLog{std::move(lines), from == helper::kListFromJournal ? kJournalSource : kBootLogSource};
  return complaints_;
}

bool HelperSource::TableCopy(const std::string& signature, int instance, size_t max,
                             std::vector<uint8_t>* out, int* error) {
  out->clear();
  if (!helper::IsTableSignature(signature) || instance < 1 ||
      static_cast<uint32_t>(instance) > helper::kMaxTableInstance) {
    *error = EINVAL;
    return false;
  }
  std::vector<uint8_t> chunk(kPageSize);
  std::vector<uint8_t> copy;
  uint64_t total = 0;
  for (uint64_t offset = 0;; offset += kPageSize) {
    Request request{helper::kOpTableCopy, 0, offset};
    std::memcpy(request.signature, signature.data(), sizeof request.signature);
    request.instance = static_cast<uint32_t>(instance);
    Answer answer;
    if (const int broke = Ask(request, &answer, chunk.data())) {
      *error = broke;
      return false;
    }
    if (answer.error != 0) {
      *error = answer.error;
      return false;
    }
    if (offset == 0) {
      total = answer.total;
      if (total > kMaxTableCopyBytes) {
        Break(EPROTO);
        *error = EPROTO;
        return false;
      }
      if (total > max) {
        *error = EFBIG;
        return false;
      }
      copy.reserve(static_cast<size_t>(total));
    }
    if (answer.total != total) {  // the copy changed between pieces
      *error = EIO;
      return false;
    }
    if (answer.length > std::min<uint64_t>(kPageSize, total - offset)) {
      Break(EPROTO);
      *error = EPROTO;
      return false;
    }
    if (answer.length < std::min<uint64_t>(kPageSize, total - offset)) {  // read short
      *error = EIO;
      return false;
    }
    copy.insert(copy.end(), chunk.begin(), chunk.begin() + answer.length);
    if (copy.size() == total) break;
  }
  *out = std::move(copy);
  return true;
}

std::optional<Hello> ReadHello(int fd, int timeout_ms, pid_t child, int* child_status,
                               std::string* err) {
  if (child_status) *child_status = -1;
  SetNonBlockingCloseOnExec(fd);
  const int64_t deadline = NowMs() + timeout_ms;
  uint8_t bytes[helper::kHelloSize];
  size_t got = 0;
  bool ended = false;  // the child has ended (and is reaped)
  int status = 0;
  for (;;) {
    const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      if (got == sizeof bytes) return helper::FromBytes<Hello>(bytes);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      *err = "Cannot read from norvane-helper: " + ErrnoText(errno) + ".";
      return std::nullopt;
    }
    if (n == 0 || ended) break;  // nothing more will come

    if (child > 0 && ::waitpid(child, &status, WNOHANG) == child) {
      ended = true;
      if (child_status) *child_status = status;
      continue;  // what it wrote before it ended is still to be read
    }
    if (RemainingMs(deadline) == 0) {
      *err = "norvane-helper did not answer within " + DurationText(timeout_ms) +
             (child > 0 ? " (was the administrator password asked for and not given?)." : ".");
      return std::nullopt;
    }
    // With a child to watch, look at it every so often: the pipe stays open
    // as long as anything else holds its other end.
    pollfd p{fd, POLLIN, 0};
    const int slice = child > 0 ? 100 : RemainingMs(deadline);
    ::poll(&p, 1, std::min(slice, RemainingMs(deadline)));
  }

  if (child > 0 && !ended && ReapWithin(child, 2000, &status)) {
    ended = true;
    if (child_status) *child_status = status;
  }
  if (ended) {
    *err = EndedText(status);
  } else {
    *err = got == 0 ? "norvane-helper ended without answering." : "norvane-helper's first answer was cut off.";
  }
  return std::nullopt;
}

std::string HelloError(const Hello& hello) {
  if (hello.magic != helper::kHelloMagic)
    return "norvane-helper gave no proper answer; reinstall Norvane.";
  if (hello.version != helper::kProtocolVersion)
    return "norvane-helper speaks another version of the protocol (" + std::to_string(hello.version) +
           ", not " + std::to_string(helper::kProtocolVersion) + "); reinstall Norvane.";
  const std::string lockdown = helper::LockdownOf(hello);
  switch (hello.status) {
    case HelloStatus::kReady:
    case HelloStatus::kMemoryClosed:
      return {};
    case HelloStatus::kDevMemFailed:
      if ((hello.error == EPERM || hello.error == EACCES) && (lockdown.empty() || lockdown == "none"))
        return "norvane-helper, running as root, may not open /dev/mem either: " + ErrnoText(hello.error) +
               " (does this system give root the capability CAP_SYS_RAWIO?).";
      return DevMemOpenError(hello.error, lockdown);
    case HelloStatus::kNoUser:
      return "norvane-helper runs as root only through pkexec, for the user pkexec names; it was "
             "started otherwise.";
    case HelloStatus::kDropFailed:
      return "norvane-helper could not give up root rights (" + ErrnoText(hello.error) +
             "), so it read nothing.";
  }
  return "norvane-helper gave an answer this libwinio.so does not know (status " +
         std::to_string(static_cast<uint32_t>(hello.status)) + "); reinstall Norvane.";
}

std::optional<ClosedMemory> HelloMemoryClosed(const Hello& hello) {
  if (hello.magic != helper::kHelloMagic || hello.version != helper::kProtocolVersion ||
      hello.status != HelloStatus::kMemoryClosed)
    return std::nullopt;
  const std::string lockdown = helper::LockdownOf(hello);
  return ClosedMemory{DevMemClosedError(hello.error, lockdown), DevMemClosedText(hello.error, lockdown)};
}

namespace {

// A decimal file descriptor number, all of text.
std::optional<int> ParseFd(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::unique_ptr<PageSource> ConnectHelper(const std::string& fds, std::string* err) {
  const size_t comma = fds.find(',');
  const std::optional<int> r = comma == std::string::npos ? std::nullopt : ParseFd(fds.substr(0, comma));
  const std::optional<int> w = comma == std::string::npos ? std::nullopt : ParseFd(fds.substr(comma + 1));
  const std::string what = "NORVANE_HELPER_FDS=\"" + fds.substr(0, 40) + "\"";
  if (!r || !w || *r == *w) {
    *err = what + " is not two file descriptors R,W (the helper's output and input).";
    return nullptr;
  }
  if (::fcntl(*r, F_GETFD) < 0 || ::fcntl(*w, F_GETFD) < 0) {
    *err = what + ": no such open file descriptor.";
    return nullptr;
  }
  // The helper was started before this process; it has said its word by now
  // or is about to.
  std::string why;
  const std::optional<Hello> hello = ReadHello(*r, kAnswerTimeoutMs, -1, nullptr, &why);
  // Made only now, so that the start-up's budget counts from the Hello.
  auto source = std::make_unique<HelperSource>(*r, *w);
  if (source->broken()) {
    *err = what + ": the file descriptors cannot be used.";
    return nullptr;
  }
  if (!hello) {
    *err = why;
    return nullptr;
  }
  if (std::string text = HelloError(*hello); !text.empty()) {
    *err = std::move(text);
    return nullptr;
  }
  if (std::optional<ClosedMemory> closed = HelloMemoryClosed(*hello)) source->CloseMemory(std::move(*closed));
  return source;
}

std::unique_ptr<PageSource> StartHelper(const std::string& pkexec, const std::string& helper,
                                        std::string* err, int hello_timeout_ms) {
  struct stat st {};
  if (::stat(helper.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(helper.c_str(), X_OK) != 0) {
    *err = "norvane-helper, which reads physical memory for Norvane, is missing (" + helper +
           "); reinstall Norvane.";
    return nullptr;
  }
  if (::access(pkexec.c_str(), X_OK) != 0) {
    *err = "pkexec, which starts norvane-helper as root, is missing (" + pkexec +
           "); install the package pkexec, or start Norvane with sudo.";
    return nullptr;
  }

  int to_helper[2], from_helper[2];
  if (::pipe2(to_helper, O_CLOEXEC) != 0) {
    *err = "Cannot make a pipe for norvane-helper: " + ErrnoText(errno) + ".";
    return nullptr;
  }
  if (::pipe2(from_helper, O_CLOEXEC) != 0) {
    *err = "Cannot make a pipe for norvane-helper: " + ErrnoText(errno) + ".";
    ::close(to_helper[0]);
    ::close(to_helper[1]);
    return nullptr;
  }

  // The child gets the two pipes as stdin and stdout, keeps stderr (where
  // pkexec says what went wrong), and nothing else; no signal blocked or
  // ignored.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, to_helper[0], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, from_helper[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  ::posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string arg0 = "pkexec", arg1 = helper;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, pkexec.c_str(), &actions, &attr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attr);
  ::close(to_helper[0]);
  ::close(from_helper[1]);
  if (spawned != 0) {
    ::close(to_helper[1]);
    ::close(from_helper[0]);
    *err = "Cannot start " + pkexec + ": " + ErrnoText(spawned) + ".";
    return nullptr;
  }

  SetNonBlockingCloseOnExec(from_helper[0]);
  int status = -1;
  std::string why;
  const std::optional<Hello> hello = ReadHello(from_helper[0], hello_timeout_ms, pid, &status, &why);
  const bool reaped = status != -1;
  std::string problem = hello ? HelloError(*hello) : why;
  if (problem.empty()) {
    auto source = std::make_unique<HelperSource>(from_helper[0], to_helper[1], reaped ? -1 : pid);
    if (std::optional<ClosedMemory> closed = HelloMemoryClosed(*hello)) source->CloseMemory(std::move(*closed));
    return source;
  }
  ::close(to_helper[1]);
  ::close(from_helper[0]);
  // A helper that has said why it does not serve ends by itself; pkexec
  // still waiting for a password does not.
  if (!reaped) KillAndReap(pid, hello ? 1000 : 0);
  *err = std::move(problem);
  return nullptr;
}

}  // namespace norvane::winio
