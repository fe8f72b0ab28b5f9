#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <functional>
#include <array>
#include <atomic>
#include <vector>

#include "platform/posix_file.h"
#include "platform/posix_search.h"
#include "platform/text.h"
#include "platform/volume.h"

namespace voxt {

namespace {

bool entry_exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The status flags F_SETFL changes: the open set them all, none other.
constexpr int kSettableFlags = O_APPEND | O_NONBLOCK | O_ASYNC | O_DIRECT | O_NOATIME;

// The error of an open that refused a link, a FIFO without a writer or a
// directory: for a regular file only, the one error that says so.
int open_error(int error, bool regular_only) {
  const bool odd = error == ELOOP || error == ENXIO || error == EISDIR;
  return regular_only && odd ? kErrorNotRegular : error;
}

std::string without_final_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

PosixPlatform::PosixPlatform() : stamp_memo_(std::make_shared<StampMemo>()) {}

PosixPlatform::~PosixPlatform() {
  for (const auto& entry : sync_fds_) ::close(entry.second);
}

void PosixPlatform::after_change(const std::string& dir, const std::optional<DirStamp>& before,
                                 std::string_view removed, std::string_view added, Note note,
                                 std::optional<std::uint64_t> dev) {
  if (!before && note == Note::kNone) return;
  if (!before && dev) {
    note_written_dir(dir, *dev, note == Note::kRenamedInto);
    return;
  }
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) {
    if (before) lookup_.drop(*before);
    return;
  }
  if (note != Note::kNone)
    note_written_dir(dir, static_cast<std::uint64_t>(st.st_dev), note == Note::kRenamedInto);
  if (before) lookup_.carry(*before, stamp_of(st), removed, added);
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

int PosixPlatform::open_flags(const OpenFlags& flags) {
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
  return oflags;
}

bool PosixPlatform::check_opened(int fd, const OpenFlags& flags, bool made, struct stat& st) {
  int error = 0;
  if (!made) {
    // A look that fails tells nothing of what the file is: its error stands.
    if (::fstat(fd, &st) != 0)
      error = errno;
    else if (S_ISDIR(st.st_mode))
      error = flags.regular_only ? kErrorNotRegular : EISDIR;
    else if (flags.regular_only && !S_ISREG(st.st_mode))
      error = kErrorNotRegular;
  }
  // Not blocking was for the open alone: a regular file's reads and writes
  // go on as usual (on a local disk they do not heed the flag).
  if (error == 0 && flags.regular_only && heeds_nonblock(fd, st) &&
      ::fcntl(fd, F_SETFL, open_flags(flags) & ~O_NONBLOCK & kSettableFlags) != 0)
    error = errno;
  if (error == 0) return true;
  last_error_ = error;
  ::close(fd);
  return false;
}

bool PosixPlatform::heeds_nonblock(int fd, const struct stat& st) {
  const auto dev = static_cast<std::uint64_t>(st.st_dev);
  for (const auto& [known, heeds] : nonblock_heeded_)
    if (known == dev) return heeds;
  const bool heeds = !ignores_nonblock(fd);
  if (nonblock_heeded_.size() >= 16) nonblock_heeded_.clear();
  nonblock_heeded_.emplace_back(dev, heeds);
  return heeds;
}

std::string PosixPlatform::fat_dir_of(std::string dir) {
  return volume_kind(dir) == VolumeKind::kFat ? dir : std::string();
}

bool PosixPlatform::changed_unseen(const std::string& dir, bool renamed_into) {
  auto known = unseen_dirs_.find(dir);
  if (known == unseen_dirs_.end()) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) return false;  // gone: nothing to flush or forget
    if (unseen_dirs_.size() >= 256) unseen_dirs_.clear();
    known = unseen_dirs_.emplace(dir, UnseenDir{stamp_of(st), stamps_with_clock(dir)}).first;
  }
  lookup_.drop(known->second.stamp);
  note_written_dir(dir, known->second.stamp.dev, renamed_into);
  return known->second.clock_times;
}

