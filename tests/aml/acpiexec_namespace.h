// What ACPICA's acpiexec prints of the namespace after loading a set of
// AML files (acpiexec -di -l -b "namespace" DSDT SSDT...), parsed, and the
// check of our namespace against it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "acpica_tools.h"
#include "namespace.h"

namespace norvane::aml::test {

using ::norvane::test::ReadFile;
using ::norvane::test::ReadText;
using ::norvane::test::RunIn;
using ::norvane::test::TempDir;
using ::norvane::test::WriteFile;

// Compiles dir/NAME.asl with iasl into dir/NAME.aml; its bytes, empty when
// iasl made none.
std::vector<uint8_t> Compile(const std::string& dir, const std::string& name, const std::string& asl);

// One object as acpiexec lists it.
struct AcpiexecObject {
  std::string path;   // in our form: "\_SB.PCI0"
  std::string type;   // "Device", "Method", ...
  int owner = 0;      // its owner ID: 0 for acpiexec's own, 1 for the first table loaded, ...
};

// Parses acpiexec's Namespace listing; nullopt when there is none.
std::optional<std::vector<AcpiexecObject>> ParseAcpiexecNamespace(const std::string& output);

// Runs acpiexec in dir on the files (in load order); its listing.
std::optional<std::vector<AcpiexecObject>> AcpiexecNamespace(const std::string& dir,
                                                             const std::vector<std::string>& files);

// The tables as the reader takes them (DSDT, SSDT1, ... in order).
std::vector<TableInput> Inputs(const std::vector<std::vector<uint8_t>>& tables);

struct Comparison {
  size_t compared = 0;            // acpiexec objects found with the same type and table
  size_t excluded = 0;            // acpiexec's own objects, by the list below
  std::vector<std::string> differences;  // one line each
};

// Every object acpiexec lists (but its own, by an explicit list) must be
// ours with the same path, type and table; every object of ours that the
// kernel certainly creates (defined once, outside If/Else/While, not under
// a Scope nothing defines, not an External) must be in acpiexec's list.
Comparison Compare(const std::vector<AcpiexecObject>& theirs, const Namespace& ours, int first_owner);

// The sample machine's DSDT and SSDTs (resources/sample), in load order.
std::vector<std::vector<uint8_t>> SampleAmlTables(const std::string& pages_gz);

}  // namespace norvane::aml::test
