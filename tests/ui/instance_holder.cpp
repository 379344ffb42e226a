// Another copy of the program, as far as the single-instance lock goes:
// tries to take the lock named on the command line (in the directory given
// second, else in the user's lock directory), says "held", "busy" or
// "failed: <why>" on stdout, and keeps the lock until stdin closes.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "single_instance.h"

int main(int argc, char* argv[]) {
  using norvane::platform::SingleInstance;
  if (argc < 2) return 2;
  const SingleInstance guard = argc > 2 ? SingleInstance(argv[1], argv[2]) : SingleInstance(argv[1]);
  switch (guard.state()) {
    case SingleInstance::State::kHeld: std::puts("held"); break;
    case SingleInstance::State::kBusy: std::puts("busy"); break;
    case SingleInstance::State::kFailed: std::printf("failed: %s\n", guard.error().c_str()); break;
  }
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}
