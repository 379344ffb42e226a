#include "record_source.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

namespace norvane::winio {

const std::optional<TableList>& LocalRecord::List() {
  if (!list_read_) {
    list_read_ = true;
    if (read_list_) list_ = read_list_();
  }
  return list_;
}

const std::optional<ComplaintLog>& LocalRecord::Complaints() {
  if (!complaints_read_) {
    complaints_read_ = true;
    if (read_complaints_) complaints_ = read_complaints_();
  }
  return complaints_;
}

bool LocalRecord::HasTables() const {
  if (tables_dir_.empty()) return false;
  DIR* d = ::opendir(tables_dir_.c_str());
  if (!d) return false;
  ::closedir(d);
  return true;
}

bool LocalRecord::Copy(const std::string& signature, int instance, size_t max, std::vector<uint8_t>* out,
                       int* error) const {
  if (tables_dir_.empty()) {
    *error = ENOENT;
    return false;
  }
  return ReadKernelTableCopy(tables_dir_, signature, instance, max, out, error);
}

int ClosedSource::ReadPage(uint64_t, uint8_t* out) {
  std::memset(out, 0, kPageSize);
  return closed_.error ? closed_.error : EIO;
}

int ClosedSource::ReadExact(uint64_t, uint8_t* out, size_t n) {
  std::memset(out, 0, n);
  return closed_.error ? closed_.error : EIO;
}

}  // namespace norvane::winio
