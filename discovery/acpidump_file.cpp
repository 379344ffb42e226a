#include "acpidump_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "discovery.h"
#include "input_file.h"

namespace norvane {

uint64_t AcpiDump::TableBytes() const {
  uint64_t total = 0;
  for (const DumpTable& t : tables) total += t.bytes.size();
  return total;
}

namespace {

constexpr size_t kHeaderBytes = 8;         // signature and Length: what every table starts with
constexpr size_t kRsdpV1Bytes = 20;        // an ACPI 1.0 RSDP
constexpr size_t kRsdpV2Bytes = 36;        // from ACPI 2.0 on
constexpr size_t kBytesPerLine = 16;

std::string Hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%" PRIX64, value);
  return buf;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

bool IsRsdp(const std::vector<uint8_t>& b) { return b.size() >= 8 && std::memcmp(b.data(), "RSD PTR ", 8) == 0; }

// A table's signature as messages and the tree show it.
std::string ShownSignature(const std::vector<uint8_t>& b) {
  if (IsRsdp(b)) return "RSDP";
  return FirmwareText(b.data(), std::min<size_t>(4, b.size()));
}

// What a table must hold, given its first bytes: "" when bytes agree with
// its header, else why not.  The RSDP holds 20 bytes up to revision 1,
// else its Length (acpidump prints 36 where that Length is odd).
std::string LengthProblem(const std::vector<uint8_t>& b) {
  const std::string n = Hex(b.size());
  if (IsRsdp(b)) {
    if (b.size() < kRsdpV1Bytes) return "it holds " + n + " bytes, fewer than the 20 of an RSDP";
    if (b[15] < 2) {
      if (b.size() > kRsdpV2Bytes) return "it holds " + n + " bytes, more than an RSDP of revision " +
                                          std::to_string(b[15]) + " has";
      return {};
    }
    if (b.size() < kRsdpV2Bytes) return "it holds " + n + " bytes, fewer than the 36 of an RSDP of revision 2";
    const uint32_t length = Le32(b, 20);
    if (b.size() != length && b.size() != kRsdpV2Bytes)
      return "it holds " + n + " bytes, but its Length field gives " + Hex(length);
    return {};
  }
  if (b.size() < kHeaderBytes) return "it holds " + n + " bytes, too few for a table's signature and Length";
  const uint32_t length = Le32(b, 4);
  if (b.size() != length) return "it holds " + n + " bytes, but its header gives Length " + Hex(length);
  return {};
}

// "SIG @ 0xADDRESS" (also "RSD PTR @ 0xf6cd0" and "SSDT @ (nil)"), from the
// first column; the signature as printed, and the address.  acpidump names
// the RSDP three ways: "RSDP @", "RSD PTR @", and, where it printed the
// first four bytes of its signature ("%4.4s" of "RSD PTR "), "RSD  @";
// the last is given back as "RSD PTR".
std::optional<std::pair<std::string, uint64_t>> HeaderLine(std::string_view line) {
  if (line.empty() || line[0] == ' ' || line[0] == '\t') return std::nullopt;
  std::string_view sig;
  size_t after = 0;
  if (line.substr(0, 7) == "RSD  @ ") {
    sig = "RSD PTR";
    after = 7;
  } else {
    const size_t at = line.find(" @ ");
    if (at == std::string_view::npos) return std::nullopt;
    sig = line.substr(0, at);
    after = at + 3;
  }
  if (sig != "RSD PTR") {
    if (sig.empty() || sig.size() > 4) return std::nullopt;
    for (const char c : sig)
      if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return std::nullopt;
  }
  std::string_view rest = line.substr(after);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  uint64_t address = 0;
  if (rest != "(nil)") {
    if (rest.size() < 3 || rest[0] != '0' || (rest[1] != 'x' && rest[1] != 'X') || rest.size() > 18)
      return std::nullopt;
    for (const char c : rest.substr(2)) {
      if (!IsHex(c)) return std::nullopt;
      address = address << 4 | HexValue(c);
    }
  }
  return std::make_pair(std::string(sig), address);
}

// A line that starts as a hex line does: blanks, 1 to 8 hex digits, ":".
// Gives the offset, and the text after the colon.
std::optional<std::pair<uint64_t, std::string_view>> HexLineStart(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const size_t digits = i;
  uint64_t offset = 0;
  while (i < line.size() && IsHex(line[i]) && i - digits < 9) offset = offset << 4 | HexValue(line[i++]);
  if (i == digits || i - digits > 8 || i >= line.size() || line[i] != ':') return std::nullopt;
  return std::make_pair(offset, line.substr(i + 1));
}

// The table being read.
struct Open {
  std::string printed;     // the signature as its header line printed it
  uint64_t address = 0;
  size_t line = 0;         // its header line
  size_t last_line = 0;    // its last hex line
  std::vector<uint8_t> bytes;
  size_t last_count = kBytesPerLine;  // bytes on its last hex line
};

}  // namespace

class AcpidumpTextParser::Impl {
 public:
  Impl(std::string name, uint64_t size)
      : name_(std::move(name)),
        size_(size),
        lines_(kMaxDumpLineBytes, [this](size_t n, std::string_view line, bool cut) { return Line(n, line, cut); }) {}

