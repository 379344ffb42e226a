// The production libwinio.so's side of norvane-helper: a PageSource whose
// reads are requests to the helper over a pair of pipes, and the ways to get
// one (start the helper through pkexec, or take the pipes of a helper that a
// root parent has started already).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "helper_protocol.h"
#include "page_reader.h"

namespace norvane::winio {

// How long the client waits for one answer before it gives the helper up.
inline constexpr int kAnswerTimeoutMs = 5000;
// How long it waits for the helper's first word: pkexec may be waiting for
// a person to type a password.
inline constexpr int kHelloTimeoutMs = 5 * 60 * 1000;
// How long all of the program's start-up may wait for the helper, counted
// from its Hello; when it runs out the helper is ended and every read fails
// with ETIMEDOUT.
inline constexpr int kStartupBudgetMs = 10000;

class HelperSource : public PageSource {
 public:
  // Takes over answers_fd (the helper's stdout) and requests_fd (its
  // stdin), right after the helper's Hello.  helper is the process to end
  // and reap at the end, or -1 when someone else started it.  Every wait
  // for an answer ends within timeout_ms, and until EndStartup() all of
  // them end within startup_budget_ms from now.
  HelperSource(int answers_fd, int requests_fd, pid_t helper = -1,
               int timeout_ms = kAnswerTimeoutMs, int startup_budget_ms = kStartupBudgetMs);
  // Closes the helper's input, which ends it; kills it if it does not end
  // soon, and reaps it.
  ~HelperSource() override;
  HelperSource(const HelperSource&) = delete;
  HelperSource& operator=(const HelperSource&) = delete;

  int ReadPage(uint64_t address, uint8_t* out) override;
  int ReadExact(uint64_t address, uint8_t* out, size_t n) override;
  // Asked of the helper once (it read it as root), then remembered.
  std::optional<RsdpPointer> FirmwareRsdp() override;
  // The firmware's memory map as this process reads it from sysfs.
  MemoryMap Map() override;
  std::string Name() const override { return "/dev/mem through norvane-helper"; }
  // From now on each answer gets timeout_ms of its own, whatever is left
  // of the start-up budget (a helper given up stays given up); the helper
  // is told (kOpEndStartup), so that it serves the tables that hold a
  // product key whole from now on.
  void EndStartup() override;

  // After a Hello that said memory is closed: every read fails with
  // closed.error, and nothing is asked of the helper for it.
  void CloseMemory(ClosedMemory closed);
  std::optional<ClosedMemory> MemoryClosed() const override { return closed_; }
  // The table list the helper read as root, asked for once (in pieces),
  // then remembered.
  std::optional<TableList> KernelTableList() override;
  // The boot log's ACPI complaints the helper read as root, the same way.
  std::optional<ComplaintLog> KernelComplaints() override;
  // The kernel's copy of a table, asked for a page at a time.
  bool TableCopy(const std::string& signature, int instance, size_t max, std::vector<uint8_t>* out,
                 int* error) override;

  // 0 while the helper answers; else why it was given up (EPIPE: it ended,
  // ETIMEDOUT: it did not answer in time, EPROTO: it answered nonsense).
  // Every read fails with this errno from then on.
  int broken() const { return broken_; }

 private:
  // Sends request and waits for its answer (and the page after it, into
  // page, for a page, table-list or table-copy request); returns 0 or the
  // errno that broke the channel.
  int Ask(const helper::Request& request, helper::Answer* answer, uint8_t* page);
  int Break(int error);

  int answers_fd_;
  int requests_fd_;
  pid_t helper_;
  int timeout_ms_;
  int64_t startup_deadline_;  // CLOCK_MONOTONIC ms
  bool in_startup_ = true;
  int broken_ = 0;
  bool rsdp_asked_ = false;
  std::optional<RsdpPointer> rsdp_;
  std::optional<ClosedMemory> closed_;
  bool list_asked_ = false;
  std::optional<TableList> list_;
  bool complaints_asked_ = false;
  std::optional<ComplaintLog> complaints_;
};

// Reads the helper's Hello from fd, waiting at most timeout_ms.  When child
// is a process id, the wait also ends as soon as that process ends (pkexec
// refused, or the helper died); its exit status is then left in
// *child_status and child is reaped.  Returns the Hello, or nullopt with the
// reason in *err.
std::optional<helper::Hello> ReadHello(int fd, int timeout_ms, pid_t child, int* child_status,
                                       std::string* err);

// One line for the user on a Hello that is neither kReady nor
// kMemoryClosed (or of another protocol version); empty for those two.
std::string HelloError(const helper::Hello& hello);

// For a kMemoryClosed Hello: the errno reads fail with and why memory is
// closed, in words for a status line; nullopt for any other Hello.
std::optional<ClosedMemory> HelloMemoryClosed(const helper::Hello& hello);

// A helper that a root parent started already: fds is "R,W" (as in
// NORVANE_HELPER_FDS), R the helper's stdout, W its stdin.
std::unique_ptr<PageSource> ConnectHelper(const std::string& fds, std::string* err);

// Starts helper through pkexec (both absolute paths) and waits for its
// Hello; nullptr with one line for the user in *err when that fails.  The
// helper's parent-death signal follows the thread that starts it, not the
// process: call this from a thread that lives as long as reads are made
// (the program calls InitPhysAccess on its main thread).
std::unique_ptr<PageSource> StartHelper(const std::string& pkexec, const std::string& helper,
                                        std::string* err, int hello_timeout_ms = kHelloTimeoutMs);

}  // namespace norvane::winio
