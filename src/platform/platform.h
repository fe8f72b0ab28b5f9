// The DOS file and console services the two programs were written against,
// behind one narrow interface. PosixPlatform serves the programs; the test
// doubles of src/testing serve tests that need what a disk cannot give (slot
// order, a fixed date, a failure at a chosen call).
//
// Paths: '/' and '\' both separate components. Names are case-blind the DOS
// way: a path to open, test, delete or rename that does not exist as written is
// resolved component by component without regard to case. New files take the
// name as written.
#ifndef VOXT_PLATFORM_PLATFORM_H
#define VOXT_PLATFORM_PLATFORM_H

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace voxt {

// 16-bit packed date: bits 0-4 day, 5-8 month, 9-15 years since 1980.
using DosDate = std::uint16_t;
// 16-bit packed time: bits 0-4 seconds/2, 5-10 minutes, 11-15 hours.
using DosTime = std::uint16_t;

inline constexpr DosDate make_dos_date(int year, int month, int day) {
  return static_cast<DosDate>(((year - 1980) << 9) | (month << 5) | day);
}
inline constexpr DosTime make_dos_time(int hour, int minute, int second) {
  return static_cast<DosTime>((hour << 11) | (minute << 5) | (second / 2));
}
inline constexpr int dos_day(DosDate d) { return d & 0x1F; }
inline constexpr int dos_month(DosDate d) { return (d >> 5) & 0x0F; }
inline constexpr int dos_years(DosDate d) { return (d >> 9) & 0x7F; }  // since 1980

// The result convention. Every action gives a Status (platform/status.h),
// which carries the cause of a failure; the platform's last_error() and the
// file's error_code() give it too. Opens give a pointer, nullptr when the open
// failed (the cause in last_error(), and as a Status in last_failure()).
// Questions (file_exists, is_plain_file, ...) give a bool; counts and lengths
// give their value.

// The cause of a failed make_directory, rename or delete when a component of
// the path is missing.
inline constexpr int kErrorNoSuchPath = ENOENT;
// The cause of a failed open_own_file or lock when the path is there but is
// no regular file (a symbolic link, a FIFO, a device, a directory).
inline constexpr int kErrorNotRegular = ELOOP;

struct CalendarDate {
  int year = 1980;  // full year
  int month = 1;    // 1..12
  int day = 1;      // 1..31
};

// Raw byte access to one open file; the text-mode translation lives above it,
// in File, so both implementations share it.
class RawFile {
 public:
  virtual ~RawFile() = default;
  // Reads up to n bytes at the current position. Returns the count read (0 at
  // end of file) or -1 on error.
  virtual std::int64_t read(char* buf, std::size_t n) = 0;
  // Writes all n bytes at the current position (at the end in append mode).
  // Fails when not every byte was written (disk full, I/O error).
  virtual Status write(const char* buf, std::size_t n) = 0;
  virtual Status seek(std::int64_t offset) = 0;  // from the start of the file
  virtual std::int64_t tell() = 0;
  virtual std::int64_t length() = 0;  // -1 on error
  virtual Status truncate(std::int64_t length) = 0;
  // Local last-write date and time of the file.
  virtual Status get_stamp(DosDate& date, DosTime& time) = 0;
  virtual Status set_stamp(DosDate date, DosTime time) = 0;
  virtual Status sync() = 0;   // to stable storage
  virtual Status close() = 0;  // fails when the close reported an error
  // The errno-like code of the last call that failed; 0 when none did or
  // the cause is not known.
  virtual int error_code() const { return 0; }
  // The operating system's descriptor of the file, where there is one; -1
  // otherwise.
  virtual int native_handle() const { return -1; }
};

// An open file as the C run time gives it: text modes ("rt", "wt", "at",
// "a+t", "r+t", "w+t") turn LF into CR LF when writing and drop every CR and
// stop at a 0x1A byte when reading; binary modes ("rb", "wb", "r+b") pass bytes
// unchanged. An 'x' after "w" (C11's exclusive mode) makes a new file under
// the name exactly as written, failing with EEXIST when it is taken: no
// case-blind look, for the server's own names. Closes itself on destruction if
// still open.
class File {
 public:
  File(std::unique_ptr<RawFile> raw, bool text);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool is_text() const { return text_; }
  // True once a read failed (an I/O error, not the end of the file): what was
  // read may be short and must not be taken as the whole file.
  bool error() const { return read_failed_; }
  // The errno-like code of the last failed call on the file (a full disk, an
  // I/O error); 0 when unknown.
  int error_code() const { return raw_ ? raw_->error_code() : closed_error_; }
  int native_handle() const { return raw_ ? raw_->native_handle() : -1; }

  // fgets: reads at most limit - 1 characters, stopping after an LF, which is
  // kept. Returns false at end of file when nothing was read (line is empty).
  bool read_line(std::string& line, std::size_t limit);
  // Reads up to n characters (translated in text mode). Returns the count read.
  std::size_t read(char* buf, std::size_t n);
  // Binary mode: the whole records of size bytes that lie next in the
  // read-ahead, at least one (reading on when needed) and at most most,
  // without a copy; valid until the next call on the file. Empty when not one
  // whole record is left (nothing is taken then) or in text mode.
  std::string_view read_records(std::size_t size, std::size_t most);
  // Gives back the last n bytes that read_records took, as if never read:
  // the next read starts with them and tell() is before them.
  void unread(std::size_t n) { rpos_ -= std::min(n, rpos_); }
  // Writes every byte (LF becomes CR LF in text mode). Fails on a failed or
  // short write; once failed, every later write and close also fail.
  Status write(std::string_view bytes);
  Status seek(std::int64_t offset);
  std::int64_t tell();
  Status flush();
  std::int64_t length();  // bytes on disk, after a flush
  Status truncate(std::int64_t length);
  Status get_stamp(DosDate& date, DosTime& time);
  Status set_stamp(DosDate date, DosTime time);  // flushes first
  Status sync();
  // Flushes and closes. Fails when a write since the open failed.
  Status close();
  // Cuts a Ctrl-Z that ends the file, as the DOS run time does when a file is
  // opened to append text: what is written next must not lie after the mark.
  void drop_end_mark();

 private:
  bool fill();
  void flush_pending();
  // The failure of a call on a file closed already.
  Status not_open() const;
  std::unique_ptr<RawFile> raw_;
  bool text_;
  // The first write that failed; every later write, flush and close give it.
  Status write_failure_ = Status::done();
  bool read_failed_ = false;
  bool eof_ = false;  // a 0x1A or the end of the raw file was met
  std::string rbuf_;  // read-ahead of raw bytes
  std::size_t rpos_ = 0;
  std::size_t chunk_ = 0;  // the size of the next read-ahead
  std::string wbuf_;       // pending raw bytes to write
  int closed_error_ = 0;   // error_code() once closed
};

// One plain file found by a directory search.
struct FoundFile {
  std::string name;       // upper case, no directory
  std::string disk_name;  // the same name as the directory holds it
  DosDate date = 0;
  DosTime time = 0;
  std::uint64_t size = 0;
};

// A directory search in progress (find_first / find_next).
class DirSearch {
 public:
  virtual ~DirSearch() = default;
  // False at the end of the walk, or when it failed (error_code() then).
  virtual bool next(FoundFile& found) = 0;
  // The errno-like cause when the walk ended on an error, not at the end of
  // the directory: what it gave may lack entries. 0 otherwise.
  virtual int error_code() const { return 0; }
};

// What tells one file from another that took its name: the number the file
// system gives it (0 where it gives none), its size and its stamp.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t serial = 0;
  std::int64_t size = -1;
  DosDate date = 0;
  DosTime time = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What holds a directory, as far as the server cares.
enum class VolumeKind : std::int8_t {
  kFat,           // the kernel's vfat or msdos: slot order and 2-second local stamps
  kUserSpaceFat,  // a FAT driver in user space (FUSE): slot order, but stamps set
                  // through an open file are dropped and a rename restamps
  kUnordered,     // ext4, xfs, btrfs, tmpfs and the rest: no slot order
};

// Attribute masks of find_first; both list plain files only.
inline constexpr int kAttrPlain = 0;
inline constexpr int kAttrArchive = 32;

// Names beginning with this prefix are the server's own temporary files: they
// are never listed by a directory search.
inline constexpr std::string_view kTempPrefix = ".~voxt";

// Every call is pure, without a default: a platform that wraps another one
// (src/testing/forwarding_platform.h) then cannot compile without forwarding
// each of them.
class Platform {
 public:
  virtual ~Platform() = default;

  // ---- files -------------------------------------------------------------
  // Opens with a C run-time mode (see File). nullptr on failure; errno-like
  // code in last_error().
  std::unique_ptr<File> open_file(std::string_view path, std::string_view mode);
  // Opens an existing file for reading only ("rt", or "rb" when !text), and
  // only when it is a regular file: a symbolic link is not followed and a
  // FIFO or a device is not waited for. nullptr for anything else.
  std::unique_ptr<File> open_regular_file(std::string_view path, bool text);
  // open_file for the server's own files (its lock, spool, checkpoint, run
  // record, pending list) and the import file: a regular file or nothing. A
  // symbolic link is neither followed nor written through, a FIFO or a
  // device never waited for; last_error() is then kErrorNotRegular.
  std::unique_ptr<File> open_own_file(std::string_view path, std::string_view mode);
  // The identity of the regular file at path (no link followed). False when
  // there is none.
  virtual bool file_identity(std::string_view path, FileIdentity& identity) = 0;
  virtual Status delete_file(std::string_view path) = 0;
  // Renames within a volume; never replaces an existing file.
  virtual Status rename_file(std::string_view from, std::string_view to) = 0;
  // rename_file to a name its caller knows is free in every case (its own
  // list of the directory says so, or it just looked): the new name is not
  // looked up case-blind, nor the old one when it is there as written (a file
  // this process made, mode 'x'). EEXIST still when to is taken as written.
  virtual Status rename_to_free_name(std::string_view from, std::string_view to) = 0;
  // rename_to_free_name for many files, in groups: each group's renames in
  // order, none after the first one of its group not done (failed, or left to
  // the caller: tried stays false). Groups are independent (one directory
  // each) and may run at once, so a rename may be tried after a failure of
  // another group that comes before it in the list.
  struct FreeRename {
    std::string_view from;
    std::string_view to;
    int group = 0;
    bool tried = false;
    Status result = Status::failed();
  };
  virtual void rename_to_free_names(std::span<FreeRename> renames);
  // Renames over an existing file in one atomic step (for the server's own
  // checkpoint, index and archive files).
  virtual Status replace_file(std::string_view from, std::string_view to) = 0;
  // Creates one directory. When it fails, last_error() is kErrorNoSuchPath if
  // a parent is missing, EEXIST if the directory exists, ...
  virtual Status make_directory(std::string_view path) = 0;
  // True when the path names an existing file (case-blind).
  virtual bool file_exists(std::string_view path) = 0;
  // True when the path names a regular file that is not a symbolic link.
  virtual bool is_plain_file(std::string_view path) = 0;
  // Deletes the server's temporary files (names beginning with kTempPrefix)
  // left in a directory by a run that was killed. Gives how many went.
  virtual int remove_temp_files(std::string_view dir) = 0;
  // Plain files of the directory named by pattern ("DIR/*.*" or "DIR/"), in
  // the order the directory keeps its entries. nullptr when nothing is found
  // (missing directory, no file: last_error() ENOENT) or the directory could
  // not be read (another error); otherwise 'first' holds the first entry.
  virtual std::unique_ptr<DirSearch> find_first(std::string_view pattern, int attributes,
                                                FoundFile& first) = 0;
  bool find_next(DirSearch& search, FoundFile& found) { return search.next(found); }
  // find_first for a caller that reads only the names: the date, time and size
  // of an entry may stay 0, which spares a look at each file.
  virtual std::unique_ptr<DirSearch> find_first_name(std::string_view pattern, int attributes,
                                                     FoundFile& first) = 0;
  // Flushes every file this process wrote to stable storage.
  virtual Status sync_all() = 0;
  // Flushes the names of one directory (entries made, renamed or deleted in
  // it) to stable storage, not the data of its files. A platform that cannot
  // flush so little flushes everything.
  virtual Status sync_directory(std::string_view dir) = 0;
  // Flushes one file, found by its name, to stable storage: its bytes and
  // its own metadata. On FAT the directory entry holds the file's size and
  // first cluster, and a renamed entry stays empty on disk until its file is
  // flushed too, whatever flush its directory had.
  Status sync_file(std::string_view path);
  // Bytes an unprivileged writer may still put on the volume that holds dir;
  // -1 when not known.
  virtual std::int64_t free_space(std::string_view dir) = 0;
  // True when the file system of the directory lists entries in slot order,
  // a new entry taking the first free slot (FAT). Other file systems list in
  // an order of their own (hash order, newest first), which no move changes.
  virtual bool keeps_slot_order(std::string_view dir) = 0;
  // The kind of volume that holds dir, or would hold it once made (the
  // nearest existing parent is asked).
  virtual VolumeKind volume_kind(std::string_view dir) = 0;
  // The file system type of that volume as the system names it ("vfat",
  // "ext4", "fuse.fusefat"), for the sysop; "" when not known.
  virtual std::string volume_type(std::string_view dir) = 0;
  // Gives the file at 'to' the permission bits and owner of the file at
  // 'from', where the file system keeps them.
  virtual Status copy_attributes(std::string_view from, std::string_view to) = 0;
  // Takes the exclusive run lock held by a file at path, waiting at most
  // timeout_seconds. Done when held (until the process ends).
  virtual Status lock_run(std::string_view path, int timeout_seconds) = 0;
  // The process id of whoever holds the run lock of path now; 0 when none
  // or not known.
  virtual long lock_holder(std::string_view path) = 0;
  // The errno-like cause of the last action or open that failed.
  virtual int last_error() const = 0;
  // The same as a failed Status, for a failed open.
  Status last_failure() const { return Status::failed(last_error()); }

  // ---- time and memory ---------------------------------------------------
  virtual CalendarDate today() = 0;
  virtual std::uint32_t free_memory() = 0;

  // ---- console -----------------------------------------------------------
  // Bytes out unchanged (code page 437 shown decoded on a UTF-8 terminal).
  virtual void console_write(std::string_view bytes) = 0;
  virtual void console_clear_to_eol() = 0;  // only on a terminal
  virtual void console_hide_cursor() = 0;   // only on a terminal
  virtual void console_show_cursor() = 0;
  virtual void console_beep(int frequency_hz, int milliseconds) = 0;
  // From now on the break key (SIGINT) does nothing.
  virtual void console_ignore_break() = 0;
  // Reads one line from standard input, without its line end. False at end of
  // input with nothing read.
  virtual bool console_read_line(std::string& line) = 0;

  // ---- for the sysop -------------------------------------------------------
  // One diagnostic line on standard error, which the host never reads.
  virtual void error_write(std::string_view text) = 0;
  // The absolute path of a path taken from the current directory, for a
  // diagnostic; as given when it cannot be known.
  virtual std::string full_path(std::string_view path) = 0;
  // True when the path names an existing directory (case-blind).
  virtual bool directory_exists(std::string_view path) = 0;
  // True when this process may create and delete entries in the directory
  // (or write the file) at path; asks, changes nothing.
  virtual bool may_write(std::string_view path) = 0;
  // This process's id, which makes the server's temporary names its own.
  virtual long process_id() = 0;
  // A new, empty file in dir that has no name yet, open for reading and
  // writing (text as "w+t", else binary): no directory lists it, and it is
  // gone with the process unless name_unnamed gives it a name. nullptr where
  // the file system cannot (the caller then writes under a temporary name).
  std::unique_ptr<File> open_unnamed(std::string_view dir, bool text);
  // Gives a file from open_unnamed its name path (flushed first); never
  // replaces an existing file (EEXIST).
  virtual Status name_unnamed(File& file, std::string_view path) = 0;

 protected:
  struct OpenFlags {
    bool read = false;
    bool write = false;
    bool create = false;        // create when missing
    bool truncate = false;      // empty when existing
    bool append = false;        // every write at the end
    bool regular_only = false;  // a regular file, not through a link, never blocking
    bool exclusive = false;     // a new file under the name as written (mode 'x')
  };
  std::unique_ptr<File> open_with(std::string_view path, std::string_view mode, bool regular_only);
  // Opens the raw file. nullptr on failure (sets last_error()).
  virtual std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) = 0;
  // The raw file of open_unnamed; nullptr where there is none.
  virtual std::unique_ptr<RawFile> open_unnamed_raw(std::string_view dir) = 0;
  // For a platform that wraps another one: opens through the other's.
  static std::unique_ptr<RawFile> open_raw_in(Platform& other, std::string_view path,
                                              const OpenFlags& flags) {
    return other.open_raw(path, flags);
  }
  static std::unique_ptr<RawFile> open_unnamed_raw_in(Platform& other, std::string_view dir) {
    return other.open_unnamed_raw(dir);
  }
  // The id of the running process, for process_id().
  static long current_process_id();
};

}  // namespace voxt

#endif  // VOXT_PLATFORM_PLATFORM_H
