/*
 * Parses the console output of a guest boot and decides whether the probe's view of the ACPI
 * tables agrees with what the guest kernel logged. ParseGuestLog cuts the console text into marked
 * sections and fills one GuestLog; ParseExpectation turns an outcome name into an Expectation;
 * Judge takes both and hands each probe run to JudgeRun. JudgeRun does the checks common to all
 * outcomes, then passes on to the judge for the expected one. The checks append to a RunResult
 * instead of stopping at the first mismatch, and Judge folds those into the Verdict's lines and
 * headline. The parsed log is read-only while judging, and several helpers return pointers into
 * it, so it must outlive them.
 */
#include "judge.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

namespace norvane::kernel_check {

namespace {

// A string shorter than the prefix is simply unequal: substr clamps the length instead of
// throwing.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char above 0x7F may be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Strips blanks only, not tabs or line ends. CheckRsdpLine uses it to ignore the padding of the
// fixed-width OEM ID.
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Upper-case digits, no leading zeros: 0xf5a90 gives "0xF5A90". The judges compare this text
// directly with what the probe printed and use it as a key into ChildReads, so changing the format
// breaks those matches.
std::string Hex(uint64_t value) {
  // The longest result is "0x", 16 digits and the terminator, 19 bytes.
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%" PRIX64, value);
  return buf;
}

// Every "0x..." number in text.
std::vector<uint64_t> HexNumbers(const std::string& text) {
  std::vector<uint64_t> numbers;
  // At most 16 digits are taken, so std::stoull below cannot overflow 64 bits.
  static const std::regex number("0[xX]([0-9A-Fa-f]{1,16})");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator();
       ++it)
    numbers.push_back(std::stoull((*it)[1].str(), nullptr, 16));
  return numbers;
}

// Handles one kernel log line, which is an EFI address line, the announcement of a dynamic table,
// or a table line; everything else is ignored. The caller owns next_is_dynamic and must pass the
// same flag for successive lines, since the announcement and its table stand on different lines.
void ParseDmesgLine(const std::string& line, bool* next_is_dynamic, GuestLog* log) {
  // The address must have exactly 16 digits; the length after it is optional, so a table line
  // without one still counts.
  static const std::regex table("ACPI: (.{4}) 0x([0-9A-Fa-f]{16}) ([0-9A-Fa-f]{1,8})?");
  static const std::regex rsdp_header("\\(v([0-9]{2}) (.{6})\\)");
  static const std::regex efi_acpi20("efi: .*\\bACPI 2\\.0=0x([0-9A-Fa-f]{1,16})");
  static const std::regex efi_acpi("efi: .*\\bACPI=0x([0-9A-Fa-f]{1,16})");
  std::smatch m;
  // The "ACPI 2.0=" address wins over the plain "ACPI=" one: it is tried first and overwrites an
  // earlier value, while the plain form is used only as long as no address is known.
  if (std::regex_search(line, m, efi_acpi20) ||
      (!log->efi_rsdp && std::regex_search(line, m, efi_acpi))) {
    log->efi_rsdp = std::stoull(m[1].str(), nullptr, 16);
    return;
  }
  // The flag stays set over unrelated lines until the next table line uses it up, so one
  // announcement marks one table.
  if (line.find("Dynamic OEM Table Load") != std::string::npos) {
    *next_is_dynamic = true;
    return;
  }
  if (!std::regex_search(line, m, table)) return;
  // The fields are copied out of m before the RSDP header search below, which overwrites m.
  KernelTable t;
  t.signature = m[1].str();
  t.address = std::stoull(m[2].str(), nullptr, 16);
  // The length stays unset when the line has none. CheckHelperReads then never counts a read as
  // lying inside this table.
  if (m[3].matched) t.length = std::stoull(m[3].str(), nullptr, 16);
  t.dynamic = *next_is_dynamic;
  *next_is_dynamic = false;
  if (t.signature == "RSDP" && std::regex_search(line, m, rsdp_header)) {
    // Base 10, so "02" becomes 2, which CheckRsdpLine prints back as "02h".
    log->rsdp_revision = std::stoi(m[1].str());
    log->rsdp_oem = m[2].str();
  }
  log->tables.push_back(t);
}

// "  fed00000-fed003ff : HPET 0"
void ParseIomemLine(const std::string& line, GuestLog* log) {
  // Any indentation is accepted and not recorded, so nested resources land in the same flat list
  // as the ranges around them, in the order of the file.
  static const std::regex entry(" *([0-9a-f]{1,16})-([0-9a-f]{1,16}) : (.*)");
  std::smatch m;
  if (std::regex_match(line, m, entry))
    log->iomem.push_back({std::stoull(m[1].str(), nullptr, 16), std::stoull(m[2].str(), nullptr, 16), m[3].str()});
}

// "312 pread64(3</dev/mem>, ""..., 4096, 983040) = 4096"
// "312 mmap(NULL, 4096, PROT_READ, MAP_SHARED, 3</dev/mem>, 0x1ffe0000) = 0x7f..."
void ParseTraceLine(const std::string& line, GuestLog* log) {
  // The greedy ".*" runs to the last two numbers before ") = ", so commas inside the printed
  // buffer do no harm. The result after "=" is not looked at: a call counts whatever it returned.
  static const std::regex pread("pread64\\([0-9]+</dev/mem>, .*, ([0-9]+), ([0-9]+)\\) = ");
  // Here the size is the second argument and the offset the last, and strace writes the offset in
  // hex or as a plain 0.
  static const std::regex mmap("mmap\\([^,]*, ([0-9]+), [^,]*, [^,]*, [0-9]+</dev/mem>, (0x[0-9a-f]+|0)\\) = ");
  std::smatch m;
  if (std::regex_search(line, m, pread)) {
    // Both numbers are decimal. For the example above, size 4096 at offset 983040 (0xF0000) is
    // recorded as 0xF0000 to 0xF0FFF, both ends included.
    const uint64_t size = std::stoull(m[1].str()), offset = std::stoull(m[2].str());
    // A size of 0 has no last byte: offset + 0 - 1 would lie before the offset, or wrap around at
    // offset 0. helper_reads must already hold a list, which ParseGuestLog creates at the
    // section's begin marker.
    if (size != 0) log->helper_reads->push_back({offset, offset + size - 1, "pread64"});
  } else if (std::regex_search(line, m, mmap)) {
    // Base 0 lets std::stoull read both "0x1ffe0000" and "0".
    const uint64_t size = std::stoull(m[1].str()), offset = std::stoull(m[2].str(), nullptr, 0);
    if (size != 0) log->helper_reads->push_back({offset, offset + size - 1, "mmap"});
  }
}

// Splits at the first ": ", so the value may contain further ones. Tree and summary lines keep
// their order; other keys may repeat, and readers of repeated ones such as "child-read" walk them
// with equal_range.
void ParseProbeLine(const std::string& line, ProbeRun* run) {
  const size_t colon = line.find(": ");
  if (colon == std::string::npos) return;
  const std::string key = line.substr(0, colon);
  // Exactly two characters are skipped. Further blanks belong to the value, and TreeNodes needs
  // them to tell how deep a node lies.
  const std::string value = line.substr(colon + 2);
  if (key == "tree")
    run->tree.push_back(value);
  else if (key == "summary")
    run->summary.push_back(value);
  else
    run->fields.emplace(key, value);
}

// The mode in brackets of /sys/kernel/security/lockdown: "none [integrity] confidentiality".
std::string LockdownMode(const std::string& text) {
  // For "none [integrity] confidentiality" the brackets are at 5 and 15, which gives the 9
  // characters from 6 on. Without a pair of brackets the mode is empty, which the judges do not
  // accept as either locked down or "none".
  const size_t open = text.find('[');
  const size_t close = text.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return text.substr(open + 1, close - open - 1);
}

// A node of the tree as the probe printed it.
struct TreeNode {
  std::string signature;
  std::string root;  // the RSDT or XSDT node it lies under; empty for those and the RSDP
};

// Address -> the nodes the tree shows there.
std::multimap<uint64_t, TreeNode> TreeNodes(const ProbeRun& run) {
  // A multimap, because several nodes may show the same address, for instance one table reached
  // from both the RSDT and the XSDT.
  std::multimap<uint64_t, TreeNode> nodes;
  std::string root;
  for (const std::string& line : run.tree) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    // Two blanks make one level: the RSDP is at 0, the RSDT and XSDT are at 1, the tables below
    // them deeper.
    const size_t depth = start / 2;
    const std::string label = line.substr(start);
    const size_t colon = label.rfind(':');
    const std::string signature = colon == std::string::npos ? label : label.substr(0, colon);
    if (depth <= 1) root = depth == 1 ? signature : std::string();
    if (colon == std::string::npos) continue;
    const std::string digits = label.substr(colon + 1);
    // Addresses of question marks give no node, and the limit of 16 digits keeps std::stoull
    // within 64 bits.
    if (digits.empty() || digits.size() > 16 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      continue;
    nodes.emplace(std::stoull(digits, nullptr, 16), TreeNode{signature, depth <= 1 ? std::string() : root});
  }
  return nodes;
}

// These have no root table above them, so CheckKernelTables expects an empty root for them, as
// TreeNodes stores it for the two top levels.
bool IsRootEntry(const std::string& signature) {
  return signature == "RSDP" || signature == "RSDT" || signature == "XSDT";
}

// The value starts at column 12, the length of the longest labels used here, such as "RSDT
// Offset:"; shorter labels are padded. A missing line and an empty value both give an empty
// string, so callers that compare with non-empty text report either.
std::string SummaryValue(const ProbeRun& run, const std::string& label) {
  for (const std::string& line : run.summary)
    if (StartsWith(line, label)) return line.size() > 12 ? line.substr(12) : std::string();
  return {};
}

// The result points into log.tables, or is null when no RSDP line was seen; callers have to check
// for null.
const KernelTable* KernelRsdp(const GuestLog& log) {
  for (const KernelTable& t : log.tables)
    if (t.signature == "RSDP" && !t.dynamic) return &t;
  return nullptr;
}

// The second word of the probe's "rsdp" field when the RSDP came from memory. JudgeTables compares
// the text exactly, so these must match the probe's spelling.
const char* WhereKey(RsdpWhere where) {
  switch (where) {
    case RsdpWhere::kBiosArea: return "bios-area";
    case RsdpWhere::kEfiSystemTable: return "efi-systab";
    case RsdpWhere::kBootParams: return "boot-params";
  }
  return "?";
}

// The same places in words for the headline of a pass.
const char* WhereWords(RsdpWhere where) {
  switch (where) {
    case RsdpWhere::kBiosArea: return "RSDP in the BIOS area";
    case RsdpWhere::kEfiSystemTable: return "RSDP at the EFI system table's address";
    case RsdpWhere::kBootParams: return "RSDP at the boot parameters' address";
  }
  return "?";
}

// What one run gave. A run passes exactly when problems is empty; notes are printed but never
// decide anything.
struct RunResult {
  std::vector<std::string> problems;
  std::vector<std::string> notes;
  size_t tables_found = 0;
};

// The root table the kernel reads: the XSDT where there is one, else the RSDT.
const KernelTable* KernelRoot(const GuestLog& log) {
  const KernelTable* rsdt = nullptr;
  for (const KernelTable& t : log.tables) {
    if (t.dynamic) continue;
    if (t.signature == "XSDT") return &t;
    // The RSDT is only remembered while the search goes on, so an XSDT listed after it still wins.
    if (t.signature == "RSDT" && !rsdt) rsdt = &t;
  }
  return rsdt;
}

// Every table the kernel lists at boot is in the tree with the same
// signature at the same address, and those its root table lists are under
// that root table's node, not merely somewhere in the tree.  With
// lying_facp, but for the FACS and the DSDT: the tree shows the last
// FACP's, where the kernel lists the first's, and what the kernel lists at
// the addresses the lying FACP names (with no checksum checked early, it
// takes whatever lies there for a table).
bool LyingFacpsOwn(const KernelTable& t) {
  // Judge counts the tables for its headline with this same test, so that number stays in step
  // with what CheckKernelTables really compared.
  return t.signature == "FACS" || t.signature == "DSDT" || t.address == kLyingFacs || t.address == kLyingDsdt ||
         t.address == kLyingXFacs;
}

// Looks each kernel table up in the tree by address, then compares signature and root. The outcome
// is one of four: found in the right place, present under another root, nothing at that address,
// or something else at that address.
void CheckKernelTables(const GuestLog& log, const ProbeRun& run, RunResult* r, bool lying_facp = false) {
  const KernelTable* root = KernelRoot(log);
  const std::string used_root = root ? root->signature : std::string("RSDT");

  size_t listed = 0;
  const std::multimap<uint64_t, TreeNode> nodes = TreeNodes(run);
  for (const KernelTable& t : log.tables) {
    const std::string what = t.signature + " " + Hex(t.address);
    if (t.dynamic) {
      r->notes.push_back(what + " not checked: loaded by AML code, not listed by the RSDT or XSDT");
      continue;
    }
    if (lying_facp && LyingFacpsOwn(t)) {
      r->notes.push_back(what + " not checked: the tree shows the lying FACP's FACS and DSDT");
      continue;
    }
    // Counted after the skips, so a log with no comparable table is a problem at the end and does
    // not pass for want of anything to check.
    ++listed;
    const std::string want_root = IsRootEntry(t.signature) ? std::string() : used_root;
    std::string shows;
    bool found = false;
    bool elsewhere = false;
    // All nodes at the address are looked at before deciding. If the kernel uses the XSDT and a
    // FACP is shown at the right address only under the RSDT, found stays false and elsewhere
    // becomes true, so the message is about the root and not about a missing table.
    for (auto [it, end] = nodes.equal_range(t.address); it != end; ++it) {
      const bool same = it->second.signature == t.signature;
      found = found || (same && it->second.root == want_root);
      elsewhere = elsewhere || same;
      // Builds a quoted list such as 'FACP', 'SSDT' for the message; it stays empty only when no
      // node has this address.
      shows += (shows.empty() ? "'" : ", '") + it->second.signature + "'";
    }
    if (found) {
      ++r->tables_found;
      r->notes.push_back(what + " found" + (want_root.empty() ? "" : " under the " + want_root));
    } else if (elsewhere) {
      r->problems.push_back(what + " is not under the " + want_root + " the kernel reads");
    } else if (shows.empty()) {
      r->problems.push_back(what + " is not in the tree");
    } else {
      r->problems.push_back(what + ": the tree shows " + shows + " there");
    }
  }
  if (listed == 0) r->problems.push_back("the kernel listed no tables");
}

// The memory names of /proc/iomem; any other name is a device's.
bool IsDeviceName(const std::string& name) {
  // An unknown name counts as a device, so a range with a new name makes reads there fail the
  // check until it is added here. "System RAM" is included because IomemAt looks for it
  // separately.
  static const std::set<std::string> memory = {
      "System RAM",  "Reserved",    "reserved",    "ACPI Tables",   "ACPI Non-volatile Storage",
      "System ROM",  "Video ROM",   "Adapter ROM", "Kernel code",   "Kernel rodata",
      "Kernel data", "Kernel bss",  "Crash kernel", "RAM buffer",   "Unknown E820 type"};
  return memory.count(name) == 0;
}

// The first entry of the guest's /proc/iomem that holds any of first..last
// and is a device's (or, with ram, System RAM); null when there is none.
const IomemEntry* IomemAt(const GuestLog& log, uint64_t first, uint64_t last, bool ram) {
  for (const IomemEntry& e : log.iomem) {
    // Both ranges include their last byte, so touching a single byte is enough: a read of
    // 0xFED003FF to 0xFED00402 meets an entry fed00000-fed003ff.
    if (e.first > last || e.last < first) continue;
    // The name is tested inside the loop, so an enclosing "Reserved" range does not hide a device
    // nested in it: the search goes on to the inner entry.
    if (ram ? e.name == "System RAM" : IsDeviceName(e.name)) return &e;
  }
  return nullptr;
}

// How norvane-helper must refuse a read at address, by the guest's
// /proc/iomem: EBUSY for a device's memory, EADDRINUSE for System RAM,
// EACCES elsewhere.
std::string ExpectedRefusal(const GuestLog& log, uint64_t address) {
  // Looks at the four bytes from address on. The device is asked for first, so it decides when
  // those bytes meet both kinds of range.
  if (IomemAt(log, address, address + 3, false)) return "EBUSY";
  if (IomemAt(log, address, address + 3, true)) return "EADDRINUSE";
  return "EACCES";
}

// What the probe read of each FACS and DSDT node: "0xADDR" -> "SIG RESULT".
std::map<std::string, std::string> ChildReads(const ProbeRun& run) {
  // Keyed by the address as the probe spelled it, which JudgeTables looks up with Hex. Only the
  // first word of the result is kept, lines with fewer than three words are dropped, and a later
  // line for the same address replaces the earlier one.
  std::map<std::string, std::string> reads;
  for (auto [it, end] = run.fields.equal_range("child-read"); it != end; ++it) {
    std::istringstream in(it->second);
    std::string sig, address, result;
    if (in >> sig >> address >> result) reads[address] = sig + " " + result;
  }
  return reads;
}

// norvane-helper's reads of /dev/mem, as strace recorded them: none of a
// device's memory, none of System RAM but inside a table the kernel lists.
void CheckHelperReads(const GuestLog& log, const ProbeRun& run, RunResult* r) {
  // An unset list means the console had no trace section; an empty one means strace ran and saw no
  // read. The two are reported differently.
  if (!log.helper_reads) {
    r->problems.push_back("no record of norvane-helper's reads of /dev/mem (strace)");
    return;
  }
  // Without the memory map no read could be matched to a device or to RAM, and the loop below
  // would find nothing wrong.
  if (log.iomem.empty()) r->problems.push_back("the guest printed no /proc/iomem");
  if (log.helper_reads->empty()) {
    // Where the probe reported its memory as closed, a trace without reads is what should be seen.
    if (!run.Has("memory-closed")) r->problems.push_back("strace recorded no read of /dev/mem by norvane-helper");
    return;
  }
  size_t bad = 0;
  for (const HelperRead& read : *log.helper_reads) {
    const std::string what = read.call + " of " + Hex(read.first) + "-" + Hex(read.last);
    // The device test comes first, so a read that touches both a device and System RAM is reported
    // as the device's, which no table can excuse.
    if (const IomemEntry* device = IomemAt(log, read.first, read.last, false)) {
      r->problems.push_back("norvane-helper read a device's memory: " + what + " (" + device->name + ")");
      ++bad;
    } else if (IomemAt(log, read.first, read.last, true)) {
      bool in_table = false;
      // The whole read must lie within one table. For a table at 0x1FFE0000 of length 0x74, a read
      // ending at 0x1FFE0073 is inside and one ending at 0x1FFE0074 is not. Dynamic tables count
      // here as well.
      for (const KernelTable& t : log.tables)
        in_table = in_table || (t.length && t.address <= read.first && read.last < t.address + *t.length);
      if (!in_table) {
        r->problems.push_back("norvane-helper read System RAM outside the tables: " + what);
        ++bad;
      }
    }
  }
  if (bad == 0)
    r->notes.push_back("norvane-helper read /dev/mem " + std::to_string(log.helper_reads->size()) +
                       " times (strace), none of it a device's memory or System RAM");
}

// The summary's Revision and OEMID are those of the kernel's RSDP line.
void CheckRsdpLine(const GuestLog& log, const ProbeRun& run, RunResult* r) {
  // With no RSDP header in the kernel's log there is nothing to compare with, so neither value is
  // checked.
  if (!log.rsdp_revision) return;
  char want_revision[8];
  std::snprintf(want_revision, sizeof want_revision, "%02Xh", *log.rsdp_revision);
  const std::string revision = SummaryValue(run, "Revision:");
  if (revision != want_revision)
    r->problems.push_back("summary Revision \"" + revision + "\", the kernel says " + want_revision);
  const std::string oem = SummaryValue(run, "OEMID:");
  // Both sides are trimmed because the kernel prints all six characters of the field: "ABCD  " and
  // "ABCD" are the same ID. The messages still show the untrimmed text.
  if (TrimRight(oem) != TrimRight(log.rsdp_oem))
    r->problems.push_back("summary OEMID \"" + oem + "\", the kernel says \"" + log.rsdp_oem + "\"");
}

// For the outcomes where tables are expected: a message from the program is then itself the
// failure, and the init error and reason are added if the probe gave them.
void ReportMessage(const ProbeRun& run, RunResult* r) {
  std::string what = run.Field("message");
  for (const char* key : {"init-error", "reason"})
    if (run.Has(key)) what += " " + run.Field(key);
  r->problems.push_back("the program would show: " + what);
}

// Judges a run that should have read its tables from memory, with honest tables or with the lying
// FACP. After a message it stops, since the tree, summary and failure checks would only repeat
// that there are no tables.
void JudgeTables(const Expectation& expected, const GuestLog& log, const ProbeRun& run, bool through_helper,
                 RunResult* r) {
  if (run.Has("message")) {
    ReportMessage(run, r);
    return;
  }

  const KernelTable* rsdp = KernelRsdp(log);
  const std::string got = run.Field("rsdp");
  // For example "0xF5A90 bios-area". The address comes from the kernel's log, the place from the
  // expectation.
  const std::string want = (rsdp ? Hex(rsdp->address) : std::string("?")) + " " + WhereKey(expected.where);
  if (got != want)
    r->problems.push_back("RSDP found at \"" + got + "\", expected \"" + want + "\"");

  const bool lying = expected.outcome == Outcome::kLyingFacp;
  CheckKernelTables(log, run, r, lying);
  CheckRsdpLine(log, run, r);

  const std::string failures = run.Field("failures");
  const std::map<std::string, std::string> children = ChildReads(run);
  if (!lying) {
    // The field opens with the number of failed reads. The blank belongs to the test, so that only
    // a count of exactly 0 matches.
    if (!StartsWith(failures, "0 "))
      r->problems.push_back("failed reads: " + failures + " (" + run.Field("status") + ")");
    // Each entry is "SIG RESULT", so "FACS ok" is cut after the blank and compared as "ok".
    for (const auto& [address, read] : children)
      if (read.substr(read.find(' ') + 1) != "ok") r->problems.push_back("the read of " + read + " at " + address);
    return;
  }

  // The lying FACP's FACS (in RAM) and DSDT (the HPET): in the tree under
  // the root table; through the helper, each read of them is refused for
  // what it is, which the status line says of the first.  Root reads what
  // the kernel lets it (the HPET's registers, it may).
  const std::multimap<uint64_t, TreeNode> nodes = TreeNodes(run);
  // May be null; the loop below then reports both nodes as not in the tree.
  const KernelTable* root = KernelRoot(log);
  for (const auto& [address, sig] : {std::pair<uint64_t, std::string>{kLyingFacs, "FACS"}, {kLyingDsdt, "DSDT"}}) {
    const auto node = nodes.find(address);
    if (node == nodes.end() || !root || node->second.root != root->signature)
      r->problems.push_back("the lying FACP's " + sig + " at " + Hex(address) + " is not in the tree");
    const auto read = children.find(Hex(address));
    const std::string result = read == children.end() ? "" : read->second.substr(read->second.find(' ') + 1);
    // Worked out from the guest's own memory map, so an address in System RAM wants EADDRINUSE and
    // one in the HPET's range wants EBUSY.
    const std::string want = ExpectedRefusal(log, address);
    // Only the helper's answer is held to this. In the root run any result, even a missing one,
    // becomes a note.
    if (through_helper && result != want)
      r->problems.push_back("the read of the lying FACP's " + sig + " at " + Hex(address) + " gave \"" + result +
                            "\", expected " + want);
    else
      r->notes.push_back("the lying FACP's " + sig + " at " + Hex(address) + ": " + result);
  }
  if (through_helper) {
    // Exactly two failures, the FACS being the first: the text must begin with "2 first ", the
    // FACS address and a blank.
    if (!StartsWith(failures, "2 first " + Hex(kLyingFacs) + " "))
      r->problems.push_back("failed reads: " + failures + ", expected the two of the lying FACP's FACS and DSDT");
    const std::string words = "refused by norvane-helper from " + Hex(kLyingFacs) + " on (System RAM)";
    if (run.Field("status").find(words) == std::string::npos)
      r->problems.push_back("the status line does not say \"" + words + "\": " + run.Field("status"));
  } else if (!StartsWith(failures, "0 ") && failures.find(" first " + Hex(kLyingFacs) + " ") == std::string::npos) {
    // Root may have failed reads here, in any number, as long as the first one named is the FACS;
    // a failure at another address first means that an ordinary table could not be read.
    r->problems.push_back("failed reads: " + failures + ", expected none before the lying FACP's FACS");
  }
  r->notes.push_back("status: " + run.Field("status"));
}

// The words of the probe's "record:" line: "rsdp=yes xsdt=6 ..." -> {rsdp: yes, ...}.
std::map<std::string, std::string> RecordWords(const ProbeRun& run) {
  // Words without "=" are dropped and a repeated name keeps its last value. Callers index the
  // returned map with [], so a missing word reads as an empty string and fails their comparisons.
  std::map<std::string, std::string> words;
  std::istringstream in(run.Field("record"));
  for (std::string word; in >> word;) {
    const size_t eq = word.find('=');
    if (eq != std::string::npos) words[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return words;
}

// Where the kernel's RSDP line must lie for the machine: at the address the
// EFI system table gave, or in the BIOS area.
void CheckRsdpWhere(RsdpWhere where, const GuestLog& log, uint64_t rsdp, RunResult* r) {
  // Checks the kernel's log against the machine that was asked for, not the probe. For kBootParams
  // nothing is checked.
  if (where == RsdpWhere::kEfiSystemTable) {
    if (!log.efi_rsdp)
      r->problems.push_back("the kernel's log gives no EFI system table address for the RSDP");
    else if (*log.efi_rsdp != rsdp)
      r->problems.push_back("the EFI system table names " + Hex(*log.efi_rsdp) + ", the RSDP line " + Hex(rsdp));
  } else if (where == RsdpWhere::kBiosArea) {
    // Both ends belong to the area: 0xF0000 and 0xFFFFF are accepted.
    if (rsdp < 0xF0000 || rsdp > 0xFFFFF)
      r->problems.push_back("the kernel's RSDP " + Hex(rsdp) + " is not in the BIOS area");
  }
}

// Judges a run whose tables should come from the kernel's log because memory was refused. It first
// makes sure that the guest was in the lockdown state the expectation names, then compares tree
// and summary with the log, and last checks that the probe says where the values came from and
// why.
void JudgeRecord(const Expectation& expected, const GuestLog& log, const ProbeRun& run,
                 bool through_helper, RunResult* r) {
  if (expected.lockdown) {
    // An empty mode, from a guest that printed none, is a problem here and in the branch for an
    // unlocked kernel too, so a missing line cannot pass either way.
    if (log.lockdown.empty() || log.lockdown == "none")
      r->problems.push_back("the guest kernel is not locked down (lockdown mode \"" + log.lockdown + "\")");
    // Only the root run is asked: there a refusal to open /dev/mem shows lockdown at work and not
    // a lack of permission.
    if (!through_helper && !StartsWith(run.Field("devmem"), "EPERM"))
      r->problems.push_back("root opening /dev/mem gave \"" + run.Field("devmem") +
                            "\", expected EPERM from lockdown");
  } else if (log.lockdown != "none") {
    r->problems.push_back("the guest kernel is locked down (\"" + log.lockdown + "\")");
  }
  if (run.Has("message")) {
    ReportMessage(run, r);
    return;
  }

  // The RSDP node stands at the address of the kernel's RSDP line, which
  // the record gave.
  const KernelTable* rsdp = KernelRsdp(log);
  const KernelTable* root = KernelRoot(log);
  if (!rsdp || !root) {
    // Everything below dereferences both pointers, so the judging ends here without them.
    r->problems.push_back("the kernel listed no RSDP and root table");
    return;
  }
  CheckRsdpWhere(expected.where, log, rsdp->address, r);
  // For example "0xF5A90 kernel-log": the second word shows that the address came from the log and
  // not from a search of memory.
  const std::string want = Hex(rsdp->address) + " kernel-log";
  if (run.Field("rsdp") != want)
    r->problems.push_back("RSDP found at \"" + run.Field("rsdp") + "\", expected \"" + want + "\"");

  CheckKernelTables(log, run, r);
  CheckRsdpLine(log, run, r);

  // What only memory could give shows as "?": the checksums, and the
  // address of the root table the kernel did not use.
  const bool xsdt = root->signature == "XSDT";
  // At most 16 digits, "h" and the terminator, so 18 bytes are used.
  char root_line[40];
  // An XSDT address is shown with 16 digits, an RSDT address with 8: 0x1FFE1550 becomes
  // "000000001FFE1550h" or "1FFE1550h". Both formats take the same 64-bit argument.
  std::snprintf(root_line, sizeof root_line, xsdt ? "%016" PRIX64 "h" : "%08" PRIX64 "h", root->address);
  const std::pair<const char*, std::string> lines[] = {
      {"Checksum:", "??h"},
      {"RSDT Offset:", xsdt ? std::string("????????h") : std::string(root_line)},
      {"XSDT Offset:", xsdt ? std::string(root_line) : std::string("????????????????h")},
      {"Extended:", "??h"},
  };
  for (const auto& [label, value] : lines)
    if (SummaryValue(run, label) != value)
      r->problems.push_back(std::string("summary ") + label + " \"" + SummaryValue(run, label) +
                            "\", expected \"" + value + "\"");
  if (!xsdt && SummaryValue(run, "Length:") != "????????h")
    r->problems.push_back("summary Length: \"" + SummaryValue(run, "Length:") +
                          "\", expected \"????????h\" (an ACPI 1.0 RSDP from the record)");
  bool unknown_rsdt = false;
  bool xsdt_node = false;
  for (const std::string& line : run.tree) {
    // Raw lines are compared, with the two blanks of level 1, because TreeNodes leaves out nodes
    // whose address is unknown.
    unknown_rsdt = unknown_rsdt || line == "  RSDT:????????";
    xsdt_node = xsdt_node || StartsWith(line, "  XSDT:");
  }
  if (xsdt && !unknown_rsdt) r->problems.push_back("the tree has no \"RSDT:????????\" node");
  if (!xsdt && xsdt_node) r->problems.push_back("the tree has an XSDT node; the kernel used the RSDT");

  // The record's use: the RSDP's values, the used root's entries and the
  // FACP's fields (from the kernel's copy) came from it.
  std::map<std::string, std::string> record = RecordWords(run);
  // The word of the root in use must carry a value and the other must be "-". With an XSDT,
  // "rsdp=yes xsdt=6 rsdt=- facp=copy" passes; a missing word reads as empty and fails.
  const std::string entries = record[xsdt ? "xsdt" : "rsdt"];
  if (record["rsdp"] != "yes" || entries.empty() || entries == "-" || record["facp"] != "copy" ||
      record[xsdt ? "rsdt" : "xsdt"] != "-")
    r->problems.push_back("the record's use \"" + run.Field("record") + "\", expected rsdp=yes, the " +
                          root->signature + "'s entries and the FACP copy");

  // The status line names the record and why memory did not give the tables.
  const std::string status = run.Field("status");
  const std::string source = run.Field("record-source");
  // The empty source is tested by itself because find would report an empty string as present in
  // any status.
  if (source.empty() || status.find(source) == std::string::npos)
    r->problems.push_back("the status line does not name the kernel's record (\"" + source + "\")");
  // For a locked-down guest the mode is part of the text, for example "lockdown (integrity)", so
  // naming lockdown alone is not enough.
  const std::string why = expected.lockdown ? "lockdown (" + log.lockdown + ")" : "IO_STRICT_DEVMEM";
  if (status.find(why) == std::string::npos)
    r->problems.push_back("the status line does not name " + why);
  r->notes.push_back("status: " + status);
}

// The program must show that no RSDP was found, and its reason must name both the address the
// kernel uses and the kernel option that closed it off. Any other message ends the check, as the
// reason would then belong to something else.
void JudgeRsdpRefused(const GuestLog& log, const ProbeRun& run, RunResult* r) {
  const std::string message = run.Field("message");
  if (message != "RSDP PTR not found!") {
    r->problems.push_back("message \"" + message + "\", expected \"RSDP PTR not found!\"" +
                          (run.Has("rsdp") ? " (RSDP found at " + run.Field("rsdp") + ")" : ""));
    return;
  }
  const std::string reason = run.Field("reason");
  r->notes.push_back("reason: " + reason);
  const KernelTable* rsdp = KernelRsdp(log);
  if (!rsdp) {
    r->problems.push_back("the kernel listed no RSDP");
  } else {
    bool named = false;
    // Numbers are compared, not text, so upper or lower case and leading zeros in the reason make
    // no difference.
    for (uint64_t n : HexNumbers(reason)) named = named || n == rsdp->address;
    if (!named)
      r->problems.push_back("the reason does not name the RSDP at " + Hex(rsdp->address) +
                            " that the kernel uses");
  }
  if (reason.find("IO_STRICT_DEVMEM") == std::string::npos)
    r->problems.push_back("the reason does not name IO_STRICT_DEVMEM");
}

// Everything JudgeRsdpRefused asks for holds here too; on top of that the reason must say that the
// boot log could not help.
void JudgeRotated(const GuestLog& log, const ProbeRun& run, RunResult* r) {
  JudgeRsdpRefused(log, run, r);
  // A wrong message has already been reported by the call above, so the checks that depend on it
  // are left out.
  if (run.Field("message") != "RSDP PTR not found!") return;
  if (run.Field("reason").find("boot log no longer holds its table list") == std::string::npos)
    r->problems.push_back("the reason does not say the boot log no longer holds the table list");
  if (RecordWords(run)["list"] != "gone")
    r->problems.push_back("the record's use \"" + run.Field("record") + "\", expected list=gone");
}

// Judges a run where the program should fail to start because of lockdown. The state of the guest
// is checked first but does not end the judging, so a wrong message is reported as well.
void JudgeLockdown(const GuestLog& log, const ProbeRun& run, bool through_helper, RunResult* r) {
  if (log.lockdown.empty() || log.lockdown == "none")
    r->problems.push_back("the guest kernel is not locked down (lockdown mode \"" + log.lockdown + "\")");
  if (!through_helper && !StartsWith(run.Field("devmem"), "EPERM"))
    r->problems.push_back("root opening /dev/mem gave \"" + run.Field("devmem") +
                          "\", expected EPERM from lockdown");
  const std::string message = run.Field("message");
  if (message != "WinIO Initialize Error!") {
    r->problems.push_back("message \"" + message + "\", expected \"WinIO Initialize Error!\"");
    return;
  }
  const std::string error = run.Field("init-error");
  r->notes.push_back("init error: " + error);
  // Compared in lower case, so "Lockdown" at the start of a sentence counts too. The mode below
  // must match exactly.
  if (Lower(error).find("lockdown") == std::string::npos)
    r->problems.push_back("the init error does not name kernel lockdown");
  if (!log.lockdown.empty() && error.find(log.lockdown) == std::string::npos)
    r->problems.push_back("the init error does not name the lockdown mode \"" + log.lockdown + "\"");
}

// Through the helper, reads outside the firmware tables are refused by the
// helper itself, whatever the kernel would let root read, for what the
// guest's /proc/iomem says lies there (ExpectedRefusal).  Where memory is
// closed (lockdown) the helper holds no /dev/mem and nothing is asked of
// it: every read fails with the errno of the closed memory.
void CheckOutsideReads(const GuestLog& log, const ProbeRun& run, RunResult* r) {
  const bool closed = run.Has("memory-closed");
  std::map<std::string, std::string> results;  // name -> "0xADDR RESULT"
  // The value "hpet 0xFED00000 EBUSY" is stored under "hpet" as "0xFED00000 EBUSY" and split again
  // below into address and result.
  for (auto [it, end] = run.fields.equal_range("outside-read"); it != end; ++it) {
    const size_t space = it->second.find(' ');
    if (space != std::string::npos) results[it->second.substr(0, space)] = it->second.substr(space + 1);
  }
  // A fixed list rather than whatever the probe printed, so that a read which was never tried is a
  // problem.
  for (const char* name : {"hpet", "lapic", "ram"}) {
    const auto it = results.find(name);
    if (it == results.end()) {
      r->problems.push_back(std::string("no read outside the tables tried at the ") + name);
      continue;
    }
    const size_t space = it->second.find(' ');
    const std::string result = space == std::string::npos ? it->second : it->second.substr(space + 1);
    const std::string address = it->second.substr(0, space);
    const std::string what = std::string("the read of the ") + name + " at " + address;
    const std::string want = ExpectedRefusal(log, std::stoull(address, nullptr, 16));
    // With memory closed any failure will do, since the errno is not the helper's choice;
    // otherwise the result must be exactly the errno worked out from the memory map.
    if (closed ? result == "ok" : result != want)
      r->problems.push_back(what + " gave " + result +
                            (closed ? ", expected a failure: memory is closed"
                                    : ", expected " + want + " (refused by norvane-helper)"));
    else
      r->notes.push_back(what + (closed ? " failed with " + result + ": memory is closed"
                                        : " refused by norvane-helper (" + result + ")"));
  }
}

// Problems are added in the order of the checks, and Judge puts the first one into the headline.
// The general ones, such as a probe that did not finish, therefore come before the mismatches they
// may have caused.
RunResult JudgeRun(const Expectation& expected, const GuestLog& log, const ProbeRun& run,
                   bool through_helper) {
  RunResult r;
  // The exit code is looked at only after an end marker, since that marker is where it comes from.
  if (!run.ended) r.problems.push_back("the probe did not finish (no end marker)");
  else if (run.exit_code != 0)
    r.problems.push_back("the probe ended with exit code " + std::to_string(run.exit_code));
  if (run.Has("probe-error")) r.problems.push_back("probe: " + run.Field("probe-error"));

  const std::string uid = through_helper ? "1000" : "0";
  if (run.Field("uid") != uid)
    r.problems.push_back("ran as uid \"" + run.Field("uid") + "\", expected " + uid);
  if (through_helper) {
    if (run.Field("devmem") == "ok")
      r.problems.push_back("the user could open /dev/mem itself, so the helper was not needed");
    // Where /dev/mem cannot be opened the helper says why and ends with a
    // failure code of its own; otherwise it ends with 0 once the library
    // closes its input.  Either way on its own, neither killed nor left running.
    const std::string exit = run.Field("helper-exit");
    // Digits only, so an empty text or one such as "-9" is not an end of its own. Under kLockdown
    // any such number will do, otherwise it has to be "0".
    const bool ended = !exit.empty() && exit.find_first_not_of("0123456789") == std::string::npos;
    if (expected.outcome == Outcome::kLockdown ? !ended : exit != "0")
      r.problems.push_back("norvane-helper did not end cleanly: \"" + exit + "\"");
    // The record outcomes stay included even under lockdown: both checks look at the probe's
    // "memory-closed" field and adjust what they expect.
    if (expected.outcome != Outcome::kLockdown) {
      CheckOutsideReads(log, run, &r);
      CheckHelperReads(log, run, &r);
    }
  }
  // Not asked under kLockdown, where the program is expected to fail in its initialization.
  if (expected.outcome != Outcome::kLockdown) {
    const std::string source = through_helper ? "/dev/mem through norvane-helper" : "/dev/mem";
    if (run.Field("source") != source)
      r.problems.push_back("source \"" + run.Field("source") + "\", expected \"" + source + "\"");
  }

  switch (expected.outcome) {
    case Outcome::kTables:
    case Outcome::kLyingFacp: JudgeTables(expected, log, run, through_helper, &r); break;
    case Outcome::kRsdpRefused: JudgeRsdpRefused(log, run, &r); break;
    case Outcome::kLockdown: JudgeLockdown(log, run, through_helper, &r); break;
    case Outcome::kRecord: JudgeRecord(expected, log, run, through_helper, &r); break;
    case Outcome::kRotated: JudgeRotated(log, run, &r); break;
  }
  return r;
}

}  // namespace

// A missing key and an empty value look the same here; callers that need the difference ask Has.
std::string ProbeRun::Field(const std::string& key) const {
  const auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

// Walks the console line by line, with the marker lines that start with "@@" switching between
// sections and the lines within a section going to that section's parser. Output that breaks off
// early still gives a GuestLog: finished, and ended in an interrupted run, simply are not set.
GuestLog ParseGuestLog(std::string_view console) {
  GuestLog log;
  enum class In { kNothing, kProbe, kDmesg, kIomem, kTrace } in = In::kNothing;
  // Points to the run being filled. It is used only in the kProbe section, which is entered right
  // after it is set.
  ProbeRun* run = nullptr;
  bool next_is_dynamic = false;
  static const std::regex probe_begin("@@probe (\\w+) begin");
  static const std::regex probe_end("@@probe (\\w+) end rc=(-?[0-9]+)");
  // Nine digits at most, so both numbers fit an int.
  static const std::regex flood("@@flood ([0-9]{1,9}) lines, table lists left in the log: ([0-9]{1,9})");

  size_t pos = 0;
  while (pos < console.size()) {
    size_t eol = console.find('\n', pos);
    // A last line without a line end is still parsed; pos then goes past the size and ends the
    // loop.
    if (eol == std::string_view::npos) eol = console.size();
    std::string line(console.substr(pos, eol - pos));
    pos = eol + 1;
    while (!line.empty() && line.back() == '\r') line.pop_back();

    // Outside a section a marker may follow firmware output on the same line.
    if (in == In::kNothing) {
      // Text before the marker is cut off. Within a section a marker counts only at the start of
      // the line, so "@@" in the middle of a log line does not end the section.
      const size_t at = line.find("@@");
      if (at == std::string::npos) continue;
      line.erase(0, at);
    } else if (!StartsWith(line, "@@")) {
      if (in == In::kProbe) ParseProbeLine(line, run);
      else if (in == In::kIomem) ParseIomemLine(line, &log);
      else if (in == In::kTrace) ParseTraceLine(line, &log);
      else ParseDmesgLine(line, &next_is_dynamic, &log);
      // Only lines starting with "@@" get past this point. One that matches no marker below is
      // ignored and leaves the section as it is.
      continue;
    }

    std::smatch m;
    if (std::regex_match(line, m, probe_begin)) {
      // A second begin for the same name starts that run afresh, so nothing of the earlier output
      // is mixed in.
      run = &log.runs[m[1].str()];
      *run = ProbeRun{};
      in = In::kProbe;
    } else if (std::regex_match(line, m, probe_end)) {
      // Looked up by the name in the marker and not through run, so the end is credited to the run
      // it names.
      ProbeRun& ended = log.runs[m[1].str()];
      ended.ended = true;
      ended.exit_code = std::stoi(m[2].str());
      in = In::kNothing;
    } else if (line == "@@dmesg begin") {
      in = In::kDmesg;
    } else if (line == "@@iomem begin") {
      in = In::kIomem;
    } else if (line == "@@helper-trace begin") {
      // Creates the list even if no read follows, which is how CheckHelperReads tells a trace
      // without reads from no trace at all.
      log.helper_reads.emplace();
      in = In::kTrace;
    } else if (line == "@@dmesg end" || line == "@@iomem end" || line == "@@helper-trace end") {
      in = In::kNothing;
    } else if (StartsWith(line, "@@lockdown ")) {
      log.lockdown = LockdownMode(line);
    } else if (StartsWith(line, "@@cmdline ")) {
      // 10 is the length of "@@cmdline ", as 12 below is that of "@@init-args ".
      log.cmdline = line.substr(10);
    } else if (StartsWith(line, "@@init-args ")) {
      log.init_args = line.substr(12);
    } else if (std::regex_match(line, m, flood)) {
      log.flood_lines = std::stoi(m[1].str());
      log.lists_left = std::stoi(m[2].str());
    } else if (line == "@@kernel-check end") {
      // Judge fails a guest without this marker, even if both runs look complete.
      log.finished = true;
    }
  }
  return log;
}

// Each branch sets only what differs from the defaults of Expectation: the "tables:" names leave
// the outcome alone and "lying-facp:bios-area" leaves the place alone, so new defaults would
// change what those names mean. err is written only for an unknown name and must not be null.
std::optional<Expectation> ParseExpectation(const std::string& text, std::string* err) {
  Expectation e;
  if (text == "rsdp-refused") {
    e.outcome = Outcome::kRsdpRefused;
  } else if (text == "lockdown") {
    e.outcome = Outcome::kLockdown;
  } else if (text == "tables:bios-area") {
    e.where = RsdpWhere::kBiosArea;
  } else if (text == "tables:efi-systab") {
    e.where = RsdpWhere::kEfiSystemTable;
  } else if (text == "tables:boot-params") {
    e.where = RsdpWhere::kBootParams;
  } else if (text == "rotated") {
    e.outcome = Outcome::kRotated;
  } else if (text == "lying-facp:bios-area") {
    e.outcome = Outcome::kLyingFacp;
  } else if (text == "record:bios-area" || text == "record:efi-systab" ||
             text == "record-lockdown:bios-area" || text == "record-lockdown:efi-systab") {
    e.outcome = Outcome::kRecord;
    // "record-lockdown:efi-systab" gives lockdown and the EFI system table; "record:bios-area"
    // gives neither.
    e.lockdown = StartsWith(text, "record-lockdown:");
    e.where = text.find("efi-systab") != std::string::npos ? RsdpWhere::kEfiSystemTable : RsdpWhere::kBiosArea;
  } else {
    *err = "unknown outcome \"" + text +
           "\" (tables:bios-area, tables:efi-systab, tables:boot-params, rsdp-refused, lockdown, "
           "record:bios-area, record:efi-systab, record-lockdown:bios-area, "
           "record-lockdown:efi-systab, rotated, lying-facp:bios-area)";
    return std::nullopt;
  }
  return e;
}

// Collects one entry in failed for each thing wrong with the guest and one for each failed run,
// and passes only when there is none. The runs are judged even if the guest itself failed, so that
// the lines show as much as possible.
Verdict Judge(const Expectation& expected, const GuestLog& log, bool with_helper) {
  Verdict v;
  std::vector<std::string> failed;
  if (!log.finished) failed.push_back("the guest did not finish (timed out or crashed: see console.log)");
  if (!log.init_args.empty() && log.init_args != "0")
    failed.push_back("/init was started with arguments: " + log.init_args);
  // A rotated log needs both: lines written, and no table list left. ParseGuestLog sets the two
  // numbers together, so lists_left has a value whenever flood_lines has. For the other outcomes
  // any such writing is a failure.
  if (expected.outcome == Outcome::kRotated && (!log.flood_lines || log.lists_left != 0))
    failed.push_back(log.flood_lines ? "the boot log still holds " + std::to_string(*log.lists_left) +
                                           " table lists after " + std::to_string(*log.flood_lines) + " lines"
                                     : "the guest wrote no lines to its boot log (norvane.flood)");
  else if (expected.outcome != Outcome::kRotated && log.flood_lines)
    failed.push_back("the guest wrote " + std::to_string(*log.flood_lines) + " lines to its boot log");
  for (const KernelTable& t : log.tables)
    v.lines.push_back("kernel lists " + t.signature + " " + Hex(t.address) +
                      (t.dynamic ? " (dynamic)" : ""));

  size_t listed = 0;
  // Each table that is not dynamic adds 1, so the headline leaves out those loaded by AML code.
  for (const KernelTable& t : log.tables) listed += !t.dynamic;
  // The names are the keys of log.runs, taken from the probe's begin markers; the flag says
  // whether the run goes through the helper.
  std::vector<std::pair<std::string, bool>> runs = {{"root", false}};
  if (with_helper) runs.push_back({"helper", true});
  for (const auto& [name, through_helper] : runs) {
    const auto it = log.runs.find(name);
    RunResult r;
    if (it == log.runs.end()) r.problems.push_back("no output from this run");
    else r = JudgeRun(expected, log, it->second, through_helper);
    v.lines.push_back(name + ": " + (r.problems.empty() ? "pass" : "FAIL"));
    for (const std::string& p : r.problems) v.lines.push_back(name + ":   problem: " + p);
    for (const std::string& n : r.notes) v.lines.push_back(name + ":   " + n);
    // The headline shows only the first problem of a run: with three it ends in "(+2 more)". The
    // lines above hold them all.
    if (!r.problems.empty())
      failed.push_back(name + ": " + r.problems.front() +
                       (r.problems.size() > 1 ? " (+" + std::to_string(r.problems.size() - 1) + " more)" : ""));
  }

  const std::string who = with_helper ? "as root and as uid 1000 through norvane-helper" : "as root";
  v.pass = failed.empty();
  if (!v.pass) {
    v.headline = "FAIL: ";
    for (size_t i = 0; i < failed.size(); ++i) v.headline += (i ? "; " : "") + failed[i];
  } else {
    // Reached only when nothing failed, and the headlines rely on that: KernelRsdp is not null and
    // flood_lines has a value where they are dereferenced, because their absence would already
    // have been a problem.
    switch (expected.outcome) {
      case Outcome::kTables:
        v.headline = "pass: all " + std::to_string(listed) + " tables the kernel lists, " +
                     WhereWords(expected.where) + ", " + who;
        break;
      case Outcome::kRsdpRefused:
        v.headline = "pass: \"RSDP PTR not found!\", naming the firmware's RSDP " +
                     Hex(KernelRsdp(log)->address) + " and IO_STRICT_DEVMEM, " + who;
        break;
      case Outcome::kLockdown:
        v.headline = "pass: \"WinIO Initialize Error!\", naming lockdown (" + log.lockdown + "), " + who;
        break;
      case Outcome::kRecord:
        v.headline = "pass: all " + std::to_string(listed) + " tables the kernel lists, from its record (" +
                     WhereWords(expected.where) + "; status naming " +
                     (expected.lockdown ? "lockdown (" + log.lockdown + ")" : std::string("IO_STRICT_DEVMEM")) +
                     "), " + who;
        break;
      case Outcome::kRotated:
        v.headline = "pass: \"RSDP PTR not found!\", naming the firmware's RSDP " +
                     Hex(KernelRsdp(log)->address) + " and the table list gone from the boot log after " +
                     std::to_string(*log.flood_lines) + " lines, " + who;
        break;
      case Outcome::kLyingFacp: {
        size_t others = 0;
        // Leaves out the entries that CheckKernelTables passed over, so the number covers just the
        // tables compared with the tree.
        for (const KernelTable& t : log.tables) others += !t.dynamic && !LyingFacpsOwn(t);
        v.headline = "pass: the " + std::to_string(others) + " other tables the kernel lists, " +
                     WhereWords(expected.where) + "; the lying FACP's FACS (System RAM) and DSDT (the HPET) " +
                     "shown and refused by norvane-helper, " + who;
        break;
      }
    }
  }
  return v;
}

}  // namespace norvane::kernel_check
