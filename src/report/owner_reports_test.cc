/*
 * Drives the walk that turns report lines into one block per owner, and checks both places its
 * output can go: the import file and the console. A test sets the owners, adds lines by category
 * number, runs the walk and compares whole texts, so order, padding and line ends all count.
 * Faults are put into the in-memory platform to show what is lost and what stays when the file
 * cannot be opened or written.
 */
#include "report/owner_reports.h"

#include <gtest/gtest.h>

#include <string>

#include "core/run_context.h"
#include "testing/fault_platform.h"
#include "testing/record_test_support.h"
#include "testing/support.h"

namespace voxt {
namespace {

using test::dos;

const char* const kImport = "BBS/IMPORT.TXT";

class OwnerReportsTest : public ::testing::Test {
 protected:
  OwnerReportsTest() : ctx(fp) {
    test::fill_catalogue(ctx);
    ctx.host.import_path = kImport;
    // The import file itself is not made here, so a test can tell whether a block was ever
    // started.
    fp.add_directory("BBS");
    fp.set_today({1996, 3, 5});
  }

  // Owners take slots 1, 2 and so on in list order; slot 0 is left without one, as the walk
  // expects.
  void owners(std::initializer_list<const char*> list) {
    int c = 0;
    for (const char* owner : list) ctx.categories[CategorySlot(++c)].owner = owner;
    ctx.category_count = static_cast<std::int16_t>(c);
  }
  void line(int c, const std::string& text) {
    ctx.report.push_back(ReportEntry{static_cast<std::int16_t>(c), text});
  }
  void run() { make_owner_reports(ctx); }

  // sp_line comes with its padding and line end, as "SP F1AAA \n": the name is filled to six
  // characters. The date has no leading zeros, day first.
  static std::string head(const std::string& sp_line, bool archive_run = true) {
    std::string title = test::catalogue_text(Text::kReportTitle);
    title.pop_back();  // its line end
    return "#\n" + sp_line + title + " 5-3-1996\n" +
           (archive_run ? test::shown(Text::kArchiveRunHeading) + "\n" : "");
  }

