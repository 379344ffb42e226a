// Finding one note in an ELF file's note sections, with every offset and
// size checked against the file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvane::version {

// The descriptor of the first note with the given owner name and type in
// the SHT_NOTE sections of the ELF file at path.  Nothing when the file is
// not a readable ELF file of this machine's byte order, has no such note,
// or the note's descriptor is longer than max_desc.
std::optional<std::vector<uint8_t>> FindElfNote(const std::string& path, std::string_view owner,
                                                uint32_t type, size_t max_desc);

}  // namespace norvane::version
