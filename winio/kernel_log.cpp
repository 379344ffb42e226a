#include "kernel_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <systemd/sd-id128.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace norvane::winio {

namespace {

// Larger than any record the kernel hands out (a message and its
// dictionary); a smaller buffer makes read() fail with EINVAL.
constexpr size_t kKmsgRecordBuffer = 16384;

// The first line of text, without a "\r" at its end.
std::string_view FirstLine(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return text;
}

// One /dev/kmsg record: "prio,seq,usec,flags[,...];message\n" then
// dictionary lines.
struct KmsgRecord {
  unsigned long prio = 0;
  uint64_t seq = 0;
  std::string_view message;  // its first line
};

std::optional<KmsgRecord> ParseKmsgRecord(std::string_view record) {
  const size_t semicolon = record.find(';');
  if (semicolon == std::string_view::npos) return std::nullopt;
  const std::string_view head = record.substr(0, semicolon);
  auto number = [](std::string_view digits, size_t max, uint64_t* value) {
    if (digits.empty() || digits.size() > max ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    *value = 0;
    for (const char c : digits) *value = *value * 10 + static_cast<uint64_t>(c - '0');
    return true;
  };
  const size_t comma = head.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view rest = head.substr(comma + 1);
  KmsgRecord r;
  uint64_t prio = 0;
  if (!number(head.substr(0, comma), 9, &prio) || !number(rest.substr(0, rest.find(',')), 19, &r.seq))
    return std::nullopt;
  r.prio = static_cast<unsigned long>(prio);
  const std::string_view message = record.substr(semicolon + 1);
  r.message = message.substr(0, message.find('\n'));
  return r;
}

// The records read_record gives, one by one, at most max_records of them
// and kMaxKmsgBytes in all, up to the end (0 or EAGAIN) or an error.  With
// Gaps::kEnd an EPIPE (records overwritten meanwhile) ends the reading and
// EINTR is read past; with Gaps::kReadPast both are read past, each counted
// as a record, so that a device that keeps failing so ends the reading.
class KmsgRecords {
 public:
  enum class Gaps { kEnd, kReadPast };

  KmsgRecords(const std::function<ssize_t(char* buffer, size_t size)>& read_record, size_t max_records, Gaps gaps)
      : read_record_(read_record), max_records_(max_records), gaps_(gaps), buffer_(new char[kKmsgRecordBuffer]) {}

  // The next record, parsed (nullopt when it does not parse); false when
  // there is none to read.  The record's text lives until the next call.
  bool Next(std::optional<KmsgRecord>* record) {
    while (records_ < max_records_ && bytes_ < kMaxKmsgBytes) {
      const ssize_t n = read_record_(buffer_.get(), kKmsgRecordBuffer);
      if (n < 0) {
        const int e = errno;
        if (gaps_ == Gaps::kReadPast && (e == EINTR || e == EPIPE)) {
          ++records_;
          continue;
        }
        if (e == EINTR) continue;
        if (e == EPIPE) {
          overrun_ = true;
          return false;
        }
        if (e == EAGAIN || e == EWOULDBLOCK) return false;
        failed_ = true;
        error_ = e;
        return false;
      }
      if (n == 0) return false;
      ++records_;
      const size_t size = std::min(static_cast<size_t>(n), kKmsgRecordBuffer);
      bytes_ += size;
      *record = ParseKmsgRecord(std::string_view(buffer_.get(), size));
      return true;
    }
    return false;
  }

  bool overrun() const { return overrun_; }  // an EPIPE ended the reading (Gaps::kEnd)
  bool failed() const { return failed_; }    // another error ended it: error() is its errno
  int error() const { return error_; }

 private:
  const std::function<ssize_t(char* buffer, size_t size)>& read_record_;
  const size_t max_records_;
  const Gaps gaps_;
  std::unique_ptr<char[]> buffer_;
  size_t records_ = 0;
  size_t bytes_ = 0;
  bool overrun_ = false;
  bool failed_ = false;
  int error_ = 0;
};

bool IsSignatureChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Reads the whole regular file open at fd into *out when it has at most
// bound bytes; false with an errno in *error.
bool ReadAtMost(int fd, size_t bound, std::vector<uint8_t>* out, int* error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    *error = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = EINVAL;
    return false;
  }
  std::vector<uint8_t> data;
  // The size sysfs gives is the table's length; read to the end all the
  // same, but make room for that much at once.
  if (st.st_size > 0) data.reserve(std::min(static_cast<size_t>(st.st_size), bound) + 1);
  // One byte more than the bound tells a file that is too large.
  while (data.size() <= bound) {
    const size_t chunk = std::min<size_t>(size_t{1} << 16, bound + 1 - data.size());
    const size_t done = data.size();
    data.resize(done + chunk);
    const ssize_t n = ::read(fd, data.data() + done, chunk);
    if (n < 0 && errno == EINTR) {
      data.resize(done);
      continue;
    }
    if (n < 0) {
      *error = errno;
      return false;
    }
    data.resize(done + static_cast<size_t>(n));
    if (n == 0) break;
  }
  if (data.size() > bound) {
    *error = EFBIG;
    return false;
  }
  *out = std::move(data);
  return true;
}

}  // namespace

