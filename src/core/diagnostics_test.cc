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
    ctx.tally = {row.dropped, row.archived};
    tell_all_dropped(ctx);
    EXPECT_EQ(platform.errors().substr(0, row.line.size()), row.line);
    EXPECT_EQ(platform.errors().empty(), row.line.empty());
    EXPECT_EQ(platform.console(), "");
  }
}

}  // namespace
}  // namespace voxt
