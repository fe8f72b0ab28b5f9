#include "index/rebuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "index/index_test_support.h"
#include "index/slot_move.h"
#include "testing/fault_platform.h"
#include "testing/memory_platform.h"

namespace voxt {
namespace {

using index_test::failure_text;
using index_test::report_text;

const DosDate kMarch5 = make_dos_date(1995, 3, 5);
const std::string kHeader = "\r\nFichier  Taille  Date  Sujet\r\n\r\n";

// The memory disk keeps a renamed file in its slot, as DOS does. A FAT volume
// under Linux (the kernel driver, fusefat) writes a renamed entry into the
// lowest free slot instead, and fusefat gives it the current time as well.
class SlotPlatform : public MemoryPlatform {
 public:
  // Thrown at the first call after the run is killed.
  struct Killed {};
  // Files whose path holds one of these cannot be created or written (a full disk).
  std::vector<std::string> refuse_writing;
  // The run is killed at the first open after a rename to a path holding
  // this text.
  std::string kill_after_rename_to;
  bool armed = false;
  bool killed = false;

  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override {
    if (armed) killed = true;
    if (killed) throw Killed{};
    for (const std::string& part : refuse_writing)
      if (flags.write && std::string_view(path).find(part) != std::string_view::npos)
        return nullptr;
    return MemoryPlatform::open_raw(path, flags);
  }
  bool rename_takes_lowest_slot = false;
  int renames_to_fail = 0;
  bool deletes_to_fail_after_rename = false;
  bool rename_failed = false;

  Status delete_file(std::string_view path) override {
    if (killed) throw Killed{};
    if (deletes_to_fail_after_rename && rename_failed) return fail(EIO);
    return MemoryPlatform::delete_file(path);
  }
  bool file_exists(std::string_view path) override {
    // A copy back finds the way barred, so the contents stay in temp.$$$.
    if (deletes_to_fail_after_rename && rename_failed) return true;
    return MemoryPlatform::file_exists(path);
  }

  Status rename_file(std::string_view from, std::string_view to) override {
    if (killed) throw Killed{};
    if (!kill_after_rename_to.empty() &&
        std::string_view(to).find(kill_after_rename_to) != std::string_view::npos) {
      armed = true;
      return MemoryPlatform::rename_file(from, to);
    }
    if (renames_to_fail > 0) {
      --renames_to_fail;
      rename_failed = true;
      return fail(EIO);
    }
    const std::optional<std::string> bytes = contents(from);
    if (!rename_takes_lowest_slot || !bytes) return MemoryPlatform::rename_file(from, to);
    if (has_file(to)) return fail(EEXIST);
    delete_file(from).ignore_error();
    add_file(to, *bytes, make_dos_date(1995, 3, 5), make_dos_time(18, 0, 0));
    return Status::done();
  }
};

class RebuildTest : public ::testing::Test {
 protected:
  RebuildTest() : ctx(fs) { set_up(fs, ctx); }
  static void set_up(MemoryPlatform& disk, RunContext& context) {
    index_test::fill_catalogue(context);
    context.category_count = 2;
    context.categories[CategorySlot(1)].path_dir = "/ARCH/NEWS/";
    context.categories[CategorySlot(2)].path_dir = "/ARCH/NEWS/";
    disk.add_directory("/ARCH/NEWS");
  }
  void list(std::vector<std::string> names) {
    ctx.name_lists.names[CategorySlot(1)] = std::move(names);
  }
  std::vector<std::string> sorted_entries() {
    std::vector<std::string> e = fs.entries("/ARCH/NEWS");
    std::sort(e.begin(), e.end());
    return e;
  }
  std::vector<std::string> report_texts() { return report_texts(ctx); }
  static std::vector<std::string> report_texts(const RunContext& context) {
    std::vector<std::string> out;
    for (const ReportEntry& e : context.report) out.push_back(e.text);
    return out;
  }

