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
    std::string text;
    Names lines;
    Names deleted;  // of A.TXT, B, C, D, E, F
  };
  const std::string seventy_six(76, 'X');  // with "@Q " one whole part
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
    MemoryPlatform fresh;
    RunContext run(fresh);
    run.catalogue = ctx.catalogue;
    run.categories = ctx.categories;
    run.category_count = ctx.category_count;
    for (const char* f : files) fresh.add_file(std::string("ARCH/BBS/") + f, "x", kOldDate, 0);
    fresh.add_file("M.MES", row.text);
    auto file = fresh.open_file("M.MES", "rt");
    ASSERT_TRUE(file);

    run_command_lines(run, *file, 1, "F6ABC");

    Names got;
    for (const ReportEntry& e : run.report) {
      got.push_back(e.text);
      EXPECT_EQ(e.category, 1);
    }
    EXPECT_EQ(got, row.lines);
    for (const char* f : files) {
      const bool gone = !fresh.has_file(std::string("ARCH/BBS/") + f);
      const bool expected =
          std::find(row.deleted.begin(), row.deleted.end(), f) != row.deleted.end();
      EXPECT_EQ(gone, expected) << f;
    }
  }
}

TEST_F(IntakeTest, CutLine) {
  EXPECT_EQ(cut_line("@D\n"), "@D ..");
  EXPECT_EQ(cut_line("@Q VERYLONGFILENAME.TXT\n"), "@Q VERYLONGFILENAME. ..");
  EXPECT_EQ(cut_line("@X"), "@X ..");
  EXPECT_EQ(split_words(" a\tb  c\n", 6), (Names{"a", "b", "c"}));
  EXPECT_EQ(split_words("1 2 3 4 5 6 7 8\n", 6), (Names{"1", "2", "3", "4", "5", "6"}));
}

TEST_F(IntakeTest, FindCommandCategory) {
  set_category(4, "ARCH", "F6ABC", "DUP/");
  set_category(5, "", "", "EMPTY/");
  ctx.category_count = 5;
  struct Row {
    const char* sender;
    const char* key;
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
    EXPECT_EQ(find_command_category(ctx, row.sender, row.key), row.expected);
  }
  ctx.category_count = 3;
  EXPECT_EQ(find_command_category(ctx, "F6ABC", "ARCH"), 1);
}

TEST_F(IntakeTest, AStrangerChangesNothing) {
  mp.add_file("ARCH/TECH/TECH.IDX", "\r\nT18\r\n\r\nA ...\r\n", kOldDate, kForeignTime);
  mp.add_file("ARCH/TECH/A", "a", kOldDate, kServerTime);
  for (const char* header :
       {"SP VOXT < F1XYZ\r\nTECH\r\n", "SP VOXT < F6ABC\r\nNEWS\r\n", "SP VOXT\r\nTECH\r\n", ""}) {
    SCOPED_TRACE(header);
    auto file = message(std::string(header) + "@D A\r\n@R A B\r\n/EX\r\n");
    const auto with_message = snapshot();
    run_command_message(ctx, *file);
    EXPECT_EQ(snapshot(), with_message);
    EXPECT_TRUE(ctx.report.empty());
    EXPECT_TRUE(ctx.journal.empty());
    EXPECT_EQ(mp.console(), "");
    EXPECT_FALSE(mp.has_file("IMPORT.TXT"));
  }
}

TEST_F(IntakeTest, OwnersMessageUpdatesTheIndexAndMailsTheReport) {
  const std::string header = "\r\nT18\r\n\r\n";
  mp.add_file("ARCH/BBS/BBS.IDX", header + "C x\r\nB x\r\nA x\r\nKEEP x\r\n");
  mp.add_file("ARCH/BBS/A", "a", kOldDate, kServerTime);
  mp.add_file("ARCH/BBS/B", "b", kOldDate, kServerTime);
  mp.add_file("ARCH/BBS/KEEP", "k", kOldDate, kServerTime);
  std::string subject = "Subject\r\n";
  subject.resize(2345, 'x');
  mp.add_file("ARCH/BBS/C", subject, make_dos_date(1995, 3, 5), kForeignTime);
  auto file = message("SP VOXT < F6ABC\r\narch\r\n@d a b\r\n@r c d\r\n/ex\r\n@D KEEP\r\n");

  run_command_message(ctx, *file);

  EXPECT_EQ(mp.contents("ARCH/BBS/BBS.IDX"),
            header + "D ............. 3k .... 5/3/95 .... Subject\r\nKEEP x\r\n");
  EXPECT_FALSE(mp.has_file("ARCH/BBS/BBS.XDI"));
  EXPECT_TRUE(mp.has_file("ARCH/BBS/KEEP"));
  const std::string journal_lines = "R0  B  0\nR0  A  1\nR2  D  2\nR1  C  3\n";
  EXPECT_EQ(mp.console().substr(0, journal_lines.size()), journal_lines);
  EXPECT_EQ(mp.contents("IMPORT.TXT"), "#\r\nSP F6ABC \r\nT47 5-3-1995\r\n" +
                                           line("B", Text::kDeletedBy, "F6ABC\r\n") +
                                           line("A", Text::kDeletedBy, "F6ABC\r\n") +
                                           line("C", Text::kRenamedBy, "F6ABC\r\n") + "/ex\r\n");
}

