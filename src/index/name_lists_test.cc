/*
 * Tests the per-directory name lists through a RunContext on an in-memory platform. Names go in
 * with note_directory_name and out with drop_directory_name or clear_directory_names, and the
 * tests read the result through name_list or the platform's console and trace file. The functions
 * keep a list of hashes beside the names, so several cases check that the two still agree after a
 * drop, a sort or a clear. Others cover the size limit and categories that share one list.
 */
#include "index/name_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

class NameListsTest : public ::testing::Test {
 protected:
  NameListsTest() : ctx(platform) { test::fill_catalogue(ctx); }
  // Declared before ctx, which is constructed from it: members are initialised in declaration
  // order.
  MemoryPlatform platform;
  RunContext ctx;
};

TEST_F(NameListsTest, NoteRefusesDuplicatesAndComparesWholeNames) {
  EXPECT_TRUE(note_directory_name(ctx, "A.TXT", CategorySlot(1)));
  EXPECT_FALSE(note_directory_name(ctx, "A.TXT", CategorySlot(1)));
  EXPECT_TRUE(note_directory_name(ctx, "a.txt", CategorySlot(1)));
  // The trailing space counts, so this is a third name beside "A.TXT" and "a.txt".
  EXPECT_TRUE(note_directory_name(ctx, "A.TXT ", CategorySlot(1)));
  // Longer than 13 characters: kept and compared whole.
  EXPECT_TRUE(note_directory_name(ctx, "ROOTNAME12345.001", CategorySlot(1)));
  EXPECT_TRUE(note_directory_name(ctx, "ROOTNAME12345.002", CategorySlot(1)));
  EXPECT_FALSE(note_directory_name(ctx, "ROOTNAME12345.001", CategorySlot(1)));
  EXPECT_EQ(name_list(ctx, CategorySlot(1)).size(), 5u);
  // Names are appended in the order they are accepted: three came before this one, and the refused
  // duplicate took no place.
  EXPECT_EQ(name_list(ctx, CategorySlot(1))[3], "ROOTNAME12345.001");
  EXPECT_TRUE(name_list(ctx, CategorySlot(2)).empty());
}

TEST_F(NameListsTest, FullListTakesNothingMore) {
  for (int i = 0; i < kMaxNames; ++i) {
    ASSERT_TRUE(note_directory_name(ctx, "N" + std::to_string(i), CategorySlot(3)));
  }
  EXPECT_FALSE(note_directory_name(ctx, "NEW", CategorySlot(3)));
  // N7 is held, but the full list refuses it before any search is made.
  EXPECT_FALSE(note_directory_name(ctx, "N7", CategorySlot(3)));
  EXPECT_EQ(name_list(ctx, CategorySlot(3)).size(), static_cast<std::size_t>(kMaxNames));
  // One name fewer brings the size below kMaxNames, so exactly one new name fits again.
  drop_directory_name(ctx, "N7", CategorySlot(3));
  EXPECT_TRUE(note_directory_name(ctx, "NEW", CategorySlot(3)));
}

TEST_F(NameListsTest, SharedListGrowsInTheFirstSlot) {
  ctx.name_lists.shares_list_of[CategorySlot(5)] = CategorySlot(2);
  EXPECT_EQ(name_list_slot(ctx, CategorySlot(5)), CategorySlot(2));
  EXPECT_TRUE(note_directory_name(ctx, "X", CategorySlot(5)));
  EXPECT_FALSE(note_directory_name(ctx, "X", CategorySlot(2)));
  EXPECT_EQ(name_list(ctx, CategorySlot(2)).size(), 1u);
  EXPECT_FALSE(shares_name_list(ctx, CategorySlot(2)));
  EXPECT_TRUE(shares_name_list(ctx, CategorySlot(5)));
  // The addresses are compared, as equal contents would not prove that both slots use one list.
  EXPECT_EQ(&name_list(ctx, CategorySlot(5)), &name_list(ctx, CategorySlot(2)));
}

TEST_F(NameListsTest, DropTakesTheNameOutWherever) {
  for (const char* n : {"A", "B", "C"}) note_directory_name(ctx, n, CategorySlot(1));
  drop_directory_name(ctx, "B", CategorySlot(1));
  // A name that is not held leaves the list unchanged.
  drop_directory_name(ctx, "ZZ", CategorySlot(1));
  EXPECT_EQ(name_list(ctx, CategorySlot(1)), (std::vector<std::string>{"A", "C"}));
  drop_directory_name(ctx, "C", CategorySlot(1));
  EXPECT_TRUE(note_directory_name(ctx, "C", CategorySlot(1)));
  EXPECT_EQ(name_list(ctx, CategorySlot(1)), (std::vector<std::string>{"A", "C"}));
}

// The list is handed out whole: put in another order (as the rebuild sorts
// it), it is still searched name by name; emptied, it takes any name again.
TEST_F(NameListsTest, ListInAnotherOrderOrEmptiedIsSearchedWhole) {
  for (const char* n : {"D", "B", "A", "C"})
    ASSERT_TRUE(note_directory_name(ctx, n, CategorySlot(1)));
  // The sort moves the names but not their hashes, still in the order D, B, A, C. Looking up "A"
  // matches hash 2, where the list now holds "C"; that mismatch makes find_name compute the hashes
  // again, and "A" is found at 0.
  std::sort(name_list(ctx, CategorySlot(1)).begin(), name_list(ctx, CategorySlot(1)).end());
  for (const char* n : {"A", "B", "C", "D"})
    EXPECT_FALSE(note_directory_name(ctx, n, CategorySlot(1))) << n;
  drop_directory_name(ctx, "C", CategorySlot(1));
  EXPECT_EQ(name_list(ctx, CategorySlot(1)), (std::vector<std::string>{"A", "B", "D"}));
  drop_directory_name(ctx, "A", CategorySlot(1));
  EXPECT_EQ(name_list(ctx, CategorySlot(1)), (std::vector<std::string>{"B", "D"}));
  EXPECT_TRUE(note_directory_name(ctx, "C", CategorySlot(1)));
  EXPECT_FALSE(note_directory_name(ctx, "C", CategorySlot(1)));

  clear_directory_names(ctx, CategorySlot(1));
  for (const char* n : {"X", "Y", "B"})
    EXPECT_TRUE(note_directory_name(ctx, n, CategorySlot(1))) << n;
  for (const char* n : {"X", "Y", "B"})
    EXPECT_FALSE(note_directory_name(ctx, n, CategorySlot(1))) << n;
  EXPECT_TRUE(note_directory_name(ctx, "D", CategorySlot(1)));
}

TEST_F(NameListsTest, NoteTracesAndShowListsOnOneLine) {
  ctx.debug_mode = true;
  platform.set_free_memory(77);
  note_directory_name(ctx, "A", CategorySlot(1));
  note_directory_name(ctx, "B", CategorySlot(1));
  EXPECT_EQ(platform.contents("debug.jor").value_or(""), "32- 77\r\n32- 77\r\n");
  show_directory_names(ctx, CategorySlot(1));
  EXPECT_EQ(platform.console(), "0 -  A  1 -  B  \n");
  platform.clear_console();
  // Slot 4 now uses the list of slot 1, yet show_directory_names prints no names for a sharing
  // slot, only the line end.
  ctx.name_lists.shares_list_of[CategorySlot(4)] = CategorySlot(1);
  show_directory_names(ctx, CategorySlot(4));
  EXPECT_EQ(platform.console(), "\n");
}

}  // namespace
}  // namespace voxt