  SlotPlatform fs;
  RunContext ctx;
};

TEST_F(RebuildTest, MovesTheFirstFileAwayAndPutsTheIndexFirst) {
  fs.add_file("/ARCH/NEWS/B.TXT", "Beta\r\nbody\r\n", make_dos_date(1996, 2, 1),
              make_dos_time(0, 0, 0));
  fs.add_file("/ARCH/NEWS/NEWS.IDX", "old index\r\n");
  fs.add_file("/ARCH/NEWS/A.TXT", std::string(2345, 'a'), kMarch5);
  list({"A.TXT", "B.TXT"});

  EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));

  const std::vector<std::string> entries = fs.entries("/ARCH/NEWS");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0], "NEWS.IDX");
  EXPECT_EQ(sorted_entries(), (std::vector<std::string>{"A.TXT", "B.TXT", "NEWS.IDX"}));
  EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"), kHeader +
                                                    "B.TXT ......... 1k .... 1/2/96 .... Beta\r\n"
                                                    "A.TXT ......... 3k .... 5/3/95 .... " +
                                                    std::string(43, 'a') + "\r\n");
  // The moved file keeps its bytes and its server stamp.
  EXPECT_EQ(fs.contents("/ARCH/NEWS/B.TXT"), "Beta\r\nbody\r\n");
  DosDate date = 0;
  DosTime time = 1;
  ASSERT_TRUE(fs.stamp_of("/ARCH/NEWS/B.TXT", date, time));
  EXPECT_EQ(date, make_dos_date(1996, 2, 1));
  EXPECT_EQ(time, make_dos_time(0, 0, 0));
  EXPECT_EQ(report_texts(),
            (std::vector<std::string>{report_text("/ARCH/NEWS/B.TXT", "DEPLACE\n", "\n")}));
  EXPECT_EQ(ctx.report[0].category, 1);
}

TEST_F(RebuildTest, IndexComesFirstWhereverARenameLands) {
  const struct {
    const char* semantics;
    bool lowest_slot;
  } rows[] = {{"rename keeps the slot", false}, {"rename takes the lowest free slot", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.semantics);
    SlotPlatform disk;
    RunContext context(disk);
    set_up(disk, context);
    disk.rename_takes_lowest_slot = row.lowest_slot;
    // Slots: a hand-made file, a gap left by a purge, a server file, the index.
    disk.add_file("/ARCH/NEWS/HAND.TXT", "Hand\r\n", make_dos_date(1995, 1, 15),
                  make_dos_time(12, 0, 0));
    disk.add_file("/ARCH/NEWS/GONE.TXT", "x");
    disk.add_file("/ARCH/NEWS/B.TXT", "Beta\r\n", kMarch5, 0);
    disk.add_file("/ARCH/NEWS/NEWS.IDX", "old index\r\n");
    disk.delete_file("/ARCH/NEWS/GONE.TXT").ignore_error();
    context.name_lists.names[CategorySlot(1)] = {"HAND.TXT", "B.TXT"};

    EXPECT_FALSE(rebuild_index(context, CategorySlot(1)));

    const std::vector<std::string> entries = disk.entries("/ARCH/NEWS");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], "NEWS.IDX");
    EXPECT_EQ(disk.contents("/ARCH/NEWS/HAND.TXT"), "Hand\r\n");
    DosDate date = 0;
    DosTime time = 0;
    ASSERT_TRUE(disk.stamp_of("/ARCH/NEWS/HAND.TXT", date, time));
    EXPECT_EQ(date, make_dos_date(1995, 1, 15));
    EXPECT_EQ(time, make_dos_time(12, 0, 0));
    EXPECT_FALSE(disk.has_file("/ARCH/NEWS/temp.$$$"));
    EXPECT_EQ(disk.contents("/ARCH/NEWS/NEWS.IDX"),
              kHeader +
                  "HAND.TXT ...... 1k .... 15/1/95 ... Hand\r\n"
                  "B.TXT ......... 1k .... 5/3/95 .... Beta\r\n");
    EXPECT_EQ(report_texts(context),
              (std::vector<std::string>{report_text("/ARCH/NEWS/HAND.TXT", "DEPLACE\n", "\n")}));
  }
}

