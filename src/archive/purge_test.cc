/*
 * Runs the purge against a disk in memory. A test places files with chosen dates and times, sets
 * today's date where age matters, calls purge_directory, then compares what is left on the disk,
 * the name list and the report lines. The fixture gives one category on ARCH/NEWS/ with a
 * retention of one month; tests that need two categories or a fresh disk for each row build their
 * own platform and context. The name list and the report belong to the context and outlive a call,
 * so a loop that purges on the fixture has to clear both between rows.
 */
#include "archive/purge.h"

#include <gtest/gtest.h>

#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

// A disk on which one file cannot be deleted.
class TestPlatform : public MemoryPlatform {
 public:
  // Compared with the whole path, directory included, so a bare file name here would lock nothing.
  std::string locked;
  int lock_error = EPERM;
  Status delete_file(std::string_view path) override {
    if (path == locked) return fail(lock_error);
    return MemoryPlatform::delete_file(path);
  }
};

class PurgeTest : public ::testing::Test {
 protected:
  // The mode matters as much as the retention: a kDelete category archives nothing in its
  // directory and has no say in how long files stay there.
  PurgeTest() : ctx(mp) {
    test::fill_tagged_catalogue(ctx);
    ctx.category_count = 1;
    cat().path_dir = "ARCH/NEWS/";
    cat().keep_months = "1";
    cat().overwrite_mode = OverwriteMode::kNewName;
    mp.add_directory("ARCH/NEWS");
  }
  Category& cat() { return ctx.categories[CategorySlot(1)]; }
  std::vector<std::string>& list() { return ctx.name_lists.names[CategorySlot(1)]; }
  // Spelled out here, while the other expected texts are taken from the context with ctx.message.
  static constexpr const char* kFull = "plein : nouveaux messages non archives\n";
  static std::string line(const std::string& name, const std::string& text,
                          const std::string& detail) {
    return test::report_line(name, "", text, detail);
  }
  // The default time, 00:00:00, is the sign of a file the server wrote, so a file added without a
  // time can expire; pass another time to keep it out of the purge whatever its date.
  void add(const std::string& name, DosDate date, DosTime time = 0) {
    mp.add_file("ARCH/NEWS/" + name, "x\r\n", date, time);
  }

  // Must stay declared before ctx: members are built in this order and destroyed in reverse, and
  // ctx holds a reference to the platform.
  TestPlatform mp;
  RunContext ctx;
  SpoolWriter spool;
};

// The number is year * 360 + month * 30 + day: 1995 * 360 = 718200, and 15 January adds 30 + 15
// for 718245. A month later is exactly 30 more.
TEST_F(PurgeTest, DayNumbers) {
  EXPECT_EQ(day_number(1995, 1, 15), 718245);
  EXPECT_EQ(day_number(1995, 2, 15), 718275);
  EXPECT_EQ(day_number(1996, 1, 1), 718591);
}

// Reading stops at the first character that is no digit, so 3X gives 3. Text without a leading
// digit gives 0, which as a retention means for ever, so a malformed value deletes nothing.
TEST_F(PurgeTest, KeepMonthsLeadingDigits) {
  const struct {
    const char* text;
    int value;
  } rows[] = {{"1", 1}, {"12", 12}, {"99", 99}, {"0", 0}, {"", 0}, {"X", 0}, {"3X", 3}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    cat().keep_months = r.text;
    EXPECT_EQ(keep_months_value(cat()), r.value);
  }
}

