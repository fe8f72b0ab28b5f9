#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "platform/cp437.h"
#include "platform/proc_files.h"
#include "platform/text.h"

namespace voxt {

namespace {

bool is_temp_name(std::string_view name) {
  return name.substr(0, kTempPrefix.size()) == kTempPrefix;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A look that failed for another reason than a name not there: the disk
// could not tell, and the name must not pass for missing.
bool failed_look(int error) { return error != 0 && error != ENOENT && error != ENOTDIR; }

// The error of an open that refused a link, a FIFO without a writer or a
// directory: for a regular file only, the one error that says so.
int open_error(int error, bool regular_only) {
  const bool odd = error == ELOOP || error == ENXIO || error == EISDIR;
  return regular_only && odd ? kErrorNotRegular : error;
}

// Directory holding a path (as written), for the file-system bookkeeping.
std::string parent_of(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  if (cut == std::string::npos) return ".";
  if (cut == 0) return "/";
  return path.substr(0, cut);
}

void pack_stamp(std::time_t t, DosDate& date, DosTime& time) {
  struct tm tm {};
  if (!::localtime_r(&t, &tm)) {
    date = make_dos_date(1980, 1, 1);
    time = 0;
    return;
  }
  if (tm.tm_year > 80 + 127) {
    date = make_dos_date(2107, 12, 31);
    time = make_dos_time(23, 59, 58);
    return;
  }
  // DOS knows no earlier date; the time of day is kept.
  date = tm.tm_year < 80 ? make_dos_date(1980, 1, 1)
                         : make_dos_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  time = make_dos_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// The last local time a stamp was turned into: mktime looks for a new time
// zone on every call, and a run stamps with one date and time over and over.
struct StampMemo {
  bool valid = false;
  DosDate date = 0;
  DosTime time = 0;
  std::time_t t = 0;
};

namespace {

class PosixRawFile : public RawFile {
 public:
  // st: the file as the open found it, if it was looked at; otherwise the
  // file was created or emptied by the open.
  PosixRawFile(int fd, const struct stat* st, bool append, std::shared_ptr<StampMemo> memo)
      : fd_(fd), append_(append), memo_(std::move(memo)) {
    if (st) {
      st_ = *st;
      stat_valid_ = true;
      size_ = static_cast<std::int64_t>(st->st_size);
    }
  }
  ~PosixRawFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixRawFile(const PosixRawFile&) = delete;
  PosixRawFile& operator=(const PosixRawFile&) = delete;

  std::int64_t read(char* buf, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, buf, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        error_ = errno;
        tracking_ = false;
      } else {
        pos_ += got;
      }
      return got;
    }
  }
  Status write(const char* buf, std::size_t n) override {
    stat_valid_ = false;
    while (n > 0) {
      const ssize_t put = ::write(fd_, buf, n);
      if (put < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        tracking_ = false;
        return Status::failed();
      }
      if (put == 0) {
        error_ = ENOSPC;
        tracking_ = false;
        return Status::failed();
      }
      if (append_) pos_ = size_;  // every write lands at the end
      pos_ += put;
      size_ = std::max(size_, pos_);
      buf += put;
      n -= static_cast<std::size_t>(put);
    }
    return Status::done();
  }
  Status seek(std::int64_t offset) override {
    if (offset >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0) {
      pos_ = offset;
      return Status::done();
    }
    tracking_ = false;
    return Status::failed();
  }
  std::int64_t tell() override { return ::lseek(fd_, 0, SEEK_CUR); }
  std::int64_t length() override {
    if (tracking_) return size_;
    struct stat st;
    return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }
  Status truncate(std::int64_t length) override {
    stat_valid_ = false;
    if (length >= 0 && ::ftruncate(fd_, static_cast<off_t>(length)) == 0) {
      size_ = length;
      return Status::done();
    }
    tracking_ = false;
    error_ = length < 0 ? EINVAL : errno;
    return Status::failed();
  }
  Status get_stamp(DosDate& date, DosTime& time) override {
    if (!stat_valid_) {
      if (::fstat(fd_, &st_) != 0) return fail(errno);
      stat_valid_ = true;
    }
    pack_stamp(st_.st_mtim.tv_sec, date, time);
    return Status::done();
  }
  Status set_stamp(DosDate date, DosTime time) override {
    // What the file system keeps of the new time is its own affair (FAT
    // rounds): read again when asked.
    stat_valid_ = false;
    std::time_t t = 0;
    if (memo_ && memo_->valid && memo_->date == date && memo_->time == time) {
      t = memo_->t;
    } else {
      const int month = dos_month(date), day = dos_day(date);
      const int hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
      if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return fail(EINVAL);
      struct tm tm {};
      tm.tm_year = dos_years(date) + 80;
      tm.tm_mon = month - 1;
      tm.tm_mday = day;
      tm.tm_hour = hour;
      tm.tm_min = minute;
      tm.tm_sec = second;
      tm.tm_isdst = -1;  // the zone decides: midnight stays local midnight
      t = ::mktime(&tm);
      if (t == static_cast<std::time_t>(-1)) return fail(EINVAL);
      if (memo_) *memo_ = StampMemo{true, date, time, t};
    }
    // Both times: a FAT volume under FUSE ignores the write time when the
    // access time is left out.
    struct timespec times[2];
    times[0].tv_sec = t;
    times[0].tv_nsec = 0;
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    if (::futimens(fd_, times) == 0) return Status::done();
    return fail(errno);
  }
  Status sync() override {
    if (::fsync(fd_) == 0) return Status::done();
    return fail(errno);
  }
  Status close() override {
    if (fd_ < 0) return Status::failed();
    // Linux releases the descriptor whatever close says, and an interrupted
    // close loses no byte written: only another error is a failure.
    const int rc = ::close(fd_) == 0 || errno == EINTR ? 0 : errno;
    if (rc != 0) error_ = rc;
    fd_ = -1;
    return Status(rc == 0);
  }
  int error_code() const override { return error_; }
  int native_handle() const override { return fd_; }

 private:
  Status fail(int error) {
    error_ = error;
    return Status::failed();
  }

  int fd_;
  bool append_;
  std::shared_ptr<StampMemo> memo_;
  // The file's stat while nothing was written since it was taken, and its
  // length and this handle's place in it while every call succeeded.
  struct stat st_ {};
  bool stat_valid_ = false;
  bool tracking_ = true;
  std::int64_t size_ = 0;
  std::int64_t pos_ = 0;
  int error_ = 0;
};

class PosixSearch : public DirSearch {
 public:
  // seen: told of every entry, and once more (with an empty name) when the
  // walk reached the end.
  PosixSearch(DIR* dir, bool names_only, std::function<void(std::string_view)> seen)
      : dir_(dir), names_only_(names_only), seen_(std::move(seen)) {}
  ~PosixSearch() override { ::closedir(dir_); }
  PosixSearch(const PosixSearch&) = delete;
  PosixSearch& operator=(const PosixSearch&) = delete;

  int error_code() const override { return error_; }

  bool next(FoundFile& found) override {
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

 private:
  DIR* dir_;
  int error_ = 0;
  bool names_only_;
  std::function<void(std::string_view)> seen_;
};

}  // namespace

PosixPlatform::PosixPlatform() : stamp_memo_(std::make_shared<StampMemo>()) {
  const char* console = std::getenv("VOXT_CONSOLE");
  log_console_ = console != nullptr && std::strcmp(console, "utf8") == 0;
  terminal_ = ::isatty(STDOUT_FILENO) == 1;
  if (terminal_) {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = ::nl_langinfo(CODESET);
    utf8_ = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
}

PosixPlatform::~PosixPlatform() {
  console_flush();
  for (const auto& entry : sync_fds_) ::close(entry.second);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

PosixPlatform::DirStamp PosixPlatform::stamp_of(const struct stat& st) {
  DirStamp stamp;
  stamp.dev = static_cast<std::uint64_t>(st.st_dev);
  stamp.ino = static_cast<std::uint64_t>(st.st_ino);
  stamp.sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp.bytes = static_cast<std::uint64_t>(st.st_size);
  return stamp;
}

std::string PosixPlatform::resolve(std::string_view path) const { return resolve_path(path).path; }

PosixPlatform::Resolved PosixPlatform::resolve_path(std::string_view path,
                                                    const KnownDir* hint) const {
  Resolved r;
  const std::string written = slashed(path);
  r.path = written;
  lookup_error_ = 0;
  if (written.empty()) return r;
  // A directory whose listing is kept, and current, answers at once.
  if (!listing_dirs_.empty()) {
    if (std::optional<Resolved> known = resolve_known(written, hint)) return std::move(*known);
  }
  if (looked_up(written)) {
    r.exists = true;
    return r;
  }
  std::vector<std::string_view> parts;
  for (std::size_t pos = 0; pos < written.size();) {
    std::size_t end = written.find('/', pos);
    if (end == std::string::npos) end = written.size();
    if (end > pos) parts.push_back(std::string_view(written).substr(pos, end - pos));
    pos = end + 1;
  }
  if (parts.empty()) return r;
  const std::string root = written[0] == '/' ? "/" : "";
  auto append = [](std::string& out, std::string_view part) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += part;
  };
  // Most often only the last component is missing: find the deepest directory
  // that exists as written, and match case-blind from there on only.
  std::size_t from = parts.size() - 1;
  std::string out;
  DirStamp base;
  bool have_base = false;
  for (; from > 0; --from) {
    out = root;
    for (std::size_t i = 0; i < from; ++i) append(out, parts[i]);
    struct stat st;
    if (::stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      base = stamp_of(st);
      have_base = true;
      break;
    }
    note_lookup_error(errno);
  }
  if (from == 0) out = root;
  bool searching = true;   // stops at the first component that exists in no case
  bool as_written = true;  // out is still the path as written
  for (std::size_t i = from; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    const bool last = i + 1 == parts.size();
    if (!out.empty() && out.back() != '/') out += '/';
    std::string chosen(part);
    if (searching && part != "." && part != "..") {
      // The whole path as written is already known to be missing.
      const bool found = !(as_written && last) && looked_up(out + chosen);
      if (found) {
        if (last) r.exists = true;
      } else {
        std::string actual;
        std::optional<DirStamp> used;
        const DirStamp* known = as_written && have_base && i == from ? &base : nullptr;
        if (find_blind(out.empty() ? "." : out, known, part, actual, used)) {
          chosen = actual;
          as_written = false;
          if (last) r.exists = true;
        } else {
          searching = false;
        }
        if (last) r.parent = used;
      }
    }
    out += chosen;
  }
  if (written.back() == '/' && !out.empty() && out.back() != '/') out += '/';
  r.path = std::move(out);
  return r;
}

namespace {

// Listings kept at most: directories, names held one by one (about 1.5 MB at
// worst), and filters of large directories (1 MB each).
constexpr std::size_t kMaxListings = 64;
constexpr std::size_t kMaxListedNames = std::size_t{1} << 14;
constexpr std::size_t kExactNames = 4096;  // per directory, beyond: a filter
constexpr std::size_t kMaxFilters = 2;
constexpr std::size_t kFilterCounters = std::size_t{1} << 20;
constexpr int kFilterHashes = 6;
// A directory this large (ext4: some thousands of names) is read only when a
// name has too many letters to try each of its cases: one look per 256 bytes
// of directory, which cost about as much as reading them.
constexpr std::uint64_t kProbeDirBytes = std::uint64_t{1} << 16;
constexpr std::uint64_t kProbeBytesPerLook = 256;
constexpr std::uint64_t kMaxProbes = 4096;

using DirKey = std::pair<std::uint64_t, std::uint64_t>;

std::string upper_copy(std::string_view name) {
  std::string up(name);
  upper_case(up);
  return up;
}

std::string_view base_name(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1);
}

// 64-bit hash of the upper-cased name (FNV-1a, then a final mix).
std::uint64_t blind_hash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ULL;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(ascii_upper(c));
    h *= 1099511628211ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

}  // namespace

void PosixPlatform::NameFilter::reset(std::size_t counters) { counts_.assign(counters, 0); }

template <typename Fn>
bool PosixPlatform::NameFilter::each_slot(std::string_view name, Fn fn) const {
  const std::uint64_t h = blind_hash(name);
  const std::uint64_t step = (h >> 32) | 1;
  const std::size_t mask = counts_.size() - 1;
  for (int i = 0; i < kFilterHashes; ++i)
    if (!fn(static_cast<std::size_t>((h + static_cast<std::uint64_t>(i) * step) & mask)))
      return false;
  return true;
}

void PosixPlatform::NameFilter::add(std::string_view name) {
  each_slot(name, [this](std::size_t i) {
    if (counts_[i] < 255) ++counts_[i];  // a full counter stays full
    return true;
  });
}

bool PosixPlatform::NameFilter::remove(std::string_view name) {
  if (!may_hold(name)) return false;
  each_slot(name, [this](std::size_t i) {
    if (counts_[i] < 255) --counts_[i];
    return true;
  });
  return true;
}

bool PosixPlatform::NameFilter::may_hold(std::string_view name) const {
  return each_slot(name, [this](std::size_t i) { return counts_[i] != 0; });
}

bool PosixPlatform::DirListing::add(std::string_view name) {
  if (!exact()) {
    const bool held = filter.may_hold(name);
    filter.add(name);
    return !held;
  }
  std::string up = upper_copy(name);
  const auto [entry, added] = upper.insert(up);
  if (added && *entry != name) cased.emplace(std::move(up), name);
  return added;
}

const std::string* PosixPlatform::DirListing::find(const std::string& up) const {
  const auto entry = upper.find(up);
  if (entry == upper.end()) return nullptr;
  const auto on_disk = cased.find(up);
  return on_disk == cased.end() ? &*entry : &on_disk->second;
}

void PosixPlatform::DirListing::erase(const std::string& up) {
  upper.erase(up);
  cased.erase(up);
}

void PosixPlatform::DirListing::make_filter(const std::vector<std::string>* on_disk) {
  filter.reset(kFilterCounters);
  // The filter counts every name on disk, twins each once: from the names
  // themselves when given, else from a listing without twins.
  if (on_disk) {
    for (const std::string& name : *on_disk) filter.add(name);
  } else {
    for (const std::string& up : upper) filter.add(up);
  }
  twins = false;
  std::unordered_set<std::string>().swap(upper);
  std::unordered_map<std::string, std::string>().swap(cased);
}

void PosixPlatform::note_lookup_error(int error) const {
  if (lookup_error_ == 0 && failed_look(error)) lookup_error_ = error;
}

bool PosixPlatform::looked_up(const std::string& path) const {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return true;
  note_lookup_error(errno);
  return false;
}

bool PosixPlatform::read_listing(const std::string& dir, DirListing* out, std::string_view part,
                                 std::optional<std::string>& found) const {
  found.reset();
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    note_lookup_error(errno);
    return false;
  }
  struct stat st;
  if (::fstat(::dirfd(d), &st) != 0) {
    note_lookup_error(errno);
    ::closedir(d);
    return false;
  }
  ++directory_reads_;
  if (out) out->stamp = stamp_of(st);  // taken before the read: a later change moves it on
  std::vector<std::string> names;      // while exact: what a filter would start from
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(d);
    if (!entry) break;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!found && same_blind(name, part)) found.emplace(name);
    if (!out) {
      if (found) break;
      continue;
    }
    add_read_name(*out, names, name);
  }
  // A listing cut short by an error is no listing: the name may be past it.
  const int error = found ? 0 : errno;
  ::closedir(d);
  if (error != 0) {
    note_lookup_error(error);
    found.reset();
    return false;
  }
  return true;
}

