/*
 * Checks the journal through its two visible results, the stored entries and the console text, on
 * an in-memory platform. Each test gets a fresh fixture, so counters start at 0, and covers
 * recording, refusal when full, or withdrawal.
 */
#include "commands/operation_journal.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/memory_platform.h"

namespace voxt {
namespace {

class OperationJournalTest : public ::testing::Test {
 protected:
  OperationJournalTest() : ctx(mp) { ctx.command_mode = true; }
  // Declaration order matters: ctx is built from mp, and journal keeps a reference to ctx.
  MemoryPlatform mp;
  RunContext ctx;
  OperationJournal journal{ctx};
};

TEST_F(OperationJournalTest, RecordPrintsMarkNameAndCounter) {
  journal.record(JournalMark::kLeft, "A.TXT");
  journal.record(JournalMark::kRenamedTo, "A_VERY_LONG_NAME.TXT");
  EXPECT_EQ(mp.console(), "R0  A.TXT  0\nR2  A_VERY_LONG_NAME.TXT  1\n");
  // ASSERT ends the test here on a wrong size, before entries()[1] could read past the end.
  ASSERT_EQ(journal.entries().size(), 2u);
  EXPECT_EQ(journal.entries()[1].mark, JournalMark::kRenamedTo);
  EXPECT_EQ(journal.entries()[1].name, "A_VERY_LONG_NAME.TXT");
}

TEST_F(OperationJournalTest, FullJournalTakesNoMoreEntries) {
  // Fills the journal to kMaxJournalEntries, F0 to F499, so the next record is the first one
  // refused.
  for (int i = 0; i < 500; ++i) journal.record(JournalMark::kLeft, "F" + std::to_string(i));
  mp.clear_console();
  journal.record(JournalMark::kLeft, "LATE.TXT");
  EXPECT_EQ(journal.entries().size(), 500u);
  EXPECT_EQ(journal.entries().back().name, "F499");
  EXPECT_EQ(mp.console(), "");
  // The R2 of a rename was refused: withdrawing it must not take entry 499.
  journal.record(JournalMark::kRenamedTo, "NEW.TXT");
  journal.withdraw();
  EXPECT_EQ(journal.entries().size(), 500u);
  EXPECT_EQ(journal.entries().back().name, "F499");
}

TEST_F(OperationJournalTest, WithdrawTakesBackTheLastR2) {
  journal.record(JournalMark::kLeft, "A.TXT");
  journal.record(JournalMark::kRenamedTo, "NEW.TXT");
  journal.withdraw();
  ASSERT_EQ(journal.entries().size(), 1u);
  EXPECT_EQ(journal.entries()[0].name, "A.TXT");
  journal.record(JournalMark::kLeft, "B.TXT");
  // The withdrawn R2 line stays printed, but its counter is reused: NEW.TXT and B.TXT both show 1.
  EXPECT_EQ(mp.console(), "R0  A.TXT  0\nR2  NEW.TXT  1\nR0  B.TXT  1\n");
  journal.withdraw();  // not an R2: stays
  EXPECT_EQ(journal.entries().size(), 2u);
  // With no last entry to look at, withdraw must leave the journal empty.
  OperationJournal empty(ctx);
  empty.withdraw();
  EXPECT_TRUE(empty.entries().empty());
}

}  // namespace
}  // namespace voxt
