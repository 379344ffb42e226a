// The kernel's own record of the firmware tables, for where /dev/mem is
// closed: the table list of its boot log (from the ring buffer, or from the
// systemd journal of the current boot once the ring buffer has moved on),
// and its copies of the tables in /sys/firmware/acpi/tables.  Root's to
// read; everything read is bounded, and only the table list and the ACPI
// complaints (for Boot Log Findings) are kept of the log, never the rest of
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "table_line.h"

namespace norvane::winio {

// Bounds on what is kept of the boot log: the table list alone.
inline constexpr size_t kMaxTableListLines = 400;
inline constexpr size_t kMaxTableListLineBytes = 200;
// Bounds on the work of reading the log: records of the ring buffer and the
// bytes they hold, entries of the journal.
inline constexpr size_t kMaxKmsgRecords = 1000000;
inline constexpr size_t kMaxKmsgBytes = size_t{256} << 20;
inline constexpr size_t kMaxJournalEntries = 200000;
// The most bytes of a table that are ever copied.
inline constexpr size_t kMaxTableCopyBytes = size_t{16} << 20;
// The most the FACP copy read at start-up may be.
inline constexpr size_t kMaxFacpCopyBytes = 4096;

// The table list of a log given as text as dmesg or journalctl -k saves it
// (BootLogMessage): the lines of the first list (TableListBlock: from its
// first whole RSDP line up to, not including, the first line of another
// kind, "ACPI: Reserving " say), tables at kernel addresses left out, at
// most kMaxTableListLines, each cut to kMaxTableListLineBytes, time and
// host prefixes removed, "\n" after each.  Empty when the text has no
// whole RSDP line.
std::string TableListLines(std::string_view log);

// TableListLines for messages given one at a time, without time prefixes,
// as the ring buffer and the journal hand them over.
class TableListCollector {
 public:
  // Takes one message (only its first line); false once the list has ended
  // (its "ACPI: Reserving " line, or kMaxTableListLines kept), when the
  // messages after it need not be read.
  bool Add(std::string_view message);
  bool ended() const { return ended_; }
  // The list so far, as TableListLines gives it.
  const std::string& lines() const { return lines_; }

 private:
  TableListBlock block_;
  bool ended_ = false;
  size_t count_ = 0;
  std::string lines_;
};

// The table list from records read one at a time as /dev/kmsg gives them
// ("prio,seq,usec,flags[,...];message\n" and " KEY=value" lines after it):
// read_record behaves as read(2) on such a device, -1 with errno EAGAIN or
// 0 at the end, EPIPE for records overwritten meanwhile.  The list is
// taken only from the boot's own records: the first read must be the
// boot's first (sequence number 0) and every one after it the next, up to
// the list's end; where the log has moved past its start, or records were
// lost on the way, there is none.  Only kernel messages (facility 0)
// count; at most max_records records and kMaxKmsgBytes bytes are read.
// *lines gets the list, empty when there is none; *from_start (when given)
// whether the records read began with the boot's first, none missing;
// false with the errno in *error when a read failed.
bool ReadKmsgTableList(const std::function<ssize_t(char* buffer, size_t size)>& read_record,
                       std::string* lines, int* error, size_t max_records = kMaxKmsgRecords,
                       bool* from_start = nullptr);
// The same from a file descriptor opened O_NONBLOCK as /dev/kmsg is, from
// its oldest record on.
bool ReadKmsgTableList(int fd, std::string* lines, int* error,
                       size_t max_records = kMaxKmsgRecords, bool* from_start = nullptr);

struct TableList {
  std::string lines;   // as TableListLines gives them
  std::string source;  // kBootLogSource, kJournalSource; with no lines also kBootLogWithoutListSource
};

// Why there is no list.
enum class ListAbsence {
  kNotRead,       // neither the ring buffer nor the journal could be read
  kWrittenOver,   // the ring buffer has moved past it, and the journal holds none
  kNeverPrinted,  // the ring buffer holds the boot from its start, without a list
};

// The table list from the kernel's ring buffer (kmsg_path, a device read a
// record at a time as /dev/kmsg is) while it holds the boot's first
// records, else from the journal of the current boot (kernel messages
// only).  nullopt when neither could be read or neither holds the list;
// *why then says which was tried and what it gave ("the kernel's boot log
// no longer holds its table list"), and *absence (when not null) why.
std::optional<TableList> ReadKernelTableList(std::string* why,
                                             const std::string& kmsg_path = "/dev/kmsg",
                                             ListAbsence* absence = nullptr);

// The list as the record serves it: ReadKernelTableList's, or one with no
// lines where the log was read and holds none (source kBootLogSource where
// it was written over, kBootLogWithoutListSource where the kernel printed
// none), so that those who show the record can say so.
std::optional<TableList> RecordTableList(const std::string& kmsg_path = "/dev/kmsg");

// The table list from the journal: directory empty for the system's own
// journal, else a directory of journal files (tests); boot_id empty for the
// current boot, else a 32-digit boot ID.  Kernel transport only, through
// sd-journal; at most kMaxJournalEntries entries are looked at.  When it
// gives nullopt, *error (when given) is 0 when the journal was read and has
// no list, else the errno why it could not be read (EINVAL for a boot ID
// that is not 32 hexadecimal digits).
std::optional<std::string> ReadJournalTableList(const std::string& directory = {},
                                                const std::string& boot_id = {},
                                                int* error = nullptr);

// ACPICA's complaints and the firmware bugs of the boot log
// (ParseAcpiLogLine), for Boot Log Findings: at most kMaxComplaintLines
// lines "POSITION\tMESSAGE\n", POSITION the record's 1-based position in
// the boot's log (its sequence number + 1; a line's number in a log given
// as text), MESSAGE its first line cut to kMaxComplaintMessageBytes.
// Nothing else of the log is kept.
inline constexpr size_t kMaxComplaintLines = 2000;
inline constexpr size_t kMaxComplaintMessageBytes = 512;
// The longest text of complaints: a position of at most 20 digits, a tab,
// a message and a newline a line.
inline constexpr size_t kMaxComplaintBytes = kMaxComplaintLines * (20 + 1 + kMaxComplaintMessageBytes + 1);

class ComplaintCollector {
 public:
  // Takes one message (its first line) at position; false once
  // kMaxComplaintLines are kept.
  bool Add(uint64_t position, std::string_view message);
  const std::string& lines() const { return lines_; }