bool PosixPlatform::probe_variants(const std::string& dir, std::uint64_t bytes,
                                   std::string_view part, std::optional<std::string>& found) const {
  found.reset();
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) letters.push_back(i);
  }
  const std::uint64_t looks = std::min(kMaxProbes, bytes / kProbeBytesPerLook);
  if (letters.size() >= 63 || (std::uint64_t{1} << letters.size()) > looks) return false;
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  std::string variant(part);
  for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << letters.size()); ++mask) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
      const char c = part[letters[k]];
      const char up = ascii_upper(c);
      variant[letters[k]] = (mask >> k) & 1U ? static_cast<char>(up - 'A' + 'a') : up;
    }
    if (variant == part) continue;  // missing as written: the caller looked
    if (!looked_up(prefix + variant)) continue;
    if (found) return false;  // twins: which comes first only a read tells
    found = variant;
  }
  return true;
}

void PosixPlatform::drop_listing(const DirStamp& stamp) const {
  const auto it = listings_.find(DirKey{stamp.dev, stamp.ino});
  if (it == listings_.end()) return;
  listed_names_ -= it->second.size();
  if (!it->second.exact()) --filters_;
  listings_.erase(it);
}

void PosixPlatform::add_read_name(DirListing& listing, std::vector<std::string>& names,
                                  std::string_view name) {
  if (!listing.exact()) {
    listing.filter.add(name);
    return;
  }
  names.emplace_back(name);
  if (!listing.add(name)) listing.twins = true;
  if (names.size() > kExactNames) {
    listing.make_filter(&names);
    std::vector<std::string>().swap(names);
  }
}

