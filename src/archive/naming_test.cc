/*
 * Checks how an archive file gets its name: the cleaning and cutting of titles, the padding of
 * numbers, the fixed root, and the chain that falls from one rule to the next. Each test sets up a
 * category and its name list, calls a rule or name_archive, then looks at the name given, the list
 * and the report lines. The rules change the list and the record's title in place, so tests that
 * loop over rows put back whatever state the next row depends on.
 */
#include "archive/naming.h"

#include <gtest/gtest.h>

#include "index/name_lists.h"
#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

// One category in slot 1, in the mode that never reuses a present name; tests of the other mode
// switch overwrite_mode themselves. GoogleTest builds a new fixture for each test, so lists,
// reports and refusal counts start afresh.
class NamingTest : public ::testing::Test {
 protected:
  NamingTest() : ctx(mp) {
    test::fill_tagged_catalogue(ctx);
    ctx.category_count = 1;
    cat().path_dir = "ARCH/NEWS/";
    cat().overwrite_mode = OverwriteMode::kNewName;
    work.message_file_path = "C:\\BBS\\MAIL\\MAIL4\\M_001234.MES";
  }
  Category& cat() { return ctx.categories[CategorySlot(1)]; }
  // Direct access to the slot's list, past the checks of note_directory_name, so a test can set
  // any content, even more names than the limit.
  std::vector<std::string>& list() { return ctx.name_lists.names[CategorySlot(1)]; }
  // Tops the list up to n entries and leaves it alone when it has that many already. The F names
  // differ from every name the tests ask for, so a refusal then comes from the full list and not
  // from a name being present.
  void fill_list(std::size_t n) {
    for (std::size_t i = list().size(); i < n; ++i) list().push_back("F" + std::to_string(i));
  }
  // The report line layout, for comparing whole lines.
  static std::string line(const std::string& name, const std::string& column,
                          const std::string& text, const std::string& detail) {
    return test::report_line(name, column, text, detail);
  }
  // The line for a message that got no name. It carries the message file's path and not the
  // archive name tried, so the same text is expected whichever rule failed.
  std::string dir_line() const {
    return line(work.message_file_path, " ", ctx.message(Text::kNoFreeNameIn), "ARCH/NEWS/\n");
  }

  // Members are built in the order declared: mp has to stand before ctx, whose constructor takes
  // it.
  MemoryPlatform mp;
  RunContext ctx;
  RefusedMessages refused;
  ArchiveWork work;
};

// A group goes only if it has at most two characters and the text has 8 or more before the drop:
// AB_CDEFG (8) loses AB_, AB_CDEF (7) keeps it. In RE__KEPS_BULLETIN the second '_' closes an
// empty group, which is dropped too.
TEST_F(NamingTest, SkipTitlePrefixes) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"RE__KEPS_BULLETIN", "KEPS_BULLETIN"},
      {"AB_CDEFG", "CDEFG"},
      {"AB_CDEF", "AB_CDEF"},
      {"A_B_C_DEFGHIJ", "DEFGHIJ"},  // three drops; the last leaves 7
      {"ABC_DEFGHIJ", "ABC_DEFGHIJ"},
      {"AB", "AB"},
      {"AB_", "AB_"},
      {"AB______", "_____"},  // groups of one '_' go while 8 remain
      {"", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(skip_title_prefixes(ctx, r.in), r.out);
  }
}

