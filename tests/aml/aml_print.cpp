// Prints the namespace that the AML files given (DSDT first, then the
// SSDTs) define, as the namespace window's copy text; for tests and by hand.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "namespace.h"

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<norvane::aml::TableInput> tables;
  int ssdts = 0;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot open\n", argv[i]);
      return 2;
    }
    bytes.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (const auto& b : bytes) {
    std::string sig(b.begin(), b.begin() + std::min<size_t>(4, b.size()));
    std::string oem;
    for (size_t i = 16; i < 24 && i < b.size() && b[i]; ++i) oem += char(b[i]);
    while (!oem.empty() && oem.back() == ' ') oem.pop_back();
    tables.push_back({sig, oem, sig == "SSDT" ? "SSDT" + std::to_string(++ssdts) : sig, b});
  }
  norvane::aml::Namespace ns = norvane::aml::ReadNamespace(tables);
  std::fputs(norvane::aml::CopyText(ns).c_str(), stdout);
  std::fprintf(stderr, "%zu objects, %zu references, %zu strings, %zu skipped\n", ns.objects.size(),
               ns.references.size(), ns.strings.size(), ns.skipped);
  return 0;
}