std::map<std::pair<std::uint64_t, std::uint64_t>, PosixPlatform::DirListing>::iterator
PosixPlatform::keep_listing(const std::string& dir, DirListing&& fresh) const {
  drop_listing(fresh.stamp);  // the directory may have been replaced meanwhile
  const std::size_t count = fresh.size();
  if (listings_.size() >= kMaxListings || listed_names_ + count > kMaxListedNames ||
      (!fresh.exact() && filters_ >= kMaxFilters)) {
    listings_.clear();
    listing_dirs_.clear();
    listed_names_ = 0;
    filters_ = 0;
  }
  listed_names_ += count;
  if (!fresh.exact()) ++filters_;
  const DirKey key{fresh.stamp.dev, fresh.stamp.ino};
  const auto it = listings_.emplace(key, std::move(fresh)).first;
  if (listing_dirs_.size() >= 4 * kMaxListings) listing_dirs_.clear();
  std::string under = dir;  // as parent_of gives it: no final '/'
  while (under.size() > 1 && under.back() == '/') under.pop_back();
  listing_dirs_[std::move(under)] = key;
  return it;
}

void PosixPlatform::keep_searched(const std::string& dir, DirListing&& listing) const {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return;
  const DirStamp now = stamp_of(st);
  // Changed during the walk (a purge deleting): read again when needed.
  if (now.dev != listing.stamp.dev || now.ino != listing.stamp.ino ||
      now.sec != listing.stamp.sec || now.nsec != listing.stamp.nsec)
    return;
  const auto it = listings_.find(DirKey{now.dev, now.ino});
  if (it != listings_.end() && it->second.stamp.sec == now.sec && it->second.stamp.nsec == now.nsec)
    return;  // a current one kept already
  keep_listing(dir, std::move(listing));
}