TEST_F(RebuildTest, FailedRenameWritesTheCopyBackUnderItsName) {
  fs.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n", make_dos_date(1996, 2, 1), 0);
  fs.add_file("/ARCH/NEWS/B.TXT", "Beta\r\n");
  list({"A.TXT", "B.TXT"});
  fs.renames_to_fail = 1;

  EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));

  EXPECT_EQ(fs.entries("/ARCH/NEWS"), (std::vector<std::string>{"NEWS.IDX", "B.TXT", "A.TXT"}));
  EXPECT_EQ(fs.contents("/ARCH/NEWS/A.TXT"), "Alpha\r\n");
  DosDate date = 0;
  DosTime time = 1;
  ASSERT_TRUE(fs.stamp_of("/ARCH/NEWS/A.TXT", date, time));
  EXPECT_EQ(date, make_dos_date(1996, 2, 1));
  EXPECT_EQ(time, 0);
  EXPECT_EQ(report_texts(),
            (std::vector<std::string>{report_text("/ARCH/NEWS/A.TXT", "DEPLACE\n", "\n")}));
}

TEST_F(RebuildTest, LeftoverTemporaryCopyIsNeverEmptied) {
  // Left by a move cut short: the only copy of a file.
  const struct {
    const char* what;
    bool copy_first;
  } rows[] = {{"copy in the first slot", true}, {"copy in a later slot", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SlotPlatform disk;
    RunContext context(disk);
    set_up(disk, context);
    if (row.copy_first) disk.add_file("/ARCH/NEWS/temp.$$$", "the only copy\r\n");
    disk.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n");
    if (!row.copy_first) disk.add_file("/ARCH/NEWS/temp.$$$", "the only copy\r\n");
    context.name_lists.names[CategorySlot(1)] = {"A.TXT", "TEMP.$$$"};

    EXPECT_FALSE(rebuild_index(context, CategorySlot(1)));

    EXPECT_EQ(disk.contents("/ARCH/NEWS/temp.$$$"), "the only copy\r\n");
    // Reported by the move, not listed as an archive file.
    EXPECT_EQ(disk.contents("/ARCH/NEWS/NEWS.IDX"),
              kHeader + "A.TXT ......... 1k .... 5/3/95 .... Alpha\r\n");
    EXPECT_EQ(disk.contents("/ARCH/NEWS/A.TXT"), "Alpha\r\n");
    EXPECT_EQ(
        report_texts(context),
        (std::vector<std::string>{failure_text("/ARCH/NEWS/temp.$$$", "LECTURE IMPOSSIBLE\n")}));
  }
}

// A run killed while the file lived only as temp.$$$: the note the move left
// gives the next run its name and stamp back.
TEST_F(RebuildTest, MoveCutShortIsGivenBackItsNameAndStamp) {
  fs.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n", make_dos_date(1996, 2, 1), 0);
  fs.add_file("/ARCH/NEWS/B.TXT", "Beta\r\n");
  list({"A.TXT", "B.TXT"});
  fs.renames_to_fail = 1;
  fs.deletes_to_fail_after_rename = true;  // the copy cannot go back either
  EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));
  ASSERT_FALSE(fs.has_file("/ARCH/NEWS/A.TXT"));
  ASSERT_TRUE(fs.has_file("/ARCH/NEWS/temp.$$$"));

  fs.deletes_to_fail_after_rename = false;  // the next run
  EXPECT_TRUE(recover_move(ctx, "/ARCH/NEWS/"));
  EXPECT_FALSE(fs.has_file("/ARCH/NEWS/temp.$$$"));
  EXPECT_EQ(fs.contents("/ARCH/NEWS/A.TXT"), "Alpha\r\n");
  DosDate date = 0;
  DosTime time = 1;
  ASSERT_TRUE(fs.stamp_of("/ARCH/NEWS/A.TXT", date, time));
  EXPECT_EQ(date, make_dos_date(1996, 2, 1));
  EXPECT_EQ(time, 0);
  // The note is gone with it: nothing more to give back.
  EXPECT_FALSE(recover_move(ctx, "/ARCH/NEWS/"));
}