TEST_F(IntakeTest, MoveIntoTheOwnersOtherCategoryListsTheFileThere) {
  const std::string header = "\r\nT18\r\n\r\n";
  mp.add_file("ARCH/BBS/BBS.IDX", header + "X x\r\nA a\r\n");
  mp.add_file("ARCH/BBS/X", "Moved\r\n", kOldDate, kServerTime);
  mp.add_file("ARCH/TECH/TECH.IDX", header + "Z z\r\nB b\r\n");
  auto file = message("SP VOXT < F6ABC\r\nARCH\r\n@M X ARCH/TECH/M\r\n/EX\r\n");

  run_command_message(ctx, *file);

  EXPECT_EQ(mp.contents("ARCH/BBS/BBS.IDX"), header + "A a\r\n");
  // In the place a rebuild gives it; nothing else of that index changes.
  EXPECT_EQ(mp.contents("ARCH/TECH/TECH.IDX"),
            header + "Z z\r\nM ............. 1k .... 14/7/94 ... Moved\r\nB b\r\n");
  EXPECT_EQ(mp.entries("ARCH/TECH"), (Names{"TECH.IDX", "M"}));
}

TEST_F(IntakeTest, AFullJournalEndsWithTheIndexRebuiltWhole) {
  // 600 deletes: the journal holds 500 of them, the index must lose all 600.
  mp.add_file("ARCH/BBS/BBS.IDX", "");
  std::string index = "\r\nT18\r\n\r\n";
  std::string commands = "SP VOXT < F6ABC\r\nARCH\r\n";
  std::vector<std::string> names;
  for (int i = 0; i < 605; ++i) names.push_back("F" + std::to_string(1000 + i));
  for (const std::string& n : names)
    mp.add_file("ARCH/BBS/" + n, n + "\r\n", kOldDate, kServerTime);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    index += *it + " ......... 1k .... 14/7/94 ... " + *it + "\r\n";
  }
  mp.add_file("ARCH/BBS/BBS.IDX", index);
  for (std::size_t i = 0; i < 600; i += 5) {
    commands += "@D";
    for (std::size_t k = i; k < i + 5; ++k) commands += " " + names[k];
    commands += "\r\n";
  }
  auto file = message(commands + "/EX\r\n");

  run_command_message(ctx, *file);

  std::string rebuilt = "\r\nT18\r\n\r\n";
  for (int i = 604; i >= 600; --i) {
    const std::string n = "F" + std::to_string(1000 + i);
    rebuilt += n + " ......... 1k .... 14/7/94 ... " + n + "\r\n";
  }
  EXPECT_EQ(mp.contents("ARCH/BBS/BBS.IDX"), rebuilt);
  EXPECT_EQ(ctx.journal.size(), 500u);
  const std::string told =
      line("ARCH/BBS/BBS.IDX", "Journal plein : index reconstruit en entier \n");
  const Names reported = texts();
  EXPECT_EQ(std::count(reported.begin(), reported.end(), told), 1);
}

TEST_F(IntakeTest, OwnersMessageWithoutCommandsSendsNothing) {
  const std::string index = "\r\nT18\r\n\r\nA x\r\n";
  mp.add_file("ARCH/TECH/TECH.IDX", index);
  mp.add_file("ARCH/TECH/A", "a", kOldDate, kServerTime);
  auto file = message("SP VOXT < F6ABC\r\nTECH\r\nhello\r\n D A\r\n/EX\r\n");

  run_command_message(ctx, *file);

  EXPECT_EQ(mp.contents("ARCH/TECH/TECH.IDX"), index);
  EXPECT_FALSE(mp.has_file("ARCH/TECH/TECH.XDI"));
  EXPECT_TRUE(mp.has_file("ARCH/TECH/A"));
  EXPECT_TRUE(ctx.report.empty());
  EXPECT_FALSE(mp.has_file("IMPORT.TXT"));
}

}  // namespace
}  // namespace voxt::test