bool TableListCollector::Add(std::string_view message) {
  if (ended_) return false;
  const std::string_view line = FirstLine(message);
  ListLine kind;
  switch (block_.Take(line, &kind)) {
    case TableListBlock::Step::kBefore:
      return true;
    case TableListBlock::Step::kEnded:
      // Nothing but the list leaves root: the log around it may hold what
      // dmesg_restrict keeps from users (kernel addresses among them).
      ended_ = true;
      return false;
    case TableListBlock::Step::kLine:
      break;
  }
  // A table loaded later: a kernel address, and not listed.
  if (kind.table && kind.table->address >= kKernelVirtualStart) return true;
  lines_.append(line.substr(0, kMaxTableListLineBytes));
  lines_.push_back('\n');
  if (++count_ == kMaxTableListLines) ended_ = true;
  return !ended_;
}

std::string TableListLines(std::string_view log) {
  TableListCollector list;
  while (!log.empty()) {
    const size_t end = log.find('\n');
    const std::string_view line = log.substr(0, end);
    log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
    if (!list.Add(BootLogMessage(line))) break;
  }
  return list.lines();
}

bool ReadKmsgTableList(const std::function<ssize_t(char* buffer, size_t size)>& read_record,
                       std::string* lines, int* error, size_t max_records, bool* from_start) {
  TableListCollector list;
  KmsgRecords records(read_record, max_records, KmsgRecords::Gaps::kEnd);
  // Whether the records read so far are the boot's, from its first
  // (sequence number 0) on, none missing: only then is the first list in
  // them the one the kernel printed at boot, before any process ran.
  bool whole = true;
  std::optional<uint64_t> last_seq;
  std::optional<KmsgRecord> record;
  while (records.Next(&record)) {
    if (!record || record->seq != (last_seq ? *last_seq + 1 : 0)) {
      whole = false;
      break;
    }
    last_seq = record->seq;
    // Facility 0 is the kernel's own; what other processes write to
    // /dev/kmsg never gets it.
    if ((record->prio >> 3) == 0 && !list.Add(record->message)) break;
  }
  if (records.overrun()) whole = false;  // some records are missing
  const bool ok = !records.failed();
  if (!ok) *error = records.error();
  *lines = whole ? list.lines() : std::string();
  if (from_start) *from_start = ok && whole && last_seq.has_value();
  return ok;
}

bool ReadKmsgTableList(int fd, std::string* lines, int* error, size_t max_records, bool* from_start) {
  // The oldest record still held (where a fresh descriptor starts anyway;
  // SEEK_DATA would skip what "dmesg --clear" cleared).
  ::lseek(fd, 0, SEEK_SET);
  return ReadKmsgTableList([fd](char* buffer, size_t size) { return ::read(fd, buffer, size); },
                           lines, error, max_records, from_start);
}

bool ComplaintCollector::Add(uint64_t position, std::string_view message) {
  if (count_ >= kMaxComplaintLines) return false;
  const std::string_view line = FirstLine(message);
  if (line.find("ACPI") == std::string_view::npos || !ParseAcpiLogLine(line)) return true;
  lines_ += std::to_string(position);
  lines_ += '\t';
  lines_.append(line.substr(0, kMaxComplaintMessageBytes));
  lines_ += '\n';
  return ++count_ < kMaxComplaintLines;
}

std::string ComplaintLines(std::string_view log) {
  ComplaintCollector complaints;
  for (uint64_t number = 1; !log.empty(); ++number) {
    const size_t end = log.find('\n');
    const std::string_view line = log.substr(0, end);
    log = end == std::string_view::npos ? std::string_view() : log.substr(end + 1);
    if (!complaints.Add(number, BootLogMessage(line))) break;
  }
  return complaints.lines();
}