// A move that finished leaves no note behind.
TEST_F(RebuildTest, FinishedMoveLeavesNothingToRecover) {
  fs.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n");
  list({"A.TXT"});
  EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));
  EXPECT_FALSE(recover_move(ctx, "/ARCH/NEWS/"));
  EXPECT_EQ(fs.contents("/ARCH/NEWS/A.TXT"), "Alpha\r\n");
}

TEST_F(RebuildTest, IndexAlreadyFirstIsRewrittenInPlace) {
  fs.add_file("/ARCH/NEWS/NEWS.IDX", "old index\r\n");
  fs.add_file("/ARCH/NEWS/B.TXT", "Beta\r\n");
  fs.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n");
  list({"B.TXT", "A.TXT"});

  EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));

  EXPECT_EQ(fs.entries("/ARCH/NEWS"), (std::vector<std::string>{"NEWS.IDX", "B.TXT", "A.TXT"}));
  EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"),
            kHeader +
                "B.TXT ......... 1k .... 5/3/95 .... Beta\r\n"
                "A.TXT ......... 1k .... 5/3/95 .... Alpha\r\n");
  EXPECT_TRUE(ctx.report.empty());
  // The list is left sorted ascending.
  EXPECT_EQ(ctx.name_lists.names[CategorySlot(1)], (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

TEST_F(RebuildTest, NewIndexTakesTheSlotOfTheMovedFile) {
  fs.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n");
  fs.add_file("/ARCH/NEWS/B.TXT", "");
  list({"A.TXT", "B.TXT"});

  EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));

  const std::vector<std::string> entries = fs.entries("/ARCH/NEWS");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0], "NEWS.IDX");
  EXPECT_EQ(sorted_entries(), (std::vector<std::string>{"A.TXT", "B.TXT", "NEWS.IDX"}));
  EXPECT_EQ(fs.contents("/ARCH/NEWS/A.TXT"), "Alpha\r\n");
  EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"),
            kHeader +
                "B.TXT ......... 1k .... 5/3/95 .... \r\n"
                "A.TXT ......... 1k .... 5/3/95 .... Alpha\r\n");
}

TEST_F(RebuildTest, EmptyDirectoryGetsTheHeaderOnly) {
  EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));
  EXPECT_EQ(fs.entries("/ARCH/NEWS"), (std::vector<std::string>{"NEWS.IDX"}));
  EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"), kHeader);
  EXPECT_TRUE(ctx.report.empty());
}

TEST_F(RebuildTest, ListedFileThatCannotBeOpenedIsReportedAndSkipped) {
  fs.add_file("/ARCH/NEWS/NEWS.IDX", "");
  fs.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n");
  fs.add_file("/ARCH/NEWS/C.TXT", "Gamma\r\n");
  list({"C.TXT", "B.TXT", "A.TXT"});

  EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));

  EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"),
            kHeader +
                "C.TXT ......... 1k .... 5/3/95 .... Gamma\r\n"
                "A.TXT ......... 1k .... 5/3/95 .... Alpha\r\n");
  EXPECT_EQ(report_texts(),
            (std::vector<std::string>{failure_text("/ARCH/NEWS/B.TXT", "ABSENT\n")}));
}

TEST_F(RebuildTest, TheServersOwnFilesAreNeverListed) {
  // A command run killed while it rewrote the index leaves its work file.
  fs.add_file("/ARCH/NEWS/NEWS.IDX", "");
  fs.add_file("/ARCH/NEWS/NEWS.XDI", "half an index\r\n");
  fs.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n");
  list({"NEWS.XDI", "A.TXT", "news.xdi"});

  EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));

  EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"),
            kHeader + "A.TXT ......... 1k .... 5/3/95 .... Alpha\r\n");
  EXPECT_FALSE(fs.has_file("/ARCH/NEWS/NEWS.XDI"));
  EXPECT_TRUE(ctx.report.empty());
}

