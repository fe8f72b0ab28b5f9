/*
 * Feeds small tables written as strings to the parsers, so the checks depend on neither the
 * machine's locks nor its mounts. The tables mix lines that must match with near misses, and the
 * order of their lines is part of what is checked.
 */
#include "platform/proc_files.h"

#include <gtest/gtest.h>

#include <string>

namespace voxt {
namespace {

TEST(ProcFiles, FlockHolderOfOneFile) {
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 11 08:01:4242 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 22 08:01:999 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 33 00:2c:4242 0 EOF\n"
      "3: -> FLOCK  ADVISORY  WRITE 44 08:01:4242 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 55 08:01:4242 0 EOF\n"
      "5: FLOCK  ADVISORY  WRITE 66 fd:0a:77 0 EOF\n"
      "6: FLOCK  ADVISORY  WRITE x 08:01:4242 0 EOF\n"
      "garbage\n";
  struct Row {
    unsigned major, minor;
    std::uint64_t inode;
    long holder;
  };
  // Inode 4242 is on two devices, so the inode alone does not settle the holder: 08:01 gives 55,
  // 00:2c gives 33.
  const Row rows[] = {
      {8, 1, 4242, 55},   // the POSIX lock and the waiter ("->") are not the holder
      {0, 0x2c, 4242, 33},
      {0xfd, 0x0a, 77, 66},
      {8, 1, 1, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.inode);
    EXPECT_EQ(flock_holder_in(locks, row.major, row.minor, row.inode), row.holder);
  }
  EXPECT_EQ(flock_holder_in("", 8, 1, 4242), 0);
}

TEST(ProcFiles, MountTypeOfTheLongestMountPoint) {
  // The doubled backslash puts a literal \040 in the text, as the kernel writes it. The last line
  // has two fields and is skipped.
  const std::string mounts =
      "/dev/sda1 / ext4 rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n"
      "/dev/sdb1 /srv/bbs vfat rw 0 0\n"
      "fusefat /srv/bbs/fuse fuse.fusefat rw 0 0\n"
      "/dev/sdc1 /mnt/with\\040blank vfat rw 0 0\n"
      "/dev/sdd1 /srv/bb ext4 rw 0 0\n"
      "short line\n";
  // "/srv/bbs/fuse/ARCH" lies under mount points of 1, 8 and 13 characters; the longest gives the
  // type.
  const std::pair<const char*, const char*> rows[] = {
      {"/home/sysop", "ext4"},
      {"/tmp", "tmpfs"},
      {"/srv/bbs", "vfat"},
      {"/srv/bbs/ARCH/MATH", "vfat"},
      {"/srv/bbs/fuse/ARCH", "fuse.fusefat"},
      {"/srv/bbsx", "ext4"},  // /srv/bbs is no parent of /srv/bbsx
      {"/mnt/with blank/a", "vfat"},
  };
  for (const auto& [path, type] : rows) {
    SCOPED_TRACE(path);
    EXPECT_EQ(mount_type_in(mounts, path), type);
  }
  EXPECT_EQ(mount_type_in("", "/x"), "");
  // A later mount on the same point hides the earlier one.
  EXPECT_EQ(mount_type_in("a /m vfat rw 0 0\nb /m fuse.fatfs rw 0 0\n", "/m/x"), "fuse.fatfs");
}

TEST(ProcFiles, UserSpaceFatTypes) {
  for (const char* type : {"fuse.fusefat", "fuse.fatfs", "fuse.FAT32"}) {
    EXPECT_TRUE(is_user_space_fat_type(type)) << type;
  }
  // Each fails one half of the test at least: "vfat" lacks the fuse prefix, "fuse.sshfs" and
  // "fuseblk" lack FAT.
  for (const char* type : {"vfat", "msdos", "fuse.sshfs", "fuseblk", "ext4", ""}) {
    EXPECT_FALSE(is_user_space_fat_type(type)) << type;
  }
}

}  // namespace
}  // namespace voxt
