/*
 * Runs finish_archive_run on an in-memory platform and checks the console text, the index files
 * and the debug trace it leaves. Neither test prepares a commit, so commit_archive_run returns
 * kGoOn at once and the results show the rebuild and report steps alone.
 */
#include "archive/archive_run.h"

#include <gtest/gtest.h>

#include <string>

#include "core/run_context.h"
#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

const std::string kUpdating = test::shown(Text::kUpdatingIndexes);
const std::string kSending = test::shown(Text::kSendingReports);

// Shows the console controls in the captured output.
class MarkingPlatform : public MemoryPlatform {
 public:
  void console_clear_to_eol() override { console_write("<clr>"); }
  void console_show_cursor() override { console_write("<cursor>"); }
};

TEST(ArchiveRunEnd, RebuildsFlaggedIndexesInOrder) {
  MarkingPlatform p;
  RunContext ctx(p);
  ArchiveRun run(ctx);
  test::fill_catalogue(ctx);
  ctx.category_count = 3;
  const char* dirs[] = {"", "ARCH/A/", "ARCH/B/", "ARCH/C/"};
  for (int c = 1; c <= 3; ++c) {
    ctx.categories[CategorySlot(c)].path_dir = dirs[c];
    ctx.categories[CategorySlot(c)].index_needed = c != 2;
    p.add_directory(dirs[c]);
  }
  // Slot 0 never triggers anything, and slots past the count are not looked at.
  ctx.categories[CategorySlot(4)].path_dir = "ARCH/D/";
  ctx.categories[CategorySlot(4)].index_needed = true;
  EXPECT_EQ(finish_archive_run(run), Stop::kGoOn);
  // Slots 1 and 3 each clear the line and show their directory with a closing CR, so that the next
  // text starts over it; unflagged slot 2 shows nothing.
  EXPECT_EQ(p.console(), kUpdating + "<clr>ARCH/A/\r<clr>ARCH/C/\r<cursor><clr>");
  EXPECT_TRUE(p.has_file("ARCH/A/A.IDX"));
  EXPECT_FALSE(p.has_file("ARCH/B/B.IDX"));
  EXPECT_TRUE(p.has_file("ARCH/C/C.IDX"));
  EXPECT_FALSE(p.has_file("debug.jor"));
}

TEST(ArchiveRunEnd, AnnouncesTheReports) {
  MarkingPlatform p;
  RunContext ctx(p);
  ArchiveRun run(ctx);
  test::fill_catalogue(ctx);
  ctx.debug_mode = true;
  ctx.category_count = 1;
  ctx.report.push_back(ReportEntry{1, "line\n"});
  p.set_free_memory(42);
  EXPECT_EQ(finish_archive_run(run), Stop::kGoOn);
  // rfind from position 0 is a prefix test, so the output after the two announcements is left
  // open.
  EXPECT_EQ(p.console().rfind(kUpdating + kSending, 0), 0u) << p.console();
  const std::string trace = p.contents("debug.jor").value_or("");
  const std::string last = "Mem 42 octets\r\n";
  // Guards the substr below: with a shorter trace the unsigned subtraction would wrap round.
  ASSERT_GE(trace.size(), last.size());
  EXPECT_EQ(trace.substr(trace.size() - last.size()), last);
}

}  // namespace
}  // namespace voxt