// The cut depends on the first '.' and on the length. AMSAT.NEWSLETTER has its '.' at 5 and more
// than 11 characters, so 5 + 4 = 9 are kept; AMSAT.NEWS has only 10 characters and is cut at 8.
TEST_F(NamingTest, TitleRuleWorkedTitles) {
  const struct {
    const char* title;
    const char* cleaned;
    const char* name;
  } rows[] = {
      {"Re: keps bulletin", "RE__KEPS_BULLETIN", "KEPS_BUL"},
      {"AMSAT.NEWSLETTER", "AMSAT.NEWSLETTER", "AMSAT.NEW"},
      {"AMSAT.NEWS", "AMSAT.NEWS", "AMSAT.NE"},
      {"AB_CDEFG", "AB_CDEFG", "CDEFG"},
      {"AB_CDEF", "AB_CDEF", "AB_CDEF"},
      // A first '.' at 10, 11 or 12 gives the first 8 characters.
      {"ABCDEFGHIJ.KLM", "ABCDEFGHIJ.KLM", "ABCDEFGH"},
      {"ABCDEFGHIJK.LM", "ABCDEFGHIJK.LM", "ABCDEFGH"},
      {"ABCDEFGHIJKL.M", "ABCDEFGHIJKL.M", "ABCDEFGH"},
      {"ABCDEFGHI.KLMN", "ABCDEFGHI.KLMN", "ABCDEFGHI.KLM"},
      {"AB.CDEFGHIJK", "AB.CDEFGHIJK", "AB.CDE"},
      {"orbit@f6:x/y\xE9z", "ORBIT_F6_X_Y_Z", "ORBIT_F6"},
      {"a.b", "A.B", "A.B"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.title);
    // Three rows give ABCDEFGH; with the earlier name still listed, the second of them would come
    // out as ABCDEFGH.1.
    list().clear();
    work.record.title = r.title;
    ASSERT_TRUE(name_by_title(ctx, refused, work, CategorySlot(1)));
    EXPECT_EQ(work.archive_name, r.name);
    EXPECT_EQ(work.record.title, r.cleaned);
    EXPECT_EQ(work.title_copy, r.title);
    EXPECT_EQ(list(), std::vector<std::string>{r.name});
  }
  EXPECT_TRUE(ctx.report.empty());
}

// The search for the cut starts at the second character and passes over a '.' that follows
// another. Otherwise .HID would have an empty base and its first variant would be .1.
TEST_F(NamingTest, TitleVariantsKeepALeadingDot) {
  EXPECT_EQ(title_variant_base("AMSAT.NEW"), "AMSAT");
  EXPECT_EQ(title_variant_base(".HID"), ".HID");
  EXPECT_EQ(title_variant_base("..A.B"), "..A");
  EXPECT_EQ(title_variant_base("KEPS_BUL"), "KEPS_BUL");

  // The title is cut to AMSAT.NEW, which is taken. Variants replace the part after the '.', so
  // AMSAT.1 is tried next, is taken as well, and AMSAT.2 is free.
  list() = {"AMSAT.NEW", "AMSAT.1"};
  work.record.title = "AMSAT.NEWSLETTER";
  ASSERT_TRUE(name_by_title(ctx, refused, work, CategorySlot(1)));
  EXPECT_EQ(work.archive_name, "AMSAT.2");

  list() = {".HID"};
  work.record.title = ".hid";
  ASSERT_TRUE(name_by_title(ctx, refused, work, CategorySlot(1)));
  EXPECT_EQ(work.archive_name, ".HID.1");
}

// From 100 to 99999 the zeros make the name six characters wide; 123456 still gets one zero and is
// seven wide. Below 100, negative numbers included, the digits stay bare and a report line is
// added, yet the rule succeeds.
TEST_F(NamingTest, NumberRule) {
  const struct {
    std::int32_t number;
    const char* name;
    bool reported;
  } rows[] = {
      {123456, "0123456", false}, {12345, "012345", false},
      {10000, "010000", false},   {9999, "009999", false},
      {1234, "001234", false},    {1000, "001000", false},
      {999, "000999", false},     {100, "000100", false},
      {99, "99", true},           {0, "0", true},
      {-5, "-5", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.number);
    list().clear();
    ctx.report.clear();
    work.record.msg_number = r.number;
    ASSERT_TRUE(name_by_number(ctx, refused, work, CategorySlot(1)));
    EXPECT_EQ(work.archive_name, r.name);
    if (r.reported) {
      ASSERT_EQ(ctx.report.size(), 1u);
      EXPECT_EQ(ctx.report[0].text, line(std::to_string(r.number), " ",
                                         ctx.message(Text::kNumberTooSmallForName), "\n"));
      EXPECT_EQ(ctx.report[0].category, 1);
    } else {
      EXPECT_TRUE(ctx.report.empty());
    }
  }
}

