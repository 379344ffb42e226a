// Prints what the decoder makes of a table file: the rows as Ctrl+C copies
// them from a window just opened (every row collapsed, with its summary),
// a blank line, then the findings.
//
//   decode_print FILE [auto|rsdp|facs|table]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: decode_print FILE [auto|rsdp|facs|table]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "decode_print: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string kind = argc > 2 ? argv[2] : "auto";
  using norvane::decode::Layout;
  const Layout layout = kind == "rsdp"    ? Layout::kRsdp
                        : kind == "facs"  ? Layout::kFacs
                        : kind == "table" ? Layout::kTable
                                          : Layout::kAuto;
  const auto d = norvane::decode::DecodeTable(bytes, layout, {});
  std::fputs(norvane::decode::RowsText(d.rows, true, std::vector<bool>(d.rows.size(), true)).c_str(), stdout);
  std::fputs("\n", stdout);
  std::fputs(norvane::decode::FindingsText(d.findings).c_str(), stdout);
  return 0;
}