std::unique_ptr<RawFile> PosixPlatform::open_raw(std::string_view path, const OpenFlags& flags) {
  if (flags.exclusive) {
    // A new name of the server's own: as written, the open itself tells
    // whether it is taken. Case-blind only when its directory is not there
    // as written.
    const std::string written = slashed(path);
    const int fd = written.empty() ? -1 : ::open(written.c_str(), open_flags(flags) | O_EXCL, 0666);
    if (fd >= 0) {
      const std::string dir = parent_of(written);
      const bool clock_times = changed_unseen(dir, false);
      return std::make_unique<PosixRawFile>(fd, nullptr, flags.append, stamp_memo_, fat_dir_of(dir),
                                            clock_times);
    }
    if (!written.empty() && errno != ENOENT && errno != ENOTDIR) return open_failed(flags);
  }
  const int oflags = open_flags(flags) | (flags.exclusive ? O_EXCL : 0);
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
    r = lookup_.resolve(path);
    fd = ::open(r.path.c_str(), oflags, 0666);
  }
  const std::string& real = r.path;
  if (fd < 0) {
    // Not found as written, and the case-blind look could not read a
    // directory on the way: that is the error, not a missing name.
    if (!failed_look(errno) && lookup_.lookup_error() != 0) {
      last_error_ = lookup_.lookup_error();
      return nullptr;
    }
    return open_failed(flags);
  }
  // A new file, opened for writing, is an empty file and no directory (the
  // open refuses to write one): nothing to look at.
  const bool made =
      flags.write && flags.create && flags.truncate && !r.exists && !flags.regular_only;
  struct stat st;
  if (!check_opened(fd, flags, made, st)) return nullptr;
  if (flags.write) {
    if (flags.create && !r.exists)
      after_change(parent_of(real), r.parent, {}, base_name(real), Note::kWritten, dev_seen(r));
    else  // the directory is unchanged; the file lives on its file system
      note_written_dir(parent_of(real), static_cast<std::uint64_t>(st.st_dev), false);
  }
  // Only a handle that writes flushes in the FAT order.
  return std::make_unique<PosixRawFile>(fd, made ? nullptr : &st, flags.append, stamp_memo_,
                                        flags.write ? fat_dir_of(parent_of(real)) : std::string());
}

Status PosixPlatform::delete_file(std::string_view path) {
  const Resolved r = lookup_.resolve(path);
  const std::string& real = r.path;
  struct stat st;
  if (::lstat(real.c_str(), &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  const std::string dir = parent_of(real);
  const std::optional<DirStamp> before = before_change(r, dir);
  if (::unlink(real.c_str()) != 0) return fail(errno);
  after_change(dir, before, base_name(real), {}, Note::kWritten, dev_seen(r));
  return Status::done();
}

Status PosixPlatform::rename_file(std::string_view from, std::string_view to) {
  return rename_entry(from, to, false);
}

Status PosixPlatform::rename_to_free_name(std::string_view from, std::string_view to) {
  const std::string src = slashed(from), dst = slashed(to);
  const std::string dst_dir = parent_of(dst);
  if (src.empty() || dst.empty() || parent_of(src) != dst_dir) return rename_entry(from, to, false);
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) != 0) {
    // Not there as written, or a file system without the flag: the rename
    // that looks.
    if (errno == ENOENT || errno == ENOTDIR || errno == EINVAL || errno == ENOSYS)
      return rename_entry(from, to, false);
    return fail(errno);
  }
  static_cast<void>(changed_unseen(dst_dir, true));
  return Status::done();
}

namespace {

constexpr std::size_t kThreadStack = 64 * 1024;

template <class F>
void* run_it(void* f) {
  (*static_cast<F*>(f))();
  return nullptr;
}

}  // namespace

