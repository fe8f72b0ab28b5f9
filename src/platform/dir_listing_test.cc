#include "platform/dir_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voxt {
namespace {

// The filter of a large directory: case-blind, a removed name gone again, a
// name never added ruled out.
TEST(NameFilter, CountsNamesCaseBlind) {
  NameFilter filter;
  filter.reset(1 << 10);
  filter.add("m_001234.mes");
  EXPECT_TRUE(filter.may_hold("M_001234.MES"));
  EXPECT_FALSE(filter.remove("OTHER.TXT"));
  EXPECT_TRUE(filter.remove("M_001234.mes"));
  EXPECT_FALSE(filter.may_hold("m_001234.mes"));
}

// Twins (one upper name for two names on disk) keep the first, as the
// directory lists them; past kExactNames the names give way to a filter.
TEST(DirListing, KeepsTheFirstTwinThenBecomesAFilter) {
  DirListing listing;
  std::vector<std::string> names;
  listing.add_read(names, "a.txt");
  listing.add_read(names, "A.TXT");
  EXPECT_TRUE(listing.twins);
  ASSERT_NE(listing.find("A.TXT"), nullptr);
  EXPECT_EQ(*listing.find("A.TXT"), "a.txt");
  EXPECT_EQ(listing.size(), 1u);
  for (std::size_t i = 0; listing.exact(); ++i) listing.add_read(names, "f" + std::to_string(i));
  EXPECT_EQ(listing.size(), 0u);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(listing.twins);
  EXPECT_TRUE(listing.filter.may_hold("A.txt"));
  EXPECT_TRUE(listing.filter.may_hold("F4000"));
  EXPECT_FALSE(listing.add("f17"));  // held already, as far as a filter knows
}

}  // namespace
}  // namespace voxt
