// What iasl says, and the labels that name its files, over arbitrary text:
// a file name part stays a plain name, the advice's removal only removes
// whole lines, a name read back is one short printable line, and a table
// iasl could not load is one that it named.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "iasl_messages.h"

namespace {

bool Printable(std::string_view text) {
  for (char c : text)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace norvane::platform;
  // Four parts, split at 0x00 bytes: standard output, standard error, the
  // table's file name, a label.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[4];
  std::string_view rest = input;
  for (int i = 0; i < 4; ++i) {
    const size_t end = rest.find('\0');
    parts[i] = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }

  const std::string stem = SafeFileStem(parts[3]);
  if (stem.empty() || stem.size() > 48 || stem.front() == '-' || stem.front() == '_') std::abort();
  for (char c : stem)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) std::abort();

  for (std::string_view text : {parts[0], parts[1]}) {
    const std::string kept = WithoutIaslAdvice(std::string(text));
    if (kept.size() > text.size()) std::abort();
    // Every line kept is a line of the text, in its order.
    const std::vector<std::string_view> from = TextLines(text);
    size_t at = 0;
    for (std::string_view line : TextLines(kept)) {
      while (at < from.size() && from[at] != line) ++at;
      if (at == from.size()) std::abort();
      ++at;
    }
  }

  if (const std::optional<AlreadyExists> found = FindAlreadyExists(parts[0], parts[1], parts[2])) {
    if (found->name.size() > 256 || !Printable(found->name)) std::abort();
    if (found->file && parts[0].find(*found->file) == std::string_view::npos &&
        parts[1].find(*found->file) == std::string_view::npos)
      std::abort();
    // The table itself is never one it could not load, as its progress tells.
    if (found->file && *found->file == parts[2] &&
        parts[0].find("External object resolution file") == std::string_view::npos &&
        parts[1].find("External object resolution file") == std::string_view::npos)
      std::abort();
  }

  const std::string note = NotGivenNote({std::string(parts[0]), std::string(parts[1]), std::string(parts[2]),
                                         std::string(parts[3])});
  for (std::string_view line : TextLines(note))
    if (line.rfind("// Not given to iasl: ", 0) != 0 || !Printable(line)) std::abort();
  return 0;
}
