// The run lock between two holders in one process (flock is per open file).
#include "platform/run_lock.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/posix_test_support.h"

namespace voxt {
namespace {

TEST_F(PosixPlatformTest, RunLockIsExclusive) {
  EXPECT_TRUE(pf().lock_run(p("voxt.lck"), 0));
  EXPECT_TRUE(pf().lock_run(p("voxt.lck"), 0));  // already ours
  PosixPlatform other;
  EXPECT_FALSE(other.lock_run(p("voxt.lck"), 0));
}

// A wait that runs out says so, having shown what there was to show first;
// a link planted as the lock is refused, not followed.
TEST_F(PosixPlatformTest, RunLockWaitsThenGivesUp) {
  RunLock held, waiting;
  ASSERT_TRUE(held.take(p("voxt.lck"), 0, {}));
  int waits = 0;
  const Status taken = waiting.take(p("voxt.lck"), 0, [&waits] { ++waits; });
  EXPECT_FALSE(taken);
  EXPECT_EQ(taken.error(), EWOULDBLOCK);
  EXPECT_EQ(waits, 1);
  ASSERT_EQ(::symlink(p("voxt.lck").c_str(), p("link.lck").c_str()), 0);
  RunLock linked;
  EXPECT_EQ(linked.take(p("link.lck"), 0, {}).error(), kErrorNotRegular);
}

}  // namespace
}  // namespace voxt
