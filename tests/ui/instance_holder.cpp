// Another copy of the program, as far as the single-instance lock goes:
// tries to take the lock named on the command line, says "held" or "busy"
// on stdout, and keeps it until stdin closes.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "single_instance.h"

int main(int argc, char* argv[]) {
  if (argc < 2) return 2;
  const norvane::platform::SingleInstance guard = argc > 2 ? norvane::platform::SingleInstance(argv[1], argv[2])
                                                     : norvane::platform::SingleInstance(argv[1]);
  std::puts(guard.acquired() ? "held" : "busy");
  std::fflush(stdout);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  return 0;
}
