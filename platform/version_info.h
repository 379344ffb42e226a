// The program file's version, read back from the file itself.
//
// The build writes the version into the program as an ELF note (owner
// "Norvane", type kVersionNoteType) whose descriptor is a FixedFileInfo
// record.  The three operations below follow the usual version-information
// calls: the size of the information, reading it into a block of that size,
// and querying the root block "\" of it for the fixed record.  Nothing here
// trusts the file: a damaged or truncated one yields "no information".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace norvane::version {

// The fixed part of a version resource, field for field.
struct FixedFileInfo {
  uint32_t dwSignature;
  uint32_t dwStrucVersion;
  uint32_t dwFileVersionMS;  // major << 16 | minor
  uint32_t dwFileVersionLS;  // patch << 16 | build
  uint32_t dwProductVersionMS;
  uint32_t dwProductVersionLS;
  uint32_t dwFileFlagsMask;
  uint32_t dwFileFlags;
  uint32_t dwFileOS;
  uint32_t dwFileType;
  uint32_t dwFileSubtype;
  uint32_t dwFileDateMS;
  uint32_t dwFileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);

inline constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
inline constexpr uint32_t kFixedFileInfoStrucVersion = 0x00010000;
inline constexpr uint32_t kFileTypeApp = 1;  // VFT_APP
inline constexpr uint32_t kFileTypeDll = 2;  // VFT_DLL

// The ELF note that carries the record.
inline constexpr char kVersionNoteOwner[8] = "Norvane";
inline constexpr uint32_t kVersionNoteType = 1;

struct VersionNote {
  uint32_t namesz;
  uint32_t descsz;
  uint32_t type;
  char name[8];
  FixedFileInfo desc;
};

// The size of the version information of the file at path; 0 when it has
// none or cannot be read.
uint32_t GetFileVersionInfoSize(const std::string& path);

// Reads the version information into data, size bytes (as given by
// GetFileVersionInfoSize).  False when it cannot.
bool GetFileVersionInfo(const std::string& path, uint32_t size, void* data);

// Looks up sub_block in a block read by GetFileVersionInfo.  Only the root
// block "\" is known: it gives the FixedFileInfo record.  Nothing for
// anything else or a damaged block.
std::optional<FixedFileInfo> VerQueryValue(const void* block, const std::string& sub_block);

// "major.minor" with the minor number in at least two digits ("1.01",
// "2.10", "1.300") when the file's version information reads and the file is
// an application; otherwise empty.
std::string VersionText(const std::string& program_file = "/proc/self/exe");

}  // namespace norvane::version
