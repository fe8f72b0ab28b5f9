// The Platform of the programs, on POSIX: the file actions (open, delete,
// rename, make a directory, sync, unnamed files), directory order as readdir
// gives it (the slot order on a FAT volume), local time. It owns the parts
// that do the rest: the case-blind lookup, the run lock and the console; the
// volume questions go to platform/volume.h.
#ifndef VOXT_PLATFORM_POSIX_PLATFORM_H
#define VOXT_PLATFORM_POSIX_PLATFORM_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/blind_lookup.h"
#include "platform/platform.h"
#include "platform/posix_console.h"
#include "platform/run_lock.h"

struct stat;

namespace voxt {

struct StampMemo;

class PosixPlatform : public Platform {
 public:
  PosixPlatform();
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

  Status delete_file(std::string_view path) override;
  Status rename_file(std::string_view from, std::string_view to) override;
  Status rename_to_free_name(std::string_view from, std::string_view to) override;
  // Groups of many renames run in threads of their own.
  void rename_to_free_names(std::span<FreeRename> renames) override;
  Status replace_file(std::string_view from, std::string_view to) override;
  Status make_directory(std::string_view path) override;
  bool file_exists(std::string_view path) override;
  bool is_plain_file(std::string_view path) override;
  bool file_identity(std::string_view path, FileIdentity& identity) override;
  int remove_temp_files(std::string_view dir) override;
  std::unique_ptr<DirSearch> find_first(std::string_view pattern, int attributes,
                                        FoundFile& first) override;
  std::unique_ptr<DirSearch> find_first_name(std::string_view pattern, int attributes,
                                             FoundFile& first) override;
  Status sync_all() override;
  Status sync_directory(std::string_view dir) override;
  // FAT (vfat, msdos, or a FAT file system in user space) keeps slot order.
  bool keeps_slot_order(std::string_view dir) override;
  VolumeKind volume_kind(std::string_view dir) override;
  std::string volume_type(std::string_view dir) override;
  bool may_write(std::string_view path) override;
  // From /proc/locks.
  long lock_holder(std::string_view path) override;
  Status copy_attributes(std::string_view from, std::string_view to) override;
  Status lock_run(std::string_view path, int timeout_seconds) override;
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
  void error_write(std::string_view text) override;
  std::string full_path(std::string_view path) override;
  bool directory_exists(std::string_view path) override;
  std::int64_t free_space(std::string_view dir) override;
  long process_id() override { return current_process_id(); }
  // O_TMPFILE, named by linkat; not on FAT.
  Status name_unnamed(File& file, std::string_view path) override;

  // The path as the file system has it: as written when it exists or when no
  // case-blind match exists, otherwise the first case-blind match per
  // component. '\' is taken as '/'.
  std::string resolve(std::string_view path) const { return lookup_.resolve(path).path; }

  // How many times a directory was read to match a name case-blind.
  std::size_t directory_reads() const { return lookup_.directory_reads(); }

 protected:
  // nullptr, with the cause of the open that just failed (errno).
  std::unique_ptr<RawFile> open_failed(const OpenFlags& flags);
  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override;
  std::unique_ptr<RawFile> open_unnamed_raw(std::string_view dir) override;

 private:
  using Resolved = BlindLookup::Resolved;
  std::unique_ptr<DirSearch> search(std::string_view pattern, bool names_only, FoundFile& first);
  // rename_file (replace false) and replace_file (true).
  Status rename_entry(std::string_view from, std::string_view to, bool replace);
  // The descriptor open_raw asks of the kernel for flags.
  static int open_flags(const OpenFlags& flags);
  // The file just opened as fd is one the flags allow: nullptr, with the
  // cause, when it is not (fd closed then). st: filled unless made.
  bool check_opened(int fd, const OpenFlags& flags, bool made, struct stat& st);
  // linkat of the unnamed file fd to dst, the way this kernel allows.
  int link_unnamed(int fd, const std::string& dst);