// The padded number is its own base, so the count is added to 001234 and not to 1234.
TEST_F(NamingTest, NumberVariantsCountOnTheNumberName) {
  list() = {"001234", "001234.1"};
  work.record.msg_number = 1234;
  ASSERT_TRUE(name_by_number(ctx, refused, work, CategorySlot(1)));
  EXPECT_EQ(work.archive_name, "001234.2");
}

// Calling the rule directly passes by the chain, so a lone * is taken as a plain root. A '$'
// anywhere in the rule costs the last character, whatever it is: KE$PS gives KE$P.
TEST_F(NamingTest, RootRule) {
  const struct {
    const char* rule;
    const char* name;
  } rows[] = {
      {"KEPS", "KEPS"},
      {"KEPS$", "KEPS"},
      {"KE$PS", "KE$P"},
      {"*", "*"},
      {"ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rule);
    list().clear();
    cat().name_rule = r.rule;
    ASSERT_TRUE(name_by_root(ctx, refused, work, CategorySlot(1)));
    EXPECT_EQ(work.archive_name, r.name);
  }
}

TEST_F(NamingTest, NonModeCountsUpToFiveHundred) {
  cat().name_rule = "KEPS$";
  // The root and its first variant are taken, so the second variant is the first free name and
  // goes to the end of the list.
  list() = {"KEPS", "KEPS.1"};
  ASSERT_TRUE(name_by_root(ctx, refused, work, CategorySlot(1)));
  EXPECT_EQ(work.archive_name, "KEPS.2");
  EXPECT_EQ(list().back(), "KEPS.2");

  // Long names are kept and compared whole.
  cat().name_rule = "ABCDEFGHIJKLMNO";
  list() = {"ABCDEFGHIJKLMNO"};
  ASSERT_TRUE(name_by_root(ctx, refused, work, CategorySlot(1)));
  EXPECT_EQ(work.archive_name, "ABCDEFGHIJKLMNO.1");

  // The last free entry of the list takes the 500th name.
  cat().name_rule = "KEPS";
  list() = {"KEPS"};
  // KEPS and the variants 1 to 498 make 499 names, which leaves one entry free before the list is
  // full.
  for (int k = 1; k < 499; ++k) list().push_back("KEPS." + std::to_string(k));
  ASSERT_TRUE(name_by_root(ctx, refused, work, CategorySlot(1)));
  EXPECT_EQ(work.archive_name, "KEPS.499");
  EXPECT_EQ(list().size(), 500u);
  EXPECT_TRUE(ctx.report.empty());
}

TEST_F(NamingTest, NonModeGivesUpAfterFiveHundredAndOneNames) {
  // A full list refuses every name: all 501 are tried, then one line.
  cat().name_rule = "KEPS";
  list() = {"KEPS"};
  for (int k = 1; k < 500; ++k) list().push_back("KEPS." + std::to_string(k));
  // This makes 501 entries, one past the limit. The list counts as full from the limit upwards, so
  // it must refuse here as well.
  list().push_back("OTHER");
  const auto before = list();
  EXPECT_FALSE(name_by_root(ctx, refused, work, CategorySlot(1)));
  EXPECT_EQ(list(), before);
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text, dir_line());
  EXPECT_EQ(ctx.report[0].category, 1);
}

