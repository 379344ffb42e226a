// Reads the namespace of arbitrary AML.  The input's first byte says into
// how many tables the rest is cut (its low two bits, plus one) and how:
// with bit 2, into equal parts whose signature and Length field are set to
// a DSDT's or SSDT's and to the part's size; without, one after another by
// each one's own Length field (the last takes the rest), so that tables
// laid end to end are seeds.  Whatever the bytes, the reader reads only within them
// (ASan), its rows form a tree in order, every offset lies in its table,
// and the copy text has one line per row.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "namespace.h"

using norvane::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  const size_t count = (selector & 3) + 1;
  const size_t rest = std::min<size_t>(size - 1, 1 << 20);
  // Each table on the heap by itself, exactly its bytes, so that a read past one is seen.
  std::vector<std::vector<uint8_t>> parts;
  size_t at = 0;
  for (size_t i = 0; i < count; ++i) {
    size_t from = rest * i / count, to = rest * (i + 1) / count;
    if (!(selector & 4)) {
      from = at;
      to = rest;
      if (i + 1 < count && rest - from >= 8) {
        const uint8_t* h = data + 1 + from;
        const size_t length = h[4] | h[5] << 8 | h[6] << 16 | size_t(h[7]) << 24;
        if (length >= 36 && length <= rest - from) to = from + length;
      }
      at = to;
    }
    parts.emplace_back(data + 1 + from, data + 1 + to);
    std::vector<uint8_t>& t = parts.back();
    if ((selector & 4) && t.size() >= 8) {
      std::memcpy(t.data(), i == 0 ? "DSDT" : "SSDT", 4);
      const uint32_t n = uint32_t(t.size());
      for (int b = 0; b < 4; ++b) t[4 + size_t(b)] = uint8_t(n >> (8 * b));
    }
  }
  std::vector<norvane::aml::TableInput> in;
  for (size_t i = 0; i < parts.size(); ++i)
    in.push_back({i == 0 ? "DSDT" : "SSDT", "FUZZ", i == 0 ? "DSDT" : "SSDT" + std::to_string(i), parts[i]});
  const norvane::aml::Namespace ns = norvane::aml::ReadNamespace(in);

  Check(ns.tables.size() == parts.size());
  size_t skipped = 0;
  for (const auto& t : ns.tables) skipped += t.skipped;
  Check(skipped == ns.skipped);
  for (size_t i = 0; i < ns.objects.size(); ++i) {
    const norvane::aml::Object& o = ns.objects[i];
    Check(!o.path.empty() && o.path[0] == '\\');
    if (o.parent) {
      Check(*o.parent < i);
      Check(o.depth == ns.objects[*o.parent].depth + 1);
      Check(o.path.compare(0, ns.objects[*o.parent].path.size(), ns.objects[*o.parent].path) == 0);
    } else {
      Check(o.depth == 0);
    }
    if (o.duplicate_of) Check(*o.duplicate_of < i && ns.objects[*o.duplicate_of].path == o.path);
    Check(o.table >= -1 && o.table < int(parts.size()));
    if (o.table >= 0) Check(o.offset < parts[size_t(o.table)].size());
    Check(o.arg_count >= -1 && o.arg_count <= 7);
  }
  for (const auto& r : ns.references) {
    Check(r.table >= 0 && r.table < int(parts.size()));
    Check(r.offset < parts[size_t(r.table)].size());
  }
  for (const auto& s : ns.strings) {
    Check(s.table >= 0 && s.table < int(parts.size()));
    Check(s.offset + s.text.size() < parts[size_t(s.table)].size());
  }
  const std::string text = norvane::aml::CopyText(ns);
  Check(size_t(std::count(text.begin(), text.end(), '\n')) == ns.objects.size());
  if (!ns.objects.empty()) Check(ns.Find(ns.objects.back().path).has_value() || ns.objects.back().refused);
  return 0;
}
