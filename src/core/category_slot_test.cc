/*
 * Checks that SlotRange includes both its ends and that PerSlot has room for slots 0 to 20.
 */
#include "core/category_slot.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace voxt {
namespace {

std::vector<int> numbers(SlotRange range) {
  std::vector<int> out;
  for (CategorySlot slot : range) out.push_back(slot.number());
  return out;
}

TEST(CategorySlot, RangesGiveEachSlotOnceAndAnEmptyTableNone) {
  EXPECT_EQ(numbers(SlotRange(CategorySlot(1), CategorySlot(3))), (std::vector<int>{1, 2, 3}));
  // Last 0 lies below first 1, so end() equals begin() and the loop body never runs.
  EXPECT_EQ(numbers(SlotRange(CategorySlot(1), kNoSlot)), std::vector<int>{});
  EXPECT_EQ(numbers(SlotRange(kNoSlot, CategorySlot(kMaxCategories))).size(),
            static_cast<std::size_t>(kCategorySlots));
}

TEST(CategorySlot, PerSlotHoldsSlotZeroToTheLastAndNoMore) {
  PerSlot<int> values;
  values[kNoSlot] = 7;
  values[CategorySlot(kMaxCategories)] = 9;
  EXPECT_EQ(values[kNoSlot], 7);
  EXPECT_EQ(values[CategorySlot(kMaxCategories)], 9);
  // CategorySlot accepts 21 unchecked; it is the at() inside PerSlot that throws.
  EXPECT_THROW(values[CategorySlot(kCategorySlots)], std::out_of_range);
}

}  // namespace
}  // namespace voxt
