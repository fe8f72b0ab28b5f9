// A Platform that forwards to another one and makes chosen calls fail the way
// a disk does: the Nth open, read, write, rename, delete, stamp, directory
// creation or sync, once or from then on. Calls on the files it opens are
// counted too. Run once without faults to learn how many calls of each kind a
// run makes, then fail each of them in turn.
#ifndef VOXT_TESTING_FAULT_PLATFORM_H
#define VOXT_TESTING_FAULT_PLATFORM_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace voxt {

enum class FaultKind : int {
  kOpen,           // open_file
  kRead,           // RawFile::read
  kWrite,          // RawFile::write (also the flushes of File)
  kRename,         // rename_file and replace_file
  kDelete,         // delete_file
  kSetStamp,       // RawFile::set_stamp
  kMakeDirectory,  // make_directory
  kSync,           // RawFile::sync, sync_all and sync_directory
  kGetStamp,       // RawFile::get_stamp
};
inline constexpr int kFaultKinds = 9;

const char* fault_kind_name(FaultKind kind);

class FaultPlatform : public Platform {
 public:
  explicit FaultPlatform(Platform& inner);
  ~FaultPlatform() override;

  // Call number nth (counted from 1 since the last reset) of the kind fails;
  // when persistent, every later call of the kind fails as well. error is the
  // errno-like code last_error() then gives; 0 takes the usual one of the
  // kind (EACCES for open, EIO for read, rename, stamp and sync, ENOSPC for
  // write and make_directory, EACCES for delete). A failed write is short:
  // half its bytes reach the file, as on a disk that fills up.
  void fail_at(FaultKind kind, long nth, bool persistent = false, int error = 0);
  void clear_faults();
  void reset_counts();
  // From now on only the calls on a path the filter accepts are counted and
  // may fail (sync_all, which has no path, always is); nullptr: every call.
  // The path log keeps every call.
  using PathFilter = std::function<bool(std::string_view path)>;
  void only_paths(PathFilter filter) { filter_ = std::move(filter); }

  long calls(FaultKind kind) const { return counts_[index(kind)]; }
  // Every path opened, deleted, renamed (from and to) or made a directory,
  // as "open PATH" ("failed-open PATH" when the open failed), "delete PATH",
  // "rename FROM TO", "mkdir PATH", in order.
  const std::vector<std::string>& path_log() const { return path_log_; }
  // How many calls were made to fail since the last reset.
  long failures() const { return failures_; }
  // "write #3 on ARCH/X.TXT": the first call made to fail, for test traces.
  const std::string& first_failure() const { return first_failure_; }

  // ---- Platform: forwarded, with the faults ----------------------------------
  Status delete_file(std::string_view path) override;
  Status rename_file(std::string_view from, std::string_view to) override;
  Status replace_file(std::string_view from, std::string_view to) override;
  Status make_directory(std::string_view path) override;
  bool file_exists(std::string_view path) override { return inner_.file_exists(path); }
  bool is_plain_file(std::string_view path) override { return inner_.is_plain_file(path); }
  bool file_identity(std::string_view path, FileIdentity& identity) override {
    return inner_.file_identity(path, identity);
  }
  int remove_temp_files(std::string_view dir) override { return inner_.remove_temp_files(dir); }
  std::unique_ptr<DirSearch> find_first(std::string_view pattern, int attributes,
                                        FoundFile& first) override {
    return inner_.find_first(pattern, attributes, first);
  }
  Status sync_all() override;
  Status sync_directory(std::string_view dir) override;
  std::int64_t free_space(std::string_view dir) override { return inner_.free_space(dir); }
  bool keeps_slot_order(std::string_view dir) override { return inner_.keeps_slot_order(dir); }
  Status copy_attributes(std::string_view from, std::string_view to) override {
    return inner_.copy_attributes(from, to);
  }
  Status lock_run(std::string_view path, int timeout_seconds) override {
    return inner_.lock_run(path, timeout_seconds);
  }
  int last_error() const override;
  CalendarDate today() override { return inner_.today(); }
  std::uint32_t free_memory() override { return inner_.free_memory(); }
  void console_write(std::string_view bytes) override { inner_.console_write(bytes); }
  void console_clear_to_eol() override { inner_.console_clear_to_eol(); }
  void console_hide_cursor() override { inner_.console_hide_cursor(); }
  void console_show_cursor() override { inner_.console_show_cursor(); }
  void console_beep(int frequency_hz, int milliseconds) override {
    inner_.console_beep(frequency_hz, milliseconds);
  }
  void console_ignore_break() override { inner_.console_ignore_break(); }
  bool console_read_line(std::string& line) override { return inner_.console_read_line(line); }
  void error_write(std::string_view text) override { inner_.error_write(text); }
  std::string full_path(std::string_view path) override { return inner_.full_path(path); }
  bool directory_exists(std::string_view path) override { return inner_.directory_exists(path); }
  bool may_write(std::string_view path) override { return inner_.may_write(path); }
  VolumeKind volume_kind(std::string_view dir) override { return inner_.volume_kind(dir); }
  std::string volume_type(std::string_view dir) override { return inner_.volume_type(dir); }
  long lock_holder(std::string_view path) override { return inner_.lock_holder(path); }

  // For the wrapped files: counts one call and tells whether it must fail
  // (setting last_error() then).
  bool should_fail(FaultKind kind, std::string_view path);

 protected:
  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override;

 private:
  static std::size_t index(FaultKind kind) { return static_cast<std::size_t>(kind); }
  // The result of a forwarded call that failed: its error is the inner one.
  Status forwarded(Status result);

  struct Fault {
    long nth = 0;  // 0: none
    bool persistent = false;
    int error = 0;
  };

  Platform& inner_;
  std::array<long, kFaultKinds> counts_{};
  std::array<Fault, kFaultKinds> faults_{};
  long failures_ = 0;
  std::string first_failure_;
  std::vector<std::string> path_log_;
  PathFilter filter_;
  int injected_error_ = 0;
  bool last_was_injected_ = false;
};

}  // namespace voxt

#endif  // VOXT_TESTING_FAULT_PLATFORM_H
