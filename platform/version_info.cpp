#include "version_info.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "elf_notes.h"

namespace norvane::version {
namespace {

// A block starts with its own length, so that a query never reads past it.
struct BlockHeader {
  uint32_t length;
};

constexpr size_t kMaxDescriptor = 4096;

std::optional<std::vector<uint8_t>> ReadDescriptor(const std::string& path) {
  return FindElfNote(path, std::string_view(kVersionNoteOwner), kVersionNoteType, kMaxDescriptor);
}

}  // namespace

uint32_t GetFileVersionInfoSize(const std::string& path) {
  const auto desc = ReadDescriptor(path);
  if (!desc || desc->empty()) return 0;
  return static_cast<uint32_t>(sizeof(BlockHeader) + desc->size());
}

bool GetFileVersionInfo(const std::string& path, uint32_t size, void* data) {
  const auto desc = ReadDescriptor(path);
  if (!data || !desc || desc->empty()) return false;
  const BlockHeader header{static_cast<uint32_t>(sizeof(BlockHeader) + desc->size())};
  if (size < header.length) return false;
  std::memcpy(data, &header, sizeof header);
  std::memcpy(static_cast<uint8_t*>(data) + sizeof header, desc->data(), desc->size());
  return true;
}

std::optional<FixedFileInfo> VerQueryValue(const void* block, const std::string& sub_block) {
  if (!block || sub_block != "\\") return std::nullopt;
  BlockHeader header;
  std::memcpy(&header, block, sizeof header);
  if (header.length < sizeof header + sizeof(FixedFileInfo)) return std::nullopt;
  FixedFileInfo info;
  std::memcpy(&info, static_cast<const uint8_t*>(block) + sizeof header, sizeof info);
  if (info.dwSignature != kFixedFileInfoSignature) return std::nullopt;
  return info;
}

std::string VersionText(const std::string& program_file) {
  const uint32_t size = GetFileVersionInfoSize(program_file);
  if (size == 0) return {};
  std::vector<uint8_t> block(size);
  if (!GetFileVersionInfo(program_file, size, block.data())) return {};

  const std::optional<FixedFileInfo> info = VerQueryValue(block.data(), "\\");
  if (!info || info->dwFileType != kFileTypeApp) return {};

  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d", static_cast<int>(info->dwFileVersionMS >> 16),
                static_cast<int>(info->dwFileVersionMS & 0xFFFF));
  return text;
}

}  // namespace norvane::version
