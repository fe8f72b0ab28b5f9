/*
 * Writes a spool through MemoryPlatform, reads it back, then cuts and alters its bytes to check
 * that reading stops at the damage and keeps what came before.
 */
#include "report/spool_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/memory_platform.h"

namespace voxt {
namespace {

TEST(SpoolFormat, KeepsLinesCheckpointAndBlocksAndStopsAtATornRecord) {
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
  // The length is above 32 bits, so both halves of the stored number are exercised.
  ASSERT_EQ(add_spool_blocks(p, 5000000000LL, "#\r\nSP F1AAA \r\n/ex\r\n"), 0);
  ASSERT_TRUE(read_spool(p, s));
  EXPECT_TRUE(s.delivering);
  EXPECT_EQ(s.import_length, 5000000000LL);
  EXPECT_EQ(s.blocks, "#\r\nSP F1AAA \r\n/ex\r\n");

  // A record cut or torn by a crash, and all after it, is not taken.
  const std::string whole = p.contents("VOXT.SPL").value_or("");
  // The file has 100 bytes and the blocks record starts at 64. Both cuts, to 99 and 90, leave too
  // few bytes for its length.
  for (const std::size_t cut : {whole.size() - 1, whole.size() - 10}) {
    p.add_file("VOXT.SPL", whole.substr(0, cut));
    ASSERT_TRUE(read_spool(p, s));
    EXPECT_TRUE(s.committed);
    EXPECT_FALSE(s.delivering);
  }
  std::string torn = whole;
  // The first record fills bytes 0 to 14, so byte 20 is the second one's category; only the
  // checksum can notice.
  torn[20] ^= 1;  // inside the second line
  p.add_file("VOXT.SPL", torn);
  ASSERT_TRUE(read_spool(p, s));
  EXPECT_FALSE(s.committed);
  EXPECT_EQ(s.lines.size(), 1u);
  ASSERT_TRUE(p.delete_file("VOXT.SPL"));
  EXPECT_FALSE(read_spool(p, s));
}

}  // namespace
}  // namespace voxt