// Categories 1 and 2 share one directory and its name list.
TEST_F(RebuildTest, SharedDirectoryIsRebuiltWhicheverCategoryArchivedThere) {
  const struct {
    const char* what;
    bool first_flagged;
    bool rebuilt_by_second;
  } rows[] = {{"only the second archived there", false, true},
              {"both archived there: the first rebuilt it", true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SlotPlatform disk;
    RunContext context(disk);
    set_up(disk, context);
    context.name_lists.shares_list_of[CategorySlot(2)] = CategorySlot(1);
    context.categories[CategorySlot(1)].index_needed = row.first_flagged;
    context.categories[CategorySlot(2)].index_needed = true;
    disk.add_file("/ARCH/NEWS/NEWS.IDX", "old index\r\n");
    disk.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n");
    context.name_lists.names[CategorySlot(1)] = {"A.TXT"};

    EXPECT_FALSE(rebuild_index(context, CategorySlot(2)));

    EXPECT_EQ(disk.contents("/ARCH/NEWS/NEWS.IDX"),
              row.rebuilt_by_second ? kHeader + "A.TXT ......... 1k .... 5/3/95 .... Alpha\r\n"
                                    : "old index\r\n");
    EXPECT_TRUE(context.report.empty());
  }
}

TEST_F(RebuildTest, PathWithoutIndexNameIsReported) {
  struct Row {
    const char* path_dir;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"/ARCH/NEWS",
       {report_text("/ARCH/NEWS", "CHEMIN SANS /\n", "\n"),
        report_text("", "PAS D'INDEX\n", "\n")}},
      {"NEWS/", {report_text("", "PAS D'INDEX\n", "\n")}},
  };
  ctx.debug_mode = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path_dir);
    ctx.report.clear();
    fs.delete_file(std::string(kTraceFile)).ignore_error();
    ctx.categories[CategorySlot(1)].path_dir = row.path_dir;
    fs.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n");
    list({"A.TXT"});
    EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));
    EXPECT_EQ(report_texts(), row.expected);
    EXPECT_EQ(fs.entries("/ARCH/NEWS"), (std::vector<std::string>{"A.TXT"}));
    // The rebuild's own code, then the look-up of the index name.
    const std::string free = std::to_string(fs.free_memory());
    EXPECT_EQ(fs.contents(std::string(kTraceFile)).value_or(""),
              "17- " + free + "\r\n16- " + free + "\r\n");
  }
}

TEST_F(RebuildTest, IndexThatCannotBeCreatedIsReported) {
  fs.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n");
  fs.add_directory("/ARCH/NEWS/NEWS.IDX");
  list({"A.TXT"});

  EXPECT_TRUE(rebuild_index(ctx, CategorySlot(1)));  // left pending

  // The move is reported before the index that could not be created.
  EXPECT_EQ(report_texts(),
            (std::vector<std::string>{report_text("/ARCH/NEWS/A.TXT", "DEPLACE\n", "\n"),
                                      failure_text("/ARCH/NEWS/NEWS.IDX", " \n")}));
  EXPECT_EQ(fs.contents("/ARCH/NEWS/A.TXT"), "Alpha\r\n");
}

TEST_F(RebuildTest, MoveOfAMissingFileFails) {
  EXPECT_FALSE(move_to_end(ctx, "/ARCH/NEWS/", "GONE.TXT", CategorySlot(2)));
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text, failure_text("/ARCH/NEWS/GONE.TXT", "LECTURE IMPOSSIBLE\n"));
  EXPECT_EQ(ctx.report[0].category, 2);
  EXPECT_FALSE(fs.has_file("/ARCH/NEWS/temp.$$$"));
}

