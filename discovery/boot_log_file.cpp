#include "boot_log_file.h"

#include <cstring>
#include <utility>

#include "input_file.h"

namespace norvane {
namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// 1 to 16 hex digits at the start of *s, which then starts after them.
std::optional<uint64_t> TakeHex(std::string_view* s) {
  size_t n = 0;
  uint64_t value = 0;
  while (n < s->size() && IsHex((*s)[n])) {
    if (n == 16) return std::nullopt;
    value = value << 4 | HexValue((*s)[n++]);
  }
  if (n == 0) return std::nullopt;
  s->remove_prefix(n);
  return value;
}

bool Take(std::string_view* s, std::string_view word) {
  if (!StartsWith(*s, word)) return false;
  s->remove_prefix(word.size());
  return true;
}

// The message after `token` in line, where token starts the line or
// follows a blank or "]" (a time stamp, the journal's "kernel: ").
std::optional<std::string_view> After(std::string_view line, std::string_view token) {
  for (size_t at = line.find(token); at != std::string_view::npos; at = line.find(token, at + 1)) {
    if (at == 0 || line[at - 1] == ' ' || line[at - 1] == ']') return line.substr(at + token.size());
  }
  return std::nullopt;
}

// The e820 type as the kernel prints it, in the words of the firmware's
// memory map (/sys/firmware/memmap).
std::optional<std::string> E820Words(std::string_view type) {
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.remove_suffix(1);
  if (StartsWith(type, "(") && type.back() == ')') type = type.substr(1, type.size() - 2);
  if (type == "usable") return "System RAM";
  if (type == "reserved") return "Reserved";
  if (type == "ACPI data") return "ACPI Tables";
  if (type == "ACPI NVS") return "ACPI Non-volatile Storage";
  if (type == "unusable") return "Unusable memory";
  if (type == "soft reserved") return "Soft Reserved";
  if (type == "persistent (type 7)") return "Persistent Memory";
  if (type == "persistent (type 12)") return "Persistent Memory (legacy)";
  if (StartsWith(type, "type ") || StartsWith(type, "persistent (type ")) return "Unknown E820 type";
  return std::nullopt;
}

// "[mem 0x0000000000000000-0x000000000009fbff] usable" (last byte
// included), or "0000000000000000 - 000000000009fc00 (usable)" (the end
// excluded).
std::optional<MemoryRegion> E820Entry(std::string_view s) {
  while (StartsWith(s, " ")) s.remove_prefix(1);
  MemoryRegion r;
  if (Take(&s, "[mem 0x")) {
    const auto first = TakeHex(&s);
    if (!first || !Take(&s, "-0x")) return std::nullopt;
    const auto last = TakeHex(&s);
    if (!last || !Take(&s, "] ") || *last < *first) return std::nullopt;
    r.first = *first;
    r.last = *last;
  } else {
    const auto first = TakeHex(&s);
    if (!first || !Take(&s, " - ")) return std::nullopt;
    const auto end = TakeHex(&s);
    if (!end || !Take(&s, " ") || *end <= *first) return std::nullopt;
    r.first = *first;
    r.last = *end - 1;
  }
  const auto words = E820Words(s);
  if (!words) return std::nullopt;
  r.type = *words;
  return r;
}

// The UEFI memory types by number, the names the kernel prints for them
// (the short ones from 5.7 on, the long ones before), and the words of the
// memory map that the kernel makes of them (its EFI stub's e820 types).
struct EfiType {
  const char* name;
  const char* long_name;
  const char* words;
};
constexpr EfiType kEfiTypes[] = {
    {"Reserved", "Reserved", "Reserved"},
    {"Loader Code", "Loader Code", "System RAM"},
    {"Loader Data", "Loader Data", "System RAM"},
    {"Boot Code", "Boot Code", "System RAM"},
    {"Boot Data", "Boot Data", "System RAM"},
    {"Runtime Code", "Runtime Code", "Reserved"},
    {"Runtime Data", "Runtime Data", "Reserved"},
    {"Conventional", "Conventional Memory", "System RAM"},
    {"Unusable", "Unusable Memory", "Unusable memory"},
    {"ACPI Reclaim", "ACPI Reclaim Memory", "ACPI Tables"},
    {"ACPI Mem NVS", "ACPI Memory NVS", "ACPI Non-volatile Storage"},
    {"MMIO", "Memory Mapped I/O", "Reserved"},
    {"MMIO Port", "MMIO Port Space", "Reserved"},
    {"PAL Code", "PAL Code", "Reserved"},
    {"Persistent", "Persistent Memory", "Persistent Memory"},
    {"Unaccepted", "Unaccepted", "System RAM"},
};

std::optional<std::string> EfiWords(std::string_view body) {
  std::optional<uint64_t> number;
  std::string_view s = body;
  if (Take(&s, "type=") || Take(&s, "[type=")) {
    uint64_t n = 0;
    size_t digits = 0;
    while (digits < s.size() && digits < 10 && s[digits] >= '0' && s[digits] <= '9') n = n * 10 + (s[digits++] - '0');
    if (digits == 0) return std::nullopt;
    number = n;
  } else if (Take(&s, "[")) {
    std::string_view name = s.substr(0, s.find('|'));
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    for (size_t i = 0; i < std::size(kEfiTypes); ++i)
      if (name == kEfiTypes[i].name || name == kEfiTypes[i].long_name) number = i;
    if (!number) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (*number >= std::size(kEfiTypes)) return std::string("Reserved");  // the kernel leaves these out of RAM
  return std::string(kEfiTypes[*number].words);
}

// "mem07: <type and attributes> range=[0x...-0x...] (0MB)", the end
// excluded where the range closes with ")".
std::optional<MemoryRegion> EfiEntry(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && i < 6 && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0 || i >= s.size() || s[i] != ':') return std::nullopt;
  s.remove_prefix(i + 1);
  while (StartsWith(s, " ")) s.remove_prefix(1);
  const size_t range = s.find("range=[0x");
  if (range == std::string_view::npos) return std::nullopt;
  const auto words = EfiWords(s.substr(0, range));
  if (!words) return std::nullopt;
  std::string_view r = s.substr(range + 9);
  const auto first = TakeHex(&r);
  if (!first || !Take(&r, "-0x")) return std::nullopt;
  const auto end = TakeHex(&r);
  if (!end) return std::nullopt;
  MemoryRegion region;
  region.first = *first;
  region.type = *words;
  if (Take(&r, "]") && *end >= *first) {
    region.last = *end;
  } else if (Take(&r, ")") && *end > *first) {
    region.last = *end - 1;
  } else {
    return std::nullopt;
  }
  return region;
}

}  // namespace

