/*
 * Checks the fault-injecting platform over an in-memory one, so that each test can compare what
 * the wrapper reports with what really reached the files. The tests cover counting and the path
 * log, one-time and persistent faults, the effect and error of single faults, the cause carried by
 * a Status, and the path filter. Counts run on through a test unless reset, so the number given to
 * fail_at often depends on the calls made before it.
 */
#include "testing/fault_platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/memory_platform.h"

namespace voxt {
namespace {

// Writes bytes through a fresh file; true when the whole write and close held.
bool put(Platform& p, const std::string& path, const std::string& bytes) {
  auto f = p.open_file(path, "wb");
  if (!f) return false;
  const Status wrote = f->write(bytes);
  // close stands first so that it runs even when the write failed; the buffered bytes may only
  // fail there.
  return f->close() && wrote;
}

TEST(FaultPlatform, CountsEveryKindIncludingCallsOnOpenFiles) {
  MemoryPlatform mem;
  FaultPlatform p(mem);
  ASSERT_TRUE(put(p, "A", "abc"));
  {
    auto f = p.open_file("A", "r+b");
    ASSERT_TRUE(f);
    char buf[8];
    EXPECT_EQ(f->read(buf, sizeof buf), 3u);
    EXPECT_TRUE(f->set_stamp(make_dos_date(1995, 1, 1), 0));
    EXPECT_TRUE(f->sync());
  }
  EXPECT_TRUE(p.make_directory("D"));
  EXPECT_TRUE(p.rename_file("A", "D/B"));
  ASSERT_TRUE(put(p, "C", "c"));
  EXPECT_TRUE(p.replace_file("C", "D/B"));
  EXPECT_TRUE(p.delete_file("D/B"));
  EXPECT_TRUE(p.sync_all());

  // Two opens by put and one for the r+b block.
  EXPECT_EQ(p.calls(FaultKind::kOpen), 3);
  EXPECT_EQ(p.calls(FaultKind::kWrite), 2);
  // Only a lower bound: File may ask the raw file again after the 3 bytes to find the end.
  EXPECT_GE(p.calls(FaultKind::kRead), 1);
  EXPECT_EQ(p.calls(FaultKind::kSetStamp), 1);
  // One sync on the open file and one sync_all; neither appears in the path log.
  EXPECT_EQ(p.calls(FaultKind::kSync), 2);
  EXPECT_EQ(p.calls(FaultKind::kMakeDirectory), 1);
  EXPECT_EQ(p.calls(FaultKind::kRename), 2);
  EXPECT_EQ(p.calls(FaultKind::kDelete), 1);
  EXPECT_EQ(p.failures(), 0);
  EXPECT_FALSE(mem.has_file("D/B"));
  EXPECT_EQ(p.path_log(), (std::vector<std::string>{"open A", "open A", "mkdir D", "rename A D/B",
                                                    "open C", "rename C D/B", "delete D/B"}));
}

TEST(FaultPlatform, FailsTheNthCallOnceOrFromThenOn) {
  for (const bool persistent : {false, true}) {
    SCOPED_TRACE(persistent ? "persistent" : "once");
    MemoryPlatform mem;
    mem.add_file("A", "a");
    FaultPlatform p(mem);
    p.fail_at(FaultKind::kOpen, 2, persistent);
    EXPECT_TRUE(p.open_file("A", "rb"));
    EXPECT_FALSE(p.open_file("A", "rb"));
    EXPECT_EQ(p.last_error(), EACCES);
    // The third open passes only when the fault struck once, hence 1 failure against 2 below.
    EXPECT_EQ(p.open_file("A", "rb") != nullptr, !persistent);
    EXPECT_EQ(p.failures(), persistent ? 2 : 1);
    EXPECT_EQ(p.first_failure(), "open #2 on A");
    EXPECT_EQ(p.calls(FaultKind::kOpen), 3);
  }
}

TEST(FaultPlatform, EachFaultActsLikeTheDisk) {
  MemoryPlatform mem;
  mem.add_file("A", "0123456789");
  FaultPlatform p(mem);

  p.fail_at(FaultKind::kWrite, 1);
  // The close flushes 6 bytes in one raw write, of which 3 are kept.
  EXPECT_FALSE(put(p, "W", "abcdef"));
  EXPECT_EQ(mem.contents("W"), "abc");  // a short write
  EXPECT_EQ(p.last_error(), ENOSPC);

  p.fail_at(FaultKind::kRead, 1);
  {
    auto f = p.open_file("A", "rb");
    ASSERT_TRUE(f);
    char buf[4];
    // File turns the raw -1 into 0 bytes, so only the error code tells this from an empty file.
    EXPECT_EQ(f->read(buf, sizeof buf), 0u);
  }
  EXPECT_EQ(p.last_error(), EIO);

  p.fail_at(FaultKind::kSetStamp, 1);
  p.fail_at(FaultKind::kSync, 1);
  {
    auto f = p.open_file("A", "rb");
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->set_stamp(0, 0));
    EXPECT_FALSE(f->sync());
  }
  p.fail_at(FaultKind::kRename, 1);
  EXPECT_FALSE(p.rename_file("A", "B"));
  EXPECT_TRUE(mem.has_file("A"));
  // The rename above was number 1 and counts were not reset, so this replace is number 2.
  p.fail_at(FaultKind::kRename, 2);
  EXPECT_FALSE(p.replace_file("A", "W"));
  EXPECT_EQ(mem.contents("W"), "abc");
  p.fail_at(FaultKind::kDelete, 1);
  EXPECT_FALSE(p.delete_file("A"));
  EXPECT_TRUE(mem.has_file("A"));
  // An explicit code takes the place of the usual ENOSPC.
  p.fail_at(FaultKind::kMakeDirectory, 1, false, ENOENT);
  EXPECT_FALSE(p.make_directory("D"));
  EXPECT_EQ(p.last_error(), ENOENT);
  EXPECT_FALSE(mem.has_directory("D"));
  // Write, read, set_stamp, sync, two renames, delete and make_directory.
  EXPECT_EQ(p.failures(), 8);
  EXPECT_EQ(p.first_failure(), "write #1 on W");

