// The Platform of the programs, on POSIX: files, directory order as readdir
// gives it (the slot order on a FAT volume), local time, the terminal.
#ifndef VOXT_PLATFORM_POSIX_PLATFORM_H
#define VOXT_PLATFORM_POSIX_PLATFORM_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/platform.h"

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
  std::string resolve(std::string_view path) const;

  // How many times a directory was read to match a name case-blind.
  std::size_t directory_reads() const { return directory_reads_; }

 protected:
  // nullptr, with the cause of the open that just failed (errno).
  std::unique_ptr<RawFile> open_failed(const OpenFlags& flags);
  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override;
  std::unique_ptr<RawFile> open_unnamed_raw(std::string_view dir) override;

 private:
  std::unique_ptr<DirSearch> search(std::string_view pattern, bool names_only, FoundFile& first);
  // rename_file (replace false) and replace_file (true).
  Status rename_entry(std::string_view from, std::string_view to, bool replace);

  Status fail(int error) {
    last_error_ = error;
    return Status::failed();
  }
  int last_error_ = 0;
  // Console output not yet written: kept only when standard output is no
  // terminal, and written before the process waits (for the lock, for an
  // answer), writes to standard error, or ends.
  void console_flush();
  static constexpr std::size_t kConsoleBlock = 32 * 1024;
  std::string console_pending_;
  bool terminal_ = false;  // standard output is a terminal
  bool utf8_ = false;      // ... with a UTF-8 locale
  // VOXT_CONSOLE=utf8: the console as a log, UTF-8 lines ended by LF.
  bool log_console_ = false;
  bool log_cr_pending_ = false;
  int lock_fd_ = -1;

  // Identity and last change of a directory, as stat gives them.
  struct DirStamp {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    std::int64_t sec = 0;
    std::int64_t nsec = 0;
    std::uint64_t bytes = 0;  // its size: how large a read of it would be
  };
  // Which names a directory holds, by their upper-cased form, so a name
  // missing as written costs a lookup, not a read of the whole directory.
  // Trusted while the directory's time is the one seen when it was read or
  // when this process last changed it: any other writer moves that time on.
  // Up to kExactNames the names themselves are kept; a larger directory keeps
  // only a counting filter of them, of fixed size: a name it rules out is
  // missing, one it may hold is looked for in a new read.
  static DirStamp stamp_of(const struct stat& st);
  class NameFilter {
   public:
    void reset(std::size_t counters);  // a power of two
    bool empty() const { return counts_.empty(); }
    void add(std::string_view name);
    // False when the filter cannot have held the name.
    bool remove(std::string_view name);
    bool may_hold(std::string_view name) const;

   private:
    template <typename Fn>
    bool each_slot(std::string_view name, Fn fn) const;
    std::vector<std::uint8_t> counts_;
  };
  struct DirListing {
    DirStamp stamp;
    bool twins = false;  // some upper name stands for several names on disk
    bool exact() const { return filter.empty(); }
    // The names held one by one (none once it is a filter).
    std::size_t size() const { return upper.size(); }
    // Adds a name on disk; false when its upper form was there already (or
    // may have been, for a filter).
    bool add(std::string_view name);
    // The first name on disk of an upper-cased name, or nullptr (exact only).
    const std::string* find(const std::string& up) const;
    void erase(const std::string& up);
    // From names to a filter: of the names on disk when given, else of the
    // names held (which must have no twins).
    void make_filter(const std::vector<std::string>* on_disk);

    NameFilter filter;

   private:
    std::unordered_set<std::string> upper;               // every name, upper-cased
    std::unordered_map<std::string, std::string> cased;  // the first on disk, where it differs
  };
  struct Resolved {
    std::string path;
    bool exists = false;  // the last component was found
    // Its directory's listing as it stood when the last component was looked
    // up there.
    std::optional<DirStamp> parent;
    std::string dir;  // that directory, when its kept listing answered
  };
  using KnownDir = std::pair<std::string, DirStamp>;  // a directory as just seen
  // hint: the directory of path as seen a moment ago in the same call.
  Resolved resolve_path(std::string_view path, const KnownDir* hint = nullptr) const;
  // The answer of a kept, current listing of the directory of written, when
  // it can give one.
  std::optional<Resolved> resolve_known(const std::string& written, const KnownDir* hint) const;
  // The first entry of dir matching part case-blind. known: the stat of dir
  // when the caller has one. used: the kept listing consulted, if any.
  bool find_blind(const std::string& dir, const DirStamp* known, std::string_view part,
                  std::string& actual, std::optional<DirStamp>& used) const;
  // Reads dir into out (unless null) and gives the first entry matching
  // part case-blind, in directory order, in found.
  bool read_listing(const std::string& dir, DirListing* out, std::string_view part,
                    std::optional<std::string>& found) const;
  // One more name of a listing being read (names: the names so far, while
  // they are kept one by one).
  static void add_read_name(DirListing& listing, std::vector<std::string>& names,
                            std::string_view name);
  // Keeps a listing just read under the path it was read by.
  std::map<std::pair<std::uint64_t, std::uint64_t>, DirListing>::iterator keep_listing(
      const std::string& dir, DirListing&& fresh) const;
  // Keeps the listing a whole search walked, unless the directory changed.
  void keep_searched(const std::string& dir, DirListing&& listing) const;
  // In a large directory (of bytes), tries each case variant of a name with
  // few letters instead of reading it. False when that cannot tell (too many
  // letters, several variants).
  bool probe_variants(const std::string& dir, std::uint64_t bytes, std::string_view part,
                      std::optional<std::string>& found) const;
  // The stamp of the kept listing of dir when it is still current.
  std::optional<DirStamp> current_listing(const std::string& dir) const;
  enum class Note { kNone, kWritten, kRenamedInto };
  // After this process removed and/or added a name in dir: brings the
  // listing that was current before (before) up to date, and notes the
  // directory for sync_all.
  void after_change(const std::string& dir, const std::optional<DirStamp>& before,
                    std::string_view removed, std::string_view added, Note note);
  void drop_listing(const DirStamp& stamp) const;

  mutable std::map<std::pair<std::uint64_t, std::uint64_t>, DirListing> listings_;
  // The directories of kept listings, by the path they were read under.
  mutable std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>> listing_dirs_;
  mutable std::size_t listed_names_ = 0;  // in exact listings
  mutable std::size_t filters_ = 0;       // listings kept as filters
  mutable std::size_t directory_reads_ = 0;
  // The first error other than a missing name that the last path resolution
  // met (a directory it could not list or look at); 0 when none.
  mutable int lookup_error_ = 0;
  void note_lookup_error(int error) const;
  // lstat: true when the entry is there; an error that is not a missing name
  // is noted.
  bool looked_up(const std::string& path) const;

  // Directories this run created or found in place, by the path as given:
  // make_directory need not ask again.
  std::unordered_set<std::string> known_dirs_;
  std::shared_ptr<StampMemo> stamp_memo_;
  void forget_dirs_under(std::string_view moved);

  // Remembers the file system of a directory this process wrote into, and the
  // directory itself when an entry was renamed into it, for sync_all.
  void note_written_dir(const std::string& dir, std::uint64_t dev, bool renamed_into);
  std::vector<std::pair<std::uint64_t, int>> sync_fds_;  // st_dev, open directory
  std::vector<std::string> renamed_dirs_;
  // Directories open_unnamed was asked for: true where it worked (and the
  // file system is noted for sync_all), false where it failed, not tried
  // again.
  std::unordered_map<std::string, bool> unnamed_dirs_;
  // How linkat names an unnamed file, learnt from the first that works.
  enum class LinkWay {
    kUnknown,
    kByDescriptor,  // AT_EMPTY_PATH, which needs the capability
    kThroughProc,   // its /proc/self/fd link
    kNone,          // no /proc: files take temporary names
  };
  LinkWay link_way_ = LinkWay::kUnknown;
};

}  // namespace voxt

#endif  // VOXT_PLATFORM_POSIX_PLATFORM_H