std::optional<MemoryMapLine> ParseMemoryMapLine(std::string_view line) {
  if (const auto e820 = After(line, "BIOS-e820:")) {
    if (const auto region = E820Entry(*e820)) return MemoryMapLine{false, *region};
    return std::nullopt;
  }
  if (const auto efi = After(line, "efi: mem")) {
    if (const auto region = EfiEntry(*efi)) return MemoryMapLine{true, *region};
  }
  return std::nullopt;
}

class BootLogParser::Impl {
 public:
  explicit Impl(std::string name)
      : name_(std::move(name)),
        lines_(kMaxBootLogLineBytes, [this](size_t n, std::string_view line, bool cut) { return Line(n, line, cut); }) {}

  bool Feed(std::string_view piece, std::string* err) {
    if (error_.empty()) lines_.Feed(piece);  // Line sets error_ where it stops
    if (!error_.empty()) {
      *err = error_;
      return false;
    }
    return true;
  }

  bool Finish(BootLog* out, std::string* err) {
    if (error_.empty()) lines_.Finish();
    if (!error_.empty()) {
      *err = error_;
      return false;
    }
    out->name = name_;
    out->table_lines = std::move(table_lines_);
    out->acpi_lines = std::move(acpi_lines_);
    out->acpi_lines_cut = acpi_lines_cut_;
    if (!e820_.empty()) {
      out->memory_map = std::move(e820_);
      out->map_from = "BIOS-e820";
    } else if (!efi_.empty()) {
      out->memory_map = std::move(efi_);
      out->map_from = "efi";
    } else {
      out->memory_map.clear();
      out->map_from.clear();
    }
    return true;
  }

