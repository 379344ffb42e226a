#include "elf_notes.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace norvane::version {
namespace {

// Note sections larger than this are not ours and are skipped.
constexpr uint64_t kMaxNoteSection = 1 << 20;
// More section headers than this and the file is not taken as a program.
constexpr uint64_t kMaxSections = 1 << 16;

class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<uint64_t>(st.st_size);
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  uint64_t size() const { return size_; }

  // Reads exactly n bytes at offset; false when any of them lies outside the
  // file or cannot be read.
  bool Read(uint64_t offset, void* out, uint64_t n) const {
    if (offset > size_ || n > size_ - offset) return false;
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got, offset += static_cast<uint64_t>(got), n -= static_cast<uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_ = 0;
};

uint64_t AlignUp(uint64_t v, uint64_t align) { return (v + align - 1) / align * align; }

// Walks the notes of one section's contents.
std::optional<std::vector<uint8_t>> FindInNotes(const std::vector<uint8_t>& notes, uint64_t align,
                                                std::string_view owner, uint32_t type,
                                                size_t max_desc) {
  uint64_t at = 0;
  while (notes.size() - at >= 12) {
    uint32_t header[3];
    std::memcpy(header, notes.data() + at, sizeof header);
    const uint64_t namesz = header[0], descsz = header[1];
    const uint64_t name_at = at + 12;
    const uint64_t desc_at = name_at + AlignUp(namesz, align);
    const uint64_t end = desc_at + AlignUp(descsz, align);
    if (end > notes.size()) return std::nullopt;
    // The name is stored with its terminating zero.
    if (header[2] == type && namesz == owner.size() + 1 &&
        std::memcmp(notes.data() + name_at, owner.data(), owner.size()) == 0 &&
        notes[name_at + owner.size()] == 0) {
      if (descsz > max_desc) return std::nullopt;
      return std::vector<uint8_t>(notes.begin() + static_cast<ptrdiff_t>(desc_at),
                                  notes.begin() + static_cast<ptrdiff_t>(desc_at + descsz));
    }
    at = end;
  }
  return std::nullopt;
}

template <typename Ehdr, typename Shdr>
std::optional<std::vector<uint8_t>> FindInSections(const File& file, std::string_view owner,
                                                   uint32_t type, size_t max_desc) {
  Ehdr eh;
  if (!file.Read(0, &eh, sizeof eh)) return std::nullopt;
  if (eh.e_shoff == 0 || eh.e_shentsize < sizeof(Shdr)) return std::nullopt;

  uint64_t count = eh.e_shnum;
  if (count == 0) {  // extended numbering: the count is section 0's size
    Shdr first;
    if (!file.Read(eh.e_shoff, &first, sizeof first)) return std::nullopt;
    count = first.sh_size;
  }
  if (count > kMaxSections) return std::nullopt;
  if (eh.e_shoff > file.size() || count * eh.e_shentsize > file.size() - eh.e_shoff)
    return std::nullopt;

  for (uint64_t i = 0; i < count; ++i) {
    Shdr sh;
    if (!file.Read(eh.e_shoff + i * eh.e_shentsize, &sh, sizeof sh)) return std::nullopt;
    if (sh.sh_type != SHT_NOTE || sh.sh_size > kMaxNoteSection) continue;
    std::vector<uint8_t> notes(sh.sh_size);
    if (!file.Read(sh.sh_offset, notes.data(), notes.size())) continue;
    const uint64_t align = sh.sh_addralign == 8 ? 8 : 4;
    if (auto desc = FindInNotes(notes, align, owner, type, max_desc)) return desc;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> FindElfNote(const std::string& path, std::string_view owner,
                                                uint32_t type, size_t max_desc) {
  const File file(path);
  unsigned char ident[EI_NIDENT];
  if (!file.Read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
    return std::nullopt;
  const unsigned char native = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
  if (ident[EI_DATA] != native || ident[EI_VERSION] != EV_CURRENT) return std::nullopt;
  switch (ident[EI_CLASS]) {
    case ELFCLASS64: return FindInSections<Elf64_Ehdr, Elf64_Shdr>(file, owner, type, max_desc);
    case ELFCLASS32: return FindInSections<Elf32_Ehdr, Elf32_Shdr>(file, owner, type, max_desc);
    default: return std::nullopt;
  }
}

}  // namespace norvane::version
