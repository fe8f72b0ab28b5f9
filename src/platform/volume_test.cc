// What the kernel's tables say of this machine's volumes and locks.
#include "platform/volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "testing/posix_test_support.h"

namespace voxt {
namespace {

// The test directory lives on ext4 or tmpfs here: no slot order; a FAT
// volume is tried by tests/fat_test.sh under the kernel's vfat driver.
TEST_F(PosixPlatformTest, OnlyFatKeepsSlotOrder) {
  EXPECT_FALSE(pf().keeps_slot_order(env_->root + "/"));
  EXPECT_FALSE(pf().keeps_slot_order("/proc/"));
  EXPECT_FALSE(pf().keeps_slot_order(p("missing/")));
}

// The holder of the run lock is found in the kernel's table of locks.
TEST_F(PosixPlatformTest, RunLockHolderIsNamed) {
  put("voxt.lck", "");
  EXPECT_EQ(pf().lock_holder(p("voxt.lck")), 0);
  PosixPlatform other;
  ASSERT_TRUE(other.lock_run(p("VOXT.LCK"), 0));
  EXPECT_EQ(pf().lock_holder(p("voxt.lck")), static_cast<long>(::getpid()));
  EXPECT_FALSE(pf().lock_run(p("voxt.lck"), 0));
  EXPECT_EQ(pf().last_error(), EWOULDBLOCK);
  EXPECT_EQ(pf().lock_holder(p("missing.lck")), 0);
}

// A regular file of a local disk reads and writes alike whether or not it
// was opened not blocking; a pipe, a file of the kernel's tables, or one of
// a file system the list does not know, is set blocking again.
TEST_F(PosixPlatformTest, OnlyLocalDisksIgnoreNotBlocking) {
  put("own", "own\n");
  const int own = ::open(p("own").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(own, 0);
  const std::string type = pf().volume_type(env_->root + "/");
  const bool local = type == "ext4" || type == "ext3" || type == "ext2" || type == "xfs" ||
                     type == "btrfs" || type == "tmpfs" || type == "vfat";
  EXPECT_EQ(ignores_nonblock(own), local) << type;
  ::close(own);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_FALSE(ignores_nonblock(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
  const int table = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(table, 0);
  EXPECT_FALSE(ignores_nonblock(table));
  ::close(table);
  EXPECT_FALSE(ignores_nonblock(-1));
}

TEST_F(PosixPlatformTest, VolumeOfAPathNotMadeYetIsItsParents) {
  const std::string type = pf().volume_type(env_->root + "/");
  EXPECT_FALSE(type.empty());
  EXPECT_EQ(pf().volume_type(p("not/made/yet/")), type);
  EXPECT_EQ(pf().volume_kind(p("not/made/yet/")), pf().volume_kind(env_->root));
  EXPECT_TRUE(pf().may_write(env_->root));
  EXPECT_FALSE(pf().may_write(p("not/made/yet/")));
}

}  // namespace
}  // namespace voxt