 private:
  // Each kind of map is taken from its first block of lines only: a
  // journal of several boots holds several.
  struct Block {
    bool started = false;
    bool over = false;
  };

  bool Line(size_t n, std::string_view line, bool cut) {
    if (line.find('\0') != std::string_view::npos) {
      // A binary file; later on, the runs of zero bytes that a crash
      // leaves in a syslog file, which are passed by.
      if (n == 1) {
        error_ = name_ + " line 1: a zero byte: this is not a boot log as dmesg or journalctl print it";
        return false;
      }
      cut = true;
    }
    if (cut) {
      Other();
      return true;
    }
    const std::optional<MemoryMapLine> map = ParseMemoryMapLine(line);
    Map(map && !map->efi ? &map->region : nullptr, e820_block_, e820_);
    Map(map && map->efi ? &map->region : nullptr, efi_block_, efi_);
    const bool acpi = line.find("ACPI") != std::string_view::npos;
    if (acpi) Complaint(n, line);
    if (acpi || line.find("taint") != std::string_view::npos) {
      if (table_lines_.size() + line.size() + 1 <= kMaxTableListBytes) {
        table_lines_.append(line);
        table_lines_ += '\n';
        between_ = false;
      }
    } else {
      Other();
    }
    return true;
  }

  static void Map(const MemoryRegion* region, Block& block, std::vector<MemoryRegion>& map) {
    if (block.over) return;
    if (!region) {
      block.over = block.started;
      return;
    }
    block.started = true;
    if (map.size() < kMaxMemoryMapEntries) map.push_back(*region);
  }

  void Complaint(size_t n, std::string_view line) {
    const std::string_view message = BootLogMessage(line);
    std::optional<AcpiLogLine> what = ParseAcpiLogLine(message);
    if (!what) return;
    if (acpi_lines_.size() == kMaxAcpiLogEntries) {
      acpi_lines_cut_ = true;
      return;
    }
    acpi_lines_.push_back(
        AcpiLogEntry{n, std::string(message.substr(0, kMaxAcpiLogMessageBytes)), std::move(*what)});
  }

  // A line that is no part of a table list: one empty line stands for a run of them.
  void Other() {
    if (between_ || table_lines_.empty() || table_lines_.size() + 1 > kMaxTableListBytes) return;
    table_lines_ += '\n';
    between_ = true;
  }

  std::string name_;
  LineSplitter lines_;
  std::string error_;
  std::string table_lines_;
  std::vector<AcpiLogEntry> acpi_lines_;
  bool acpi_lines_cut_ = false;
  bool between_ = false;
  Block e820_block_, efi_block_;
  std::vector<MemoryRegion> e820_, efi_;
};

BootLogParser::BootLogParser(std::string name) : impl_(std::make_unique<Impl>(std::move(name))) {}
BootLogParser::~BootLogParser() = default;
bool BootLogParser::Feed(std::string_view piece, std::string* err) { return impl_->Feed(piece, err); }
bool BootLogParser::Finish(BootLog* out, std::string* err) { return impl_->Finish(out, err); }

bool ParseBootLogText(std::string_view text, const std::string& name, BootLog* out, std::string* err) {
  BootLogParser parser(name);
  return parser.Feed(text, err) && parser.Finish(out, err);
}

bool ReadBootLog(const std::string& path, BootLog* out, std::string* err) {
  BootLogParser parser(path);
  uint64_t size = 0;
  if (!ReadFilePieces(-1, path, path, kMaxBootLogBytes, &size,
                      [&](std::string_view piece) { return parser.Feed(piece, err); }, err))
    return false;
  BootLog log;
  if (!parser.Finish(&log, err)) return false;
  *out = std::move(log);
  return true;
}

}  // namespace norvane