  Status fail(int error) {
    last_error_ = error;
    return Status::failed(error);
  }
  int last_error_ = 0;

  enum class Note { kNone, kWritten, kRenamedInto };
  // After this process removed and/or added a name in dir: brings the
  // listing that was current before (before) up to date, and notes the
  // directory for sync_all.
  // dev: the file system of dir when known (no listing to carry then needs
  // no look at dir).
  void after_change(const std::string& dir, const std::optional<DirStamp>& before,
                    std::string_view removed, std::string_view added, Note note,
                    std::optional<std::uint64_t> dev = std::nullopt);
  // The listing of the directory of a resolved path as it stands before a
  // change in dir.
  std::optional<DirStamp> before_change(const Resolved& r, const std::string& dir) {
    if (r.parent) return r.parent;
    return r.seen ? lookup_.current_listing(*r.seen) : lookup_.current_listing(dir);
  }
  static std::optional<std::uint64_t> dev_seen(const Resolved& r) {
    if (r.seen) return r.seen->dev;
    return std::nullopt;
  }
  mutable BlindLookup lookup_;

  // After this process made or renamed an entry in dir without a look at it:
  // its listing goes (its new time is not known) and dir is noted for
  // sync_all. The directory's identity, and whether its file system stamps
  // with the clock, are learnt once per run; the latter is given.
  bool changed_unseen(const std::string& dir, bool renamed_into);
  // dir, when a handle writing there must flush in the FAT order
  // (posix_file.cc); else empty.
  std::string fat_dir_of(std::string dir);
  struct UnseenDir {
    DirStamp stamp;
    bool clock_times = false;
  };
  std::unordered_map<std::string, UnseenDir> unseen_dirs_;
  // The directories a search walked whole and found no temporary file in,
  // by the path walked, with their stamp at the walk's start: while it is
  // still theirs, remove_temp_files has nothing to read for.
  std::unordered_map<std::string, DirStamp> walked_clean_;

  // Directories this run created or found in place, by the path as given:
  // make_directory need not ask again.
  std::unordered_set<std::string> known_dirs_;
  std::shared_ptr<StampMemo> stamp_memo_;
  void forget_dirs_under(std::string_view moved);
  // The kind of volume of each existing directory asked for, by the path as
  // given: the callers ask before each step, and a volume does not change
  // kind under a run.
  std::unordered_map<std::string, VolumeKind> volume_kinds_;
  // Whether a regular file opened not blocking must be set blocking again:
  // asked of each file system once (st_dev, the answer).
  bool heeds_nonblock(int fd, const struct stat& st);
  std::vector<std::pair<std::uint64_t, bool>> nonblock_heeded_;

  // Remembers the file system of a directory this process wrote into, and the
  // directory itself when an entry was renamed into it, for sync_all.
  void note_written_dir(const std::string& dir, std::uint64_t dev, bool renamed_into);
  std::vector<std::pair<std::uint64_t, int>> sync_fds_;  // st_dev, open directory
  std::vector<std::string> renamed_dirs_;
  // Directories open_unnamed was asked for, by the path as written: the
  // directory's identity where it worked (and the file system is noted for
  // sync_all), none where it failed, not tried again.
  std::unordered_map<std::string, std::optional<DirStamp>> unnamed_dirs_;
  // How linkat names an unnamed file, learnt from the first that works.
  enum class LinkWay {
    kUnknown,
    kByDescriptor,  // AT_EMPTY_PATH, which needs the capability
    kThroughProc,   // its /proc/self/fd link
    kNone,          // no /proc: files take temporary names
  };
  LinkWay link_way_ = LinkWay::kUnknown;

  RunLock lock_;
  PosixConsole console_;  // after the lock: flushed before the lock goes
};

}  // namespace voxt

#endif  // VOXT_PLATFORM_POSIX_PLATFORM_H