  bool Feed(std::string_view piece, std::string* err) {
    if (!error_.empty()) return Failed(err);
    // The first 36 bytes of the file, whatever the pieces it comes in.
    if (first_bytes_.size() < 36) first_bytes_.append(piece.substr(0, 36 - first_bytes_.size()));
    return lines_.Feed(piece) || Failed(err);
  }

  bool Finish(AcpiDump* out, std::string* err) {
    if (!error_.empty()) return Failed(err);
    if (!lines_.Finish() || (open_ && !Close())) return Failed(err);
    if (tables_.empty()) {
      *err = name_ + " holds no acpidump table: no line \"SIG @ 0xADDRESS\" followed by hex lines";
      return false;
    }
    out->name = name_;
    out->tables = std::move(tables_);
    out->notes = std::move(notes_);
    return true;
  }

 private:
  bool Failed(std::string* err) {
    *err = error_;
    return false;
  }

  bool Fail(size_t line, const std::string& what) {
    error_ = name_ + " line " + std::to_string(line) + ": " + what;
    return false;
  }

  std::string Where(size_t line) const { return name_ + " line " + std::to_string(line); }

  bool Line(size_t n, std::string_view line, bool cut) {
    if (line.find('\0') != std::string_view::npos) return Fail(n, BinaryWords(n));
    if (cut) return Fail(n, "a line of more than " + std::to_string(kMaxDumpLineBytes) +
                                " characters: this is not acpidump text");
    if (IsBlank(line)) return !open_ || Close();
    if (const auto header = HeaderLine(line)) {
      if (open_ && !Close()) return false;
      Start(n, header->first, header->second);
      return true;
    }
    if (const auto hex = HexLineStart(line)) {
      if (!open_) return Fail(n, "a hex line outside any table (no \"SIG @ 0xADDRESS\" line before it)");
      return Bytes(n, hex->first, hex->second);
    }
    if (open_) return Fail(n, "neither a hex line nor a blank line, inside the " + open_->printed +
                                  " that starts at line " + std::to_string(open_->line));
    return true;  // a banner, or other words between tables
  }

  // Why a zero byte ends the read: a binary file, perhaps a single table.
  std::string BinaryWords(size_t n) const {
    if (n == 1 && first_bytes_.size() >= kHeaderBytes) {
      const std::vector<uint8_t> head(first_bytes_.begin(), first_bytes_.end());
      const bool signature = std::all_of(head.begin(), head.begin() + 4, [](uint8_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      });
      if (signature && Le32(head, 4) == size_)
        return "a binary table (" + ShownSignature(head) +
               "), not acpidump text: open the folder that holds it, or its acpidump text";
    }
    return "a zero byte: this is not acpidump text (a binary file?)";
  }

  void Start(size_t n, const std::string& printed, uint64_t address) {
    open_.emplace();
    open_->printed = printed;
    open_->address = address;
    open_->line = n;
    open_->last_line = n;
  }