bool PosixPlatform::find_blind(const std::string& dir, const DirStamp* known, std::string_view part,
                               std::string& actual, std::optional<DirStamp>& used) const {
  DirStamp now;
  if (known) {
    now = *known;
  } else {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      note_lookup_error(errno);
      return false;
    }
    now = stamp_of(st);
  }
  std::optional<std::string> found;
  auto it = listings_.find(DirKey{now.dev, now.ino});
  if (it == listings_.end() || it->second.stamp.sec != now.sec ||
      it->second.stamp.nsec != now.nsec) {
    if (it != listings_.end()) drop_listing(now);
    if (now.bytes >= kProbeDirBytes && probe_variants(dir, now.bytes, part, found)) {
      if (!found) return false;
      actual = std::move(*found);
      return true;
    }
    DirListing fresh;
    if (!read_listing(dir, &fresh, part, found)) return false;
    it = keep_listing(dir, std::move(fresh));
  } else if (it->second.exact()) {
    const std::string* name = it->second.find(upper_copy(part));
    if (name) found.emplace(*name);
  } else if (it->second.filter.may_hold(part)) {
    // Maybe there: only the directory itself can tell, and which name first.
    if (!probe_variants(dir, now.bytes, part, found) && !read_listing(dir, nullptr, part, found))
      return false;
  }
  used = it->second.stamp;
  if (!found) return false;
  actual = std::move(*found);
  return true;
}

std::optional<PosixPlatform::DirStamp> PosixPlatform::current_listing(
    const std::string& dir) const {
  if (listings_.empty()) return std::nullopt;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return std::nullopt;
  const DirStamp now = stamp_of(st);
  const auto it = listings_.find(DirKey{now.dev, now.ino});
  if (it == listings_.end()) return std::nullopt;
  if (it->second.stamp.sec != now.sec || it->second.stamp.nsec != now.nsec) {
    drop_listing(now);
    return std::nullopt;
  }
  return now;
}

void PosixPlatform::after_change(const std::string& dir, const std::optional<DirStamp>& before,
                                 std::string_view removed, std::string_view added, Note note) {
  if (!before && note == Note::kNone) return;
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    if (before) drop_listing(*before);
    return;
  }
  if (note != Note::kNone)
    note_written_dir(dir, static_cast<std::uint64_t>(st.st_dev), note == Note::kRenamedInto);
  if (!before) return;
  const auto it = listings_.find(DirKey{before->dev, before->ino});
  if (it == listings_.end()) return;
  DirListing& listing = it->second;
  const DirStamp now = stamp_of(st);
  // Only a listing that was current just before the change, of this very
  // directory, can be carried over it.
  if (listing.stamp.sec != before->sec || listing.stamp.nsec != before->nsec ||
      now.dev != before->dev || now.ino != before->ino) {
    drop_listing(*before);
    return;
  }
  auto unusable = [](std::string_view name) { return name == "." || name == ".."; };
  if (!listing.exact()) {
    // The filter counts each name on disk: the name removed was one of them.
    if (unusable(removed) || unusable(added) ||
        (!removed.empty() && !listing.filter.remove(removed))) {
      drop_listing(*before);
      return;
    }
    if (!added.empty()) listing.filter.add(added);
    listing.stamp = now;
    return;
  }
  if (!removed.empty()) {
    const std::string up = upper_copy(removed);
    const std::string* entry = listing.find(up);
    const bool first = entry && *entry == removed;
    // A name the listing did not know, or the first of several twins (which
    // one comes next on disk is unknown): read the directory again when next
    // needed.
    if (unusable(removed) || !entry || first == listing.twins) {
      drop_listing(*before);
      return;
    }
    if (first) {
      listing.erase(up);
      --listed_names_;
    }
  }
  if (!added.empty()) {
    if (unusable(added)) {
      drop_listing(*before);
      return;
    }
    if (listing.add(added)) {
      ++listed_names_;
    } else if (*listing.find(upper_copy(added)) != added) {
      drop_listing(*before);  // a new twin: its place on disk is unknown
      return;
    }
  }
  listing.stamp = now;
  if (listing.size() > kExactNames) {  // grown past what is kept name by name
    if (listing.twins || filters_ >= kMaxFilters) {
      drop_listing(now);
      return;
    }
    listed_names_ -= listing.size();
    listing.make_filter(nullptr);
    ++filters_;
  }
}

std::optional<PosixPlatform::Resolved> PosixPlatform::resolve_known(const std::string& written,
                                                                    const KnownDir* hint) const {
  const std::size_t cut = written.find_last_of('/');
  if (cut != std::string::npos && cut + 1 == written.size()) return std::nullopt;
  const std::string dir = parent_of(written);
  const std::string_view base = cut == std::string::npos
                                    ? std::string_view(written)
                                    : std::string_view(written).substr(cut + 1);
  if (base == "." || base == "..") return std::nullopt;
  const auto known = listing_dirs_.find(dir);
  if (known == listing_dirs_.end()) return std::nullopt;
  DirStamp now;
  if (hint && hint->first == dir) {
    now = hint->second;
  } else {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    now = stamp_of(st);
  }
  if (known->second != DirKey{now.dev, now.ino}) return std::nullopt;
  const auto it = listings_.find(known->second);
  if (it == listings_.end() || it->second.stamp.sec != now.sec || it->second.stamp.nsec != now.nsec)
    return std::nullopt;
  const DirListing& listing = it->second;
  Resolved r;
  r.path = written;
  r.parent = now;
  r.dir = dir;
  if (!listing.exact()) {
    if (!listing.filter.may_hold(base)) return r;
    // The disk must tell: as written first.
    if (!entry_exists(written)) return std::nullopt;
    r.exists = true;
    return r;
  }
  if (listing.twins) return std::nullopt;  // which of them is the name as written?
  const std::string* name = listing.find(upper_copy(base));
  if (!name) return r;
  r.exists = true;
  if (*name != base) r.path = written.substr(0, cut == std::string::npos ? 0 : cut + 1) + *name;
  return r;
}

