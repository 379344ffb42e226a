#include "iasl_messages.h"

#include <algorithm>

namespace norvane::platform {
namespace {

constexpr char kNotGiven[] = "// Not given to iasl: ";
constexpr size_t kNamedOnTheFirstLine = 3;

bool Has(std::string_view line, std::string_view part) { return line.find(part) != std::string_view::npos; }

// A comment line with nothing but its leader (" *", "", "    *").
bool BlankCommentLine(std::string_view line) {
  return line.find_first_not_of(" \t*\r") == std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> TextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<AlreadyExists> FindAlreadyExists(std::string_view out, std::string_view err,
                                               std::string_view table_file) {
  if (!Has(out, "AE_ALREADY_EXISTS") && !Has(err, "AE_ALREADY_EXISTS")) return std::nullopt;
  AlreadyExists found;
  // Its progress (standard error): "Input file NAME, Length ..." starts
  // each table it loads, the table itself first; it parses that table
  // again after the last external's "Pass 2".  A clash after an
  // external's "Input file" line and before its "Pass 2" is that
  // external's.
  bool progress = false;
  for (std::string_view text : {err, out}) {
    if (!Has(text, "Input file ")) continue;
    progress = true;
    std::optional<std::string> loading;
    for (std::string_view line : TextLines(text)) {
      if (line.rfind("Input file ", 0) == 0) {
        std::string_view name = line.substr(11);
        name = name.substr(0, name.find(", Length"));
        loading = name == table_file ? std::nullopt : std::optional<std::string>(std::string(name));
      } else if (Has(line, "Pass 2 parse")) {
        loading.reset();
      } else if (Has(line, "AE_ALREADY_EXISTS")) {
        found.file = loading;
        break;
      }
    }
    break;
  }
  // Else its summary (standard output): "External object resolution file
  // NAME" as it starts each external, and "Could not parse external ACPI
  // tables" where one of them failed (not the table itself).
  for (std::string_view text : {out, err}) {
    if (progress || !Has(text, "Could not parse external ACPI tables")) continue;
    std::optional<std::string> loading;
    for (std::string_view line : TextLines(text)) {
      const size_t at = line.find("External object resolution file");
      if (at != std::string_view::npos) {
        std::string_view name = line.substr(at + 31);
        name.remove_prefix(std::min(name.size(), name.find_first_not_of(" \t")));
        loading = std::string(name);
      } else if (Has(line, "AE_ALREADY_EXISTS")) {
        found.file = loading;
        break;
      }
    }
    break;
  }
  // "Failure creating named object [\_SB.DUP], AE_ALREADY_EXISTS"
  for (std::string_view text : {out, err}) {
    const size_t at = text.find("named object [");
    if (at == std::string_view::npos) continue;
    const size_t from = at + 14;
    const size_t end = text.find(']', from);
    if (end != std::string_view::npos && end - from <= 256) {
      found.name = OneLine(text.substr(from, end - from), 256);
      break;
    }
  }
  return found;
}

std::string WithoutIaslAdvice(std::string text) {
  const std::vector<std::string_view> lines = TextLines(text);
  std::string kept;
  kept.reserve(text.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    // It opens with -e where no -e was given, else with -fe.
    if (Has(lines[i], "To specify the tables needed to resolve external control method") ||
        Has(lines[i], "the -fe option can be used to specify a file")) {
      // Through the -fe example where there is one, else the -e examples.
      size_t last = i;
      for (size_t j = i + 1; j < lines.size() && j < i + 30; ++j)
        if (Has(lines[j], "iasl -fe ")) {
          last = j;
          break;
        } else if (Has(lines[j], "iasl -e ") && j < i + 12) {
          last = j;
        }
      // And the blank line after it.
      if (last + 1 < lines.size() && BlankCommentLine(lines[last + 1]) && last + 2 < lines.size()) ++last;
      i = last;
      continue;
    }
    kept.append(lines[i]);
    if (i + 1 < lines.size() || (!text.empty() && text.back() == '\n')) kept.push_back('\n');
  }
  return kept;
}

std::string SafeFileStem(std::string_view label) {
  std::string stem;
  for (char c : label) {
    if (stem.size() >= 48) break;
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    const bool plain = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '_';
    // Never '-' or '_' first: iasl would read a leading '-' as an option.
    if (stem.empty() && (!plain || lower == '_')) continue;
    if (plain)
      stem.push_back(lower);
    else if (stem.back() != '-')
      stem.push_back('-');
  }
  while (!stem.empty() && (stem.back() == '-' || stem.back() == '_')) stem.pop_back();
  return stem.empty() ? "table" : stem;
}

std::string NotGivenNote(const std::vector<std::string>& left_out) {
  if (left_out.empty()) return {};
  std::string note = kNotGiven;
  const size_t first = std::min(left_out.size(), kNamedOnTheFirstLine);
  for (size_t i = 0; i < first; ++i) note += (i ? "; " : "") + OneLine(left_out[i], 400);
  if (left_out.size() > first)
    note += "; and " + std::to_string(left_out.size() - first) + " more, below";
  note += '\n';
  for (size_t i = first; i < left_out.size(); ++i) note += kNotGiven + OneLine(left_out[i], 400) + '\n';
  return note;
}

std::string OneLine(std::string_view text, size_t max) {
  std::string line;
  for (char c : text) {
    if (line.size() >= max) break;
    line.push_back(c >= 0x20 && c < 0x7F ? c : '?');
  }
  return line;
}

}  // namespace norvane::platform