  // Declared before ctx, which is constructed with it.
  test::FaultyPlatform fp;
  RunContext ctx;
};

// F1AAA owns slots 1 and 3. Its block takes the lines of slot 1 (b, d) and then those of slot 3
// (a), though a was reported first. F4DDD has no lines and so gets no block, only its progress.
TEST_F(OwnerReportsTest, OneBlockPerOwnerAppendedInCategoryOrder) {
  fp.add_file(kImport, "OLD\r\n");
  owners({"F1AAA", "F2BBB", "F1AAA", "F4DDD"});
  line(3, "line a\n");
  line(1, "line b\n");
  line(2, "line c\n");
  line(1, "line d\n");
  run();
  EXPECT_EQ(fp.contents(kImport),
            "OLD\r\n" + dos(head("SP F1AAA \n") + "line b\nline d\nline a\n/ex\n" +
                            head("SP F2BBB \n") + "line c\n/ex\n"));
  // Progress: slot 0 first, then each owner once, at its first category.
  EXPECT_EQ(fp.console(), "\rF1AAA\rF2BBB\rF4DDD\r");
}

// The six characters are a least width, so the seven of F1AAAAA stay whole.
TEST_F(OwnerReportsTest, CommandRunHasNoIntroductionAndLongOwnersAreNotCut) {
  ctx.command_mode = true;
  owners({"F1AAAAA"});
  line(1, "done\n");
  run();
  EXPECT_EQ(fp.contents(kImport), dos(head("SP F1AAAAA\n", false) + "done\n/ex\n"));
}

// "VOID" counts anywhere in the name. Slot 3 is shown along with slot 1, ahead of F2BBB, and is
// marked as sent, so its owner's progress does not come again.
TEST_F(OwnerReportsTest, VoidOwnersGetTheirLinesOnTheConsole) {
  owners({"XVOIDX", "F2BBB", "XVOIDX"});
  line(3, "three\n");
  line(1, "one\n");
  line(2, "two\n");
  run();
  EXPECT_EQ(fp.console(), "\rXVOIDX\rone\nthree\nF2BBB\r");
  EXPECT_EQ(fp.contents(kImport), dos(head("SP F2BBB \n") + "two\n/ex\n"));
}

// After the two steps 31 and 30 come index and count for each entry: 0 of 2, then 1 of 2. Step 311
// follows once the category is printed, and 312 closes the walk. The import file is opened only at
// a first line meant for it, so none appears.
TEST_F(OwnerReportsTest, DebugTraceFollowsTheConsolePass) {
  ctx.debug_mode = true;
  fp.set_free_memory(99);
  owners({"VOID"});
  line(1, "a\n");
  line(1, "b\n");
  run();
  EXPECT_EQ(fp.contents("debug.jor"), dos("31- 99\n30- 99\n0\n2\n1\n2\n311- 99\n312\n"));
  EXPECT_FALSE(fp.has_file(kImport));
}

// The slot 0 line is added first but printed last, since the walk marks that slot as sent before
// it starts.
TEST_F(OwnerReportsTest, MailDirectoryLinesGoToTheConsoleAtTheEnd) {
  owners({"F1AAA"});
  line(0, "mail dir\n");
  line(1, "one\n");
  run();
  EXPECT_EQ(fp.contents(kImport), dos(head("SP F1AAA \n") + "one\n/ex\n"));
  EXPECT_EQ(fp.console(), "\rF1AAA\rmail dir\n");
}

TEST_F(OwnerReportsTest, LongTitleTextIsUsedWhole) {
  ctx.catalogue[slot_of(Text::kReportTitle)] = "Compte rendu du serveur d'archives\n";
  owners({"F1AAA"});
  line(1, "one\n");
  run();
  EXPECT_EQ(fp.contents(kImport),
            dos("#\nSP F1AAA \nCompte rendu du serveur d'archives 5-3-1996\nm48\n\none\n/ex\n"));
}

// The directory NONE was never added, so the open fails. The owner on the console needs no file,
// and its line still comes out.
TEST_F(OwnerReportsTest, ImportFileThatDoesNotOpenLosesTheBlock) {
  ctx.host.import_path = "NONE/IMPORT.TXT";
  owners({"F1AAA", "VOID"});
  line(1, "one\n");
  line(2, "two\n");
  run();
  EXPECT_EQ(fp.console(), "\rF1AAA\rm46\nVOID\rtwo\n");
  EXPECT_FALSE(fp.has_file("NONE/IMPORT.TXT"));
}

// A failed start leaves only the loop over the lines of slot 1, which is already marked as sent,
// so "one" is not tried again. Slot 2 has the same owner and no block yet, so it opens the file
// anew and writes the head before "two".
TEST(OwnerReportsOpenFailure, LosesOneCategoryAndTheNextTriesAgain) {
  MemoryPlatform mem;
  mem.add_directory("BBS");
  mem.set_today({1996, 3, 5});
  FaultPlatform faulty(mem);
  faulty.fail_at(FaultKind::kOpen, 1);
  RunContext ctx(faulty);
  test::fill_catalogue(ctx);
  ctx.host.import_path = kImport;
  ctx.categories[CategorySlot(1)].owner = "F1AAA";
  ctx.categories[CategorySlot(2)].owner = "F1AAA";
  ctx.category_count = 2;
  ctx.report.push_back(ReportEntry{1, "one\n"});
  ctx.report.push_back(ReportEntry{2, "two\n"});
  make_owner_reports(ctx);
  EXPECT_EQ(mem.contents(kImport), dos("#\nSP F1AAA \nm47 5-3-1996\nm48\n\ntwo\n/ex\n"));
  EXPECT_EQ(mem.console(), "\rF1AAA\rm46\n");
}

// The file is cut back to its length before the block, the 5 bytes of "OLD\r\n", and the console
// shows the same text as for a failed open.
TEST_F(OwnerReportsTest, FailedWriteLeavesNoPartialBlock) {
  fp.add_file(kImport, "OLD\r\n");
  fp.fail_path = kImport;
  fp.fail_write = true;
  owners({"F1AAA"});
  line(1, "one\n");
  run();
  EXPECT_EQ(fp.contents(kImport), "OLD\r\n");
  EXPECT_EQ(fp.console(), "\rF1AAA\rm46\n");

  // Once the file takes writes again, the next report goes in whole.
  fp.fail_write = false;
  fp.clear_console();
  // The walk does not empty the report table, so the second run finds the same line again.
  run();
  EXPECT_EQ(fp.contents(kImport), "OLD\r\n" + dos(head("SP F1AAA \n") + "one\n/ex\n"));
}

// Text::kImportFileUnopenable is a format given no argument: "%%" shows as
// "%", and a conversion with nothing to take stays as written.
TEST_F(OwnerReportsTest, ImportFailureTextIsUsedAsAFormat) {
  ctx.host.import_path = "NONE/IMPORT.TXT";
  ctx.catalogue[slot_of(Text::kImportFileUnopenable)] = "Import 100%% perdu %s\n";
  owners({"F1AAA"});
  line(1, "one\n");
  run();
  EXPECT_EQ(fp.console(), "\rF1AAA\rImport 100% perdu %s\n");
}

// The blocks come back with LF ends, where the appended ones are compared through dos(). Only the
// blocks are gathered: the lines of VOID still go to the console during the walk.
TEST_F(OwnerReportsTest, ComposedBlocksAreTheAppendedOnes) {
  owners({"F1AAA", "VOID", "F2BBB"});
  line(3, "three\n");
  line(1, "one\n");
  line(2, "two\n");
  EXPECT_EQ(compose_owner_reports(ctx),
            head("SP F1AAA \n") + "one\n/ex\n" + head("SP F2BBB \n") + "three\n/ex\n");
  EXPECT_EQ(fp.console(), "\rF1AAA\rVOID\rtwo\nF2BBB\r");
  EXPECT_FALSE(fp.has_file(kImport));
}

// Index and count are traced before the category is looked at, so the entry of category 1 leaves
// its pair "1, 3" in the trace though it is not printed.
TEST_F(OwnerReportsTest, PrintCategoryLinesTracesEveryEntry) {
  ctx.debug_mode = true;
  fp.set_free_memory(7);
  line(2, "a\n");
  line(1, "b\n");
  line(2, "c\n");
  print_category_lines(ctx, CategorySlot(2));
  EXPECT_EQ(fp.console(), "a\nc\n");
  EXPECT_EQ(fp.contents("debug.jor"), dos("30- 7\n0\n3\n1\n3\n2\n3\n"));
}

}  // namespace
}  // namespace voxt