TEST_F(RebuildTest, MoveKeepsBinaryBytesAndStamp) {
  const std::string bytes("line\r\nbare\nlf\x1A tail\0end", 23);
  const DosTime time = make_dos_time(13, 47, 22);
  fs.add_file("/ARCH/NEWS/X.BIN", bytes, make_dos_date(1999, 12, 31), time);
  fs.add_file("/ARCH/NEWS/Y.TXT", "y");

  EXPECT_TRUE(move_to_end(ctx, "/ARCH/NEWS/", "X.BIN", CategorySlot(1)));

  EXPECT_EQ(fs.contents("/ARCH/NEWS/X.BIN"), bytes);
  DosDate d = 0;
  DosTime t = 0;
  ASSERT_TRUE(fs.stamp_of("/ARCH/NEWS/X.BIN", d, t));
  EXPECT_EQ(d, make_dos_date(1999, 12, 31));
  EXPECT_EQ(t, time);
  EXPECT_FALSE(fs.has_file("/ARCH/NEWS/temp.$$$"));
  const std::vector<std::string> entries = fs.entries("/ARCH/NEWS");
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0], "Y.TXT");  // X.BIN's first slot is free now
}

// A run killed after the copy took the file's name back, before its stamp
// was set: the stamp the note holds is given back by the next run.
TEST_F(RebuildTest, MoveKilledAfterTheRenameGetsItsStampBack) {
  fs.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n", make_dos_date(1996, 2, 1), 0);
  fs.add_file("/ARCH/NEWS/B.TXT", "Beta\r\n");
  list({"A.TXT", "B.TXT"});
  fs.kill_after_rename_to = "A.TXT";
  fs.rename_takes_lowest_slot = true;  // the rename gives the file the time of day
  EXPECT_THROW(static_cast<void>(rebuild_index(ctx, CategorySlot(1))), SlotPlatform::Killed);
  fs.killed = fs.armed = false;
  fs.kill_after_rename_to.clear();

  recover_move(ctx, "/ARCH/NEWS/");
  EXPECT_EQ(fs.contents("/ARCH/NEWS/A.TXT"), "Alpha\r\n");
  DosDate date = 0;
  DosTime time = 1;
  ASSERT_TRUE(fs.stamp_of("/ARCH/NEWS/A.TXT", date, time));
  EXPECT_EQ(date, make_dos_date(1996, 2, 1));
  EXPECT_EQ(time, 0);
  EXPECT_FALSE(fs.has_file("/ARCH/NEWS/.~voxtmove"));
}

// A hand file keeps the name the directory has for it, not the upper-cased
// name a search gives.
TEST_F(RebuildTest, MovedFileKeepsItsNameAsWritten) {
  fs.add_file("/ARCH/NEWS/notes.txt", "Notes\r\n", make_dos_date(1995, 1, 15),
              make_dos_time(10, 30, 0));
  fs.add_file("/ARCH/NEWS/B.TXT", "Beta\r\n");
  list({"B.TXT", "NOTES.TXT"});

  EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));

  EXPECT_EQ(sorted_entries(), (std::vector<std::string>{"B.TXT", "NEWS.IDX", "notes.txt"}));
  EXPECT_EQ(fs.entries("/ARCH/NEWS")[0], "NEWS.IDX");
  EXPECT_EQ(fs.contents("/ARCH/NEWS/notes.txt"), "Notes\r\n");
}

