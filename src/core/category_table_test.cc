/*
 * Loads small parameter files through load_category_table on an in-memory platform and checks the
 * slots, the count, the list-sharing marks and the text left on each output stream. The fixture
 * holds one platform and one context; load() adds the file to the first and runs the loader on the
 * second. A test with further files builds a fresh pair for each, so no output or slot of one case
 * reaches the next. Of the two tables of faulty lines, one compares the console and the other
 * standard error.
 */
#include "core/category_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

class CategoryTableTest : public ::testing::Test {
 protected:
  CategoryTableTest() : ctx(platform) { test::fill_catalogue(ctx); }
  Stop load(const std::string& file) {
    platform.add_file("VOXT585.PAR", test::dos(file));
    return load_category_table(ctx);
  }
  const Category& cat(int n) const { return ctx.categories[CategorySlot(n)]; }

  MemoryPlatform platform;
  RunContext ctx;
};

// Five lines give three categories, as the two that begin with '#' are passed over. Words may be
// parted by a tab or several blanks, and what follows the seventh word is dropped, so 'trailing
// words' leaves no trace.
TEST_F(CategoryTableTest, LoadsUpperCasedFieldsInLineOrder) {
  ASSERT_EQ(load("# comment\n"
                 "math * /arch/math/ * non 6 zq0xw trailing words\n"
                 "#x\n"
                 "*\tZQ9AB /ARCH/B/ @ OUI 6X VOID\n"
                 "  K  * /C/ ROOT$ DEL 0 OWNER\n"),
            Stop::kGoOn);
  EXPECT_EQ(ctx.category_count, 3);
  EXPECT_EQ(cat(1).to_filter, "MATH");
  EXPECT_EQ(cat(1).from_filter, "*");
  EXPECT_EQ(cat(1).path_dir, "/ARCH/MATH/");
  EXPECT_EQ(cat(1).name_rule, "*");
  EXPECT_EQ(cat(1).overwrite_mode, OverwriteMode::kNewName);
  EXPECT_EQ(cat(1).keep_months, "6");
  EXPECT_EQ(cat(1).owner, "ZQ0XW");
  EXPECT_FALSE(cat(1).index_needed);
  EXPECT_EQ(cat(2).from_filter, "ZQ9AB");
  EXPECT_EQ(cat(2).overwrite_mode, OverwriteMode::kReplace);
  // 6X loads although X6 stops the run in the tables below: a digit in front is enough, and the
  // word is kept as text.
  EXPECT_EQ(cat(2).keep_months, "6X");
  EXPECT_EQ(cat(3).to_filter, "K");
  EXPECT_EQ(cat(3).overwrite_mode, OverwriteMode::kDelete);
  EXPECT_EQ(cat(3).name_rule, "ROOT$");
  EXPECT_EQ(cat(0).path_dir, "");
  EXPECT_EQ(platform.console(), "");
  EXPECT_EQ(platform.beeps(), 0);
}

// The mode is looked for inside the word, not compared with the whole of it. XOUIX holds OUI and
// replaces; NONDEL holds both NON and DEL, and NON wins because it is looked for first. Searching
// for DEL earlier would turn that line into a deleting category.
TEST_F(CategoryTableTest, ModeWordIsSearchedInOrder) {
  ASSERT_EQ(load("A * /A/ * XOUIX 1 O\nB * /B/ * NONDEL 1 O\nC * /C/ * DELETE 1 O\n"), Stop::kGoOn);
  EXPECT_EQ(cat(1).overwrite_mode, OverwriteMode::kReplace);
  EXPECT_EQ(cat(2).overwrite_mode, OverwriteMode::kNewName);
  EXPECT_EQ(cat(3).overwrite_mode, OverwriteMode::kDelete);
}

