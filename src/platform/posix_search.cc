#include "platform/posix_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/posix_file.h"
#include "platform/text.h"

namespace voxt {

bool is_temp_name(std::string_view name) {
  return name.substr(0, kTempPrefix.size()) == kTempPrefix;
}

PosixSearch::PosixSearch(DIR* dir, bool names_only, std::function<void(std::string_view)> seen)
    : dir_(dir), names_only_(names_only), seen_(std::move(seen)) {}

PosixSearch::~PosixSearch() { ::closedir(dir_); }

bool PosixSearch::next(FoundFile& found) {
  if (error_ != 0) return false;
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir_);
    if (!entry) {
      error_ = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (seen_) seen_(name);
    if (is_temp_name(name)) continue;
    // The entry's type, where the file system tells it, is all a search
    // for names needs.
    const bool plain_known = names_only_ && entry->d_type == DT_REG;
    if (names_only_ && entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    struct stat st;
    if (!plain_known) {
      if (::fstatat(::dirfd(dir_), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        // Gone since it was listed; any other failure leaves the walk
        // without a file it may hold.
        if (errno == ENOENT) continue;
        error_ = errno;
        return false;
      }
      if (!S_ISREG(st.st_mode)) continue;
    }
    found.name.clear();
    for (const char c : name) found.name.push_back(ascii_upper(c));
    found.disk_name.assign(name);
    if (plain_known) {
      found.date = 0;
      found.time = 0;
      found.size = 0;
    } else {
      pack_stamp(st.st_mtim.tv_sec, found.date, found.time);
      found.size = static_cast<std::uint64_t>(st.st_size);
    }
    return true;
  }
  // Only a whole walk is a listing of the directory.
  if (seen_ && error_ == 0) seen_({});
  seen_ = nullptr;
  return false;
}

}  // namespace voxt
