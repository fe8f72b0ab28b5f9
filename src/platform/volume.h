// What the kernel tells of the volume that holds a path and of the locks on
// it: the file system's magic number, its mount (/proc/self/mounts), the
// holder of a lock (/proc/locks), the memory left (/proc/meminfo).
// The paths are as the file system has them (resolved already).
#ifndef VOXT_PLATFORM_VOLUME_H
#define VOXT_PLATFORM_VOLUME_H

#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace voxt {

// The nearest existing directory that holds path, or would hold it.
std::string existing_holder(std::string path);
// The kind of volume holding path (or its nearest existing parent); unknown
// counts as kUnordered, which moves nothing. exists: set to whether path
// itself exists.
VolumeKind volume_kind_of(const std::string& path, bool* exists = nullptr);
// The file system type of that volume as its mount names it; "" when not
// known.
std::string volume_type_of(const std::string& path);
// True when the open file lies on the kernel's vfat or msdos.
bool on_kernel_fat(int fd);
// True when a syncfs of the file system of fd also makes its changes of
// names durable (a journalling one), so its directories need no flush.
bool syncfs_holds_directories(int fd);
// True when the open regular file lies on a local disk file system (ext2/3/4,
// xfs, btrfs, tmpfs, the kernel's FAT) mounted without mandatory locks:
// there its reads and writes do not heed O_NONBLOCK. A network or user-space
// file system may.
bool ignores_nonblock(int fd);
// True when the file system holding the directory is a local one that
// stamps a write with the system's clock (ext2/3/4, xfs, btrfs, tmpfs): a
// file's time is then the clock's at its last write, in no other zone.
bool stamps_with_clock(const std::string& dir);
// The process id holding a flock on the file at path; 0 when none or not known.
long lock_holder_of(const std::string& path);
// Bytes of memory available, at most UINT32_MAX; 400000 when not known.
std::uint32_t available_memory();

}  // namespace voxt

#endif  // VOXT_PLATFORM_VOLUME_H
