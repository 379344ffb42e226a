// kernel_judge OUTCOME CONSOLE_LOG [--helper]: prints the verdict on one
// guest's serial console (headline first, then every check) and exits 0
// when the machine gave its outcome.  With --helper the run through
// norvane-helper is judged as well.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "judge.h"

namespace {
// A console log past this is not one of ours.
constexpr std::streamsize kMaxLog = 16 << 20;
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--helper")) {
    std::fprintf(stderr, "usage: kernel_judge OUTCOME CONSOLE_LOG [--helper]\n");
    return 2;
  }
  std::string err;
  const auto expected = norvane::kernel_check::ParseExpectation(argv[1], &err);
  if (!expected) {
    std::fprintf(stderr, "kernel_judge: %s\n", err.c_str());
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in.is_open()) {
    std::printf("FAIL: no console log %s\n", argv[2]);
    return 1;
  }
  std::string console(static_cast<size_t>(kMaxLog), '\0');
  in.read(console.data(), kMaxLog);
  console.resize(static_cast<size_t>(in.gcount()));
  const norvane::kernel_check::Verdict v = norvane::kernel_check::Judge(
      *expected, norvane::kernel_check::ParseGuestLog(console), argc == 4);
  std::printf("%s\n", v.headline.c_str());
  for (const std::string& line : v.lines) std::printf("%s\n", line.c_str());
  return v.pass ? 0 : 1;
}