// The number in the incomplete-line text counts category lines and leaves comments out: after two
// '#' lines and a good one, the short line is number 2, though it is the fourth of the file. The
// sender '*X' counts as '*', so a leading '*' is enough for the check of both filters.
TEST_F(CategoryTableTest, FatalLinesStopWithTheirText) {
  const std::string good = "A * /A/ * NON 1 O\n";
  struct Row {
    const char* name;
    std::string file;
    std::string console;
  };
  // The length rows pass their limits by one: ABCDEFGH has 8 characters for a field of 7, the
  // slash and 25 P make 26 for 25, and 100 has 3 for 2.
  const Row rows[] = {
      {"missing file", "", test::missing_file_console("VOXT585.PAR")},
      {"too few words", "#c\n#c\n" + good + "A * /A/ * NON 1\n",
       test::shown(Text::kIncompleteCategoryLine, {2}) + "A * /A/ * NON 1\n\n"},
      {"empty line", good + "\n" + good, test::shown(Text::kIncompleteCategoryLine, {2}) + "\n\n"},
      {"both filters any", "* *X /A/ * NON 1 O\n",
       "* *X /A/ * NON 1 O\n" + test::shown(Text::kBothFiltersStar)},
      {"retention not a digit", "A * /A/ * NON X6 O\n",
       "A * /A/ * NON X6 O\n" + test::shown(Text::kKeepMonthsNotDigit)},
      {"unknown mode", "A * /A/ * YES 1 O\n",
       "A * /A/ * YES 1 O\n" + test::shown(Text::kUnknownMode)},
      {"no category", "# only comments\n", test::shown(Text::kNoCategory)},
      // The bad mode is found before the '.' of path_dir is looked at.
      {"bad line with a dot", "A * ./A/ * YES 1 O\n",
       "A * ./A/ * YES 1 O\n" + test::shown(Text::kUnknownMode)},
      {"word longer than its field", "ABCDEFGH * /A/ * NON 1 O\n",
       "ABCDEFGH * /A/ * NON 1 O\nMot trop long dans VOXT585.PAR : ABCDEFGH\n"},
      {"path longer than 25", "A * /" + std::string(25, 'P') + " * NON 1 O\n",
       "A * /" + std::string(25, 'P') + " * NON 1 O\nMot trop long dans VOXT585.PAR : /" +
           std::string(25, 'P') + "\n"},
      {"retention of three", "A * /A/ * NON 100 O\n",
       "A * /A/ * NON 100 O\nMot trop long dans VOXT585.PAR : 100\n"},
      // Earlier checks keep their order ahead of the length check.
      {"long word on a line with a bad mode", "ABCDEFGH * /A/ * YES 1 O\n",
       "ABCDEFGH * /A/ * YES 1 O\nm8\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryPlatform p;
    RunContext c(p);
    test::fill_catalogue(c);
    // One row, picked by its name, gets no file at all; renaming it in the table alone would test
    // an empty file instead.
    if (std::string(row.name) != "missing file") p.add_file("VOXT585.PAR", test::dos(row.file));
    EXPECT_EQ(load_category_table(c), Stop::kFatal);
    EXPECT_EQ(p.console(), row.console);
  }
}

TEST_F(CategoryTableTest, EachMistakeNamesItsLineOnStandardError) {
  const std::string good = "A * /A/ * NON 1 O\n";
  const std::string see = "; see voxt585.par(5)\n";
  std::string twenty;
  // These fill the table to its limit; with a '#' line before them, the extra line is the 22nd of
  // the file but the 21st category.
  for (int i = 1; i <= 20; ++i) twenty += "C" + std::to_string(i) + " * /D/ * NON 1 O\n";
  struct Row {
    const char* name;
    std::string file;
    Stop stop;
    std::string errors;
  };
  // In the row of two reads, 18 characters stand before the 70 X. A read of 81 ends after 63 of
  // them, so 7 X and TAIL remain: two words.
  const Row rows[] = {
      {"unknown mode", "# c\n" + good + "B * /B/ * PEUTETRE 1 O\n", Stop::kFatal,
       "voxt: VOXT585.PAR line 3: unknown mode 'PEUTETRE' (OUI, NON or DEL)" + see},
      {"both filters any", "* * /A/ * NON 1 O\n", Stop::kFatal,
       "voxt: VOXT585.PAR line 1: both the recipient and the sender are '*', which would"
       " archive every message; name one of them" +
           see},
      {"months not a number", good + "A * /A/ * NON X6 O\n", Stop::kFatal,
       "voxt: VOXT585.PAR line 2: months kept 'X6' is not a number (0 keeps the files for ever)" +
           see},
      {"too few words", good + "A * /A/ * NON 1\n", Stop::kFatal,
       "voxt: VOXT585.PAR line 2: 6 words; a category line has 7 (recipient, sender, directory,"
       " name rule, mode, months kept, owner), a comment '#' in the first column" +
           see},
      {"empty line", good + "\n", Stop::kFatal,
       "voxt: VOXT585.PAR line 2: an empty line; a category line has 7 (recipient, sender,"
       " directory, name rule, mode, months kept, owner), a comment '#' in the first column" +
           see},
      // A line read in two parts: the second part is short of words, on line 1.
      {"line of two reads", "A * /A/ * NON 1 O " + std::string(70, 'X') + " TAIL\n",
       Stop::kFatal,
       "voxt: VOXT585.PAR line 1: 2 words; a category line has 7 (recipient, sender, directory,"
       " name rule, mode, months kept, owner), a comment '#' in the first column; a line longer"
       " than 81 characters is read in parts, each a line" +
           see},
      {"word too long", "ABCDEFGH * /A/ * NON 1 O\n", Stop::kFatal,
       "voxt: VOXT585.PAR line 1: recipient 'ABCDEFGH' is longer than its 7 characters; shorten"
       " it" +
           see},
      {"a 21st category", "#\n" + twenty + good, Stop::kFatal,
       "voxt: VOXT585.PAR line 22: a 21st category; the file holds at most 20: remove the extra"
       " lines or make them comments with '#' in the first column" +
           see},
      {"no category", "# only comments\n", Stop::kFatal,
       "voxt: VOXT585.PAR: no category line; write one per category; see voxt585.par(5)\n"},
      {"byte-order mark", "\xEF\xBB\xBF" + good, Stop::kGoOn,
       "voxt: VOXT585.PAR line 1: the file begins with a UTF-8 byte-order mark, which becomes"
       " part of the first word, so that category never matches; save the file without it" +
           see},
      {"directory without its separator", good + "QSL * ARCH/QSL * NON 1 O\nK * ARCH/K * DEL 1 O\n",
       Stop::kGoOn,
       "voxt: VOXT585.PAR line 2: directory 'ARCH/QSL' does not end with '/': file names are"
       " joined to it as written and land beside it; write 'ARCH/QSL/'" +
           see},
      {"dot in the directory", "A * ./A/ * NON 1 O\n" + good, Stop::kGoOn,
       "voxt: VOXT585.PAR line 1: directory './A/' holds a '.', the line is ignored; name the"
       " directory without a '.' (ARCH/MATH/, not ./ARCH/MATH/)" +
           see},
      {"sound file", good + "B * C:\\ARCH\\B\\ * NON 1 O\n", Stop::kGoOn, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryPlatform p;
    RunContext c(p);
    test::fill_catalogue(c);
    p.add_file("VOXT585.PAR", test::dos(row.file));
    EXPECT_EQ(load_category_table(c), row.stop);
    EXPECT_EQ(p.errors(), row.errors);
  }
}

// The words have 7, 7, 25, 15, 3, 2 and 15 characters, 74 in all; six blanks and the newline make
// 81. One character more would split the line over two reads.
TEST_F(CategoryTableTest, LongestWordsOfEachFieldLoad) {
  const std::string line = "TTTTTTT FFFFFFF /" + std::string(23, 'P') + "/ " +
                           std::string(15, 'N') + " OUI 12 " + std::string(15, 'O') + "\n";
  ASSERT_EQ(line.size(), 81u);  // the longest line one read takes
  ASSERT_EQ(load(line), Stop::kGoOn) << platform.console();
  EXPECT_EQ(cat(1).path_dir.size(), 25u);
  EXPECT_EQ(cat(1).owner.size(), 15u);
}

// The limit comes before the other checks: the 21st line stops the run whether it is good, too
// short, or has a '.' that would otherwise only get it ignored.
TEST_F(CategoryTableTest, TwentyLinesLoadATwentyFirstStops) {
  std::string file;
  for (int i = 1; i <= 20; ++i)
    file += "C" + std::to_string(i) + " * /D" + std::to_string(i) + "/ * NON 1 O\n";
  ASSERT_EQ(load(file), Stop::kGoOn);
  EXPECT_EQ(ctx.category_count, 20);
  EXPECT_EQ(cat(20).to_filter, "C20");

  for (const char* extra : {"X * /X/ * NON 1 O\n", "X * ./X/ * NON 1 O\n", "bad\n"}) {
    SCOPED_TRACE(extra);
    MemoryPlatform p;
    RunContext c(p);
    test::fill_catalogue(c);
    p.add_file("VOXT585.PAR", test::dos(file + extra));
    EXPECT_EQ(load_category_table(c), Stop::kFatal);
    EXPECT_EQ(p.console(), "Trop de ligne dans VOXT.PAR\n");
  }
}

// The ignored line takes no slot, so C lands in slot 2. Debug mode echoes the seven words in upper
// case before the '.' is checked, which is why B is shown twice.
TEST_F(CategoryTableTest, DotInPathIgnoresTheLineWithOneBeep) {
  ctx.debug_mode = true;
  ASSERT_EQ(load("a * /A/ * non 1 o\n"
                 "b * ./B/ * del 2 o\n"
                 "c * /C/ * oui 3 o x\n"),
            Stop::kGoOn);
  EXPECT_EQ(ctx.category_count, 2);
  EXPECT_EQ(cat(2).to_filter, "C");
  EXPECT_EQ(platform.beeps(), 1);
  EXPECT_EQ(platform.console(),
            "Par : A * /A/ * NON 1 O\n"
            "Par : B * ./B/ * DEL 2 O\n"
            "Extension dans path_dir interdite, ligne ignoree : \n"
            "B * ./B/ * DEL 2 O\n"
            "Par : C * /C/ * OUI 3 O\n");
  EXPECT_EQ(platform.contents("debug.jor").value_or(""), "6- 400000\r\n");
}

// Lists are shared when the directory texts are equal: /ARCH/ of slots 2, 5 and 6 is one
// directory, /ARCH of slot 3 another. Slot 6 points to 2 and not to 5, so a mark leads straight to
// the first slot, without a chain.
TEST_F(CategoryTableTest, SharingMarksInTheArchiveRunOnly) {
  const std::string file =
      "A * /X/ * NON 1 O\n"
      "B * /ARCH/ * NON 1 O\n"
      "C * /ARCH * NON 1 O\n"
      "D * /Y/ * NON 1 O\n"
      "E * /ARCH/ * NON 1 O\n"
      "F * /ARCH/ * NON 1 O\n";
  ASSERT_EQ(load(file), Stop::kGoOn);
  const int expected[] = {0, 0, 0, 0, 0, 2, 2};  // 0: its own list
  for (int n = 0; n <= 6; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ctx.name_lists.shares_list_of[CategorySlot(n)], CategorySlot(expected[n]));
  }

  MemoryPlatform p;
  RunContext c(p);
  test::fill_catalogue(c);
  c.command_mode = true;
  p.add_file("VOXT585.PAR", test::dos(file));
  ASSERT_EQ(load_category_table(c), Stop::kGoOn);
  for (int n = 0; n <= 6; ++n) EXPECT_TRUE(c.name_lists.shares_list_of[CategorySlot(n)].is_none());
}

TEST_F(CategoryTableTest, DeliveredSampleLoads) {
  const char* dir = std::getenv("VOXT_SOURCE_DIR");
  if (dir == nullptr) {
    GTEST_SKIP() << "VOXT_SOURCE_DIR not set";
  }
  // Read in binary and added without test::dos, so the loader gets the bytes exactly as the file
  // holds them.
  std::ifstream in(std::string(dir) + "/data/VOXT585.PAR", std::ios::binary);
  ASSERT_TRUE(in);
  platform.add_file("VOXT585.PAR", std::string{std::istreambuf_iterator<char>(in),
                                               std::istreambuf_iterator<char>()});
  ASSERT_EQ(load_category_table(ctx), Stop::kGoOn) << platform.console();
  // The four categories of the example in voxt585.par(5).
  ASSERT_EQ(ctx.category_count, 4);
  EXPECT_EQ(ctx.categories[CategorySlot(1)].path_dir, "ARCH/MATH/");
  EXPECT_EQ(ctx.categories[CategorySlot(2)].overwrite_mode, OverwriteMode::kReplace);
  EXPECT_EQ(ctx.categories[CategorySlot(3)].from_filter, "ZQ9AB");
  EXPECT_EQ(ctx.categories[CategorySlot(4)].overwrite_mode, OverwriteMode::kDelete);
  EXPECT_EQ(ctx.categories[CategorySlot(4)].name_rule, "SALE");
}

}  // namespace
}  // namespace voxt