// Two categories archive into one directory: whichever purges it, a file
// stays as long as either would keep it.
TEST_F(PurgeTest, SharedDirectoryKeepsFilesForTheLongestRetention) {
  const struct {
    const char* first;
    const char* second;
    OverwriteMode second_mode;
    int purging;
    bool deleted;
  } rows[] = {
      {"1", "6", OverwriteMode::kNewName, 1, false},  // two months old: the second keeps it six
      {"6", "1", OverwriteMode::kReplace, 2, false},
      {"1", "0", OverwriteMode::kNewName, 1, false},  // 0 keeps it for ever
      {"0", "1", OverwriteMode::kNewName, 2, false},
      {"1", "2", OverwriteMode::kNewName, 2, true},  // both would let it go
      {"1", "6", OverwriteMode::kDelete, 1, true},   // a DEL category archives nothing there
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.first) + " and " + r.second + ", purged by " +
                 std::to_string(r.purging));
    TestPlatform disk;
    RunContext shared(disk);
    SpoolWriter no_spool;
    shared.category_count = 2;
    for (int c = 1; c <= 2; ++c) {
      shared.categories[CategorySlot(c)].path_dir = "ARCH/NEWS/";
      shared.categories[CategorySlot(c)].overwrite_mode = OverwriteMode::kNewName;
    }
    shared.categories[CategorySlot(1)].keep_months = r.first;
    shared.categories[CategorySlot(2)].keep_months = r.second;
    shared.categories[CategorySlot(2)].overwrite_mode = r.second_mode;
    // Slot 2 uses the name list of slot 1, as categories on one directory do; the rows purged by 2
    // check that the longest retention still wins from that side.
    shared.name_lists.shares_list_of[CategorySlot(2)] = CategorySlot(1);
    // From 15 January to 20 March is 718310 - 718245 = 65 days: past one month (30) and two (60),
    // but short of six (180).
    disk.set_today({1995, 3, 20});
    disk.add_file("ARCH/NEWS/OLD.TXT", "x\r\n", make_dos_date(1995, 1, 15), 0);
    purge_directory(shared, no_spool, CategorySlot(r.purging));
    EXPECT_EQ(!disk.has_file("ARCH/NEWS/OLD.TXT"), r.deleted);
  }
}

// A file goes once its age reaches 30 days for each month kept, the limit itself included: 15
// January to 14 February is 29 and stays, to 15 February is 30 and goes. 31 January is 718261, so
// 28 February makes 27 and 1 March makes 30. For twelve months the limit is 360: 5 March to 5
// March reaches it, 6 March to 5 March is 359.
TEST_F(PurgeTest, AgeOnTheThirtyDayCalendar) {
  const struct {
    const char* keep;
    CalendarDate file;
    CalendarDate today;
    bool deleted;
  } rows[] = {
      {"1", {1995, 1, 15}, {1995, 2, 14}, false}, {"1", {1995, 1, 15}, {1995, 2, 15}, true},
      {"1", {1995, 1, 31}, {1995, 2, 28}, false}, {"1", {1995, 1, 31}, {1995, 3, 1}, true},
      {"1", {1995, 12, 1}, {1996, 1, 1}, true},   {"0", {1981, 1, 1}, {2020, 1, 1}, false},
      {"1", {1995, 6, 1}, {1995, 3, 5}, false},  // dated in the future
      {"12", {1994, 3, 5}, {1995, 3, 5}, true},   {"12", {1994, 3, 6}, {1995, 3, 5}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.keep) + " " + std::to_string(r.file.year) + "-" +
                 std::to_string(r.file.month) + "-" + std::to_string(r.file.day) + " / " +
                 std::to_string(r.today.year) + "-" + std::to_string(r.today.month) + "-" +
                 std::to_string(r.today.day));
    // The purge adds to the names already in the list, so one kept by an earlier row would show up
    // again in this one.
    list().clear();
    ctx.report.clear();
    cat().keep_months = r.keep;
    add("000123", make_dos_date(r.file.year, r.file.month, r.file.day));
    mp.set_today(r.today);
    purge_directory(ctx, spool, CategorySlot(1));
    EXPECT_EQ(mp.has_file("ARCH/NEWS/000123"), !r.deleted);
    if (r.deleted) {
      EXPECT_TRUE(list().empty());
      // ASSERT, not EXPECT: with no line in the report, the indexing below would read past its
      // end.
      ASSERT_EQ(ctx.report.size(), 1u);
      EXPECT_EQ(ctx.report[0].text,
                line("ARCH/NEWS/000123", ctx.message(Text::kExpiredDeleted), "\n"));
      EXPECT_EQ(ctx.report[0].category, 1);
    } else {
      EXPECT_EQ(list(), std::vector<std::string>{"000123"});
      EXPECT_TRUE(ctx.report.empty());
    }
  }
}