// ext4, xfs, btrfs, tmpfs: no move can put the index first. Nothing but the
// index changes, and it changes whole or not at all.
TEST_F(RebuildTest, DirectoryWithoutSlotOrderGetsItsIndexReplacedAndNothingElse) {
  fs.set_keeps_slot_order(false);
  fs.add_file("/ARCH/NEWS/notes.txt", "Notes\r\n", make_dos_date(1995, 1, 15),
              make_dos_time(10, 30, 0));
  fs.add_file("/ARCH/NEWS/NEWS.IDX", "old index\r\n");
  fs.add_file("/ARCH/NEWS/B.TXT", "Beta\r\n", kMarch5, 0);
  list({"B.TXT", "NOTES.TXT"});

  EXPECT_FALSE(rebuild_index(ctx, CategorySlot(1)));

  EXPECT_EQ(fs.entries("/ARCH/NEWS"), (std::vector<std::string>{"notes.txt", "NEWS.IDX", "B.TXT"}));
  EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"), kHeader +
                                                    "NOTES.TXT ..... 1k .... 15/1/95 ... Notes\r\n"
                                                    "B.TXT ......... 1k .... 5/3/95 .... Beta\r\n");
  DosDate date = 0;
  DosTime time = 0;
  ASSERT_TRUE(fs.stamp_of("/ARCH/NEWS/notes.txt", date, time));
  EXPECT_EQ(time, make_dos_time(10, 30, 0));
  EXPECT_TRUE(ctx.report.empty());  // no move, no Text::kMovedToEnd line

  // The new index cannot be written: the old one stays as it was.
  fs.refuse_writing = {"/ARCH/NEWS/"};
  EXPECT_TRUE(rebuild_index(ctx, CategorySlot(1)));  // left pending
  EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"), kHeader +
                                                    "NOTES.TXT ..... 1k .... 15/1/95 ... Notes\r\n"
                                                    "B.TXT ......... 1k .... 5/3/95 .... Beta\r\n");
  EXPECT_EQ(report_texts(), (std::vector<std::string>{failure_text("/ARCH/NEWS/NEWS.IDX", " \n")}));
  EXPECT_EQ(fs.entries("/ARCH/NEWS").size(), 3u);  // no temporary file left
}

// The archive run's indexes are written first and flushed together, once;
// only then does each replace its old index. A flush that fails leaves every
// old index as it was and the directories pending.
TEST_F(RebuildTest, IndexesOfARunGoToDiskInOneFlushBeforeTheyTakeTheirNames) {
  for (const bool sync_fails : {false, true}) {
    SCOPED_TRACE(sync_fails ? "the flush fails" : "the flush succeeds");
    SlotPlatform disk;
    disk.set_keeps_slot_order(false);
    FaultPlatform faults(disk);
    if (sync_fails) faults.fail_at(FaultKind::kSync, 1, true);
    RunContext run(faults);
    set_up(disk, run);
    run.categories[CategorySlot(2)].path_dir = "/ARCH/KEPS/";
    disk.add_directory("/ARCH/KEPS");
    disk.add_file("/ARCH/NEWS/NEWS.IDX", "old news\r\n");
    disk.add_file("/ARCH/KEPS/KEPS.IDX", "old keps\r\n");
    disk.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n", kMarch5, 0);
    disk.add_file("/ARCH/KEPS/B.TXT", "Beta\r\n", kMarch5, 0);
    run.name_lists.names[CategorySlot(1)] = {"A.TXT"};
    run.name_lists.names[CategorySlot(2)] = {"B.TXT"};
    disk.start_power_model();

    std::vector<RebuiltIndex> rebuilt;
    EXPECT_FALSE(rebuild_index(run, CategorySlot(1), &rebuilt));
    EXPECT_FALSE(rebuild_index(run, CategorySlot(2), &rebuilt));
    ASSERT_EQ(rebuilt.size(), 2u);
    EXPECT_EQ(disk.flushes(), 0);
    EXPECT_EQ(disk.contents("/ARCH/NEWS/NEWS.IDX"), "old news\r\n");
    EXPECT_EQ(install_rebuilt_indexes(run, rebuilt), sync_fails);
    if (!sync_fails) {
      EXPECT_EQ(faults.calls(FaultKind::kSync), 1);
      EXPECT_EQ(disk.flushes(), 1);
      EXPECT_EQ(disk.contents("/ARCH/NEWS/NEWS.IDX"),
                kHeader + "A.TXT ......... 1k .... 5/3/95 .... Alpha\r\n");
      EXPECT_EQ(disk.contents("/ARCH/KEPS/KEPS.IDX"),
                kHeader + "B.TXT ......... 1k .... 5/3/95 .... Beta\r\n");
      EXPECT_TRUE(run.report.empty());
      EXPECT_FALSE(disk.has_file(std::string(kPendingIndexFile)));
    } else {
      EXPECT_EQ(disk.contents("/ARCH/NEWS/NEWS.IDX"), "old news\r\n");
      EXPECT_EQ(disk.contents("/ARCH/KEPS/KEPS.IDX"), "old keps\r\n");
      EXPECT_EQ(report_texts(run),
                (std::vector<std::string>{failure_text("/ARCH/NEWS/NEWS.IDX", " \n"),
                                          failure_text("/ARCH/KEPS/KEPS.IDX", " \n")}));
      // Pending, named or as "every directory" (the list's own flush failed).
      EXPECT_TRUE(disk.has_file(std::string(kPendingIndexFile)));
    }
    EXPECT_EQ(disk.entries("/ARCH/NEWS").size(), 2u);  // no temporary file left
    EXPECT_EQ(disk.entries("/ARCH/KEPS").size(), 2u);
  }
}