void PosixPlatform::note_written_dir(const std::string& dir, std::uint64_t dev, bool renamed_into) {
  const bool known = std::any_of(sync_fds_.begin(), sync_fds_.end(),
                                 [dev](const auto& entry) { return entry.first == dev; });
  if (!known) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) sync_fds_.emplace_back(dev, fd);
  }
  if (renamed_into &&
      std::find(renamed_dirs_.begin(), renamed_dirs_.end(), dir) == renamed_dirs_.end())
    renamed_dirs_.push_back(dir);
}

std::unique_ptr<RawFile> PosixPlatform::open_failed(const OpenFlags& flags) {
  // A link (O_NOFOLLOW), a FIFO no one reads (O_NONBLOCK), a directory.
  last_error_ = open_error(errno, flags.regular_only);
  return nullptr;
}

std::unique_ptr<RawFile> PosixPlatform::open_raw(std::string_view path, const OpenFlags& flags) {
  int oflags = O_CLOEXEC;
  if (flags.read && flags.write)
    oflags |= O_RDWR;
  else if (flags.write)
    oflags |= O_WRONLY;
  else
    oflags |= O_RDONLY;
  if (flags.create) oflags |= O_CREAT;
  // A file the server empties is one of its own: never whatever a link
  // planted under its name points to.
  if (flags.truncate) oflags |= O_TRUNC | O_NOFOLLOW;
  if (flags.append) oflags |= O_APPEND;
  // A link could lead anywhere (a root-only file archived world-readable), a
  // FIFO would hold the run forever.
  if (flags.regular_only) oflags |= O_NOFOLLOW | O_NONBLOCK;
  // A file to open, not to create, is most often there as written: no lookup
  // before the open.
  Resolved r;
  int fd = -1;
  if (!flags.create) {
    r.path = slashed(path);
    fd = r.path.empty() ? -1 : ::open(r.path.c_str(), oflags, 0666);
    if (fd < 0 && errno != ENOENT && errno != ENOTDIR) return open_failed(flags);
  }
  if (fd < 0) {
    r = resolve_path(path);
    fd = ::open(r.path.c_str(), oflags, 0666);
  }
  const std::string& real = r.path;
  if (fd < 0) {
    // Not found as written, and the case-blind look could not read a
    // directory on the way: that is the error, not a missing name.
    if (!failed_look(errno) && lookup_error_ != 0) {
      last_error_ = lookup_error_;
      return nullptr;
    }
    return open_failed(flags);
  }
  // A new file, opened for writing, is an empty file and no directory (the
  // open refuses to write one): nothing to look at.
  const bool made =
      flags.write && flags.create && flags.truncate && !r.exists && !flags.regular_only;
  struct stat st;
  if (!made) {
    // A look that fails tells nothing of what the file is: its error stands.
    if (::fstat(fd, &st) != 0) {
      last_error_ = errno;
      ::close(fd);
      return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
      last_error_ = flags.regular_only ? kErrorNotRegular : EISDIR;
      ::close(fd);
      return nullptr;
    }
    if (flags.regular_only && !S_ISREG(st.st_mode)) {
      last_error_ = kErrorNotRegular;
      ::close(fd);
      return nullptr;
    }
  }
  // Not blocking was for the open alone: a regular file's reads and writes
  // go on as usual.
  if (flags.regular_only) {
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
      last_error_ = errno;
      ::close(fd);
      return nullptr;
    }
  }
  if (flags.write) {
    if (flags.create && !r.exists)
      after_change(parent_of(real), r.parent, {}, base_name(real), Note::kWritten);
    else  // the directory is unchanged; the file lives on its file system
      note_written_dir(parent_of(real), static_cast<std::uint64_t>(st.st_dev), false);
  }
  return std::make_unique<PosixRawFile>(fd, made ? nullptr : &st, flags.append, stamp_memo_);
}

Status PosixPlatform::delete_file(std::string_view path) {
  const Resolved r = resolve_path(path);
  const std::string& real = r.path;
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  const std::string dir = parent_of(real);
  const std::optional<DirStamp> before = r.parent ? r.parent : current_listing(dir);
  if (::unlink(real.c_str()) != 0) return fail(errno);
  after_change(dir, before, base_name(real), {}, Note::kWritten);
  return Status::done();
}

Status PosixPlatform::rename_file(std::string_view from, std::string_view to) {
  return rename_entry(from, to, false);
}

Status PosixPlatform::replace_file(std::string_view from, std::string_view to) {
  return rename_entry(from, to, true);
}

Status PosixPlatform::rename_entry(std::string_view from, std::string_view to, bool replace) {
  const Resolved rs = resolve_path(from);
  const std::string& src = rs.path;
  // Both names most often in one directory: it is looked at once.
  std::optional<KnownDir> seen;
  if (rs.parent && !rs.dir.empty()) seen.emplace(rs.dir, *rs.parent);
  const Resolved rd = resolve_path(to, seen ? &*seen : nullptr);
  const std::string& dst = rd.path;
  const std::string src_dir = parent_of(src), dst_dir = parent_of(dst);
  const bool one_dir = src_dir == dst_dir;
  const std::optional<DirStamp> src_before = one_dir ? std::nullopt : current_listing(src_dir);
  const std::optional<DirStamp> dst_before = rd.parent ? rd.parent : current_listing(dst_dir);
  if (replace) {
    if (::rename(src.c_str(), dst.c_str()) != 0) return fail(errno);
  } else if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return fail(errno);
    // File systems without the flag (FAT through FUSE): look, then rename.
    if (entry_exists(dst)) return fail(EEXIST);
    if (::rename(src.c_str(), dst.c_str()) != 0) return fail(errno);
  }
  if (!known_dirs_.empty()) {
    forget_dirs_under(src);
    forget_dirs_under(slashed(from));
  }
  if (one_dir) {
    after_change(dst_dir, dst_before, base_name(src), base_name(dst), Note::kRenamedInto);
  } else {
    after_change(src_dir, src_before, base_name(src), {}, Note::kNone);
    after_change(dst_dir, dst_before, {}, base_name(dst), Note::kRenamedInto);
  }
  return Status::done();
}