  // A hex line's bytes, after its offset: " XX XX ... XX" at fixed columns,
  // up to 16 of them, then blanks and the ASCII column.
  bool Bytes(size_t n, uint64_t offset, std::string_view rest) {
    Open& t = *open_;
    if (offset != t.bytes.size()) {
      std::string what = "offset " + Hex(offset) + " where " + Hex(t.bytes.size()) + " was to come in the " +
                         t.printed + " that starts at line " + std::to_string(t.line);
      if (t.last_count < kBytesPerLine && t.last_line != t.line)
        what += " (line " + std::to_string(t.last_line) + " holds only " + std::to_string(t.last_count) +
                " bytes)";
      return Fail(n, what);
    }
    if (rest.empty() || rest[0] != ' ') return Fail(n, "no bytes after the offset");
    uint8_t line_bytes[kBytesPerLine];
    size_t count = 0;
    for (size_t pos = 1; count < kBytesPerLine && pos < rest.size() && rest[pos] != ' '; pos += 3) {
      const bool whole = pos + 1 < rest.size() && IsHex(rest[pos]) && IsHex(rest[pos + 1]) &&
                         (pos + 2 == rest.size() || rest[pos + 2] == ' ');
      if (!whole) {
        const std::string_view seen = rest.substr(pos, std::min<size_t>(3, rest.size() - pos));
        return Fail(n, "\"" + std::string(seen) + "\" where byte " + std::to_string(count + 1) +
                           " of the line should be: the line is cut short or malformed");
      }
      line_bytes[count++] = static_cast<uint8_t>(HexValue(rest[pos]) << 4 | HexValue(rest[pos + 1]));
    }
    if (count == 0) return Fail(n, "no bytes after the offset");

    const size_t before = t.bytes.size();
    if (before < kHeaderBytes && before + count >= kHeaderBytes) Reserve(t, line_bytes, count);
    t.bytes.insert(t.bytes.end(), line_bytes, line_bytes + count);
    t.last_line = n;
    t.last_count = count;
    if (before < kHeaderBytes && t.bytes.size() >= kHeaderBytes && !SignatureAgrees(t))
      return Fail(n, "the header line " + std::to_string(t.line) + " names " + t.printed +
                         ", but the bytes start with \"" + ShownSignature(t.bytes) + "\"");
    if (t.bytes.size() > Expected(t))
      return Fail(n, "the " + t.printed + " that starts at line " + std::to_string(t.line) +
                         " runs past the Length its header gives (" + Hex(Expected(t)) + ")");
    return true;
  }

  // The most bytes the table may hold, once its header is read.
  static uint64_t Expected(const Open& t) {
    if (t.bytes.size() < kHeaderBytes) return UINT64_MAX;
    if (IsRsdp(t.bytes)) {
      if (t.bytes.size() < 24) return UINT64_MAX;
      return t.bytes[15] < 2 ? kRsdpV2Bytes : std::max<uint64_t>(Le32(t.bytes, 20), kRsdpV2Bytes);
    }
    return Le32(t.bytes, 4);
  }

  // Room for the whole table as its Length gives it, no more than the
  // text could hold (three characters a byte at the least).
  void Reserve(Open& t, const uint8_t* line_bytes, size_t count) {
    std::vector<uint8_t> head = t.bytes;
    head.insert(head.end(), line_bytes, line_bytes + count);
    const uint64_t length = IsRsdp(head) ? kRsdpV2Bytes : Le32(head, 4);
    t.bytes.reserve(static_cast<size_t>(std::min<uint64_t>(length, size_ / 3 + kBytesPerLine)));
  }

  static bool SignatureAgrees(const Open& t) {
    // A table whose own signature is "RSDP" is printed so as well.
    if (t.printed == "RSD PTR" || t.printed == "RSDP")
      return IsRsdp(t.bytes) || (t.printed == "RSDP" && std::memcmp(t.bytes.data(), "RSDP", 4) == 0);
    // Norvane's own export writes '_' for a byte that is not printable
    // ASCII, a blank or a slash.
    if (t.printed.size() == 4) {
      bool exported = true;
      for (size_t i = 0; i < 4; ++i) {
        const uint8_t c = t.bytes[i];
        const bool shown = c > 0x20 && c < 0x7F && c != '/' && c != '\\';
        exported = exported && (shown ? t.printed[i] == static_cast<char>(c) : t.printed[i] == '_');
      }
      if (exported) return true;
    }
    // "%4.4s" prints a signature up to a zero byte.
    if (std::memcmp(t.bytes.data(), t.printed.data(), t.printed.size()) != 0) return false;
    return t.printed.size() == 4 || t.bytes[t.printed.size()] == 0;
  }

