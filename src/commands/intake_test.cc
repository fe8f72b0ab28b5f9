/*
 * Runs command texts against an in-memory disk and checks how their lines are split, cut, reported
 * and carried out, and which category a sender and key select. The command-line test is a table:
 * for each row it builds a new platform and run context, lets run_command_lines work through the
 * text as category 1's owner, then compares the report and the files left. The other tests call
 * the word, cut and category functions directly, with the categories the fixture has set up.
 */
#include "commands/intake.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/command_lines.h"
#include "commands/commands_test_support.h"

namespace voxt::test {
namespace {

using Names = std::vector<std::string>;

class IntakeTest : public CommandsTest {
 protected:
  std::unique_ptr<File> message(std::string_view bytes) {
    mp.add_file("MSG/M_000123.MES", bytes);
    return mp.open_file("MSG/M_000123.MES", "rt");
  }
};

TEST_F(IntakeTest, CommandLines) {
  struct Row {
    const char* what;
    // A std::string, since one row holds NULs: its explicit length of 28 keeps the bytes after the
    // first NUL, where a plain literal would end at "@D B".
    std::string text;
    Names lines;
    // Names missing from ARCH/BBS afterwards, so a rename counts too: the last row lists C, which
    // became G.
    Names deleted;  // of A.TXT, B, C, D, E, F
  };
  // "@Q " and 76 X make 79 characters, so the "@D A.TXT" behind them starts the next part and runs
  // as a command.
  const std::string seventy_six(76, 'X');  // with "@Q " one whole part
  // A missing argument is judged before the letter: "@X" alone is incomplete, "@X A" is unknown.
  const Row rows[] = {
      {"lower case",
       "@d a.txt\r\n/EX\r\n",
       {line("A.TXT", Text::kDeletedBy, "F6ABC\n")},
       {"A.TXT"}},
      {"long command word, /EX at the end of the file",
       "@DELETE A.TXT\r\n/EX",
       {line("A.TXT", Text::kDeletedBy, "F6ABC\n")},
       {"A.TXT"}},
      {"tab between words",
       "@D\tA.TXT\r\n",
       {line("A.TXT", Text::kDeletedBy, "F6ABC\n")},
       {"A.TXT"}},
      {"command word alone", "@D\r\n", {line("@D ..", Text::kIncompleteCommand)}, {}},
      {"command word alone at the end of the file",
       "@X",
       {line("@X ..", Text::kIncompleteCommand)},
       {}},
      {"unknown letter", "@X A\r\n", {line("@X A ..", Text::kUnknownCommand)}, {}},
      {"cut to 20",
       "@Q VERYLONGFILENAME.TXT\r\n",
       {line("@Q VERYLONGFILENAME. ..", Text::kUnknownCommand)},
       {}},
      {"no letter", "@ D A.TXT\r\n", {line("@ D A.TXT ..", Text::kUnknownCommand)}, {}},
      {"free text", " @D A.TXT\r\nD A.TXT\r\n\r\n", {}, {}},
      {"lower-case /ex ends", "/ex\r\n@D A.TXT\r\n", {}, {}},
      {"/EX with a blank does not end",
       "/EX \r\n@D A.TXT\r\n/EX\r\n",
       {line("A.TXT", Text::kDeletedBy, "F6ABC\n")},
       {"A.TXT"}},
      {"no /EX at all", "@D A.TXT\r\n", {line("A.TXT", Text::kDeletedBy, "F6ABC\n")}, {"A.TXT"}},
      {"five names at most",
       "@D B C D E F A.TXT\r\n",
       {line("F", Text::kDeletedBy, "F6ABC\n"), line("E", Text::kDeletedBy, "F6ABC\n"),
        line("D", Text::kDeletedBy, "F6ABC\n"), line("C", Text::kDeletedBy, "F6ABC\n"),
        line("B", Text::kDeletedBy, "F6ABC\n")},
       {"B", "C", "D", "E", "F"}},
      // A line over 79 characters is read in parts, each a line of its own.
      {"long line in parts",
       "@Q " + seventy_six + "@D A.TXT\r\n",
       {line("@Q " + seventy_six.substr(0, 17) + " ..", Text::kUnknownCommand),
        line("A.TXT", Text::kDeletedBy, "F6ABC\n")},
       {"A.TXT"}},
      // A NUL ends the line, as it ends a C string; its line end stays.
      {"NUL ends a command line",
       std::string("@D B\0 C\r\n@D\0 D\r\n/EX\0\r\n@D E\r\n", 28),
       {line("B", Text::kDeletedBy, "F6ABC\n"), line("@D ..", Text::kIncompleteCommand)},
       {"B"}},
      {"lines in order",
       "@X\r\n@D B\r\n@R C G\r\n@Z Q\r\n",
       {line("@X ..", Text::kIncompleteCommand), line("B", Text::kDeletedBy, "F6ABC\n"),
        line("C", Text::kRenamedBy, "F6ABC\n"), line("@Z Q ..", Text::kUnknownCommand)},
       {"B", "C"}},
  };
  const char* files[] = {"A.TXT", "B", "C", "D", "E", "F"};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A disk and report of its own for each row, or one row's deletions would show up in the next.
    MemoryPlatform fresh;
    RunContext run(fresh);
    run.catalogue = ctx.catalogue;
    run.categories = ctx.categories;
    run.category_count = ctx.category_count;
    // G is not created, which leaves the name free for the row that renames C to it.
    for (const char* f : files) fresh.add_file(std::string("ARCH/BBS/") + f, "x", kOldDate, 0);
    fresh.add_file("M.MES", row.text);
    auto file = fresh.open_file("M.MES", "rt");
    ASSERT_TRUE(file);

    CommandParts run_parts(run);
    Operations operations = run_parts.on(1, "F6ABC");
    // The rows hold no header lines; the text starts where the commands do.
    run_command_lines(run, *file, operations, run_parts.record);

    Names got;
    for (const ReportEntry& e : run.report) {
      got.push_back(e.text);
      EXPECT_EQ(e.category, 1);
    }
    // Order counts: the row with five names expects F first and B last.
    EXPECT_EQ(got, row.lines);
    for (const char* f : files) {
      const bool gone = !fresh.has_file(std::string("ARCH/BBS/") + f);
      // Checked both ways: a file the row does not list must still be there.
      const bool expected =
          std::find(row.deleted.begin(), row.deleted.end(), f) != row.deleted.end();
      EXPECT_EQ(gone, expected) << f;
    }
  }
}

TEST_F(IntakeTest, CutLine) {
  EXPECT_EQ(cut_line("@D\n"), "@D ..");
  // The cut keeps 20 characters, "@Q " and 17 of the name, before " .." is added.
  EXPECT_EQ(cut_line("@Q VERYLONGFILENAME.TXT\n"), "@Q VERYLONGFILENAME. ..");
  EXPECT_EQ(cut_line("@X"), "@X ..");
  EXPECT_EQ(split_words(" a\tb  c\n", 6), (Names{"a", "b", "c"}));
  // Words past the limit are dropped, not joined to the sixth.
  EXPECT_EQ(split_words("1 2 3 4 5 6 7 8\n", 6), (Names{"1", "2", "3", "4", "5", "6"}));
}

TEST_F(IntakeTest, FindCommandCategory) {
  set_category(4, "ARCH", "F6ABC", "DUP/");
  // With owner and key both empty, this category would equal an empty header; only the test for an
  // empty sender keeps it from being chosen.
  set_category(5, "", "", "EMPTY/");
  ctx.category_count = 5;
  struct Row {
    const char* sender;
    const char* key;
    // Slot number, 0 for none. Owner and key must match in the same category: F1XYZ and TECH both
    // exist, but not together.
    int expected;
  };
  const Row rows[] = {
      {"F6ABC", "ARCH", 1},  // the lower of two equal categories
      {"F6ABC", "TECH", 2},
      {"F1XYZ", "ARCH", 3},
      {"F1XYZ", "TECH", 0},
      {"F6ABC", "NEWS", 0},
      {"F6AB", "ARCH", 0},
      {"F6ABC", "ARC", 0},
      {"f6abc", "ARCH", 0},  // exact: the header is
                             // upper-cased before
      {"", "", 0},           // no header authorises nothing
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.sender) + "/" + row.key);
    EXPECT_EQ(find_command_category(ctx, row.sender, row.key).number(), row.expected);
  }
  ctx.category_count = 3;
  EXPECT_EQ(find_command_category(ctx, "F6ABC", "ARCH"), CategorySlot(1));
}

}  // namespace
}  // namespace voxt::test
