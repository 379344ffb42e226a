// A property a fuzzer checks: a false one stops it (libFuzzer reports the
// input as a crash).
#pragma once

#include <cstdlib>

namespace norvane::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace norvane::fuzz