  // The table is over: its bytes checked against its header, then kept.
  bool Close() {
    Open t = std::move(*open_);
    open_.reset();
    if (t.bytes.empty()) return Fail(t.line, "the " + t.printed + " has no hex lines");
    const std::string problem = LengthProblem(t.bytes);
    if (!problem.empty())
      return Fail(t.line, "the " + t.printed + " (to line " + std::to_string(t.last_line) + "): " + problem);
    if (t.address != 0) {
      const auto [it, fresh] = at_.emplace(t.address, tables_.size());
      if (!fresh) {
        const DumpTable& other = tables_[it->second];
        if (other.bytes != t.bytes)
          return Fail(t.line, "the " + t.printed + " at " + Hex(t.address) + " and the " + other.signature +
                                  " of " + other.origin + " stand at the same address with other bytes");
        notes_.push_back(other.signature + " at " + Hex(t.address) + " stands twice in " + name_ + " (" +
                         other.origin.substr(name_.size() + 1) + " and line " + std::to_string(t.line) +
                         "), the same bytes; it is kept once.");
        return true;
      }
    }
    if (tables_.size() >= kMaxDumpTables)
      return Fail(t.line, "more than " + std::to_string(kMaxDumpTables) + " tables");
    DumpTable table;
    table.signature = ShownSignature(t.bytes);
    table.address = t.address;
    table.bytes = std::move(t.bytes);
    table.origin = Where(t.line);
    tables_.push_back(std::move(table));
    return true;
  }

