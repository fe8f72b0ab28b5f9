// The raw file on a real disk: a write that fails, a date DOS cannot hold.
#include "platform/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/posix_platform.h"
#include "testing/posix_test_support.h"

namespace voxt {
namespace {

TEST_F(PosixPlatformTest, FailedWriteFailsClose) {
  auto f = pf().open_file("/dev/full", "wb");
  if (!f) GTEST_SKIP() << "no /dev/full";
  f->write(std::string(20000, 'x')).ignore_error();  // may only fill the buffer
  const Status more = f->write("more");
  EXPECT_FALSE(more);
  EXPECT_EQ(more.error(), ENOSPC);
  const Status closed = f->close();
  EXPECT_FALSE(closed);
  EXPECT_EQ(closed.error(), ENOSPC);  // the write's cause, kept to the close
  EXPECT_TRUE(closed.temporary());
}

// Run by the power-cut bed in user-mode Linux on a vfat volume, under a
// tracer that stops a probe at its flush of the file it names (PROBE.TXT,
// NEW.TXT): the volume then shows what the kernel's flush of that file
// starts from.
class PosixFatProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("VOXT_FAT_PROBE_DIR");
    if (!dir) GTEST_SKIP() << "run by tests/power_cut_bed.py on a vfat volume";
    dir_ = dir;
    ASSERT_EQ(platform_.volume_kind(dir_), VolumeKind::kFat);
  }
  std::string dir_;
  PosixPlatform platform_;
};

// The file's entry goes first in its flush: its data and clusters must be
// on disk already.
TEST_F(PosixFatProbe, WritesAFileOfThreeClustersAndSyncsIt) {
  auto f = platform_.open_file(dir_ + "/PROBE.TXT", "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->write(std::string(5000, 'p')));
  ASSERT_TRUE(f->sync());
  ASSERT_TRUE(f->close());
}

// OLD.TXT made and flushed beforehand: nothing of the rename may be on disk
// before NEW.TXT's flush, which writes the size and clusters of the new
// entry.
TEST_F(PosixFatProbe, RenamesAFlushedFileAndSyncsIt) {
  ASSERT_TRUE(platform_.rename_file(dir_ + "/OLD.TXT", dir_ + "/NEW.TXT"));
  ASSERT_TRUE(platform_.sync_file(dir_ + "/NEW.TXT"));
}

TEST_F(PosixPlatformTest, EarlyDatesReadAs1980) {
  put("old.txt", "o");
  struct tm tm {};
  tm.tm_year = 75;
  tm.tm_mon = 5;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&tm), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p("old.txt").c_str(), times, 0), 0);
  auto f = pf().open_file(p("old.txt"), "rb");
  ASSERT_NE(f, nullptr);
  DosDate date = 0;
  DosTime time = 0;
  ASSERT_TRUE(f->get_stamp(date, time));
  EXPECT_EQ(date, make_dos_date(1980, 1, 1));
}

}  // namespace
}  // namespace voxt