Status PosixPlatform::make_directory(std::string_view path) {
  std::string key = slashed(path);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  if (known_dirs_.count(key) != 0) return fail(EEXIST);
  const Resolved r = resolve_path(path);
  std::string real = r.path;
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  const std::string dir = parent_of(real);
  const std::optional<DirStamp> before = r.parent ? r.parent : current_listing(dir);
  if (::mkdir(real.c_str(), 0777) != 0) {
    const int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      known_dirs_.insert(std::move(key));
    return fail(err);
  }
  after_change(dir, before, {}, base_name(real), Note::kRenamedInto);
  known_dirs_.insert(std::move(key));
  return Status::done();
}

void PosixPlatform::forget_dirs_under(std::string_view moved) {
  // The directory moved may be one of those known, or hold some.
  for (auto it = known_dirs_.begin(); it != known_dirs_.end();) {
    const std::string& dir = *it;
    const bool under = dir.size() >= moved.size() &&
                       same_blind(std::string_view(dir).substr(0, moved.size()), moved) &&
                       (dir.size() == moved.size() || dir[moved.size()] == '/');
    it = under ? known_dirs_.erase(it) : std::next(it);
  }
}

bool PosixPlatform::file_exists(std::string_view path) {
  const Resolved r = resolve_path(path);
  if (r.exists) return true;
  // Missing as written, and missing from a listing that was current.
  if (r.parent) return false;
  return entry_exists(r.path);
}

bool PosixPlatform::is_plain_file(std::string_view path) {
  struct stat st;
  // Most often there as written, which a case-blind match never overrides.
  const std::string written = slashed(path);
  if (!written.empty() && ::lstat(written.c_str(), &st) == 0) return S_ISREG(st.st_mode);
  return ::lstat(resolve(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {
constexpr long kMsdosMagic = 0x4d44;  // vfat and msdos
}  // namespace

bool PosixPlatform::file_identity(std::string_view path, FileIdentity& identity) {
  std::unique_ptr<File> file = open_regular_file(path, false);
  struct stat st;
  if (!file || ::fstat(file->native_handle(), &st) != 0) return false;
  identity = FileIdentity{};
  // The kernel's FAT numbers its files afresh at each mount, and a volume
  // plugged in again may get another device number: after a power cut
  // neither tells the file it was, and a FAT file is known by its size and
  // stamp alone, as DOS knows it.
  struct statfs fs;
  const bool fat =
      ::fstatfs(file->native_handle(), &fs) == 0 && static_cast<long>(fs.f_type) == kMsdosMagic;
  if (!fat) {
    identity.volume = static_cast<std::uint64_t>(st.st_dev);
    identity.serial = static_cast<std::uint64_t>(st.st_ino);
  }
  identity.size = static_cast<std::int64_t>(st.st_size);
  return static_cast<bool>(file->get_stamp(identity.date, identity.time));
}

int PosixPlatform::remove_temp_files(std::string_view dir) {
  std::string real = resolve(dir);
  if (real.empty()) real = ".";
  DIR* d = ::opendir(real.c_str());
  if (!d) return 0;
  int count = 0;
  while (const struct dirent* entry = ::readdir(d)) {
    if (is_temp_name(entry->d_name) && ::unlinkat(::dirfd(d), entry->d_name, 0) == 0) ++count;
  }
  ::closedir(d);
  return count;
}

std::unique_ptr<DirSearch> PosixPlatform::find_first(std::string_view pattern, int /*attributes*/,
                                                     FoundFile& first) {
  return search(pattern, false, first);
}

std::unique_ptr<DirSearch> PosixPlatform::find_first_name(std::string_view pattern,
                                                          int /*attributes*/, FoundFile& first) {
  return search(pattern, true, first);
}

std::unique_ptr<DirSearch> PosixPlatform::search(std::string_view pattern, bool names_only,
                                                 FoundFile& first) {
  std::string dir = slashed(pattern);
  if (dir.size() >= 3 && dir.compare(dir.size() - 3, 3, "*.*") == 0) dir.resize(dir.size() - 3);
  dir = resolve(dir);
  if (dir.empty()) dir = ".";
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    last_error_ = errno;
    return nullptr;
  }
  // The walk lists the directory: kept, it spares the first name missing as
  // written another read.
  std::function<void(std::string_view)> seen;
  struct stat st;
  if (::fstat(::dirfd(d), &st) == 0) {
    auto listing = std::make_shared<DirListing>();
    auto names = std::make_shared<std::vector<std::string>>();
    listing->stamp = stamp_of(st);
    seen = [this, dir, listing, names](std::string_view name) {
      if (!name.empty()) {
        add_read_name(*listing, *names, name);
      } else {
        keep_searched(dir, std::move(*listing));
      }
    };
  }
  auto found = std::make_unique<PosixSearch>(d, names_only, std::move(seen));
  if (!found->next(first)) {
    last_error_ = found->error_code() != 0 ? found->error_code() : ENOENT;
    return nullptr;
  }
  return found;
}

namespace {

// A journalling file system's syncfs commits every change of names with the
// data: its directories need no flush of their own.
bool syncfs_holds_directories(int fd) {
  constexpr long kExt4Magic = 0xEF53;  // ext2, ext3, ext4
  constexpr long kXfsMagic = 0x58465342;
  constexpr long kBtrfsMagic = 0x9123683E;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  return type == kExt4Magic || type == kXfsMagic || type == kBtrfsMagic;
}

}  // namespace

Status PosixPlatform::sync_all() {
  bool ok = true;
  std::vector<std::uint64_t> whole;  // file systems whose syncfs wrote their directories
  for (const auto& entry : sync_fds_) {
    if (::syncfs(entry.second) != 0)
      ok = false;
    else if (syncfs_holds_directories(entry.second))
      whole.push_back(entry.first);
  }
  for (const std::string& dir : renamed_dirs_) {
    struct stat st;
    if (!whole.empty() && ::stat(dir.c_str(), &st) == 0 &&
        std::find(whole.begin(), whole.end(), static_cast<std::uint64_t>(st.st_dev)) != whole.end())
      continue;
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;  // gone since: nothing left to make durable
    if (::fsync(fd) != 0 && errno != EINVAL) ok = false;
    ::close(fd);
  }
  renamed_dirs_.clear();
  return Status(ok);
}

Status PosixPlatform::sync_directory(std::string_view dir) {
  std::string real = resolve(dir);
  if (real.empty()) real = ".";
  const int fd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  const int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems flush no directory on its own.
  if (err == EINVAL || err == ENOTSUP) return sync_all();
  if (err != 0) return fail(err);
  return Status::done();
}

Status PosixPlatform::lock_run(std::string_view path, int timeout_seconds) {
  if (lock_fd_ >= 0) return Status::done();
  const std::string real = resolve(path);
  // The lock is a regular file of the server's: a link planted there is not
  // followed, a FIFO not waited for.
  const int fd = ::open(real.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) {
    return fail(open_error(errno, true));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(kErrorNotRegular);
  }
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock_fd_ = fd;  // held until the process ends
      return Status::done();
    }
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) {
      ::close(fd);
      return fail(err);
    }
    console_flush();  // what the run has shown so far, while it waits
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    const long long waited_ms =
        (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited_ms >= timeout_seconds * 1000LL) {
      ::close(fd);
      return fail(EWOULDBLOCK);
    }
    const struct timespec pause = {0, 100 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

namespace {

constexpr long kFuseMagic = 0x65735546;

// A small file of the kernel's (/proc/...) whole; "" when it does not open.
std::string read_proc_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  std::size_t used = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buf + used, sizeof buf - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<std::size_t>(got);
    if (used == sizeof buf) {
      text.append(buf, used);
      used = 0;
    }
  }
  text.append(buf, used);
  ::close(fd);
  return text;
}

// Takes the next line of text (without its line end) into line; false at the end.
bool next_line(std::string_view& text, std::string& line) {
  if (text.empty()) return false;
  const std::size_t end = text.find('\n');
  line.assign(text.substr(0, end));
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return true;
}

// The nearest existing directory that holds path, or would hold it.
std::string existing_holder(std::string real) {
  if (real.empty()) real = ".";
  struct stat st;
  while (::stat(real.c_str(), &st) != 0) {
    while (!real.empty() && real.back() == '/') real.pop_back();
    const std::size_t slash = real.rfind('/');
    if (slash == std::string::npos) return ".";
    real = slash == 0 ? "/" : real.substr(0, slash);
  }
  return real;
}

}  // namespace

