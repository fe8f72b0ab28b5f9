/*
 * Exercises the choice of a category for a record, and the creation of its directory, against a
 * disk held in memory. A test fills category slots, then match puts a sender and a recipient into
 * the work record and calls match_category; the outcome is read from the returned slot, the
 * console, the report, the scan stop and the number of creations tried. The run state lasts for
 * the whole test, so successive calls act as successive records of one run and their order
 * matters.
 */
#include "archive/match.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "archive/archive_run.h"
#include "core/run_context.h"
#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

// Counts the creations tried.
class CountingPlatform : public MemoryPlatform {
 public:
  Status make_directory(std::string_view path) override {
    // Counted before the call, so an attempt that fails because the directory exists counts too.
    ++tries;
    return MemoryPlatform::make_directory(path);
  }
  int tries = 0;
};

class MatchTest : public ::testing::Test {
 protected:
  MatchTest() : ctx(mp) {
    test::fill_catalogue(ctx);
    // The parent of the directories most tests use: without it their creation would fail as a
    // missing path and stop the scan.
    mp.add_directory("ARC");
  }

  // The recipient filter comes before the sender filter here, the reverse of the argument order of
  // match.
  void add_category(int c, std::string to, std::string from, std::string path) {
    Category& cat = ctx.categories[CategorySlot(c)];
    cat.to_filter = std::move(to);
    cat.from_filter = std::move(from);
    cat.path_dir = std::move(path);
    cat.overwrite_mode = OverwriteMode::kNewName;
    cat.owner = "F1OWN";
    cat.index_needed = false;
    // The count only rises, to the highest slot filled, so refilling a lower slot does not drop
    // the later ones.
    if (c > ctx.category_count) ctx.category_count = static_cast<std::int16_t>(c);
  }

  CategorySlot match(std::string sender, std::string recipient) {
    // Sets the decoded fields directly; the raw bytes stay zero, which is enough because matching
    // reads only these two.
    work.record.sender = std::move(sender);
    work.record.recipient = std::move(recipient);
    return match_category(run, work);
  }

  // ctx is built on mp and run on ctx, so the three must stay declared in this order.
  CountingPlatform mp;
  RunContext ctx;
  ArchiveRun run{ctx};
  ArchiveWork work;
};

// A star counts only as the first character: "*XYZ" accepts any value and ignores the rest, while
// "A*" is compared literally and refuses "AB".
TEST(MatchFilter, ExactOrLeadingStar) {
  const struct {
    const char* filter;
    const char* value;
    bool accepts;
  } rows[] = {
      {"*", "F1ABC", true},      {"*", "", true},
      {"*XYZ", "F1ABC", true},   {"F1ABC", "F1ABC", true},
      {"F1ABC", "f1abc", false}, {"F1ABC", "F1AB", false},
      {"F1AB", "F1ABC", false},  {"", "", true},
      {"", "A", false},          {"A*", "AB", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.filter) + " / " + row.value);
    EXPECT_EQ(filter_accepts(row.filter, row.value), row.accepts);
  }
}

TEST_F(MatchTest, FirstMatchingCategoryWins) {
  add_category(1, "KEPS", "F1ABC", "ARC/KEPS/");
  add_category(2, "*", "F1ABC", "ARC/ALL/");
  add_category(3, "KEPS", "*", "ARC/ANY/");
  // All three categories accept this record, so slot order alone decides. With OTHER the recipient
  // filter of 1 refuses and 2 takes it; with F5XYZ the sender filters of 1 and 2 refuse and 3
  // takes it.
  EXPECT_EQ(match("F1ABC", "KEPS"), CategorySlot(1));
  EXPECT_EQ(match("F1ABC", "OTHER"), CategorySlot(2));
  EXPECT_EQ(match("F5XYZ", "KEPS"), CategorySlot(3));
  EXPECT_EQ(match("f1abc", "keps"), kNoSlot);  // fields compare as stored
  EXPECT_EQ(match("F5XYZ", "OTHER"), kNoSlot);
}

TEST_F(MatchTest, EmptySenderAndRecipientNeverTakeSlotZero) {
  add_category(1, "KEPS", "F1ABC", "ARC/KEPS/");
  EXPECT_EQ(match("", ""), kNoSlot);
  add_category(2, "*", "*", "ARC/ALL/");
  EXPECT_EQ(match("", ""), CategorySlot(2));
}

