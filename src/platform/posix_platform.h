// The Platform of the programs, on POSIX: files, directory order as readdir
// gives it (the slot order on a FAT volume), local time, the terminal.
#ifndef VOXT_PLATFORM_POSIX_PLATFORM_H
#define VOXT_PLATFORM_POSIX_PLATFORM_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace voxt {

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  int delete_file(std::string_view path) override;
  int rename_file(std::string_view from, std::string_view to) override;
  int replace_file(std::string_view from, std::string_view to) override;
  int make_directory(std::string_view path) override;
  bool file_exists(std::string_view path) override;
  bool is_plain_file(std::string_view path) override;
  int remove_temp_files(std::string_view dir) override;
  std::string find_in_path(std::string_view name) override;
  std::unique_ptr<DirSearch> find_first(std::string_view pattern, int attributes,
                                        FoundFile& first) override;
  bool sync_all() override;
  int lock_run(std::string_view path, int timeout_seconds) override;
  int last_error() const override { return last_error_; }
  CalendarDate today() override;
  std::uint32_t free_memory() override;
  void console_write(std::string_view bytes) override;
  void console_clear_to_eol() override;
  void console_hide_cursor() override;
  void console_show_cursor() override;
  void console_beep(int frequency_hz, int milliseconds) override;
  void console_ignore_break() override;
  bool console_read_line(std::string& line) override;

  // The path as the file system has it: as written when it exists or when no
  // case-blind match exists, otherwise the first case-blind match per
  // component. '\' is taken as '/'.
  std::string resolve(std::string_view path) const;

 protected:
  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override;

 private:
  int last_error_ = 0;
  bool terminal_ = false;  // standard output is a terminal
  bool utf8_ = false;      // ... with a UTF-8 locale
  int lock_fd_ = -1;

  // Remembers the file system of a directory this process wrote into, and the
  // directory itself when an entry was renamed into it, for sync_all.
  void note_written_dir(const std::string& dir, bool renamed_into);
  std::vector<std::pair<std::uint64_t, int>> sync_fds_;  // st_dev, open directory
  std::vector<std::string> renamed_dirs_;
};

}  // namespace voxt

#endif  // VOXT_PLATFORM_POSIX_PLATFORM_H