bool PosixPlatform::keeps_slot_order(std::string_view dir) {
  return volume_kind(dir) != VolumeKind::kUnordered;
}

VolumeKind PosixPlatform::volume_kind(std::string_view dir) {
  const std::string real = existing_holder(resolve(dir));
  struct statfs fs;
  if (::statfs(real.c_str(), &fs) != 0) return VolumeKind::kUnordered;  // unknown: move nothing
  if (static_cast<long>(fs.f_type) == kMsdosMagic) return VolumeKind::kFat;
  if (static_cast<long>(fs.f_type) != kFuseMagic) return VolumeKind::kUnordered;
  return is_user_space_fat_type(volume_type(dir)) ? VolumeKind::kUserSpaceFat
                                                  : VolumeKind::kUnordered;
}

std::string PosixPlatform::volume_type(std::string_view dir) {
  char* absolute = ::realpath(existing_holder(resolve(dir)).c_str(), nullptr);
  if (!absolute) return {};
  const std::string type = mount_type_in(read_proc_file("/proc/self/mounts"), absolute);
  std::free(absolute);
  return type;
}

bool PosixPlatform::may_write(std::string_view path) {
  const std::string real = resolve(path);
  return ::access(real.empty() ? "." : real.c_str(), W_OK) == 0;
}

long PosixPlatform::lock_holder(std::string_view path) {
  struct stat st;
  if (::stat(resolve(path).c_str(), &st) != 0) return 0;
  return flock_holder_in(read_proc_file("/proc/locks"), major(st.st_dev), minor(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino));
}

