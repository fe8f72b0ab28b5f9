#include "app/recovery.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/services.h"
#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

// The look-up of the directory's index name is traced, and a directory
// without its final '/' is told in the category's report, once per look-up.
TEST(RecoveryTest, SpareMoveCopyLookUpTracesAndTellsAPathWithoutSlash) {
  struct Row {
    const char* path_dir;
    bool told;
  };
  const Row rows[] = {{"ARCH/NEWS/", false}, {"ARCH/NEWS", true}, {"ARCH\\NEWS", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path_dir);
    MemoryPlatform fs;
    fs.add_directory("ARCH/NEWS");
    RunContext ctx(fs);
    test::fill_catalogue(ctx);
    ctx.debug_mode = true;
    ctx.category_count = 1;
    ctx.categories[CategorySlot(1)].path_dir = row.path_dir;
    drop_spare_move_copy(ctx, CategorySlot(1));
    if (row.told) {
      ASSERT_EQ(ctx.report.size(), 1u);
      EXPECT_EQ(ctx.report[0].category, 1);
      EXPECT_EQ(
          ctx.report[0].text,
          test::report_line("ARCH/NEWS", " ", test::catalogue_text(Text::kPathWithoutSlash), "\n"));
    } else {
      EXPECT_TRUE(ctx.report.empty());
    }
    const std::optional<std::string> trace = fs.contents(kTraceFile);
    ASSERT_TRUE(trace);
    EXPECT_EQ(trace->substr(0, 4), "16- ");
    EXPECT_EQ(trace->find("16- ", 1), std::string::npos);
  }
}

}  // namespace
}  // namespace voxt
