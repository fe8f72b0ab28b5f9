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
  put(p, "D/NEW", "new");  // entry and data unflushed
  // Data flushed, entry there: on FAT the file's flush writes the entries
  // of its directory as they stand, NEW's too, its data not.
  put(p, "D/OLD", "changed", true);
  ASSERT_TRUE(p.delete_file("D/GONE"));
  ASSERT_TRUE(p.rename_file("D/OLD", "D/MOVED"));
  p.restore_power();
  EXPECT_EQ(p.entries("D"), (std::vector<std::string>{"OLD", "GONE", "NEW"}));
  EXPECT_EQ(p.contents("D/OLD"), "changed");
  EXPECT_EQ(p.contents("D/GONE"), "gone");
  EXPECT_EQ(p.contents("D/NEW"), "");

  // A new file's flush writes its entry with its data; one renamed since
  // its last flush then stands empty under its new name.
  ASSERT_TRUE(p.rename_file("D/OLD", "D/MOVED"));
  put(p, "D/SYNCED", "s", true);
  p.restore_power();
  EXPECT_EQ(p.contents("D/SYNCED"), "s");
  EXPECT_EQ(p.entries("D"), (std::vector<std::string>{"MOVED", "GONE", "NEW", "SYNCED"}));
  EXPECT_EQ(p.contents("D/MOVED"), "");
  ASSERT_TRUE(p.delete_file("D/MOVED"));
  put(p, "D/OLD", "changed", true);

  // sync_all flushes everything, entries included.
  put(p, "D/NEW", "new");
  ASSERT_TRUE(p.rename_file("D/OLD", "D/MOVED"));
  ASSERT_TRUE(p.sync_all());
  ASSERT_TRUE(p.delete_file("D/GONE"));
  p.restore_power();
  EXPECT_EQ(p.entries("D"), (std::vector<std::string>{"MOVED", "GONE", "NEW", "SYNCED"}));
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

// A journalled disk (no slot order): any flush commits every name change
// made so far, in every directory, with the flushed file's data alone; a
// cut just after a commit of its own keeps all names and no unflushed data.
TEST(PowerCut, AJournalCommitsEveryNameWithAnyFlush) {
  enum class Flush { kFile, kDirectory, kNone };
  struct Row {
    const char* label;
    Flush flush;
    bool commit;   // the cut after a commit of the journal's own
    bool journal;  // set_journal
    std::vector<std::string> d;
    const char* synced;  // D/SYNCED's data after the cut (null: no entry)
  };
  const Row rows[] = {
      {"a file's flush", Flush::kFile, false, true, {"MOVED", "SYNCED", "E", "NEW"}, "s"},
      {"a directory's flush", Flush::kDirectory, false, true, {"MOVED", "SYNCED", "E", "NEW"}, ""},
      {"a commit of its own", Flush::kNone, true, true, {"MOVED", "SYNCED", "E", "NEW"}, ""},
      {"no flush", Flush::kNone, false, true, {"OLD", "GONE", "E"}, nullptr},
      {"no journal, a file's flush", Flush::kFile, true, false, {"OLD", "GONE", "E"}, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MemoryPlatform p;
    p.set_keeps_slot_order(false);
    p.set_journal(row.journal);
    p.add_file("D/OLD", "old");
    p.add_file("D/GONE", "gone");
    p.add_file("D/E/IN", "in", make_dos_date(1995, 3, 5), 0);
    p.add_file("D/E/LONG", "long text");
    p.start_power_model();
    put(p, "D/NEW", "new");
    ASSERT_TRUE(p.delete_file("D/GONE"));
    ASSERT_TRUE(p.rename_file("D/OLD", "D/MOVED"));
    {
      auto in = p.open_file("D/E/IN", "ab");
      ASSERT_NE(in, nullptr);
      ASSERT_TRUE(in->write("more") && in->set_stamp(make_dos_date(1999, 1, 1), 0));
      auto cut = p.open_file("D/E/LONG", "r+b");
      ASSERT_NE(cut, nullptr);
      ASSERT_TRUE(cut->truncate(4) && cut->write("!!!!!!!!"));
    }
    auto synced = p.open_file("D/SYNCED", "wb");
    ASSERT_NE(synced, nullptr);
    ASSERT_TRUE(synced->write("s") && synced->flush());
    if (row.flush == Flush::kFile) {
      ASSERT_TRUE(synced->sync());
    }
    if (row.flush == Flush::kDirectory) {
      ASSERT_TRUE(p.sync_directory("D/E"));
    }
    if (row.commit)
      p.restore_power_after_commit();
    else
      p.restore_power();
    EXPECT_EQ(p.entries("D"), row.d);
    EXPECT_EQ(p.contents("D/OLD").has_value(), !p.has_file("D/MOVED"));
    EXPECT_EQ(p.contents(p.has_file("D/OLD") ? "D/OLD" : "D/MOVED"), "old");
    if (row.synced) {
      EXPECT_EQ(p.contents("D/SYNCED"), row.synced);
      EXPECT_EQ(p.contents("D/NEW"), "");  // its name only
    } else {
      EXPECT_FALSE(p.has_file("D/SYNCED"));
    }
    // Stamps and truncations are the journal's too, appended data is not.
    const bool committed = row.synced != nullptr;
    DosDate date = 0;
    DosTime time = 1;
    ASSERT_TRUE(p.stamp_of("D/E/IN", date, time));
    EXPECT_EQ(date, committed ? make_dos_date(1999, 1, 1) : make_dos_date(1995, 3, 5));
    EXPECT_EQ(p.contents("D/E/IN"), "in");
    EXPECT_EQ(p.contents("D/E/LONG"), committed ? "long" : "long text");
  }
}

// FAT has no journal: a cut after a "commit" is a plain cut.
TEST(PowerCut, FatKeepsNoJournal) {
  MemoryPlatform p;
  p.add_file("D/OLD", "old");
  p.start_power_model();
  put(p, "D/NEW", "new");
  put(p, "D/SYNCED", "s", true);
  ASSERT_TRUE(p.rename_file("D/OLD", "D/MOVED"));
  p.restore_power_after_commit();
  EXPECT_EQ(p.entries("D"), (std::vector<std::string>{"OLD", "NEW", "SYNCED"}));
}

}  // namespace
}  // namespace voxt
