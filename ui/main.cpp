// Norvane: where the ACPI firmware tables lie in physical memory.
#include "application.h"
#include "winio_memory.h"
#include "program.h"

int main(int argc, char* argv[]) {
  norvane::ui::Application app(argc, argv);
  norvane::WinIoMemory memory;
  return norvane::ui::RunProgram(memory);
}