TEST_F(PurgeTest, OnlyServerWrittenFilesGoAndIndexesStayOutOfTheList) {
  const DosDate old = make_dos_date(1990, 1, 1);
  mp.set_today({1995, 3, 5});
  add("A", old);
  // Two seconds is the smallest step a DOS time can hold, so this is the nearest a file can come
  // to midnight and still not count as the server's.
  add("B", old, make_dos_time(0, 0, 2));
  add("NEWS.IDX", old);
  add("C", old);
  add("D", old, make_dos_time(10, 0, 0));
  // Recent, so it stays on the disk, yet it must be missing from the list: index files are kept
  // out by name, not by age.
  add("OLD.IDX", make_dos_date(1995, 3, 1));
  purge_directory(ctx, spool, CategorySlot(1));
  EXPECT_EQ(list(), (std::vector<std::string>{"B", "D"}));
  EXPECT_FALSE(mp.has_file("ARCH/NEWS/A"));
  EXPECT_TRUE(mp.has_file("ARCH/NEWS/B"));
  EXPECT_FALSE(mp.has_file("ARCH/NEWS/NEWS.IDX"));
  EXPECT_FALSE(mp.has_file("ARCH/NEWS/C"));
  EXPECT_TRUE(mp.has_file("ARCH/NEWS/OLD.IDX"));
  ASSERT_EQ(ctx.report.size(), 3u);  // in directory order
  EXPECT_EQ(ctx.report[0].text, line("ARCH/NEWS/A", ctx.message(Text::kExpiredDeleted), "\n"));
  EXPECT_EQ(ctx.report[1].text,
            line("ARCH/NEWS/NEWS.IDX", ctx.message(Text::kExpiredDeleted), "\n"));
  EXPECT_EQ(ctx.report[2].text, line("ARCH/NEWS/C", ctx.message(Text::kExpiredDeleted), "\n"));
}

TEST_F(PurgeTest, RefusedNamesAreReportedAndCanStillExpire) {
  // Fills the list to its limit beforehand, so that both files added below are refused a place.
  for (int i = 0; i < kMaxNames; ++i) list().push_back("N" + std::to_string(i));
  mp.set_today({1995, 3, 5});
  add("OLD", make_dos_date(1990, 1, 1));
  add("NEW", make_dos_date(1995, 3, 5));
  purge_directory(ctx, spool, CategorySlot(1));
  EXPECT_FALSE(mp.has_file("ARCH/NEWS/OLD"));
  ASSERT_EQ(ctx.report.size(), 4u);
  EXPECT_EQ(ctx.report[0].text, line("OLD", ctx.message(Text::kNoFreeNameIn), "ARCH/NEWS/\n"));
  // Being refused does not end the handling of a file: OLD is first reported as having no place,
  // then deleted for its age.
  EXPECT_EQ(ctx.report[1].text, line("ARCH/NEWS/OLD", ctx.message(Text::kExpiredDeleted), "\n"));
  EXPECT_EQ(ctx.report[2].text, line("NEW", ctx.message(Text::kNoFreeNameIn), "ARCH/NEWS/\n"));
  EXPECT_EQ(ctx.report[3].text, line("ARCH/NEWS/", kFull, "\n"));
  // OLD never had a place, so deleting it frees none and the names there before are untouched.
  EXPECT_EQ(list().size(), static_cast<std::size_t>(kMaxNames));
}

// A directory far past what its list holds: its owner gets the first few
// refused names, how many more, and that nothing new is filed there; the
// report table keeps room for every other owner.
TEST_F(PurgeTest, AnOverflowingDirectoryTakesAFewLinesOnly) {
  // The time of 1 keeps these files from expiring whatever today's date is, so the lines counted
  // below can only come from the overflow.
  for (int i = 0; i < 2000; ++i) add("F" + std::to_string(i), make_dos_date(1995, 3, 1), 1);
  purge_directory(ctx, spool, CategorySlot(1));
  ASSERT_EQ(ctx.report.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(
        ctx.report[static_cast<std::size_t>(i)].text,
        line("F" + std::to_string(500 + i), ctx.message(Text::kNoFreeNameIn), "ARCH/NEWS/\n"));
  }
  // 2000 files less the 500 listed leaves 1500 refused; F500 to F502 are named, and the other 1497
  // share this line.
  EXPECT_EQ(ctx.report[3].text,
            line("1497 autres fichiers", ctx.message(Text::kNoFreeNameIn), "ARCH/NEWS/\n"));
  EXPECT_EQ(ctx.report[4].text, line("ARCH/NEWS/", kFull, "\n"));
  EXPECT_NE(mp.errors().find("ARCH/NEWS/ holds 1500 files more than the 500"), std::string::npos)
      << mp.errors();
}

