// The power-cut model of the in-memory disk: what a cut keeps and drops.
#include "testing/memory_platform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace voxt {
namespace {

void put(MemoryPlatform& p, const std::string& path, const std::string& bytes, bool sync = false) {
  auto f = p.open_file(path, "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->write(bytes));
  if (sync) {
    ASSERT_TRUE(f->sync());
  }
  ASSERT_TRUE(f->close());
}

TEST(PowerCut, DropsWhatWasNotFlushed) {
  MemoryPlatform p;
  p.add_file("D/OLD", "old");
  p.add_file("D/GONE", "gone");
  p.start_power_model();
  put(p, "D/NEW", "new");            // entry and data unflushed
  put(p, "D/OLD", "changed", true);  // data flushed, entry was there
  ASSERT_TRUE(p.delete_file("D/GONE"));
  ASSERT_TRUE(p.rename_file("D/OLD", "D/MOVED"));
  p.restore_power();
  EXPECT_EQ(p.entries("D"), (std::vector<std::string>{"OLD", "GONE"}));
  EXPECT_EQ(p.contents("D/OLD"), "changed");
  EXPECT_EQ(p.contents("D/GONE"), "gone");

  // A new file whose data alone is flushed has no entry after a cut.
  put(p, "D/SYNCED", "s", true);
  p.restore_power();
  EXPECT_FALSE(p.has_file("D/SYNCED"));

  // sync_all flushes everything, entries included.
  put(p, "D/NEW", "new");
  ASSERT_TRUE(p.rename_file("D/OLD", "D/MOVED"));
  ASSERT_TRUE(p.sync_all());
  ASSERT_TRUE(p.delete_file("D/GONE"));
  p.restore_power();
  EXPECT_EQ(p.entries("D"), (std::vector<std::string>{"MOVED", "GONE", "NEW"}));
  EXPECT_EQ(p.contents("D/MOVED"), "changed");
}

TEST(PowerCut, DirectoryFlushKeepsItsNamesOnly) {
  MemoryPlatform p;
  p.add_file("D/OLD", "old");
  p.add_file("D/E/IN", "in");
  p.start_power_model();
  put(p, "D/SYNCED", "s", true);
  put(p, "D/NEW", "new");
  put(p, "D/E/OUT", "out");
  put(p, "OTHER", "other");
  ASSERT_TRUE(p.rename_file("D/OLD", "D/MOVED"));
  ASSERT_TRUE(p.sync_directory("D"));
  p.restore_power();
  EXPECT_EQ(p.entries("D"), (std::vector<std::string>{"MOVED", "E", "SYNCED", "NEW"}));
  EXPECT_EQ(p.contents("D/SYNCED"), "s");
  EXPECT_EQ(p.contents("D/NEW"), "");  // its data was never flushed
  EXPECT_EQ(p.entries("D/E"), (std::vector<std::string>{"IN"}));
  EXPECT_FALSE(p.has_file("OTHER"));
  EXPECT_FALSE(p.sync_directory("NONE"));
}

TEST(PowerCut, NothingChangesAfterTheCut) {
  MemoryPlatform p;
  p.add_directory("D");
  p.start_power_model();
  p.cut_power_after(2);  // the open that creates, then the write
  auto f = p.open_file("D/F", "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->write("abc") && f->flush());
  EXPECT_TRUE(p.power_cut());
  EXPECT_FALSE(f->write("more") && f->flush());
  EXPECT_FALSE(f->sync());
  EXPECT_FALSE(p.rename_file("D/F", "D/G"));
  EXPECT_FALSE(p.sync_all());
  EXPECT_EQ(p.open_file("D/H", "wb"), nullptr);
  EXPECT_EQ(p.contents("D/F"), "abc");  // what the cut run saw
  EXPECT_EQ(p.disk_calls(), 2);
  p.restore_power();
  EXPECT_FALSE(p.has_file("D/F"));
  EXPECT_FALSE(p.power_cut());
  put(p, "D/F", "x");
  EXPECT_EQ(p.contents("D/F"), "x");
}

}  // namespace
}  // namespace voxt
