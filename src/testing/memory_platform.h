// An in-memory Platform for tests: a directory tree that keeps DOS slot order
// (a new entry takes the first free slot of its directory), a settable date and
// clock, a captured console and a scripted standard input.
// Relative paths are taken from the root: "a/b" and "/a/b" are one file.
#ifndef VOXT_TESTING_MEMORY_PLATFORM_H
#define VOXT_TESTING_MEMORY_PLATFORM_H

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace voxt {

class MemoryPlatform : public Platform {
 public:
  MemoryPlatform();
  ~MemoryPlatform() override;

  // ---- test set-up and inspection -----------------------------------------
  // Creates or replaces a file with raw bytes; parent directories are created.
  void add_file(std::string_view path, std::string_view bytes,
                DosDate date = make_dos_date(1995, 3, 5), DosTime time = make_dos_time(10, 15, 0));
  void add_directory(std::string_view path);   // parents too
  bool has_file(std::string_view path) const;  // case-blind, as the programs see it
  bool has_directory(std::string_view path) const;
  std::optional<std::string> contents(std::string_view path) const;  // raw bytes
  bool stamp_of(std::string_view path, DosDate& date, DosTime& time) const;
  // Names of a directory's entries (files and subdirectories) in slot order,
  // as written.
  std::vector<std::string> entries(std::string_view dir) const;
  void set_today(CalendarDate date);
  // Stamp given to files written from now on.
  void set_clock(DosDate date, DosTime time);
  void set_input(std::string text);  // what console_read_line reads
  const std::string& console() const { return console_; }
  void clear_console() { console_.clear(); }
  const std::string& errors() const { return errors_; }  // standard error
  int beeps() const { return beeps_; }
  void set_free_memory(std::uint32_t bytes) { free_memory_ = bytes; }
  bool break_ignored() const { return break_ignored_; }
  // Whether directories keep slot order (a FAT volume) or list in an order
  // of their own (ext4, tmpfs): the listing order itself stays the slot order.
  void set_keeps_slot_order(bool keeps) { keeps_slot_order_ = keeps; }
  // Whether a disk that keeps no slot order logs its names in a journal, as
  // ext4, xfs and btrfs do (the default); see the power cuts below.
  void set_journal(bool logs) { journal_ = logs; }
  bool journalled() const { return journal_ && !keeps_slot_order_; }
  bool fat() const { return keeps_slot_order_; }
  // Whether files can be made with no name and named once written (as
  // O_TMPFILE and linkat do); when not, open_unnamed gives nullptr.
  void set_unnamed_files(bool can) { unnamed_files_ = can; }
  // A volume of a FAT driver in user space, of that type, for every path.
  void set_user_space_fat(std::string type) { user_space_fat_ = std::move(type); }
  // The run lock: refused with error (EWOULDBLOCK: held by holder) for the
  // next `refusals` calls; the timeouts asked, in order.
  void refuse_lock(int error, long holder, int refusals) {
    lock_error_ = error;
    lock_holder_ = holder;
    lock_refusals_ = refusals;
  }
  const std::vector<int>& lock_timeouts() const { return lock_timeouts_; }
  // Paths may_write says no to.
  void set_read_only(std::string path) { read_only_.push_back(std::move(path)); }

  // A disk of this many bytes of file data (0: no limit): a write that
  // would pass it fails with ENOSPC, having written what fitted.
  void set_capacity(std::uint64_t bytes) { power_.capacity = bytes; }
  std::uint64_t used_bytes() const;

  // ---- power cuts ---------------------------------------------------------
  // A model of what a power cut leaves, as a disk cache gives it: file data
  // and directory entries reach stable storage only when flushed (a file's
  // sync flushes its data, sync_all everything), and a cut drops the rest.
  // Everything present when the model starts counts as flushed. A disk that
  // keeps slot order is FAT, as the kernel's vfat driver writes it: the entry
  // a rename makes holds the file's size and clusters only once the file is
  // flushed after it (a flush of the directory alone leaves an empty file),
  // and a delete frees the file's clusters in the table that any flush
  // writes, while its entry stays on disk until its directory is flushed
  // (the file comes back, its text gone). A journalled disk (no slot order)
  // logs names, stamps and truncations, not data: a file's sync or a
  // directory's commits the journal, every name change so far in every
  // directory with it, and the data of that file alone; other files' new
  // data (delayed allocation) waits for their own flush.
  void start_power_model();
  // Counts the calls that change the disk (writes, truncations, stamps,
  // creations, renames, deletions, flushes); after call number n the power
  // goes: every later such call fails (EIO) and changes nothing.
  void cut_power_after(long n) { power_.cut_after = n; }
  long disk_calls() const { return power_.calls; }
  bool power_cut() const { return power_.dead; }
  long flushes() const { return power_.flushes; }
  // The disk as the cut left it: all that was not flushed is gone, and the
  // power is back (nothing counted, nothing cut). With keep_unflushed the
  // cache reaches the disk all the same: the run was killed, not cut off.
  void restore_power(bool keep_unflushed = false);
  // The same cut, just after the journal committed on its own (as it does
  // every few seconds): every name change made so far is on disk, and of
  // file data only what was flushed. On a disk with no journal, a plain cut.
  void restore_power_after_commit();

  // ---- Platform ------------------------------------------------------------
  Status delete_file(std::string_view path) override;
  Status rename_file(std::string_view from, std::string_view to) override;
  // rename_file itself: a double that fails renames fails these too.
  Status rename_to_free_name(std::string_view from, std::string_view to) override {
    return rename_file(from, to);
  }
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
  std::int64_t free_space(std::string_view) override {
    if (power_.capacity == 0) return -1;
    const std::uint64_t used = used_bytes();
    return used >= power_.capacity ? 0 : static_cast<std::int64_t>(power_.capacity - used);
  }
  bool keeps_slot_order(std::string_view) override { return keeps_slot_order_; }
  Status copy_attributes(std::string_view, std::string_view) override { return Status::done(); }
  VolumeKind volume_kind(std::string_view) override {
    if (!user_space_fat_.empty()) return VolumeKind::kUserSpaceFat;
    return keeps_slot_order_ ? VolumeKind::kFat : VolumeKind::kUnordered;
  }
  std::string volume_type(std::string_view) override {
    if (!user_space_fat_.empty()) return user_space_fat_;
    return keeps_slot_order_ ? "msdos" : "tmpfs";
  }
  Status lock_run(std::string_view, int timeout_seconds) override {
    lock_timeouts_.push_back(timeout_seconds);
    if (lock_refusals_ > 0) {
      --lock_refusals_;
      return fail(lock_error_);
    }
    return Status::done();
  }
  long lock_holder(std::string_view) override { return lock_holder_; }
  bool may_write(std::string_view path) override {
    for (const std::string& p : read_only_) {
      if (p == path) return false;
    }
    return true;
  }
  int last_error() const override { return last_error_; }
  CalendarDate today() override { return today_; }
  std::uint32_t free_memory() override { return free_memory_; }
  void console_write(std::string_view bytes) override { console_.append(bytes); }
  void console_clear_to_eol() override {}
  void console_hide_cursor() override {}
  void console_show_cursor() override {}
  void console_beep(int, int) override { ++beeps_; }
  void console_ignore_break() override { break_ignored_ = true; }
  bool console_read_line(std::string& line) override;
  void error_write(std::string_view text) override { errors_.append(text); }
  std::string full_path(std::string_view path) override { return std::string(path); }
  long process_id() override { return current_process_id(); }
  Status name_unnamed(File& file, std::string_view path) override;
  bool directory_exists(std::string_view path) override {
    return path.empty() || has_directory(path);
  }

  struct Node;  // implementation detail, public for the .cc helpers
  // The power-cut model's state, shared with the open files.
  struct Power {
    bool model = false;
    bool dead = false;
    long calls = 0;
    long cut_after = 0;
    long flushes = 0;
    std::uint64_t capacity = 0;
    const MemoryPlatform* disk = nullptr;
    // FAT: deleted files whose freed clusters the next flush puts on disk.
    std::vector<std::shared_ptr<Node>> freed;
    // Any flush writes the FAT's table with it.
    void table_written();
    // A journalled disk commits its journal.
    void journal_commit();
    // Counts one changing call, which then goes ahead; false (the call must
    // fail, changing nothing) once the power is cut. The cut comes right
    // after the call it is set for.
    bool change() {
      if (dead) return false;
      if (++calls == cut_after) dead = true;
      return true;
    }
  };

 protected:
  // A failed action with its cause, for last_error().
  Status fail(int error) {
    last_error_ = error;
    return Status::failed(error);
  }

  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override;
  std::unique_ptr<RawFile> open_unnamed_raw(std::string_view dir) override;

 private:
  std::unique_ptr<Node> root_;
  CalendarDate today_{1995, 3, 5};
  DosDate clock_date_ = make_dos_date(1995, 3, 5);
  DosTime clock_time_ = make_dos_time(10, 15, 0);
  std::string console_;
  std::string errors_;
  std::string input_;
  std::size_t input_pos_ = 0;
  int beeps_ = 0;
  int last_error_ = 0;
  std::uint32_t free_memory_ = 400000;
  bool break_ignored_ = false;
  Power power_{.disk = this, .freed = {}};
  bool keeps_slot_order_ = true;
  bool journal_ = true;
  bool unnamed_files_ = false;
  // Files made with no name, by the handle their raw file gives.
  std::map<int, std::weak_ptr<Node>> unnamed_;
  int last_handle_ = 0;
  std::string user_space_fat_;
  int lock_error_ = 0;
  long lock_holder_ = 0;
  int lock_refusals_ = 0;
  std::vector<int> lock_timeouts_;
  std::vector<std::string> read_only_;
};

}  // namespace voxt

#endif  // VOXT_TESTING_MEMORY_PLATFORM_H