// Refused at once, but the trace still shows each of the 501 offers, and the
// name left is the last variant offered.
TEST_F(NamingTest, FullListRefusesAtOnceWithTheWholeTrace) {
  // take_archive_name writes out the trace of the skipped offers only in debug mode.
  ctx.debug_mode = true;
  // The free memory figure ends each trace line, so a fixed value makes the expected text exact.
  mp.set_free_memory(77);
  cat().name_rule = "KEPS";
  fill_list(500);
  const auto before = list();
  EXPECT_FALSE(name_by_root(ctx, refused, work, CategorySlot(1)));
  EXPECT_EQ(list(), before);
  EXPECT_EQ(work.archive_name, "KEPS.500");
  std::string trace = "14- 77\r\n";
  // Step 32 is note_directory_name: k = 0 stands for the first name and 1 to 500 for its variants.
  // The 14 before it is name_by_root itself, and the 4 after it comes with the refusal report.
  for (int k = 0; k <= 500; ++k) trace += "32- 77\r\n";
  trace += "4- 77\r\n";
  EXPECT_EQ(mp.contents("debug.jor"), trace);
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text, dir_line());
}

// In replace mode the answer of note_directory_name is ignored: a present name is given out again
// without a second entry, and a new one is appended.
TEST_F(NamingTest, OuiModeTakesAPresentName) {
  cat().overwrite_mode = OverwriteMode::kReplace;
  cat().name_rule = "KEPS";
  list() = {"A", "KEPS", "B"};
  ASSERT_TRUE(name_by_root(ctx, refused, work, CategorySlot(1)));
  EXPECT_EQ(work.archive_name, "KEPS");
  EXPECT_EQ(list(), (std::vector<std::string>{"A", "KEPS", "B"}));

  cat().name_rule = "NEW";
  ASSERT_TRUE(name_by_root(ctx, refused, work, CategorySlot(1)));
  EXPECT_EQ(list().back(), "NEW");
  EXPECT_TRUE(ctx.report.empty());
}

// The index, the command run's work file and the move's copy are the
// server's own: a title or a root naming one of them gets a counted variant,
// in either mode, or the next rebuild or update would empty the archive.
TEST_F(NamingTest, ServerOwnNamesAreTaken) {
  const struct {
    OverwriteMode mode;
    const char* title;
    const char* rule;
    const char* name;
  } rows[] = {
      {OverwriteMode::kNewName, "NEWS.IDX format explained", "*", "NEWS.1"},
      {OverwriteMode::kReplace, "news.idx", "*", "NEWS.1"},
      {OverwriteMode::kNewName, "NEWS.XDI", "*", "NEWS.1"},
      {OverwriteMode::kNewName, "x", "TEMP.$$$$",
       "TEMP.$$$.1"},  // a '$' rule loses its last character
      {OverwriteMode::kReplace, "x", "news.idx", "news.idx.1"},
      {OverwriteMode::kNewName, "MATH.IDX", "*", "MATH.IDX"},  // another directory's index
  };
  // The first title is cut to NEWS.IDX, whose base NEWS gives NEWS.1. A root is its own base, so
  // news.idx keeps its ending and becomes news.idx.1; it also shows that letter case does not
  // matter in the check.
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.title) + " / " + r.rule);
    list().clear();
    ctx.report.clear();
    cat().overwrite_mode = r.mode;
    cat().name_rule = r.rule;
    work.record.title = r.title;
    ASSERT_TRUE(name_archive(ctx, refused, work, CategorySlot(1)));
    EXPECT_EQ(work.archive_name, r.name);
    // offer_name turns a server name away before it reaches the list, so only the variant is
    // entered.
    EXPECT_EQ(list(), std::vector<std::string>{r.name});
    EXPECT_TRUE(ctx.report.empty());
  }
}

// Fullness is tested before the name is looked up, so replacing a file already listed fails too.
TEST_F(NamingTest, OuiModeFailsOnAFullList) {
  cat().overwrite_mode = OverwriteMode::kReplace;
  cat().name_rule = "KEPS";
  fill_list(499);
  list().push_back("KEPS");
  EXPECT_FALSE(name_by_root(ctx, refused, work, CategorySlot(1)));  // even a present name
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text, dir_line());
}