 private:
  size_t count_ = 0;
  std::string lines_;
};

// The complaints of a log given as text (BootLogMessage), by line number.
std::string ComplaintLines(std::string_view log);

// The complaints of the records read_record gives (as ReadKmsgTableList
// reads them: kernel messages only, at most max_records records and
// kMaxKmsgBytes bytes), whether or not the log still holds the boot's
// first records; false with the errno in *error when a read failed.
// *from_start (when given): whether the first record read was the boot's
// first (sequence number 0).
bool ReadKmsgComplaints(const std::function<ssize_t(char* buffer, size_t size)>& read_record,
                        std::string* lines, int* error, size_t max_records = kMaxKmsgRecords,
                        bool* from_start = nullptr);

// The complaints of the journal (directory and boot_id as for
// ReadJournalTableList): kernel messages only, at most kMaxJournalEntries
// entries looked at, POSITION the entry's 1-based position among the
// boot's kernel messages in the journal.  nullopt, with the errno in
// *error (when given), when it cannot be read.
std::optional<std::string> ReadJournalComplaints(const std::string& directory = {},
                                                 const std::string& boot_id = {}, int* error = nullptr);

// The complaints and where they were read: source kBootLogSource or
// kJournalSource.
struct ComplaintLog {
  std::string lines;
  std::string source;
  bool operator==(const ComplaintLog&) const = default;
};

// The complaints from the kernel's ring buffer (kmsg_path, read as
// /dev/kmsg is) while it holds the boot's first record, else from the
// journal of the current boot (journal_directory empty: the system's own),
// else what the ring buffer still holds; nullopt when neither can be read.
std::optional<ComplaintLog> ReadKernelComplaints(const std::string& kmsg_path = "/dev/kmsg",
                                                 const std::string& journal_directory = {},
                                                 const std::string& journal_boot_id = {});

// The name of the kernel's copy of the instance-th table of signature
// (from 1) in dir: "SSDT2"; "FACP" for a lone FACP ("FACP1" also looked
// for).  Only signatures of four characters A-Z, a-z, 0-9 and '_' are
// looked for; dynamic/ is looked in after dir.
// Fills *out with the copy, at most max (and kMaxTableCopyBytes) bytes;
// false with an errno in *error (ENOENT: none; EFBIG: larger than max;
// EINVAL: not a signature, an instance outside 1..999, or not a regular
// file; ELOOP: a symbolic link; else the errno of the open or the read).
bool ReadKernelTableCopy(const std::string& dir, const std::string& signature, int instance,
                         size_t max, std::vector<uint8_t>* out, int* error);

}  // namespace norvane::winio
