// What iasl says, read: which external table it could not load because a
// name in it was defined already, its advice to use -e (not for the
// program's users), and the words the Disassembly tab puts above the ASL.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::platform {

// iasl's report of a name defined twice among the tables it loaded.
struct AlreadyExists {
  // The external file iasl was loading when it met the name; nothing when
  // the name clashed while it loaded the table itself.
  std::optional<std::string> file;
  // The name, as iasl printed it ("\_SB.DUP"); empty when it printed none.
  std::string name;
};

// Reads iasl's standard output (out, in the order it wrote it) and error
// (err) for AE_ALREADY_EXISTS; nothing when it reported none.  table_file
// is the file of the table being disassembled.
std::optional<AlreadyExists> FindAlreadyExists(std::string_view out, std::string_view err,
                                               std::string_view table_file);

// text without iasl's advice to name more tables with -e (and -fe), in
// its messages or in the comment atop its ASL; the rest as it was.
std::string WithoutIaslAdvice(std::string text);

// A file name part for a table's label ("SSDT:07fe190d", "SSDT2"): lower
// case letters, digits, '-' and '_' only, starting with a letter or digit,
// at most 48 characters; "table" where nothing is left.
std::string SafeFileStem(std::string_view label);

// The lines above the ASL that name what iasl was not given, one a table:
// "// Not given to iasl: SSDT at 0x07FE190D: ...".  The first line names
// up to three, then how many more the lines below it name.  Empty when
// nothing was left out.
std::string NotGivenNote(const std::vector<std::string>& left_out);

// text's lines, without their '\n' (a last line may have none); none for
// empty text.
std::vector<std::string_view> TextLines(std::string_view text);

// Firmware-made text for one line: printable ASCII, others as '?', at
// most max characters.
std::string OneLine(std::string_view text, size_t max);

}  // namespace norvane::platform
