#include "report/spool_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "report/spool_format.h"
#include "testing/memory_platform.h"

namespace voxt {
namespace {

// A finished message that left no line may wait in the buffer: the next
// record that must be on the spool before its step takes it along. A line
// goes no later than the finished message it belongs to, in the same write.
// However many records wait before a message's lines (finished messages
// without a line, archives named at the end of the scan), none of its lines
// reaches the spool before its finished record: a kill between would leave
// lines that the next run, doing the message again, tells a second time.
TEST(SpoolWriter, AMessagesLinesNeverGoBeforeItsFinishedRecord) {
  for (int waiting = 0; waiting < 1200; waiting += 7) {
    MemoryPlatform p;
    SpoolWriter spool;
    spool.open(p, {});
    ASSERT_TRUE(spool.is_open());
    for (int n = 0; n < waiting; ++n) {
      if (n % 3 == 0) {
        spool.archive(1000 + n, "ARCH/.~voxt7." + std::to_string(n), "ARCH/" + std::to_string(n),
                      false, nullptr, true);
      } else {
        spool.done(1000 + n);
      }
    }
    for (int k = 0; k < 4; ++k) {
      spool.line(ReportEntry{1, "refused in category " + std::to_string(k) + "\n"});
      Spool s;
      if (read_spool(p, s)) {
        ASSERT_TRUE(s.lines.empty()) << waiting << " waiting, line " << k;
      }
    }
    spool.done(5000);
    Spool s;
    ASSERT_TRUE(read_spool(p, s));
    EXPECT_EQ(s.lines.size(), 4u);
    ASSERT_FALSE(s.done.empty());
    EXPECT_EQ(s.done.back(), 5000);
  }
}

TEST(SpoolWriter, RecordsThatMayWaitGoWithTheNextThatMayNot) {
  MemoryPlatform p;
  SpoolWriter spool;
  spool.open(p, {});
  ASSERT_TRUE(spool.is_open());
  Spool s;
  spool.done(100);
  ASSERT_TRUE(read_spool(p, s));
  EXPECT_TRUE(s.done.empty());
  spool.temp(101, "ARCH/.~voxt7.0");
  ASSERT_TRUE(read_spool(p, s));
  EXPECT_EQ(s.done, std::vector<std::int32_t>{100});
  ASSERT_EQ(s.archives.size(), 1u);

  const std::size_t before = p.contents("VOXT.SPL").value_or("").size();
  spool.line(ReportEntry{1, "refused\n"});
  EXPECT_EQ(p.contents("VOXT.SPL").value_or("").size(), before);
  spool.done(101);
  ASSERT_TRUE(read_spool(p, s));
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_EQ(s.lines[0].text, "refused\n");
  EXPECT_EQ(s.done, (std::vector<std::int32_t>{100, 101}));

  // A line of a step the next run would not do again is settled at once,
  // and so is every line once the scan is over.
  spool.line(ReportEntry{1, "deleted\n"});
  spool.settle();
  ASSERT_TRUE(read_spool(p, s));
  EXPECT_EQ(s.lines.size(), 2u);
  spool.checkpoint(102);
  ASSERT_TRUE(read_spool(p, s));
  spool.line(ReportEntry{1, "moved\n"});
  ASSERT_TRUE(read_spool(p, s));
  ASSERT_EQ(s.lines.size(), 3u);
  EXPECT_EQ(s.lines[2].text, "moved\n");
}

}  // namespace
}  // namespace voxt
