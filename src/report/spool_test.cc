#include "report/spool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/memory_platform.h"

namespace voxt {
namespace {

TEST(Spool, KeepsLinesCheckpointAndBlocksAndStopsAtATornRecord) {
  MemoryPlatform p;
  const std::vector<ReportEntry> lines = {{1, "one\n"}, {0, "mail dir\n"}, {20, "last\n"}};
  ASSERT_EQ(write_spool(p, lines, 1007), 0);
  Spool s;
  ASSERT_TRUE(read_spool(p, s));
  EXPECT_TRUE(s.committed);
  EXPECT_EQ(s.checkpoint, 1007);
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[2].category, 20);
  EXPECT_EQ(s.lines[2].text, "last\n");
  EXPECT_FALSE(s.delivering);
  ASSERT_EQ(add_spool_blocks(p, 5000000000LL, "#\r\nSP F1AAA \r\n/ex\r\n"), 0);
  ASSERT_TRUE(read_spool(p, s));
  EXPECT_TRUE(s.delivering);
  EXPECT_EQ(s.import_length, 5000000000LL);
  EXPECT_EQ(s.blocks, "#\r\nSP F1AAA \r\n/ex\r\n");

  // A record cut or torn by a crash, and all after it, is not taken.
  const std::string whole = p.contents("VOXT.SPL").value_or("");
  for (const std::size_t cut : {whole.size() - 1, whole.size() - 10}) {
    p.add_file("VOXT.SPL", whole.substr(0, cut));
    ASSERT_TRUE(read_spool(p, s));
    EXPECT_TRUE(s.committed);
    EXPECT_FALSE(s.delivering);
  }
  std::string torn = whole;
  torn[20] ^= 1;  // inside the second line
  p.add_file("VOXT.SPL", torn);
  ASSERT_TRUE(read_spool(p, s));
  EXPECT_FALSE(s.committed);
  EXPECT_EQ(s.lines.size(), 1u);
  ASSERT_TRUE(p.delete_file("VOXT.SPL"));
  EXPECT_FALSE(read_spool(p, s));
}

// A finished message that left no line may wait in the buffer: the next
// record that must be on the spool before its step takes it along. A line
// goes no later than the finished message it belongs to, in the same write.
TEST(Spool, RecordsThatMayWaitGoWithTheNextThatMayNot) {
  MemoryPlatform p;
  RunContext ctx(p);
  open_spool(ctx);
  ASSERT_TRUE(ctx.spool);
  Spool s;
  spool_done(ctx, 100);
  ASSERT_TRUE(read_spool(p, s));
  EXPECT_TRUE(s.done.empty());
  spool_temp(ctx, 101, "ARCH/.~voxt7.0");
  ASSERT_TRUE(read_spool(p, s));
  EXPECT_EQ(s.done, std::vector<std::int32_t>{100});
  ASSERT_EQ(s.archives.size(), 1u);

  const std::size_t before = p.contents("VOXT.SPL").value_or("").size();
  spool_line(ctx, ReportEntry{1, "refused\n"});
  EXPECT_EQ(p.contents("VOXT.SPL").value_or("").size(), before);
  spool_done(ctx, 101);
  ASSERT_TRUE(read_spool(p, s));
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].text, "refused\n");
  EXPECT_EQ(s.done, (std::vector<std::int32_t>{100, 101}));

  // A line of a step the next run would not do again is settled at once,
  // and so is every line once the scan is over.
  spool_line(ctx, ReportEntry{1, "deleted\n"});
  spool_settle(ctx);
  ASSERT_TRUE(read_spool(p, s));
  EXPECT_EQ(s.lines.size(), 2u);
  ctx.commit_pending = true;
  spool_line(ctx, ReportEntry{1, "moved\n"});
  ASSERT_TRUE(read_spool(p, s));
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[2].text, "moved\n");
}

// However far an earlier delivery got, the blocks end up in the import file
// once, whole, after what was there.
TEST(Spool, DeliveryCompletesWhatACrashCutShort) {
  const std::string old = "#\r\nSP F6ZZZ\r\nearlier\r\n/ex\r\n";
  const std::string blocks = "#\r\nSP F1AAA \r\nline\r\n/ex\r\n";
  const auto at = static_cast<std::int64_t>(old.size());
  const struct {
    const char* name;
    std::string before;
    std::int64_t at;
    std::string after;
  } rows[] = {
      {"not begun", old, at, old + blocks},
      {"done already", old + blocks, at, old + blocks},
      {"cut in the middle", old + blocks.substr(0, 9), at, old + blocks},
      {"another program appended since", old + "#\r\nSP X\r\n/ex\r\n", at,
       old + "#\r\nSP X\r\n/ex\r\n" + blocks},
      {"a final Ctrl-Z", old + "\x1a", at, old + blocks},
      {"the host took the file meanwhile", "", at, blocks},
      {"no import file yet", "<none>", 0, blocks},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    MemoryPlatform p;
    if (r.before != "<none>") p.add_file("import.txt", r.before);
    EXPECT_EQ(deliver_blocks(p, "import.txt", r.at, blocks), 0);
    EXPECT_EQ(p.contents("import.txt"), r.after);
  }
}

}  // namespace
}  // namespace voxt