// Only the first character of the rule picks the chain, so *XYZ acts as *. The title is set once
// for all rows because cleaning WEEKLY_KEPS again leaves it as it is.
TEST_F(NamingTest, ChainByFirstCharacterOfTheRule) {
  work.record.title = "weekly keps";
  work.record.msg_number = 1234;
  const struct {
    const char* rule;
    const char* name;
  } rows[] = {{"*", "WEEKLY_K"}, {"*XYZ", "WEEKLY_K"}, {"@", "001234"}, {"KEPS", "KEPS"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rule);
    list().clear();
    cat().name_rule = r.rule;
    ASSERT_TRUE(name_archive(ctx, refused, work, CategorySlot(1)));
    EXPECT_EQ(work.archive_name, r.name);
  }
}

TEST_F(NamingTest, ChainFailsRuleByRuleAndKeepsTheTitleAsRead) {
  cat().name_rule = "*";
  work.record.title = "Re: keps bulletin";
  // A number of 100 or more keeps the too-small line out of the report, so the counts below are
  // refusals alone.
  work.record.msg_number = 1234;
  fill_list(500);
  EXPECT_FALSE(name_archive(ctx, refused, work, CategorySlot(1)));
  // Only the first rule of the chain copies the title. If name_by_number copied it again, the
  // cleaned text would replace the title as read.
  EXPECT_EQ(work.title_copy, "Re: keps bulletin");
  EXPECT_EQ(work.record.title, "RE__KEPS_BULLETIN");
  ASSERT_EQ(ctx.report.size(), 3u);  // title, number, root
  for (const auto& e : ctx.report) EXPECT_EQ(e.text, dir_line());

  ctx.report.clear();
  cat().name_rule = "@";
  EXPECT_FALSE(name_archive(ctx, refused, work, CategorySlot(1)));
  // The @ chain has two rules, number and root, and each adds its own line.
  EXPECT_EQ(ctx.report.size(), 2u);
}

TEST_F(NamingTest, TitleOfDotsOrNothingLeavesTheNameToTheNumber) {
  cat().name_rule = "*";
  work.record.msg_number = 1234;
  for (const char* title : {"", ".", "..", "...", "........"}) {
    SCOPED_TRACE(title);
    list().clear();
    work.record.title = title;
    // The rule gives up before it offers a name, so the list stays empty and no report line is
    // added. Eight dots fit within the cut whole and are refused like one.
    EXPECT_FALSE(name_by_title(ctx, refused, work, CategorySlot(1)));
    EXPECT_TRUE(list().empty());
    work.record.title = title;
    ASSERT_TRUE(name_archive(ctx, refused, work, CategorySlot(1)));
    EXPECT_EQ(work.archive_name, "001234");
  }
  EXPECT_TRUE(ctx.report.empty());
}

TEST_F(NamingTest, SharedListIsTheFirstCategorysList) {
  ctx.category_count = 2;
  ctx.categories[CategorySlot(2)] = cat();
  ctx.categories[CategorySlot(2)].name_rule = "KEPS";
  // Category 2 now works on the list of slot 1, where KEPS is taken. With its own empty list it
  // would get KEPS, and two categories would write to one file in the same directory.
  ctx.name_lists.shares_list_of[CategorySlot(2)] = CategorySlot(1);
  list() = {"KEPS"};
  ASSERT_TRUE(name_by_root(ctx, refused, work, CategorySlot(2)));
  EXPECT_EQ(work.archive_name, "KEPS.1");
  EXPECT_EQ(list(), (std::vector<std::string>{"KEPS", "KEPS.1"}));
  EXPECT_TRUE(ctx.name_lists.names[CategorySlot(2)].empty());
}

}  // namespace
}  // namespace voxt
