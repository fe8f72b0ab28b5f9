#include "platform/dir_listing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"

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

// A counter that filled up stays full: a name that shares it is never ruled
// out by the removals of others.
TEST(NameFilter, AFullCounterStaysFull) {
  NameFilter filter;
  filter.reset(1 << 10);
  for (int i = 0; i < 40; ++i) filter.add("SAME");
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(filter.remove("SAME")) << i;
  EXPECT_TRUE(filter.may_hold("same"));
  // A counter below full counts down to nothing.
  filter.reset(1 << 10);
  for (int i = 0; i < 14; ++i) filter.add("FEW");
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(filter.remove("FEW")) << i;
  EXPECT_FALSE(filter.may_hold("FEW"));
}

// Twins (one upper name for two names on disk) keep the first, as the
// directory lists them; past kExactNames the names give way to a filter.
TEST(DirListing, KeepsTheFirstTwinThenBecomesAFilter) {
  DirListing listing;
  listing.add_read("a.txt");
  listing.add_read("A.TXT");
  EXPECT_TRUE(listing.twins);
  EXPECT_EQ(listing.find("A.TXT"), "a.txt");
  EXPECT_EQ(listing.size(), 1u);
  for (std::size_t i = 0; listing.exact(); ++i) listing.add_read("f" + std::to_string(i));
  EXPECT_EQ(listing.size(), 0u);
  EXPECT_FALSE(listing.twins);
  EXPECT_TRUE(listing.filter.may_hold("A.txt"));
  EXPECT_TRUE(listing.filter.may_hold("F4000"));
  EXPECT_FALSE(listing.add("f17"));  // held already, as far as a filter knows
}

// Names added and erased many times over (as a run renames in a directory):
// the listing answers as a plain map of the upper names would.
TEST(DirListing, AnswersAsAMapThroughAddsAndErases) {
  DirListing listing;
  std::map<std::string, std::string> model;  // upper name -> first on disk
  std::uint32_t seed = 7;
  for (int step = 0; step < 20000; ++step) {
    seed = seed * 1103515245U + 12345U;
    std::string name = "n" + std::to_string((seed >> 8) % 600);
    if (seed & 0x10000) name = "N" + name.substr(1);
    std::string up = name;
    upper_case(up);
    if (seed & 0x20000) {
      const bool added = listing.add(name);
      EXPECT_EQ(added, model.count(up) == 0) << name;
      model.emplace(up, name);
    } else {
      listing.erase(name);
      model.erase(up);
    }
  }
  EXPECT_EQ(listing.size(), model.size());
  for (int i = 0; i < 600; ++i) {
    const std::string up = "N" + std::to_string(i);
    const auto it = model.find(up);
    EXPECT_EQ(listing.find(up), it == model.end() ? "" : it->second) << up;
  }
}

}  // namespace
}  // namespace voxt
