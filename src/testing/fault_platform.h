// A Platform that forwards to another one and makes chosen calls fail the way
// a disk does: the Nth open, read, write, rename, delete, stamp, directory
// creation, listing or sync, once or from then on. Calls on the files it opens are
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
#include "testing/forwarding_platform.h"

namespace voxt {

enum class FaultKind : int {
  kOpen,           // open_file and open_unnamed
  kRead,           // RawFile::read
  kWrite,          // RawFile::write (also the flushes of File)
  kRename,         // rename_file, rename_to_free_name, replace_file and name_unnamed
  kDelete,         // delete_file
  kSetStamp,       // RawFile::set_stamp
  kMakeDirectory,  // make_directory
  kSync,           // RawFile::sync, sync_all and sync_directory
  kGetStamp,       // RawFile::get_stamp
  kList,           // find_first, find_first_name and each step of their walk
};
inline constexpr int kFaultKinds = 10;

const char* fault_kind_name(FaultKind kind);

class FaultPlatform : public ForwardingPlatform {
 public:
  explicit FaultPlatform(Platform& inner);
  ~FaultPlatform() override;

  // Call number nth (counted from 1 since the last reset) of the kind fails;
  // when persistent, every later call of the kind fails as well. error is the
  // errno-like code last_error() then gives; 0 takes the usual one of the
  // kind (EACCES for open, EIO for read, rename, stamp, listing and sync,
  // ENOSPC for write and make_directory, EACCES for delete). A failed write
  // is short: half its bytes reach the file, as on a disk that fills up.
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

  // ---- Platform: the calls that may fail; ForwardingPlatform the rest ------
  Status delete_file(std::string_view path) override;
  Status rename_file(std::string_view from, std::string_view to) override;
  Status rename_to_free_name(std::string_view from, std::string_view to) override;
  Status replace_file(std::string_view from, std::string_view to) override;
  Status make_directory(std::string_view path) override;
  std::unique_ptr<DirSearch> find_first(std::string_view pattern, int attributes,
                                        FoundFile& first) override;
  std::unique_ptr<DirSearch> find_first_name(std::string_view pattern, int attributes,
                                             FoundFile& first) override;
  Status sync_all() override;
  Status sync_directory(std::string_view dir) override;
  Status name_unnamed(File& file, std::string_view path) override;
  int last_error() const override;

  // For the wrapped files: counts one call and tells whether it must fail
  // (setting last_error() then).
  bool should_fail(FaultKind kind, std::string_view path);

 protected:
  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override;
  std::unique_ptr<RawFile> open_unnamed_raw(std::string_view dir) override;

 private:
  static std::size_t index(FaultKind kind) { return static_cast<std::size_t>(kind); }
  // The failure of a call made to fail, with its error.
  Status injected() const;
  // The result of a forwarded call that failed: its error is the inner one.
  Status forwarded(Status result);
  // The inner platform's walk, counted and failing as the faults say.
  std::unique_ptr<DirSearch> search(std::unique_ptr<DirSearch> inner, std::string_view pattern);

  struct Fault {
    long nth = 0;  // 0: none
    bool persistent = false;
    int error = 0;
  };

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
