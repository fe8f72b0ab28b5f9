// A walk of one directory as readdir gives it (the slot order on a FAT
// volume), plain files only, the server's temporary files left out.
#ifndef VOXT_PLATFORM_POSIX_SEARCH_H
#define VOXT_PLATFORM_POSIX_SEARCH_H

#include <dirent.h>

#include <functional>
#include <string_view>

#include "platform/platform.h"

namespace voxt {

// One of the server's temporary files (kTempPrefix).
bool is_temp_name(std::string_view name);

class PosixSearch : public DirSearch {
 public:
  // dir: open, closed by the walk. names_only: the date, time and size of a
  // file the entry's type tells plain stay 0. seen: told of every entry, and
  // once more (with an empty name) when the walk reached the end.
  PosixSearch(DIR* dir, bool names_only, std::function<void(std::string_view)> seen);
  ~PosixSearch() override;
  PosixSearch(const PosixSearch&) = delete;
  PosixSearch& operator=(const PosixSearch&) = delete;

  int error_code() const override { return error_; }
  bool next(FoundFile& found) override;

 private:
  DIR* dir_;
  int error_ = 0;
  bool names_only_;
  std::function<void(std::string_view)> seen_;
};

}  // namespace voxt

#endif  // VOXT_PLATFORM_POSIX_SEARCH_H
