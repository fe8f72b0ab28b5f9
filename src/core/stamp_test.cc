/*
 * Runs stamp_file on files held in memory, with a fault layer between the context and the memory
 * platform. The tests prepare files and look at results through mp itself, so an injected fault
 * touches only the calls stamp_file makes.
 */
#include "core/stamp.h"

#include <gtest/gtest.h>

#include "testing/fault_platform.h"
#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

class StampTest : public ::testing::Test {
 protected:
  StampTest() : ctx(faults) { test::fill_tagged_catalogue(ctx); }
  MemoryPlatform mp;
  // Each member refers to the one before it, so the order mp, faults, ctx has to stay.
  FaultPlatform faults{mp};  // stamps that cannot be read or set
  RunContext ctx;
};

const std::string kCannotRead = test::tagged(Text::kCannotReadDate);
const std::string kCannotWrite = test::tagged(Text::kCannotWriteDate);

TEST_F(StampTest, ClearsTheTimeKeepsTheDateGivesTheLengthOnDisk) {
  const DosDate date = make_dos_date(1995, 1, 15);
  mp.add_file("ARCH/A.TXT", "ab\r\ncd\r\n", date, make_dos_time(13, 47, 58));
  stamp_file(ctx, "ARCH/A.TXT");
  DosDate d = 0;
  // Starts at 1 so that the 0 expected below can only come from the stamp read back.
  DosTime t = 1;
  ASSERT_TRUE(mp.stamp_of("ARCH/A.TXT", d, t));
  EXPECT_EQ(d, date);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(mp.contents("ARCH/A.TXT"), "ab\r\ncd\r\n");
  EXPECT_EQ(mp.console(), "");

  // A later read through an open file sees the same stamp.
  auto f = mp.open_file("arch/a.txt", "rt");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->get_stamp(d, t));
  EXPECT_EQ(t, 0);
  EXPECT_EQ(d, date);
}

TEST_F(StampTest, EmptyFileAndMissingFile) {
  mp.add_file("ARCH/E.TXT", "");
  stamp_file(ctx, "ARCH/E.TXT");
  EXPECT_EQ(mp.console(), "");
  stamp_file(ctx, "ARCH/NONE.TXT");
  // The path and the message follow each other with nothing between them.
  EXPECT_EQ(mp.console(), "ARCH/NONE.TXT" + kCannotRead);
}

TEST_F(StampTest, StampFailuresShowThePathAndTheMessage) {
  const struct {
    FaultKind fault;
    std::string console;
  } rows[] = {{FaultKind::kGetStamp, "ARCH/A.TXT" + kCannotRead},
              {FaultKind::kSetStamp, "ARCH/A.TXT" + kCannotWrite}};
  for (const auto& r : rows) {
    SCOPED_TRACE(fault_kind_name(r.fault));
    const DosTime time = make_dos_time(13, 47, 58);
    mp.add_file("ARCH/A.TXT", "abc", make_dos_date(1995, 1, 15), time);
    mp.clear_console();
    // A fault left from the row before would otherwise still be set in this one.
    faults.clear_faults();
    faults.fail_at(r.fault, 1, true);
    stamp_file(ctx, "ARCH/A.TXT");
    EXPECT_EQ(mp.console(), r.console);
    DosDate d = 0;
    DosTime t = 0;
    ASSERT_TRUE(mp.stamp_of("ARCH/A.TXT", d, t));
    // After either failure the file keeps 13:47:58: a stamp that could not be read is not
    // overwritten with a zero time.
    EXPECT_EQ(t, time);
  }
}

}  // namespace
}  // namespace voxt