bool ReadKmsgComplaints(const std::function<ssize_t(char* buffer, size_t size)>& read_record,
                        std::string* lines, int* error, size_t max_records, bool* from_start) {
  if (from_start) *from_start = false;
  bool first = true;
  ComplaintCollector complaints;
  KmsgRecords records(read_record, max_records, KmsgRecords::Gaps::kReadPast);
  std::optional<KmsgRecord> record;
  while (records.Next(&record)) {
    if (record && first && from_start) *from_start = record->seq == 0;
    if (record) first = false;
    if (!record || (record->prio >> 3) != 0 || record->seq == UINT64_MAX) continue;
    if (!complaints.Add(record->seq + 1, record->message)) break;
  }
  const bool ok = !records.failed();
  if (!ok) *error = records.error();
  *lines = complaints.lines();
  return ok;
}

namespace {

// Hands take each kernel message of the boot's journal (directory empty:
// the system's own; boot_id empty: the current boot) with its 1-based
// position among them, until take returns false or kMaxJournalEntries
// entries were looked at.  False, with the errno in *error, when the
// journal cannot be opened; a damaged file ends the reading with its errno
// in *error and true.
bool ReadJournalKernelMessages(const std::string& directory, const std::string& boot_id, int* error,
                               const std::function<bool(uint64_t position, std::string_view message)>& take) {
  *error = 0;
  sd_id128_t boot;
  if (boot_id.empty()) {
    if (const int r = sd_id128_get_boot(&boot); r < 0) {
      *error = -r;
      return false;
    }
  } else if (boot_id.size() != 32 ||
             boot_id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
             sd_id128_from_string(boot_id.c_str(), &boot) < 0) {
    *error = EINVAL;
    return false;
  }

  sd_journal* opened = nullptr;
  const int r = directory.empty()
                    ? sd_journal_open(&opened, SD_JOURNAL_LOCAL_ONLY | SD_JOURNAL_SYSTEM)
                    : sd_journal_open_directory(&opened, directory.c_str(), 0);
  if (r < 0) {
    *error = -r;
    return false;
  }
  std::unique_ptr<sd_journal, void (*)(sd_journal*)> journal(opened, sd_journal_close);

  // Compressed fields are unpacked only this far: a line is cut far shorter.
  sd_journal_set_data_threshold(journal.get(), 4096);
  char boot_text[SD_ID128_STRING_MAX];
  const std::string boot_match = std::string("_BOOT_ID=") + sd_id128_to_string(boot, boot_text);
  constexpr std::string_view kTransport = "_TRANSPORT=kernel";
  int m = sd_journal_add_match(journal.get(), kTransport.data(), kTransport.size());
  if (m >= 0) m = sd_journal_add_match(journal.get(), boot_match.data(), boot_match.size());
  if (m >= 0) m = sd_journal_seek_head(journal.get());
  if (m < 0) {
    *error = -m;
    return false;
  }

  constexpr std::string_view kField = "MESSAGE=";
  for (size_t entries = 0; entries < kMaxJournalEntries; ++entries) {
    const int next = sd_journal_next(journal.get());
    if (next < 0) {
      *error = -next;
      break;
    }
    if (next == 0) break;
    const void* data = nullptr;
    size_t size = 0;
    if (sd_journal_get_data(journal.get(), "MESSAGE", &data, &size) < 0) continue;
    std::string_view field(static_cast<const char*>(data), size);
    if (field.substr(0, kField.size()) != kField) continue;
    if (!take(entries + 1, field.substr(kField.size()))) break;
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadJournalTableList(const std::string& directory,
                                                const std::string& boot_id, int* error) {
  int ignored = 0;
  if (!error) error = &ignored;
  TableListCollector list;
  const bool opened = ReadJournalKernelMessages(directory, boot_id, error,
                                                [&](uint64_t, std::string_view message) { return list.Add(message); });
  // A damaged file ends the reading; what was read stands.
  if (!list.lines().empty()) *error = 0;
  if (!opened || list.lines().empty()) return std::nullopt;
  return list.lines();
}

std::optional<std::string> ReadJournalComplaints(const std::string& directory, const std::string& boot_id,
                                                 int* error) {
  int ignored = 0;
  if (!error) error = &ignored;
  ComplaintCollector complaints;
  const bool opened = ReadJournalKernelMessages(
      directory, boot_id, error,
      [&](uint64_t position, std::string_view message) { return complaints.Add(position, message); });
  // A damaged file ends the reading; what was read stands.
  if (!opened) return std::nullopt;
  *error = 0;
  return complaints.lines();
}

std::optional<ComplaintLog> ReadKernelComplaints(const std::string& kmsg_path, const std::string& journal_directory,
                                                 const std::string& journal_boot_id) {
  std::optional<std::string> kmsg;
  bool from_start = false;
  const int fd = ::open(kmsg_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    ::lseek(fd, 0, SEEK_SET);
    std::string lines;
    int error = 0;
    const bool read = ReadKmsgComplaints([fd](char* buffer, size_t size) { return ::read(fd, buffer, size); },
                                         &lines, &error, kMaxKmsgRecords, &from_start);
    ::close(fd);
    if (read) kmsg = std::move(lines);
  }
  if (kmsg && from_start) return ComplaintLog{std::move(*kmsg), kBootLogSource};
  // The ring buffer has moved past the boot's start (or cannot be read):
  // the journal of this boot holds the boot whole.
  if (std::optional<std::string> journal = ReadJournalComplaints(journal_directory, journal_boot_id))
    return ComplaintLog{std::move(*journal), kJournalSource};
  if (kmsg) return ComplaintLog{std::move(*kmsg), kBootLogSource};
  return std::nullopt;
}

std::optional<TableList> ReadKernelTableList(std::string* why, const std::string& kmsg_path,
                                             ListAbsence* absence) {
  if (absence) *absence = ListAbsence::kNotRead;
  bool kmsg_without_list = false;
  std::string kmsg_why;
  const int fd = ::open(kmsg_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    kmsg_why = std::string("the kernel's boot log cannot be read (") + std::strerror(errno) + ")";
  } else {
    std::string lines;
    int error = 0;
    bool from_start = false;
    const bool read = ReadKmsgTableList(fd, &lines, &error, kMaxKmsgRecords, &from_start);
    ::close(fd);
    if (read && !lines.empty()) return TableList{std::move(lines), kBootLogSource};
    if (read && from_start) {
      // The log holds the boot from its first record on, and no list:
      // the kernel printed none, and the journal has nothing else.
      if (why) *why = "the kernel's boot log holds no table list";
      if (absence) *absence = ListAbsence::kNeverPrinted;
      return std::nullopt;
    }
    kmsg_without_list = read;
    kmsg_why = read ? "the kernel's boot log no longer holds its table list"
                    : std::string("the kernel's boot log cannot be read (") + std::strerror(error) + ")";
  }

  int journal_error = 0;
  if (auto lines = ReadJournalTableList({}, {}, &journal_error))
    return TableList{std::move(*lines), kJournalSource};
  const std::string journal_why =
      journal_error == 0
          ? "the journal of this boot has none"
          : std::string("the journal of this boot cannot be read (") + std::strerror(journal_error) + ")";
  if (why) *why = kmsg_why + ", and " + journal_why;
  if (absence && kmsg_without_list && journal_error == 0) *absence = ListAbsence::kWrittenOver;
  return std::nullopt;
}

std::optional<TableList> RecordTableList(const std::string& kmsg_path) {
  std::string why;
  ListAbsence absence = ListAbsence::kNotRead;
  std::optional<TableList> list = ReadKernelTableList(&why, kmsg_path, &absence);
  if (!list && absence == ListAbsence::kWrittenOver) list = TableList{"", kBootLogSource};
  if (!list && absence == ListAbsence::kNeverPrinted) list = TableList{"", kBootLogWithoutListSource};
  return list;
}

bool ReadKernelTableCopy(const std::string& dir, const std::string& signature, int instance,
                         size_t max, std::vector<uint8_t>* out, int* error) {
  int ignored = 0;
  if (!error) error = &ignored;
  if (signature.size() != 4 || !std::all_of(signature.begin(), signature.end(), IsSignatureChar) ||
      instance < 1 || instance > 999) {
    *error = EINVAL;
    return false;
  }
  // A lone table has no number; the first of several is "1".
  std::vector<std::string> names;
  if (instance == 1) names.push_back(signature);
  names.push_back(signature + std::to_string(instance));

  const size_t bound = std::min(max, kMaxTableCopyBytes);
  for (const std::string& folder : {dir, dir + "/dynamic"}) {
    for (const std::string& name : names) {
      const std::string path = folder + "/" + name;
      const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
        if (errno == ENOENT) continue;
        *error = errno;
        return false;
      }
      std::vector<uint8_t> data;
      const bool read = ReadAtMost(fd, bound, &data, error);
      ::close(fd);
      if (!read) return false;
      if (out) *out = std::move(data);
      return true;
    }
  }
  *error = ENOENT;
  return false;
}

}  // namespace norvane::winio
