/*
 * Runs two of the diagnostics on an in-memory platform and checks when a line appears on standard
 * error, how often, and that the console stays empty.
 */
#include "core/diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

TEST(DiagnosticsTest, AllDroppedOnlyWhenNothingWasArchived) {
  struct Row {
    int dropped, archived;
    std::string line;
  };
  const Row rows[] = {
      {0, 0, ""},
      {2, 1, ""},
      {0, 3, ""},
      {1, 0, "voxt: 1 message of 500 bytes or less dropped, none archived;"},
      {7, 0, "voxt: 7 messages of 500 bytes or less dropped, none archived;"},
  };
  for (const Row& row : rows) {
    MemoryPlatform platform;
    RunContext ctx(platform);
    tell_all_dropped(ctx, RunTally{row.dropped, row.archived}, 500);
    // A row gives only the start of its line, so a prefix is compared. For an empty row that
    // always holds, which is why the next check is needed.
    EXPECT_EQ(platform.errors().substr(0, row.line.size()), row.line);
    EXPECT_EQ(platform.errors().empty(), row.line.empty());
    EXPECT_EQ(platform.console(), "");
  }
}

// A FUSE FAT driver loses the server's stamps: each directory on one is
// named once, whichever categories share it.
TEST(DiagnosticsTest, UserSpaceFatIsNamedOncePerDirectory) {
  MemoryPlatform platform;
  RunContext ctx(platform);
  ctx.category_count = 3;
  ctx.category(CategorySlot(1)).path_dir = "ARCH/A/";
  ctx.category(CategorySlot(2)).path_dir = "ARCH/B/";
  ctx.category(CategorySlot(3)).path_dir = "ARCH/A/";
  tell_user_space_fat(ctx);
  // Nothing is said before the volume is marked; the empty stream also shows that the text
  // compared below comes from the second call alone.
  EXPECT_EQ(platform.errors(), "");
  platform.set_user_space_fat("fuse.fusefat");
  tell_user_space_fat(ctx);
  const std::string tail =
      " lies on a FAT volume of a driver in user space (fuse.fusefat): its stamps cannot be kept"
      " there, so owners could not delete the server's files nor the purge find them; mount the"
      " volume with the kernel's vfat; see voxt(1)\n";
  // Slots 1 and 3 share ARCH/A/, so three categories give two lines, in slot order.
  EXPECT_EQ(platform.errors(), "voxt: ARCH/A/" + tail + "voxt: ARCH/B/" + tail);
  EXPECT_EQ(platform.console(), "");
}

}  // namespace
}  // namespace voxt