  std::string name_;
  uint64_t size_;
  LineSplitter lines_;
  std::string error_;
  std::string first_bytes_;
  std::optional<Open> open_;
  std::vector<DumpTable> tables_;
  std::vector<std::string> notes_;
  std::map<uint64_t, size_t> at_;  // address -> table, for the addresses the dump gives
};

AcpidumpTextParser::AcpidumpTextParser(std::string name, uint64_t size)
    : impl_(std::make_unique<Impl>(std::move(name), size)) {}
AcpidumpTextParser::~AcpidumpTextParser() = default;
bool AcpidumpTextParser::Feed(std::string_view piece, std::string* err) { return impl_->Feed(piece, err); }
bool AcpidumpTextParser::Finish(AcpiDump* out, std::string* err) { return impl_->Finish(out, err); }

bool ParseAcpidumpText(std::string_view text, const std::string& name, AcpiDump* out, std::string* err) {
  AcpidumpTextParser parser(name, text.size());
  return parser.Feed(text, err) && parser.Finish(out, err);
}

namespace {

// The most entries of a folder looked at (tables and other files alike).
constexpr size_t kMaxFolderEntries = 4 * kMaxDumpTables;
// The most files named in the note on files that are not tables.
constexpr size_t kNamedSkips = 4;

// A file of a table folder, whatever it is called: acpixtract's dsdt.dat
// and ssdt12.dat, /sys/firmware/acpi/tables' DSDT and SSDT12, Windows
// tools' DSDT.aml, APIC.bin, SSDT1.aml, acpi-MACHINE-dsdt.dat.  Its
// instance number is the one its name ends with (before the extension, or
// the extension itself where that is all digits: "SSDT.11").
struct FolderFile {
  bool dynamic = false;
  std::string name;
  uint64_t number = 0;
};

uint64_t NumberOf(const std::string& name) {
  const size_t dot = name.find('.');
  std::string stem = name.substr(0, dot);
  auto trailing = [](const std::string& text) {
    uint64_t number = 0, scale = 1;
    for (size_t i = text.size(); i > 0 && std::isdigit(static_cast<unsigned char>(text[i - 1])) && scale < 1000000000;
         --i) {
      number += scale * static_cast<uint64_t>(text[i - 1] - '0');
      scale *= 10;
    }
    return number;
  };
  if (const uint64_t n = trailing(stem); n != 0) return n;
  if (dot != std::string::npos) {
    const std::string ext = name.substr(dot + 1);
    if (!ext.empty() && ext.size() < 10 &&
        std::all_of(ext.begin(), ext.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
      return trailing(ext);
  }
  return 0;
}

// The regular files and links of the folder open at fd (links are not
// followed: they are counted as passed by), and its dynamic/ folder.
bool ListFolder(int fd, bool dynamic, const std::string& shown, std::vector<FolderFile>* files, int* dynamic_fd,
                std::string* err) {
  const int dup = ::dup(fd);
  DIR* dir = dup >= 0 ? ::fdopendir(dup) : nullptr;
  if (!dir) {
    if (dup >= 0) ::close(dup);
    *err = shown + ": " + std::strerror(errno);
    return false;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!dynamic && name == "dynamic" && dynamic_fd) {
      const int sub = ::openat(fd, "dynamic", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        *dynamic_fd = sub;
        continue;
      }
    }
    struct stat st;  // folders such as data/ hold no tables
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) continue;
    if (files->size() >= kMaxFolderEntries) {
      ::closedir(dir);
      *err = shown + " holds more than " + std::to_string(kMaxFolderEntries) + " files";
      return false;
    }
    files->push_back({dynamic, name, NumberOf(name)});
  }
  ::closedir(dir);
  return true;
}

// A table signature's four characters: upper-case letters, digits, "_"
// and "!" (ASF!), as every table in use has them.
bool IsSignature(const uint8_t* b) {
  return std::all_of(b, b + 4, [](uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '!';
  });
}

// Why bytes that begin as b are no table, or "" when they are one: an
// RSDP, or a signature and a Length that is the file's size.
std::string NotATable(const std::vector<uint8_t>& b) {
  if (!IsRsdp(b)) {
    if (b.size() < kHeaderBytes) return "too short for a table";
    if (!IsSignature(b.data())) return "its first bytes are no table signature";
  }
  return LengthProblem(b);
}

struct FolderTable {
  FolderFile file;
  DumpTable table;
};

bool ReadTableDirectory(const std::string& given, AcpiDump* out, std::string* err) {
  std::string path = given;  // as given, without the "/" at its end: "tables", not "tables/"
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  int dynamic_fd = -1;
  std::vector<FolderFile> files;
  bool ok = ListFolder(fd, false, path, &files, &dynamic_fd, err);
  if (ok && dynamic_fd >= 0) ok = ListFolder(dynamic_fd, true, path + "/dynamic", &files, nullptr, err);

  uint64_t budget = kMaxDumpBytes;
  size_t not_regular = 0;
  std::vector<std::string> skipped;  // "dsdt.dsl (its first bytes are no table signature)"
  std::vector<FolderTable> found;
  for (size_t i = 0; ok && i < files.size(); ++i) {
    const FolderFile& f = files[i];
    const std::string inside = (f.dynamic ? "dynamic/" : "") + f.name;
    const std::string shown = path + "/" + inside;
    const int at = f.dynamic ? dynamic_fd : fd;
    struct stat st;
    if (::fstatat(at, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      // Links, pipes and devices among the files are not tables: passed by.
      ++not_regular;
      continue;
    }
    std::vector<uint8_t> bytes;
    uint64_t size = 0;
    std::string file_err, why_not;
    // The first piece tells whether the file is a table: only a table is
    // read on, and only while the tables read so far leave room for it.
    const bool read = ReadFilePieces(
        at, f.name, shown, kMaxDumpBytes, &size,
        [&](std::string_view piece) {
          const bool first = bytes.empty();
          bytes.insert(bytes.end(), piece.begin(), piece.end());
          if (!first) return true;
          std::vector<uint8_t> head = bytes;
          head.resize(std::min<size_t>(head.size(), kRsdpV2Bytes));
          if (bytes.size() < size) {
            // More than this piece: its header must give the file's size.
            const bool sig_ok = !IsRsdp(head) && IsSignature(head.data());
            if (!sig_ok) {
              why_not = IsRsdp(head) ? "it holds " + Hex(size) + " bytes, more than an RSDP has"
                                     : "its first bytes are no table signature";
              return false;
            }
            if (Le32(head, 4) != size) {
              why_not = "it holds " + Hex(size) + " bytes, but its header gives Length " + Hex(Le32(head, 4));
              return false;
            }
            if (size > budget) {
              file_err = "the table files of " + path + " hold more than " + SizeWords(kMaxDumpBytes) +
                         " together; nothing was read";
              return false;
            }
            bytes.reserve(static_cast<size_t>(size));
          }
          return true;
        },
        &file_err);
    if (!why_not.empty()) {
      skipped.push_back(inside + " (" + why_not + ")");
      continue;
    }
    if (!read) {
      if (file_err.rfind(shown + " is larger than", 0) == 0) {
        skipped.push_back(inside + " (larger than " + SizeWords(kMaxDumpBytes) + ")");
        continue;
      }
      *err = file_err;
      ok = false;
      break;
    }
    why_not = NotATable(bytes);
    if (!why_not.empty()) {
      skipped.push_back(inside + " (" + why_not + ")");
      continue;
    }
    if (bytes.size() > budget) {
      *err = "the table files of " + path + " hold more than " + SizeWords(kMaxDumpBytes) +
             " together; nothing was read";
      ok = false;
      break;
    }
    budget -= bytes.size();
    FolderTable t;
    t.file = f;
    t.table.signature = ShownSignature(bytes);
    t.table.bytes = std::move(bytes);
    t.table.origin = shown;
    found.push_back(std::move(t));
  }
  if (dynamic_fd >= 0) ::close(dynamic_fd);
  ::close(fd);
  if (!ok) return false;

  // By signature, then by instance number (SSDT2 before SSDT10), the
  // loaded-later ones (dynamic/) last.
  std::sort(found.begin(), found.end(), [](const FolderTable& a, const FolderTable& b) {
    return std::tie(a.file.dynamic, a.table.signature, a.file.number, a.file.name) <
           std::tie(b.file.dynamic, b.table.signature, b.file.number, b.file.name);
  });
  AcpiDump dump;
  dump.name = path;
  std::vector<const FolderFile*> kept;  // the file of each of dump.tables
  for (FolderTable& t : found) {
    // One table saved twice under two names (BGRT.bin and bgrt.dat): kept
    // once.  Two instances of one signature (SSDT1, SSDT2) are two tables
    // even where their bytes agree.
    bool copy = false;
    for (size_t k = 0; k < dump.tables.size() && !copy; ++k) {
      const DumpTable& other = dump.tables[k];
      if (kept[k]->dynamic != t.file.dynamic || kept[k]->number != t.file.number ||
          other.signature != t.table.signature || other.bytes != t.table.bytes)
        continue;
      dump.notes.push_back(other.origin.substr(path.size() + 1) + " and " + t.table.origin.substr(path.size() + 1) +
                           " of " + path + " hold the same " + t.table.signature + "; it is kept once.");
      copy = true;
    }
    if (copy) continue;
    if (dump.tables.size() >= kMaxDumpTables) {
      *err = path + " holds more than " + std::to_string(kMaxDumpTables) + " tables";
      return false;
    }
    dump.tables.push_back(std::move(t.table));
    kept.push_back(&t.file);
  }
  if (dump.tables.empty()) {
    *err = path + " holds no table files: no file in it begins as a table (its signature, then its Length)";
    if (!skipped.empty()) *err += "; " + skipped.front();
    return false;
  }
  if (not_regular != 0)
    dump.notes.push_back(std::to_string(not_regular) + (not_regular == 1 ? " entry" : " entries") + " of " + path +
                         " that " + (not_regular == 1 ? "is" : "are") + " not a regular file passed by.");
  if (!skipped.empty()) {
    std::sort(skipped.begin(), skipped.end());
    std::string note = std::to_string(skipped.size()) + (skipped.size() == 1 ? " file" : " files") + " of " + path +
                       (skipped.size() == 1 ? " is not a table and was" : " are not tables and were") +
                       " passed by: ";
    for (size_t i = 0; i < skipped.size() && i < kNamedSkips; ++i) note += (i == 0 ? "" : ", ") + skipped[i];
    if (skipped.size() > kNamedSkips) note += ", and " + std::to_string(skipped.size() - kNamedSkips) + " more";
    note += ".";
    dump.notes.push_back(note);
  }
  *out = std::move(dump);
  return true;
}

}  // namespace

bool ReadAcpiDump(const std::string& path, AcpiDump* out, std::string* err) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ReadTableDirectory(path, out, err);
  std::optional<AcpidumpTextParser> parser;
  uint64_t size = 0;
  const bool read = ReadFilePieces(-1, path, path, kMaxDumpBytes, &size,
                                   [&](std::string_view piece) {
                                     if (!parser) parser.emplace(path, size);
                                     return parser->Feed(piece, err);
                                   },
                                   err);
  if (!read) return false;
  if (!parser) parser.emplace(path, size);  // an empty file
  AcpiDump dump;
  if (!parser->Finish(&dump, err)) return false;
  *out = std::move(dump);
  return true;
}

}  // namespace norvane