  // A failure of the inner platform keeps its own error.
  p.clear_faults();
  EXPECT_FALSE(p.delete_file("NONE"));
  EXPECT_EQ(p.last_error(), ENOENT);
  p.reset_counts();
  EXPECT_EQ(p.calls(FaultKind::kDelete), 0);
  EXPECT_EQ(p.failures(), 0);
}

// A call made to fail gives the cause last_error() gives, and whether a
// retry may help; a write's failure stays with the file to its close.
TEST(FaultPlatform, FailuresCarryTheirCause) {
  MemoryPlatform mem;
  mem.add_file("A", "0123456789");
  FaultPlatform p(mem);
  p.fail_at(FaultKind::kDelete, 1);
  const Status deleted = p.delete_file("A");
  EXPECT_EQ(deleted.error(), EACCES);
  EXPECT_FALSE(deleted.temporary());
  p.fail_at(FaultKind::kRename, 1);
  const Status renamed = p.rename_file("A", "B");
  EXPECT_EQ(renamed.error(), EIO);
  EXPECT_EQ(p.last_error(), EIO);
  // The same EIO is expected from the Status and from last_error(), and it counts as temporary,
  // unlike the EACCES above.
  EXPECT_TRUE(renamed.temporary());
  p.fail_at(FaultKind::kWrite, 1);
  auto f = p.open_file("W", "wb");
  ASSERT_TRUE(f);
  f->write("abc").ignore_error();  // in the buffer: the close writes it
  const Status closed = f->close();
  EXPECT_EQ(closed.error(), ENOSPC);
  EXPECT_TRUE(closed.temporary());
  // The inner platform's failure keeps its own cause.
  p.clear_faults();
  const Status missing = p.delete_file("NONE");
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_FALSE(missing.temporary());
}

TEST(FaultPlatform, PathFilterLeavesOtherPathsAlone) {
  MemoryPlatform mem;
  FaultPlatform p(mem);
  p.only_paths([](std::string_view path) { return path.substr(0, 4) == "WORK"; });
  // Only WORK paths count: WORK1 takes write 1, WORK2 fails as write 2, and KEEP2 passes although
  // the fault is persistent.
  p.fail_at(FaultKind::kWrite, 2, true);
  p.fail_at(FaultKind::kDelete, 1);
  EXPECT_TRUE(put(p, "KEEP", "k"));
  EXPECT_TRUE(put(p, "WORK1", "w"));  // the first write on a WORK path
  EXPECT_FALSE(put(p, "WORK2", "w"));
  EXPECT_TRUE(put(p, "KEEP2", "k"));
  EXPECT_EQ(p.calls(FaultKind::kWrite), 2);
  // Filtered out and so not counted, which leaves delete number 1 for WORK1.
  EXPECT_TRUE(p.delete_file("KEEP"));
  EXPECT_FALSE(p.delete_file("WORK1"));
  EXPECT_EQ(p.path_log().front(), "open KEEP");  // every call is still logged
  p.fail_at(FaultKind::kSync, 1);
  EXPECT_FALSE(p.sync_all());  // no path: never filtered out
  p.only_paths(nullptr);
  // One delete has been counted so far, so this arms number 2, the very next one.
  p.fail_at(FaultKind::kDelete, p.calls(FaultKind::kDelete) + 1);
  EXPECT_FALSE(p.delete_file("KEEP2"));
}

}  // namespace
}  // namespace voxt