void PosixPlatform::rename_to_free_names(std::span<FreeRename> renames) {
  // The kernel renames in different directories at once (each holds its
  // own directory's lock): one thread per group at a time. Too few renames
  // are not worth a thread.
  constexpr std::size_t kWorthThreads = 64;
  constexpr unsigned kMostThreads = 8;
  struct Group {
    int id = 0;
    std::string dir;  // as written, slashed; empty: the current directory
    int fd = AT_FDCWD;
    std::size_t first = 0;
    std::vector<std::size_t> renames;
    bool renamed = false;
  };
  std::vector<Group> groups;
  for (std::size_t i = 0; i < renames.size(); ++i) {
    auto g = std::find_if(groups.begin(), groups.end(),
                          [&](const Group& group) { return group.id == renames[i].group; });
    if (g == groups.end()) {
      g = groups.emplace(groups.end());
      g->id = renames[i].group;
      g->first = i;
    }
    g->renames.push_back(i);
  }
  // Threads even on one core: the same code then runs on every machine.
  if (renames.size() < kWorthThreads || groups.size() < 2) {
    Platform::rename_to_free_names(renames);
    return;
  }
  auto dir_part = [](std::string_view path) {
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
  };
  for (Group& g : groups) {
    const std::string_view dir = dir_part(renames[g.first].from);
    if (dir.empty()) continue;
    g.dir = slashed(dir);
    g.fd = ::open(g.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g.fd < 0) g.renames.clear();  // the caller's renames look for it
  }
  // What a thread does touches nothing of the platform: its renames' own
  // results only. A rename the quick way cannot make (another directory,
  // a name not there as written, a file system without the flag) ends its
  // group, left to the caller.
  auto run_group = [&renames, &dir_part](Group& g) {
    const std::string_view dir = dir_part(renames[g.renames.front()].from);
    char from[NAME_MAX + 1];
    char to[NAME_MAX + 1];
    for (const std::size_t i : g.renames) {
      FreeRename& r = renames[i];
      const std::string_view a = r.from.substr(dir.size()), b = r.to.substr(dir.size());
      if (dir_part(r.from) != dir || dir_part(r.to) != dir || a.empty() || b.empty() ||
          a.size() > NAME_MAX || b.size() > NAME_MAX)
        return;
      a.copy(from, a.size());
      from[a.size()] = '\0';
      b.copy(to, b.size());
      to[b.size()] = '\0';
      if (::renameat2(g.fd, from, g.fd, to, RENAME_NOREPLACE) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR || error == EINVAL || error == ENOSYS) return;
        r.tried = true;
        r.result = Status::failed(error);
        return;
      }
      r.tried = true;
      r.result = Status::done();
      g.renamed = true;
    }
  };
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t g; (g = next.fetch_add(1)) < groups.size();) {
      if (!groups[g].renames.empty()) run_group(groups[g]);
    }
  };
  // Small stacks, and no allocation in a thread: a thread that allocated
  // would cost the run an arena of its own.
  std::array<pthread_t, kMostThreads> threads{};
  const unsigned more = std::min(kMostThreads, static_cast<unsigned>(groups.size())) - 1;
  unsigned started = 0;
  pthread_attr_t attr;
  if (::pthread_attr_init(&attr) == 0) {
    ::pthread_attr_setstacksize(&attr, kThreadStack);
    while (started < more &&
           ::pthread_create(&threads[started], &attr, &run_it<decltype(work)>, &work) == 0)
      ++started;
    ::pthread_attr_destroy(&attr);
  }
  work();  // and whatever no thread could be had for
  for (unsigned t = 0; t < started; ++t) ::pthread_join(threads[t], nullptr);
  for (Group& g : groups) {
    if (g.fd != AT_FDCWD && g.fd >= 0) ::close(g.fd);
    if (g.renamed) static_cast<void>(changed_unseen(parent_of(slashed(renames[g.first].to)), true));
  }
}

Status PosixPlatform::replace_file(std::string_view from, std::string_view to) {
  return rename_entry(from, to, true);
}

Status PosixPlatform::rename_entry(std::string_view from, std::string_view to, bool replace) {
  const Resolved rs = lookup_.resolve(from);
  const std::string& src = rs.path;
  // Both names most often in one directory: it is looked at once.
  std::optional<BlindLookup::KnownDir> seen;
  if (rs.parent && !rs.dir.empty()) seen.emplace(rs.dir, *rs.parent);
  const Resolved rd = lookup_.resolve(to, seen ? &*seen : nullptr);
  const std::string& dst = rd.path;
  const std::string src_dir = parent_of(src), dst_dir = parent_of(dst);
  const bool one_dir = src_dir == dst_dir;
  const std::optional<DirStamp> src_before =
      one_dir ? std::nullopt : lookup_.current_listing(src_dir);
  const std::optional<DirStamp> dst_before = before_change(rd, dst_dir);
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
    after_change(dst_dir, dst_before, base_name(src), base_name(dst), Note::kRenamedInto,
                 dev_seen(rd));
  } else {
    after_change(src_dir, src_before, base_name(src), {}, Note::kNone);
    after_change(dst_dir, dst_before, {}, base_name(dst), Note::kRenamedInto, dev_seen(rd));
  }
  return Status::done();
}

