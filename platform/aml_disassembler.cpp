#include "aml_disassembler.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>

#include "iasl_messages.h"
#include "iasl_process.h"
#include "iasl_workdir.h"

namespace norvane::platform {
namespace {

using namespace std::chrono_literals;

// How many times iasl runs again, each time without the table it could
// not load, before it runs without any.
constexpr int kRunsWithoutAClash = 8;

// One disassembly of the process at a time; the others wait here.
class Turn {
 public:
  ~Turn() {
    if (!taken_) return;
    {
      std::lock_guard lock(Shared().mutex);
      Shared().taken = false;
    }
    Shared().freed.notify_all();
  }
  // False when cancel came first.  queued hears of a wait.
  bool Take(const CancelFlag& cancel, const std::function<void(bool)>& queued) {
    std::unique_lock lock(Shared().mutex);
    const bool waits = Shared().taken;
    if (waits && queued) {
      lock.unlock();
      queued(true);
      lock.lock();
    }
    while (Shared().taken) {
      if (cancel.Cancelled()) return false;
      Shared().freed.wait_for(lock, 20ms);
    }
    if (cancel.Cancelled()) return false;
    Shared().taken = taken_ = true;
    lock.unlock();
    if (waits && queued) queued(false);
    return true;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable freed;
    bool taken = false;
  };
  static State& Shared() {
    static State state;
    return state;
  }
  bool taken_ = false;
};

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

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// iasl's messages, trimmed, after a line break; nothing when it said nothing.
std::string Said(const IaslOutcome& run) {
  std::string out = Trimmed(WithoutIaslAdvice(run.out));
  const std::string err = Trimmed(WithoutIaslAdvice(run.err));
  if (!out.empty() && !err.empty()) out += '\n';
  out += err;
  return out.empty() ? "" : ":\n" + out;
}

// The last line iasl wrote that says something, for a note.
std::string LastWords(const IaslOutcome& run) {
  for (const std::string* text : {&run.err, &run.out}) {
    std::string t = Trimmed(WithoutIaslAdvice(*text));
    const size_t start = t.find_last_of('\n');
    t = start == std::string::npos ? t : t.substr(start + 1);
    if (!t.empty()) return OneLine(t, 200);
  }
  return {};
}

// What one run of iasl came to.
Disassembly Judge(const IaslOutcome& run, const DisassemblyJob& job, WorkDir& dir, const std::string& output) {
  Disassembly result;
  result.status = run.stopped;
  switch (run.stopped) {
    case DisassemblyStatus::kCancelled:
      result.message = "The disassembly was cancelled.";
      return result;
    case DisassemblyStatus::kTimedOut:
      result.message = "iasl was stopped: it had not finished after " + LimitWords(job.time_limit) + ".";
      return result;
    case DisassemblyStatus::kTooMuchOutput:
      result.message = "iasl was stopped: it wrote more than " + SizeWords(job.output_limit) + ".";
      return result;
    case DisassemblyStatus::kFailed:
      result.message = "iasl could not be run: " + run.error;
      return result;
    default:
      break;
  }
  const int status = run.status;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) {
    result.status = DisassemblyStatus::kTooMuchOutput;
    result.message = "iasl was stopped: it wrote more than " + SizeWords(job.output_limit) + ".";
    return result;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.status = DisassemblyStatus::kFailed;
    result.message = "iasl -d failed (" + ExitWords(status) + ")" + Said(run);
    return result;
  }
  std::string err;
  switch (dir.ReadOutput(output, job.output_limit, &result.text, &err)) {
    case WorkDir::Read::kOk:
      result.status = DisassemblyStatus::kDone;
      return result;
    case WorkDir::Read::kMissing:
      result.status = DisassemblyStatus::kFailed;
      result.message = "iasl -d wrote no disassembly" + Said(run);
      return result;
    case WorkDir::Read::kTooLarge:
      result.status = DisassemblyStatus::kTooMuchOutput;
      result.message = "iasl was stopped: it wrote more than " + SizeWords(job.output_limit) + ".";
      return result;
    case WorkDir::Read::kRefused:
      result.status = DisassemblyStatus::kFailed;
      result.message = "iasl -d: " + err;
      return result;
  }
  return result;
}

bool WorthAnotherRun(DisassemblyStatus status) {
  return status == DisassemblyStatus::kFailed || status == DisassemblyStatus::kTimedOut ||
         status == DisassemblyStatus::kTooMuchOutput;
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
  auto cancelled = [&] {
    result.status = DisassemblyStatus::kCancelled;
    result.message = "The disassembly was cancelled.";
    return result;
  };
  if (cancel.Cancelled()) return cancelled();
  const std::optional<std::string> iasl = FindIasl(job.search_path);
  if (!iasl) {
    result.status = DisassemblyStatus::kNoIasl;
    result.message =
        "iasl, the ACPICA disassembler, is not installed: install the package acpica-tools "
        "(sudo apt install acpica-tools) to see this table's AML as ASL.";
    return result;
  }
  Turn turn;
  if (!turn.Take(cancel, job.queued)) return cancelled();
  auto fail = [&](const std::string& why) {
    result.status = DisassemblyStatus::kFailed;
    result.message = "iasl could not be run: " + why;
    return result;
  };

  std::string parent = job.temp_parent;
  if (parent.empty()) {
    const char* tmpdir = std::getenv("TMPDIR");
    parent = !job.user && tmpdir && tmpdir[0] == '/' ? tmpdir : "/tmp";
  }
  SweepStaleWorkDirs(parent, job.user ? job.user->uid : ::geteuid());
  WorkDir dir;
  std::string err;
  const std::optional<uid_t> uid = job.user ? std::optional<uid_t>(job.user->uid) : std::nullopt;
  const std::optional<gid_t> gid = job.user ? std::optional<gid_t>(job.user->gid) : std::nullopt;
  if (!dir.Make(parent, uid, gid, &err)) return fail(err);
  // Files named as the tree names the tables, each name once.
  std::set<std::string> used;
  auto file_for = [&](const std::string& label) {
    const std::string stem = SafeFileStem(label);
    std::string name = stem;
    for (int n = 2; !used.insert(name).second; ++n) name = stem + "-" + std::to_string(n);
    return name;
  };
  const std::string table_stem = file_for(job.label);
  const std::string table_file = table_stem + ".aml";
  const std::string output = table_stem + ".dsl";
  if (!dir.Write(table_file, job.table, &err)) return fail(err);
  std::vector<std::string> files;
  for (const ExternalTable& e : job.externals) {
    files.push_back(file_for(e.label) + ".aml");
    if (!dir.Write(files.back(), e.bytes, &err)) return fail(err);
  }

  std::vector<bool> given(job.externals.size(), true);
  auto run = [&](bool with_externals) {
    dir.Remove(output);
    IaslRun r;
    r.program = *iasl;
    r.args = {"iasl"};
    // iasl loads its -e files last first: so given, they load in the
    // machine's order, as the kernel loads them.
    std::vector<std::string> externals;
    for (size_t i = files.size(); with_externals && i-- > 0;)
      if (given[i]) externals.push_back(files[i]);
    if (!externals.empty()) r.args.push_back("-e");
    r.args.insert(r.args.end(), externals.begin(), externals.end());
    r.args.push_back("-d");
    r.args.push_back(table_file);
    r.dir_fd = dir.fd();
    r.dir_path = dir.path();
    r.user = job.user;
    r.time_limit = job.time_limit;
    r.output_limit = job.output_limit;
    r.address_space = job.address_space;
    r.processes = job.processes;
    return RunIasl(r, cancel);
  };
  auto any_given = [&] { return std::find(given.begin(), given.end(), true) != given.end(); };

  IaslOutcome outcome = run(true);
  Disassembly judged = Judge(outcome, job, dir, output);
  std::vector<std::string> left_out;
  for (int again = 0; again < kRunsWithoutAClash && WorthAnotherRun(judged.status) && any_given(); ++again) {
    if (outcome.stopped != DisassemblyStatus::kDone) break;
    const std::optional<AlreadyExists> clash = FindAlreadyExists(outcome.out, outcome.err, table_file);
    if (!clash) break;
    if (!clash->file) {
      // The table itself defines the name again: without the externals
      // that define it.
      if (clash->name.empty() || !job.defines) break;
      bool any = false;
      for (size_t i = 0; i < job.externals.size(); ++i) {
        if (!given[i] || !job.defines(job.externals[i].bytes, clash->name)) continue;
        given[i] = false;
        any = true;
        left_out.push_back(job.externals[i].title + ": it defines " + clash->name +
                           ", which this table defines too, and iasl could not load both (AE_ALREADY_EXISTS)");
      }
      if (!any) break;
    } else {
      const auto at = std::find(files.begin(), files.end(), *clash->file);
      const size_t i = static_cast<size_t>(at - files.begin());
      if (at == files.end() || !given[i]) break;
      given[i] = false;
      left_out.push_back(job.externals[i].title + ": iasl could not load it, as it defines " +
                         (clash->name.empty() ? std::string("a name") : clash->name) +
                         ", which another table defines too (AE_ALREADY_EXISTS)");
    }
    outcome = run(true);
    judged = Judge(outcome, job, dir, output);
  }
  if (WorthAnotherRun(judged.status) && any_given()) {
    const size_t n = static_cast<size_t>(std::count(given.begin(), given.end(), true));
    const std::string words = LastWords(outcome);
    const std::string what = judged.status == DisassemblyStatus::kFailed && !words.empty() ? words : judged.message;
    if (n == 1)
      left_out.push_back(job.externals[static_cast<size_t>(std::find(given.begin(), given.end(), true) -
                                                           given.begin())]
                             .title +
                         ": iasl failed with it (" + what + ")");
    else
      left_out.push_back("the other " + std::to_string(n) + " tables: iasl failed with them (" + what + ")");
    outcome = run(false);
    judged = Judge(outcome, job, dir, output);
  }

  left_out.insert(left_out.end(), job.not_given.begin(), job.not_given.end());
  judged.not_given = left_out;
  if (judged.status == DisassemblyStatus::kDone)
    judged.text = NotGivenNote(left_out) + WithoutIaslAdvice(std::move(judged.text));
  return judged;
}

}  // namespace norvane::platform