Status PosixPlatform::copy_attributes(std::string_view from, std::string_view to) {
  struct stat st;
  const std::string src = resolve(from), dst = resolve(to);
  if (::stat(src.c_str(), &st) != 0) return fail(errno);
  int rc = 0;
  // The owner first: changing it may clear set-id bits that chmod then gives back.
  if (::chown(dst.c_str(), st.st_uid, st.st_gid) != 0 &&
      ::chown(dst.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0)
    rc = errno;
  if (::chmod(dst.c_str(), st.st_mode & 07777) != 0) rc = errno;
  if (rc != 0) return fail(rc);
  return Status::done();
}

CalendarDate PosixPlatform::today() {
  const std::time_t t = std::time(nullptr);
  struct tm tm {};
  if (!::localtime_r(&t, &tm)) return {};
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::uint32_t PosixPlatform::free_memory() {
  const std::string meminfo = read_proc_file("/proc/meminfo");
  std::string_view rest = meminfo;
  std::string line;
  while (next_line(rest, line)) {
    unsigned long long kb = 0;
    if (std::sscanf(line.c_str(), "MemAvailable: %llu", &kb) == 1) {
      const unsigned long long bytes = kb * 1024ULL;
      return bytes > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(bytes);
    }
  }
  return 400000;
}

void PosixPlatform::console_write(std::string_view bytes) {
  std::string converted;
  if (log_console_) {
    converted = cp437_to_log_lines(bytes, log_cr_pending_);
    bytes = converted;
  } else if (terminal_ && utf8_) {
    converted = cp437_to_utf8(bytes);
    bytes = converted;
  }
  if (terminal_) {
    std::fflush(stdout);  // keep order with anything written through stdio
    write_all(STDOUT_FILENO, bytes);
    return;
  }
  // A pipe or a file: a host reads the lines as they come in blocks, and one
  // write per line costs a run with many lines a good part of its time.
  if (console_pending_.size() + bytes.size() > kConsoleBlock) console_flush();
  if (bytes.size() >= kConsoleBlock) {
    write_all(STDOUT_FILENO, bytes);
    return;
  }
  if (console_pending_.capacity() < kConsoleBlock) console_pending_.reserve(kConsoleBlock);
  console_pending_.append(bytes);
}

void PosixPlatform::console_flush() {
  std::fflush(stdout);
  if (console_pending_.empty()) return;
  write_all(STDOUT_FILENO, console_pending_);
  console_pending_.clear();
}

void PosixPlatform::console_clear_to_eol() {
  if (terminal_) write_all(STDOUT_FILENO, "\x1b[K");
}

void PosixPlatform::console_hide_cursor() {
  if (terminal_) write_all(STDOUT_FILENO, "\x1b[?25l");
}

void PosixPlatform::console_show_cursor() {
  if (terminal_) write_all(STDOUT_FILENO, "\x1b[?25h");
}

void PosixPlatform::console_beep(int /*frequency_hz*/, int /*milliseconds*/) {
  // No speaker to tune: the terminal bell stands in.
  if (terminal_) write_all(STDOUT_FILENO, "\a");
}

void PosixPlatform::console_ignore_break() { std::signal(SIGINT, SIG_IGN); }

void PosixPlatform::error_write(std::string_view text) {
  console_flush();
  write_all(STDERR_FILENO, text);
}

std::string PosixPlatform::full_path(std::string_view path) {
  std::string real = resolve(path);
  if (!real.empty() && real[0] == '/') return real;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return real;
  std::string out = cwd;
  if (out.back() != '/') out += '/';
  std::string_view rest = real;
  while (rest.substr(0, 2) == "./") rest.remove_prefix(2);
  return out + std::string(rest);
}

std::int64_t PosixPlatform::free_space(std::string_view dir) {
  std::string real = resolve(dir);
  if (real.empty()) real = ".";
  struct statvfs st;
  if (::statvfs(real.c_str(), &st) != 0) return -1;
  const unsigned long long bytes =
      static_cast<unsigned long long>(st.f_bavail) * static_cast<unsigned long long>(st.f_frsize);
  return bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX
                                                            : static_cast<std::int64_t>(bytes);
}

std::unique_ptr<RawFile> PosixPlatform::open_unnamed_raw(std::string_view dir) {
  std::string real = slashed(dir);
  while (real.size() > 1 && real.back() == '/') real.pop_back();
  if (real.empty()) real = ".";
  // Naming one needs either a capability or its /proc link: without /proc,
  // files take temporary names.
  if (link_way_ == LinkWay::kUnknown && ::access("/proc/self/fd", F_OK) != 0)
    link_way_ = LinkWay::kNone;
  if (link_way_ == LinkWay::kNone) return nullptr;
  const auto known = unnamed_dirs_.find(real);
  if (known != unnamed_dirs_.end() && !known->second) return nullptr;
  // The directory as written: one found only case-blind takes a temporary
  // name instead.
  const int fd = ::open(real.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
  struct stat st;
  const bool noted = known != unnamed_dirs_.end();
  if (fd >= 0 && (noted || ::fstat(fd, &st) == 0)) {
    if (!noted) {
      // Its file system is flushed by sync_all.
      note_written_dir(real, static_cast<std::uint64_t>(st.st_dev), false);
      if (unnamed_dirs_.size() < 256) unnamed_dirs_.emplace(real, true);
    }
    return std::make_unique<PosixRawFile>(fd, nullptr, false, stamp_memo_);
  }
  last_error_ = errno;
  if (fd >= 0) ::close(fd);
  // Not asked again (FAT, a directory missing as written).
  if (unnamed_dirs_.size() < 256) unnamed_dirs_.emplace(std::move(real), false);
  return nullptr;
}

Status PosixPlatform::name_unnamed(File& file, std::string_view path) {
  if (!file.flush()) {
    last_error_ = file.error_code() != 0 ? file.error_code() : EIO;
    return Status::failed();
  }
  const int fd = file.native_handle();
  if (fd < 0) {
    last_error_ = EINVAL;
    return Status::failed();
  }
  // As for a rename: a name that exists in another case is taken.
  const Resolved rd = resolve_path(path);
  const std::string& dst = rd.path;
  const std::string dir = parent_of(dst);
  const std::optional<DirStamp> before = rd.parent ? rd.parent : current_listing(dir);
  int rc = -1;
  if (link_way_ != LinkWay::kThroughProc) {
    rc = ::linkat(fd, "", AT_FDCWD, dst.c_str(), AT_EMPTY_PATH);
    if (rc == 0) link_way_ = LinkWay::kByDescriptor;
  }
  // Tried through /proc when the descriptor way is not ours; a name that
  // exists is the answer either way.
  const bool not_by_descriptor =
      link_way_ == LinkWay::kThroughProc ||
      (link_way_ == LinkWay::kUnknown && (errno == ENOENT || errno == EPERM));
  if (rc != 0 && not_by_descriptor) {
    // Without the capability a descriptor is named through its /proc link.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    rc = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, dst.c_str(), AT_SYMLINK_FOLLOW);
    if (rc == 0) link_way_ = LinkWay::kThroughProc;
  }
  if (rc != 0) {
    last_error_ = errno;
    return Status::failed();
  }
  after_change(dir, before, {}, base_name(dst), Note::kRenamedInto);
  return Status::done();
}

bool PosixPlatform::directory_exists(std::string_view path) {
  std::string real = resolve(path);
  if (real.empty()) real = ".";
  struct stat st;
  return ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixPlatform::console_read_line(std::string& line) {
  console_flush();  // the question is on the screen before the answer is awaited
  line.clear();
  bool any = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

}  // namespace voxt
