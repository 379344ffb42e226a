#include "disassembly_lines.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace norvane::aml {
namespace {

// The last segment of an ASL name path, as the namespace names it
// ("\_SB_.PCI0.EC0_" -> "EC0").
std::string LastSegment(std::string_view path) {
  while (!path.empty() && (path.back() == ' ' || path.back() == '\t')) path.remove_suffix(1);
  while (!path.empty() && (path.front() == ' ' || path.front() == '\\' || path.front() == '^')) path.remove_prefix(1);
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) path.remove_prefix(dot + 1);
  std::string s(path.substr(0, 4));
  while (s.size() > 1 && s.back() == '_') s.pop_back();
  return s;
}

bool StartsWord(std::string_view line, std::string_view word) {
  return line.size() > word.size() && line.compare(0, word.size(), word) == 0 &&
         (line[word.size()] == ' ' || line[word.size()] == '(');
}

// The arguments of the first "Keyword (...)" of a line, split at commas
// (up to the line's end where the parenthesis does not close on it).
std::vector<std::string_view> Arguments(std::string_view line) {
  std::vector<std::string_view> args;
  size_t open = line.find('(');
  if (open == std::string_view::npos) return args;
  int depth = 0;
  size_t start = open + 1;
  for (size_t i = open; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        args.push_back(line.substr(start, i - start));
        return args;
      }
    } else if (c == ',' && depth == 1) {
      args.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  args.push_back(line.substr(start));
  return args;
}

struct Candidate {
  int line;
  std::string name;
  bool scope;  // a Scope line: matches only a row for a Scope nothing defines
};

std::vector<Candidate> Candidates(std::string_view text) {
  std::vector<Candidate> out;
  int line_no = 0;
  int depth = 0;
  int method_depth = -1;   // the brace depth a method body opens at; -1 outside
  bool method_next = false;
  int field_depth = -1;    // the same for a field list
  bool field_next = false;
  bool in_comment = false;
  size_t p = 0;
  while (p <= text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string_view::npos) e = text.size();
    std::string_view line = text.substr(p, e - p);
    p = e + 1;
    const int this_line = line_no++;
    size_t b = line.find_first_not_of(" \t");
    std::string_view t = b == std::string_view::npos ? std::string_view() : line.substr(b);
    if (in_comment) {
      if (t.find("*/") != std::string_view::npos) in_comment = false;
      continue;
    }
    if (t.rfind("/*", 0) == 0) {
      if (t.find("*/") == std::string_view::npos) in_comment = true;
      continue;
    }
    const bool outside = method_depth < 0;
    if (outside && !t.empty()) {
      static constexpr std::string_view kFirstArg[] = {
          "Name", "Method", "Device", "OperationRegion", "Mutex", "Event", "PowerResource",
          "Processor", "ThermalZone", "DataTableRegion"};
      static constexpr std::string_view kLastArg[] = {"CreateBitField", "CreateByteField", "CreateWordField",
                                                      "CreateDWordField", "CreateQWordField", "CreateField"};
      if (field_depth >= 0 && depth == field_depth + 1) {
        // "NAME,   8," in a field list
        size_t n = 0;
        while (n < t.size() && n < 4 && (std::isalnum(static_cast<unsigned char>(t[n])) || t[n] == '_')) ++n;
        if (n > 0 && n < t.size() && t[n] == ',' && !StartsWord(t, "Offset") && !StartsWord(t, "AccessAs"))
          out.push_back({this_line, LastSegment(t.substr(0, n)), false});
      } else if (StartsWord(t, "Scope")) {
        auto args = Arguments(t);
        if (!args.empty()) out.push_back({this_line, LastSegment(args[0]), true});
      } else if (StartsWord(t, "Alias")) {
        auto args = Arguments(t);
        if (args.size() >= 2) out.push_back({this_line, LastSegment(args[1]), false});
      } else if (StartsWord(t, "Field") || StartsWord(t, "IndexField") || StartsWord(t, "BankField")) {
        field_next = true;
      } else {
        for (std::string_view k : kFirstArg)
          if (StartsWord(t, k)) {
            auto args = Arguments(t);
            if (!args.empty()) out.push_back({this_line, LastSegment(args[0]), false});
            if (k == "Method") method_next = true;
            break;
          }
        for (std::string_view k : kLastArg)
          if (StartsWord(t, k)) {
            auto args = Arguments(t);
            if (!args.empty()) out.push_back({this_line, LastSegment(args.back()), false});
            break;
          }
      }
    }
    // Braces outside strings and comments.
    bool in_string = false;
    for (size_t i = 0; i < t.size(); ++i) {
      char c = t[i];
      if (in_string) {
        if (c == '\\') ++i;
        else if (c == '"') in_string = false;
        continue;
      }
      if (c == '"') in_string = true;
      else if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') break;
      else if (c == '{') {
        if (method_next && method_depth < 0) method_depth = depth;
        if (field_next && field_depth < 0) field_depth = depth;
        method_next = field_next = false;
        ++depth;
      } else if (c == '}') {
        --depth;
        if (depth == method_depth) method_depth = -1;
        if (depth == field_depth) field_depth = -1;
      }
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<uint32_t, int>> DefinitionLines(std::string_view text, const Namespace& ns, int table) {
  struct Def {
    uint32_t offset;
    std::string name;
    bool scope;
  };
  std::vector<Def> defs;
  for (const Object& o : ns.objects)
    if (o.table == table && !o.external) defs.push_back({o.offset, o.name, o.type == ObjectType::kScope});
  std::sort(defs.begin(), defs.end(), [](const Def& a, const Def& b) { return a.offset < b.offset; });
  const std::vector<Candidate> lines = Candidates(text);
  std::vector<std::pair<uint32_t, int>> out;
  size_t k = 0;
  constexpr size_t kLookAhead = 8;
  for (const Candidate& c : lines) {
    for (size_t j = k; j < defs.size() && j < k + kLookAhead; ++j) {
      if (defs[j].name == c.name && (!c.scope || defs[j].scope)) {
        out.emplace_back(defs[j].offset, c.line);
        k = j + 1;
        break;
      }
    }
  }
  return out;
}

std::optional<int> DefinitionLine(std::string_view text, const Namespace& ns, int table, uint32_t offset) {
  const auto lines = DefinitionLines(text, ns, table);
  std::optional<int> best;
  for (const auto& [at, line] : lines) {
    if (at > offset) break;
    best = line;
  }
  return best;
}

}  // namespace norvane::aml