TEST_F(MatchTest, CreatesTheDirectoryOnceAndSaysSo) {
  add_category(1, "*", "*", "ARC/KEPS/");
  EXPECT_EQ(match("A", "B"), CategorySlot(1));
  EXPECT_TRUE(mp.has_directory("ARC/KEPS"));
  EXPECT_EQ(mp.console(), test::shown(Text::kCreatingDirectory, "ARC/KEPS"));
  EXPECT_TRUE(run.dir_created[CategorySlot(1)]);
  EXPECT_TRUE(ctx.report.empty());

  // Once created in this run it is not tried again.
  mp.clear_console();
  // dir_created is now set for the slot, so match_category returns before it reaches
  // make_directory.
  EXPECT_EQ(match("A", "B"), CategorySlot(1));
  EXPECT_EQ(mp.console(), "");
  EXPECT_EQ(mp.tries, 1);
}

TEST_F(MatchTest, ExistingDirectoryIsUsedSilentlyAndTriedAgain) {
  mp.add_directory("ARC/KEPS");
  add_category(1, "*", "*", "ARC/KEPS/");
  add_category(2, "*", "*", "ARC/KEPS/");
  EXPECT_EQ(match("A", "B"), CategorySlot(1));
  // A failure that is neither a missing parent nor temporary lets the record through but leaves
  // dir_created unset, so the second record tries the creation again.
  EXPECT_EQ(match("A", "B"), CategorySlot(1));
  EXPECT_FALSE(run.dir_created[CategorySlot(1)]);
  EXPECT_EQ(mp.tries, 2);
  EXPECT_EQ(mp.console(), "");
  EXPECT_TRUE(ctx.report.empty());
}

TEST_F(MatchTest, SharedPathIsCreatedByTheFirstCategoryUsed) {
  add_category(1, "KEPS", "*", "ARC/SAME/");
  add_category(2, "NEWS", "*", "ARC/SAME/");
  EXPECT_EQ(match("A", "NEWS"), CategorySlot(2));
  // dir_created is kept by slot, not by path: category 1 tries the same path itself, finds it
  // there and says nothing.
  EXPECT_EQ(match("A", "KEPS"), CategorySlot(1));
  EXPECT_EQ(mp.console(), test::shown(Text::kCreatingDirectory, "ARC/SAME"));
  EXPECT_TRUE(run.dir_created[CategorySlot(2)]);
  EXPECT_FALSE(run.dir_created[CategorySlot(1)]);
}

TEST_F(MatchTest, MissingParentIsReportedForEveryRecord) {
  add_category(1, "*", "F1ABC", "NONE/KEPS/");
  add_category(2, "*", "*", "ARC/ALL/");  // not looked at: category 1 took the record
  EXPECT_EQ(match("F1ABC", "X"), kNoSlot);
  // match_category does not look at the stop already set, so a second call reports again; the
  // report holds two lines.
  EXPECT_EQ(match("F1ABC", "Y"), kNoSlot);
  ASSERT_EQ(ctx.report.size(), 2u);
  for (const ReportEntry& e : ctx.report) {
    EXPECT_EQ(e.category, 1);
    // The 9 characters of the path and 18 spaces fill a name column of 27.
    EXPECT_EQ(e.text, std::string("NONE/KEPS") + std::string(18, ' ') + " " + std::string(6, ' ') +
                          "  " + test::in_report(Text::kFailure) +
                          test::shown(Text::kCannotCreateDirectory));
  }
  EXPECT_FALSE(mp.has_directory("ARC/ALL"));
  EXPECT_FALSE(run.dir_created[CategorySlot(1)]);
  // No message of the category can be filed: the scan stops at the first,
  // and standard error says what to mend.
  EXPECT_TRUE(run.scan.stop.stopped);
  EXPECT_EQ(run.scan.stop.error, ENOENT);
  EXPECT_NE(mp.errors().find("voxt: stopped at message "), std::string::npos) << mp.errors();
  EXPECT_NE(mp.errors().find("'NONE/KEPS': No such file or directory; the archive directory's "
                             "parent is missing"),
            std::string::npos)
      << mp.errors();
}

// The last character is removed unconditionally, so path_dir has to end in '/' for the directory
// to get its full name.
TEST_F(MatchTest, PathWithoutSlashLosesItsLastCharacter) {
  add_category(1, "*", "*", "ARC/KEPS");
  EXPECT_EQ(match("A", "B"), CategorySlot(1));
  EXPECT_TRUE(mp.has_directory("ARC/KEP"));
}

TEST_F(MatchTest, DebugModeTracesCode28) {
  ctx.debug_mode = true;
  mp.set_free_memory(1234);
  // Filters that accept neither field keep the call from creating a directory; the trace is
  // written on entry, before any filter is tried.
  add_category(1, "X", "X", "ARC/X/");
  EXPECT_EQ(match("A", "B"), kNoSlot);
  EXPECT_EQ(mp.contents("debug.jor"), "28- 1234\r\n");
}

}  // namespace
}  // namespace voxt