// A rebuild that fails (full disk, I/O error) is done again by the next run,
// even when no message goes to that directory then.
TEST_F(RebuildTest, FailedRebuildIsDoneByTheNextRun) {
  const struct {
    const char* what;
    bool slot_order;
    bool disk_full;  // no write succeeds, not even the list of pending rebuilds
  } rows[] = {
      {"FAT, the index cannot be written", true, false},
      {"ext4, the index cannot be written", false, false},
      {"FAT, the disk is full", true, true},
      {"ext4, the disk is full", false, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    SlotPlatform disk;
    disk.set_keeps_slot_order(row.slot_order);
    {
      FaultPlatform faults(disk);
      RunContext run(faults);
      set_up(disk, run);
      disk.add_file("/ARCH/NEWS/NEWS.IDX", "old index\r\n");
      disk.add_file("/ARCH/NEWS/A.TXT", "Alpha\r\n");
      disk.add_file("/ARCH/NEWS/B.TXT", "Beta\r\n");
      run.name_lists.names[CategorySlot(1)] = {"A.TXT", "B.TXT"};
      run.categories[CategorySlot(1)].index_needed = true;
      if (row.disk_full)
        faults.fail_at(FaultKind::kWrite, 1, true);
      else
        disk.refuse_writing = {"/ARCH/NEWS/"};
      EXPECT_TRUE(rebuild_index(run, CategorySlot(1)));  // left pending
      ASSERT_FALSE(run.report.empty());
    }
    disk.refuse_writing.clear();

    // The next run: nothing archived, no name noted yet.
    RunContext next(disk);
    set_up(disk, next);
    next.categories[CategorySlot(1)].index_needed = false;
    next.categories[CategorySlot(2)].index_needed = false;
    next.name_lists.shares_list_of[CategorySlot(2)] = CategorySlot(1);
    flag_pending_indexes(next);
    EXPECT_TRUE(next.categories[CategorySlot(1)].index_needed);
    EXPECT_FALSE(next.categories[CategorySlot(2)].index_needed);  // one rebuild for the directory
    EXPECT_FALSE(rebuild_index(next, CategorySlot(1)));
    const std::string index = disk.contents("/ARCH/NEWS/NEWS.IDX").value_or("<none>");
    EXPECT_NE(index.find("A.TXT"), std::string::npos) << index;
    EXPECT_NE(index.find("B.TXT"), std::string::npos) << index;
    EXPECT_FALSE(disk.has_file(std::string(kPendingIndexFile)));

    // And the run after that has nothing left to do.
    RunContext third(disk);
    set_up(disk, third);
    third.categories[CategorySlot(1)].index_needed = false;
    flag_pending_indexes(third);
    EXPECT_FALSE(third.categories[CategorySlot(1)].index_needed);
  }
}

}  // namespace
}  // namespace voxt
