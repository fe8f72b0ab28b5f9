/*
 * Tells what file system lies under a path or descriptor, who holds a lock on a file and how much
 * memory is available. The file system checks compare the magic number from statfs; FUSE has one
 * number for all its drivers, so there the type name is looked up in the mount table. Paths that
 * need not exist yet are judged by their nearest existing parent. The /proc tables are read whole
 * here, and those of locks and mounts go to the parsers of proc_files. A failed call gives a
 * fallback value, not an error.
 */
#include "platform/volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/proc_files.h"

namespace voxt {

namespace {

constexpr long kMsdosMagic = 0x4d44;  // vfat and msdos
constexpr long kFuseMagic = 0x65735546;

// A small file of the kernel's (/proc/...) whole; "" when it does not open.
std::string read_proc_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[4096];
  std::size_t used = 0;
  for (;;) {
    // The buffer is emptied whenever it fills, so the count asked for is never 0; a read of 0
    // bytes would look like the end.
    const ssize_t got = ::read(fd, buf + used, sizeof buf - used);
    if (got < 0 && errno == EINTR) continue;
    // An error other than EINTR ends the text like its end does, keeping what was read so far.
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
  // Without a line end, end is npos and the whole rest is the last line. The copy gives sscanf the
  // terminated string it needs.
  line.assign(text.substr(0, end));
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return true;
}

}  // namespace

// Climbs until stat succeeds: with only "/a" there, "/a/b/c" becomes "/a/b", then "/a". A relative
// path with no parent left ends at ".".
std::string existing_holder(std::string path) {
  if (path.empty()) path = ".";
  struct stat st;
  while (::stat(path.c_str(), &st) != 0) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // For "/x" the part before the slash is empty, so the root is named outright.
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
  return path;
}

VolumeKind volume_kind_of(const std::string& path, bool* exists) {
  const std::string real = existing_holder(path);
  // The two are equal only when no climb was needed.
  if (exists) *exists = real == path;
  struct statfs fs;
  if (::statfs(real.c_str(), &fs) != 0) return VolumeKind::kUnordered;  // unknown: move nothing
  if (static_cast<long>(fs.f_type) == kMsdosMagic) return VolumeKind::kFat;
  if (static_cast<long>(fs.f_type) != kFuseMagic) return VolumeKind::kUnordered;
  // The FUSE number does not tell FAT from, say, sshfs; the mount's type name does.
  return is_user_space_fat_type(volume_type_of(path)) ? VolumeKind::kUserSpaceFat
                                                      : VolumeKind::kUnordered;
}

std::string volume_type_of(const std::string& path) {
  // mount_type_in wants an absolute path without links, and realpath needs one that exists. It
  // allocates the result, which is freed below.
  char* absolute = ::realpath(existing_holder(path).c_str(), nullptr);
  if (!absolute) return {};
  const std::string type = mount_type_in(read_proc_file("/proc/self/mounts"), absolute);
  std::free(absolute);
  return type;
}

// FAT behind FUSE gives false here, as its magic number is that of FUSE.
bool on_kernel_fat(int fd) {
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && static_cast<long>(fs.f_type) == kMsdosMagic;
}

namespace {
constexpr long kExt4Magic = 0xEF53;  // ext2, ext3, ext4
constexpr long kXfsMagic = 0x58465342;
constexpr long kBtrfsMagic = 0x9123683E;
constexpr long kTmpfsMagic = 0x01021994;

// ext4, xfs, btrfs: a flush of the file system holds its names too.
bool journalled(long type) {
  return type == kExt4Magic || type == kXfsMagic || type == kBtrfsMagic;
}

// The journalled ones and tmpfs: local, and stamping a write with the clock.
bool local_disk(long type) { return journalled(type) || type == kTmpfsMagic; }
}  // namespace

bool stamps_with_clock(const std::string& dir) {
  struct statfs fs;
  if (::statfs(dir.empty() ? "." : dir.c_str(), &fs) != 0) return false;
  return local_disk(static_cast<long>(fs.f_type));
}

bool ignores_nonblock(int fd) {
  struct statfs fs;
  // Under mandatory locking a read or write can meet another's lock, and O_NONBLOCK then decides
  // between waiting and EAGAIN, so such a mount does not ignore the flag.
  if (::fstatfs(fd, &fs) != 0 || (fs.f_flags & ST_MANDLOCK) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  return local_disk(type) || type == kMsdosMagic;
}

bool syncfs_holds_directories(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  // tmpfs counts as local above but is not journalled, so it gives false.
  return journalled(static_cast<long>(fs.f_type));
}

// The lock table names files by device and inode, so the path is turned into these first; stat
// follows a link to its target. 0 also stands for a file that cannot be examined.
long lock_holder_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return 0;
  return flock_holder_in(read_proc_file("/proc/locks"), major(st.st_dev), minor(st.st_dev),
                         static_cast<std::uint64_t>(st.st_ino));
}

std::uint32_t available_memory() {
  const std::string meminfo = read_proc_file("/proc/meminfo");
  std::string_view rest = meminfo;
  std::string line;
  while (next_line(rest, line)) {
    unsigned long long kb = 0;
    if (std::sscanf(line.c_str(), "MemAvailable: %llu", &kb) == 1) {
      const unsigned long long bytes = kb * 1024ULL;
      // Capped, not wrapped: 8388608 kB is 8589934592 bytes, above the 32-bit limit, and gives
      // UINT32_MAX.
      return bytes > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(bytes);
    }
  }
  // Reached when the table could not be read or has no MemAvailable line.
  return 400000;
}

}  // namespace voxt
