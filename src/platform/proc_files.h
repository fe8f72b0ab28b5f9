// What the server reads of the kernel's own tables: who holds a lock
// (/proc/locks) and which mount holds a path (/proc/self/mounts).
#ifndef VOXT_PLATFORM_PROC_FILES_H
#define VOXT_PLATFORM_PROC_FILES_H

#include <cstdint>
#include <string>
#include <string_view>

namespace voxt {

// The process id on the first FLOCK line of locks (the text of /proc/locks)
// that is held (not waited for, "->") on the file of that device and inode;
// 0 when there is none.
long flock_holder_in(std::string_view locks, unsigned major, unsigned minor, std::uint64_t inode);

// The file system type of the mount that holds path (absolute, without links)
// in mounts (the text of /proc/self/mounts): the longest mount point that is
// path or one of its parents. "" when none is.
std::string mount_type_in(std::string_view mounts, std::string_view path);

// A FAT file system served by a driver in user space: a FUSE mount whose
// type names FAT ("fuse.fusefat", "fuse.fatfs"), whatever the case.
bool is_user_space_fat_type(std::string_view type);

}  // namespace voxt

#endif  // VOXT_PLATFORM_PROC_FILES_H