// A file the disk refuses to delete (EPERM: this file) is reported and the
// walk goes on. A failure that may pass, or a directory that may not be
// written, stops the walk: the caller stops the scan at its message, and
// the next run purges again.
TEST_F(PurgeTest, FileThatCannotBeDeletedStaysInTheList) {
  for (const int error : {EPERM, EIO, EACCES, ENOSPC}) {
    SCOPED_TRACE(error);
    TestPlatform disk;
    disk.add_directory("ARCH/NEWS");
    RunContext shared(disk);
    SpoolWriter no_spool;
    // Same catalogue and categories as the fixture, so the texts expected through ctx.message
    // match the lines written through shared.
    shared.catalogue = ctx.catalogue;
    shared.categories = ctx.categories;
    shared.category_count = ctx.category_count;
    disk.set_today({1995, 3, 5});
    disk.add_file("ARCH/NEWS/A", "x", make_dos_date(1990, 1, 1), 0);
    disk.add_file("ARCH/NEWS/B", "x", make_dos_date(1990, 1, 1), 0);
    disk.locked = "ARCH/NEWS/A";
    disk.lock_error = error;
    std::string failed;
    const bool stops = error != EPERM;
    EXPECT_EQ(purge_directory(shared, no_spool, CategorySlot(1), &failed), stops ? error : 0);
    EXPECT_TRUE(disk.has_file("ARCH/NEWS/A"));
    // The same list in both outcomes: A keeps its name because its file is still there, while B is
    // absent either because it was deleted or because the walk stopped before it.
    EXPECT_EQ(shared.name_lists.names[CategorySlot(1)], std::vector<std::string>{"A"});
    EXPECT_EQ(shared.name_lists.incomplete[CategorySlot(1)], stops);
    if (stops) {
      EXPECT_EQ(failed, "ARCH/NEWS/A");
      EXPECT_TRUE(disk.has_file("ARCH/NEWS/B"));
      EXPECT_TRUE(shared.report.empty());
      // The two report lines checked below exist only when the walk went on, in the EPERM row.
      continue;
    }
    ASSERT_EQ(shared.report.size(), 2u);
    EXPECT_EQ(shared.report[0].text,
              line("ARCH/NEWS/A", ctx.message(Text::kCannotDeleteExpired), "\n"));
    EXPECT_EQ(shared.report[1].text, line("ARCH/NEWS/B", ctx.message(Text::kExpiredDeleted), "\n"));
  }
}

TEST_F(PurgeTest, MissingDirectoryEndsQuietly) {
  cat().path_dir = "ARCH/NONE/";
  purge_directory(ctx, spool, CategorySlot(1));
  EXPECT_TRUE(list().empty());
  EXPECT_TRUE(ctx.report.empty());
}

TEST_F(PurgeTest, LeftoverTemporaryFilesGo) {
  // The name starts with kTempPrefix, the mark of a file left half written; it must go from the
  // disk and never enter the list.
  const std::string temp = "ARCH/NEWS/" + std::string(kTempPrefix) + "123.0";
  mp.add_file(temp, "half");
  add("A", make_dos_date(1995, 3, 5));
  purge_directory(ctx, spool, CategorySlot(1));
  EXPECT_FALSE(mp.has_file(temp));
  EXPECT_EQ(list(), std::vector<std::string>{"A"});
}

TEST_F(PurgeTest, DebugLines) {
  ctx.debug_mode = true;
  mp.set_today({1995, 3, 5});
  add("A", make_dos_date(1995, 3, 5));
  add("B", make_dos_date(1995, 3, 5), make_dos_time(1, 0, 0));
  purge_directory(ctx, spool, CategorySlot(1));
  const std::string& out = mp.console();
  // A has the server's time and is followed by its name and a 0 before the line for B; the spaces
  // are part of the expected output.
  EXPECT_NE(out.find("ok pour 1  ARCH/NEWS/ A \n A  0  : ok pour 1  ARCH/NEWS/ B \n"),
            std::string::npos)
      << out;
  // The finished list is shown with positions counted from 0.
  EXPECT_NE(out.find("0 -  A  1 -  B  \n"), std::string::npos) << out;
}

}  // namespace
}  // namespace voxt
