#include "commands/operation_journal.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/memory_platform.h"

namespace voxt {
namespace {

class OperationJournalTest : public ::testing::Test {
 protected:
  OperationJournalTest() : ctx(mp) { ctx.command_mode = true; }
  MemoryPlatform mp;
  RunContext ctx;
};

TEST_F(OperationJournalTest, RecordPrintsMarkNameAndCounter) {
  journal_record(ctx, JournalMark::kLeft, "A.TXT");
  journal_record(ctx, JournalMark::kRenamedTo, "A_VERY_LONG_NAME.TXT");
  EXPECT_EQ(mp.console(), "R0  A.TXT  0\nR2  A_VERY_LONG_NAME.TXT  1\n");
  ASSERT_EQ(ctx.journal.size(), 2u);
  EXPECT_EQ(ctx.journal[1].mark, JournalMark::kRenamedTo);
  EXPECT_EQ(ctx.journal[1].name, "A_VERY_LONG_NAME.TXT");
}

TEST_F(OperationJournalTest, FullJournalTakesNoMoreEntries) {
  for (int i = 0; i < 500; ++i) journal_record(ctx, JournalMark::kLeft, "F" + std::to_string(i));
  mp.clear_console();
  journal_record(ctx, JournalMark::kLeft, "LATE.TXT");
  EXPECT_EQ(ctx.journal.size(), 500u);
  EXPECT_EQ(ctx.journal.back().name, "F499");
  EXPECT_EQ(mp.console(), "");
  // The R2 of a rename was refused: withdrawing it must not take entry 499.
  journal_record(ctx, JournalMark::kRenamedTo, "NEW.TXT");
  journal_withdraw(ctx);
  EXPECT_EQ(ctx.journal.size(), 500u);
  EXPECT_EQ(ctx.journal.back().name, "F499");
}

TEST_F(OperationJournalTest, WithdrawTakesBackTheLastR2) {
  journal_record(ctx, JournalMark::kLeft, "A.TXT");
  journal_record(ctx, JournalMark::kRenamedTo, "NEW.TXT");
  journal_withdraw(ctx);
  ASSERT_EQ(ctx.journal.size(), 1u);
  EXPECT_EQ(ctx.journal[0].name, "A.TXT");
  journal_record(ctx, JournalMark::kLeft, "B.TXT");
  EXPECT_EQ(mp.console(), "R0  A.TXT  0\nR2  NEW.TXT  1\nR0  B.TXT  1\n");
  journal_withdraw(ctx);  // not an R2: stays
  EXPECT_EQ(ctx.journal.size(), 2u);
  ctx.journal.clear();
  journal_withdraw(ctx);
  EXPECT_TRUE(ctx.journal.empty());
}

}  // namespace
}  // namespace voxt
