/*
 * Puts whole command messages through CommandRun::run_message and compares the files, journal,
 * console and report with what is expected. A test lays out category directories and their index
 * files, writes the message, then builds a CommandRun on the fixture's context and runs it. The
 * cases go from headers that are refused, through deletes, a rename and a move, to a journal that
 * fills up and a message with no command in it.
 */
#include "commands/command_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "commands/commands_test_support.h"

namespace voxt::test {
namespace {

using Names = std::vector<std::string>;

class CommandRunTest : public CommandsTest {
 protected:
  // The caller owns the returned file and must keep it alive through the run; run_message closes
  // it but does not free it.
  std::unique_ptr<File> message(std::string_view bytes) {
    mp.add_file("MSG/M_000123.MES", bytes);
    return mp.open_file("MSG/M_000123.MES", "rt");
  }
};

// No header here yields a category: TECH with another sender, F6ABC with another key, no sender,
// and no header at all, so that the command lines stand in its place. No record is started for
// them.
TEST_F(CommandRunTest, AStrangerChangesNothing) {
  mp.add_file("ARCH/TECH/TECH.IDX", "\r\nT18\r\n\r\nA ...\r\n", kOldDate, kForeignTime);
  mp.add_file("ARCH/TECH/A", "a", kOldDate, kServerTime);
  for (const char* header :
       {"SP VOXT < F1XYZ\r\nTECH\r\n", "SP VOXT < F6ABC\r\nNEWS\r\n", "SP VOXT\r\nTECH\r\n", ""}) {
    SCOPED_TRACE(header);
    auto file = message(std::string(header) + "@D A\r\n@R A B\r\n/EX\r\n");
    // Taken once the message is in place, so that the message file itself does not count as a
    // change.
    const auto with_message = snapshot();
    CommandRun command(ctx);
    command.run_message(*file);
    EXPECT_EQ(snapshot(), with_message);
    EXPECT_TRUE(ctx.report.empty());
    EXPECT_TRUE(command.journal().entries().empty());
    EXPECT_EQ(mp.console(), "");
    EXPECT_FALSE(mp.has_file("IMPORT.TXT"));
  }
}

TEST_F(CommandRunTest, OwnersMessageUpdatesTheIndexAndMailsTheReport) {
  const std::string header = "\r\nT18\r\n\r\n";
  mp.add_file("ARCH/BBS/BBS.IDX", header + "C x\r\nB x\r\nA x\r\nKEEP x\r\n");
  mp.add_file("ARCH/BBS/A", "a", kOldDate, kServerTime);
  mp.add_file("ARCH/BBS/B", "b", kOldDate, kServerTime);
  mp.add_file("ARCH/BBS/KEEP", "k", kOldDate, kServerTime);
  std::string subject = "Subject\r\n";
  // 2345 bytes must be listed as 3k: the size is rounded up.
  subject.resize(2345, 'x');
  mp.add_file("ARCH/BBS/C", subject, make_dos_date(1995, 3, 5), kForeignTime);
  // Lower case must work for the key, the commands and the end mark. The last line follows /ex, so
  // KEEP has to survive.
  auto file = message("SP VOXT < F6ABC\r\narch\r\n@d a b\r\n@r c d\r\n/ex\r\n@D KEEP\r\n");

  CommandRun command(ctx);
  command.run_message(*file);

  EXPECT_EQ(mp.contents("ARCH/BBS/BBS.IDX"),
            header + "D ............. 3k .... 5/3/95 .... Subject\r\nKEEP x\r\n");
  EXPECT_FALSE(mp.has_file("ARCH/BBS/BBS.XDI"));
  EXPECT_TRUE(mp.has_file("ARCH/BBS/KEEP"));
  // A delete takes one entry and a rename two, the new name before the old one. B comes before A
  // although the command names a first.
  const std::string journal_lines = "R0  B  0\nR0  A  1\nR2  D  2\nR1  C  3\n";
  EXPECT_EQ(mp.console().substr(0, journal_lines.size()), journal_lines);
  EXPECT_EQ(mp.contents("IMPORT.TXT"), "#\r\nSP F6ABC \r\nT47 5-3-1995\r\n" +
                                           line("B", Text::kDeletedBy, "F6ABC\r\n") +
                                           line("A", Text::kDeletedBy, "F6ABC\r\n") +
                                           line("C", Text::kRenamedBy, "F6ABC\r\n") + "/ex\r\n");
}

TEST_F(CommandRunTest, MoveIntoTheOwnersOtherCategoryListsTheFileThere) {
  // Z and B have index lines but no files. Their lines must stay, which shows that M was inserted
  // between them and the directory was not listed afresh.
  const std::string header = "\r\nT18\r\n\r\n";
  mp.add_file("ARCH/BBS/BBS.IDX", header + "X x\r\nA a\r\n");
  mp.add_file("ARCH/BBS/X", "Moved\r\n", kOldDate, kServerTime);
  mp.add_file("ARCH/TECH/TECH.IDX", header + "Z z\r\nB b\r\n");
  auto file = message("SP VOXT < F6ABC\r\nARCH\r\n@M X ARCH/TECH/M\r\n/EX\r\n");

  CommandRun command(ctx);
  command.run_message(*file);

  EXPECT_EQ(mp.contents("ARCH/BBS/BBS.IDX"), header + "A a\r\n");
  // In the place a rebuild gives it; nothing else of that index changes.
  EXPECT_EQ(mp.contents("ARCH/TECH/TECH.IDX"),
            header + "Z z\r\nM ............. 1k .... 14/7/94 ... Moved\r\nB b\r\n");
  EXPECT_EQ(mp.entries("ARCH/TECH"), (Names{"TECH.IDX", "M"}));
}

TEST_F(CommandRunTest, AFullJournalEndsWithTheIndexRebuiltWhole) {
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
  // 120 lines of five names delete F1000 to F1599 and leave F1600 to F1604. The first 100 lines
  // fill the journal; the other 100 deletes are done without an entry.
  for (std::size_t i = 0; i < 600; i += 5) {
    commands += "@D";
    for (std::size_t k = i; k < i + 5; ++k) commands += " " + names[k];
    commands += "\r\n";
  }
  auto file = message(commands + "/EX\r\n");

  CommandRun command(ctx);
  command.run_message(*file);

  std::string rebuilt = "\r\nT18\r\n\r\n";
  for (int i = 604; i >= 600; --i) {
    const std::string n = "F" + std::to_string(1000 + i);
    rebuilt += n + " ......... 1k .... 14/7/94 ... " + n + "\r\n";
  }
  EXPECT_EQ(mp.contents("ARCH/BBS/BBS.IDX"), rebuilt);
  EXPECT_EQ(command.journal().entries().size(), 500u);
  const std::string told =
      line("ARCH/BBS/BBS.IDX", "Journal plein : index reconstruit en entier \n");
  const Names reported = texts();
  // The notice comes once for the run, not once for each delete that found the journal full.
  EXPECT_EQ(std::count(reported.begin(), reported.end(), told), 1);
}

TEST_F(CommandRunTest, OwnersMessageWithoutCommandsSendsNothing) {
  // The line "A x" lacks the size and date that a generated line has, so a needless rebuild would
  // show up as a difference.
  const std::string index = "\r\nT18\r\n\r\nA x\r\n";
  mp.add_file("ARCH/TECH/TECH.IDX", index);
  mp.add_file("ARCH/TECH/A", "a", kOldDate, kServerTime);
  // The sender and key are accepted here, but " D A" has no @ and so is no command.
  auto file = message("SP VOXT < F6ABC\r\nTECH\r\nhello\r\n D A\r\n/EX\r\n");

  CommandRun command(ctx);
  command.run_message(*file);

  EXPECT_EQ(mp.contents("ARCH/TECH/TECH.IDX"), index);
  EXPECT_FALSE(mp.has_file("ARCH/TECH/TECH.XDI"));
  EXPECT_TRUE(mp.has_file("ARCH/TECH/A"));
  EXPECT_TRUE(ctx.report.empty());
  EXPECT_FALSE(mp.has_file("IMPORT.TXT"));
}

}  // namespace
}  // namespace voxt::test