Status PosixPlatform::make_directory(std::string_view path) {
  std::string key = without_final_slashes(slashed(path));
  if (known_dirs_.count(key) != 0) return fail(EEXIST);
  const Resolved r = lookup_.resolve(path);
  const std::string real = without_final_slashes(r.path);
  const std::string dir = parent_of(real);
  const std::optional<DirStamp> before = before_change(r, dir);
  if (::mkdir(real.c_str(), 0777) != 0) {
    const int err = errno;
    struct stat st;
    if (err == EEXIST && ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      known_dirs_.insert(std::move(key));
    return fail(err);
  }
  after_change(dir, before, {}, base_name(real), Note::kRenamedInto, dev_seen(r));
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
  const Resolved r = lookup_.resolve(path);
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

bool PosixPlatform::file_identity(std::string_view path, FileIdentity& identity) {
  std::unique_ptr<File> file = open_regular_file(path, false);
  struct stat st;
  if (!file || ::fstat(file->native_handle(), &st) != 0) return false;
  identity = FileIdentity{};
  // The kernel's FAT numbers its files afresh at each mount, and a volume
  // plugged in again may get another device number: after a power cut
  // neither tells the file it was, and a FAT file is known by its size and
  // stamp alone, as DOS knows it.
  if (!on_kernel_fat(file->native_handle())) {
    identity.volume = static_cast<std::uint64_t>(st.st_dev);
    identity.serial = static_cast<std::uint64_t>(st.st_ino);
  }
  identity.size = static_cast<std::int64_t>(st.st_size);
  return static_cast<bool>(file->get_stamp(identity.date, identity.time));
}

int PosixPlatform::remove_temp_files(std::string_view dir) {
  std::string real = resolve(dir);
  if (real.empty()) real = ".";
  if (const auto walked = walked_clean_.find(without_final_slashes(real));
      walked != walked_clean_.end()) {
    struct stat st;
    const DirStamp then = walked->second;
    walked_clean_.erase(walked);
    if (::stat(real.c_str(), &st) == 0) {
      const DirStamp now = stamp_of(st);
      if (now.same_dir(then) && now.same_time(then)) return 0;
    }
  }
  DIR* d = ::opendir(real.c_str());
  if (!d) return 0;
  int count = 0;
  while (const struct dirent* entry = ::readdir(d)) {
    if (is_temp_name(entry->d_name) && ::unlinkat(::dirfd(d), entry->d_name, 0) == 0) ++count;
  }
  // A listing a walk just kept may hold the names gone.
  struct stat st;
  if (count > 0 && ::fstat(::dirfd(d), &st) == 0) lookup_.drop(stamp_of(st));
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
    // A whole walk that meets no temporary file also tells
    // remove_temp_files there is none, while the directory is unchanged.
    auto listed = lookup_.walk_listener(dir, st);
    bool temps = false;
    seen = [this, dir, start = stamp_of(st), listed = std::move(listed),
            temps](std::string_view name) mutable {
      listed(name);
      if (!name.empty()) {
        temps = temps || is_temp_name(name);
      } else if (!temps) {
        if (walked_clean_.size() >= 256) walked_clean_.clear();
        walked_clean_[without_final_slashes(dir)] = start;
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

Status PosixPlatform::sync_all() {
  int error = 0;
  std::vector<std::uint64_t> whole;  // file systems whose syncfs wrote their directories
  for (const auto& entry : sync_fds_) {
    if (::syncfs(entry.second) != 0)
      error = errno;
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
    if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
    ::close(fd);
  }
  renamed_dirs_.clear();
  // last_error() is left as it was: callers have always read it so.
  return error != 0 ? Status::failed(error) : Status::done();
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
  // What the run has shown so far is out while it waits.
  const Status taken = lock_.take(resolve(path), timeout_seconds, [this] { console_.flush(); });
  if (!taken) last_error_ = taken.error();
  return taken;
}

bool PosixPlatform::keeps_slot_order(std::string_view dir) {
  return volume_kind(dir) != VolumeKind::kUnordered;
}

VolumeKind PosixPlatform::volume_kind(std::string_view dir) {
  std::string key = without_final_slashes(slashed(dir));
  const auto known = volume_kinds_.find(key);
  if (known != volume_kinds_.end()) return known->second;
  const std::string real = resolve(dir);
  bool exists = false;
  const VolumeKind kind = volume_kind_of(real, &exists);
  // A directory not made yet is its parent's for now: asked again once made.
  if (exists) {
    if (volume_kinds_.size() >= 256) volume_kinds_.clear();
    volume_kinds_.emplace(std::move(key), kind);
  }
  return kind;
}

std::string PosixPlatform::volume_type(std::string_view dir) {
  return volume_type_of(resolve(dir));
}

bool PosixPlatform::may_write(std::string_view path) {
  const std::string real = resolve(path);
  return ::access(real.empty() ? "." : real.c_str(), W_OK) == 0;
}

long PosixPlatform::lock_holder(std::string_view path) { return lock_holder_of(resolve(path)); }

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

std::uint32_t PosixPlatform::free_memory() { return available_memory(); }

void PosixPlatform::console_write(std::string_view bytes) { console_.write(bytes); }
void PosixPlatform::console_clear_to_eol() { console_.clear_to_eol(); }
void PosixPlatform::console_hide_cursor() { console_.hide_cursor(); }
void PosixPlatform::console_show_cursor() { console_.show_cursor(); }
void PosixPlatform::console_beep(int /*frequency_hz*/, int /*milliseconds*/) { console_.beep(); }
void PosixPlatform::console_ignore_break() { console_.ignore_break(); }
bool PosixPlatform::console_read_line(std::string& line) { return console_.read_line(line); }
void PosixPlatform::error_write(std::string_view text) { console_.error_write(text); }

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
  std::string real = without_final_slashes(slashed(dir));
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
  if (fd >= 0 && (noted || ::stat(real.c_str(), &st) == 0)) {
    if (!noted) {
      // Its file system is flushed by sync_all.
      note_written_dir(real, static_cast<std::uint64_t>(st.st_dev), false);
      if (unnamed_dirs_.size() < 256) unnamed_dirs_.emplace(real, stamp_of(st));
    }
    return std::make_unique<PosixRawFile>(fd, nullptr, false, stamp_memo_);
  }
  last_error_ = errno;
  if (fd >= 0) ::close(fd);
  // Not asked again (FAT, a directory missing as written).
  if (unnamed_dirs_.size() < 256) unnamed_dirs_.emplace(std::move(real), std::nullopt);
  return nullptr;
}

int PosixPlatform::link_unnamed(int fd, const std::string& dst) {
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
  return rc;
}

Status PosixPlatform::name_unnamed(File& file, std::string_view path) {
  if (!file.flush()) return fail(file.error_code() != 0 ? file.error_code() : EIO);
  const int fd = file.native_handle();
  if (fd < 0) return fail(EINVAL);
  const std::string written = slashed(path);
  const std::string written_dir = parent_of(written);
  const auto opened = unnamed_dirs_.find(written_dir);
  const std::string_view base = base_name(written);
  const bool letterless = !base.empty() && base != "." && base != ".." &&
                          std::none_of(base.begin(), base.end(), [](char c) {
                            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                          });
  if (letterless && opened != unnamed_dirs_.end() && opened->second) {
    // A name without letters has no other case, in a directory that was
    // there as written: the link itself tells whether it is taken. A kept
    // listing of the directory is let go rather than looked at twice.
    lookup_.drop(*opened->second);
    if (link_unnamed(fd, written) != 0) return fail(errno);
    note_written_dir(written_dir, opened->second->dev, true);
    return Status::done();
  }
  // As for a rename: a name that exists in another case is taken.
  const Resolved rd = lookup_.resolve(path);
  const std::string& dst = rd.path;
  const std::string dir = parent_of(dst);
  const std::optional<DirStamp> before = before_change(rd, dir);
  if (link_unnamed(fd, dst) != 0) return fail(errno);
  after_change(dir, before, {}, base_name(dst), Note::kRenamedInto, dev_seen(rd));
  return Status::done();
}

bool PosixPlatform::directory_exists(std::string_view path) {
  std::string real = resolve(path);
  if (real.empty()) real = ".";
  struct stat st;
  return ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace voxt
