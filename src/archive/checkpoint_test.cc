/*
 * Checks what save_checkpoint leaves in VOXT.SRV, what load_checkpoint makes of raw, text-mode and
 * short contents, and what remains after a save fails. Each case has its own in-memory platform,
 * so no file carries over from one to the next.
 */
#include "archive/checkpoint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/memory_platform.h"
#include "testing/record_test_support.h"

namespace voxt {
namespace {

constexpr auto& le = test::le32;

TEST(Checkpoint, RoundTripsEveryByteValueRaw) {
  // Bytes the text-mode form of older runs could not carry: CR, LF, Ctrl-Z.
  const std::int32_t rows[] = {13, 26, 10, 0x0D0A1A0D, -1, 0, 1, 2147483647};
  for (const std::int32_t value : rows) {
    SCOPED_TRACE(value);
    MemoryPlatform mp;
    ASSERT_TRUE(save_checkpoint(mp, value));
    EXPECT_EQ(mp.contents("VOXT.SRV"), le(value));
    std::int32_t start = 1;
    ASSERT_EQ(load_checkpoint(mp, start), CheckpointRead::kLoaded);
    EXPECT_EQ(start, value);
    // No temporary file stays beside it.
    EXPECT_EQ(mp.entries(""), std::vector<std::string>{"VOXT.SRV"});
  }
}

TEST(Checkpoint, SaveReplacesTheOldFileAndFailsCleanly) {
  MemoryPlatform mp;
  mp.add_file("VOXT.SRV", le(500));
  ASSERT_TRUE(save_checkpoint(mp, 777));
  EXPECT_EQ(mp.contents("VOXT.SRV"), le(777));

  // A checkpoint that cannot be put in place leaves no stray file.
  MemoryPlatform blocked;
  // A directory under the checkpoint's name lets the temporary file be written but makes the
  // replace fail; install_checkpoint then deletes that file.
  blocked.add_directory("VOXT.SRV");
  EXPECT_FALSE(save_checkpoint(blocked, 5));
  EXPECT_EQ(blocked.entries(""), std::vector<std::string>{"VOXT.SRV"});
}

TEST(Checkpoint, ReadsTheTextFormOfOlderRunsAndShortFiles) {
  // Past 4 bytes, a CR is dropped only if LF follows: 0D 0D 0A 1A 0D loses its second 0D, and 0D
  // 0A 1A 0D, low byte first, is 0x0D1A0A0D.
  const struct {
    const char* name;
    std::string bytes;
    std::int32_t expected;
  } rows[] = {
      {"plain old file", le(1234), 1234},
      {"LF stored as CR LF", std::string("\x0D\x0A\x00\x00\x00", 5), 10},
      {"LF and CR", std::string("\x0D\x0D\x0A\x1A\x0D", 5), 0x0D1A0A0D},
      {"two LF", std::string("\x0D\x0A\x05\x0D\x0A\x00", 6), 0x000A050A},
      {"Ctrl-Z kept", std::string("\x1A\x00\x00\x00", 4), 26},
      {"empty", "", 1},
      {"one byte", std::string("\x07", 1), 7},
      {"three bytes", std::string("\x01\x02\x03", 3), 0x030201},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryPlatform mp;
    mp.add_file("VOXT.SRV", row.bytes);
    // With 1 to begin with, an empty file leaves 1, while the single byte 07 replaces the low byte
    // and gives 7.
    std::int32_t start = 1;
    ASSERT_EQ(load_checkpoint(mp, start), CheckpointRead::kLoaded);
    EXPECT_EQ(start, row.expected);
  }
}

TEST(Checkpoint, MissingFileLeavesTheStartAlone) {
  MemoryPlatform mp;
  std::int32_t start = 1;
  EXPECT_EQ(load_checkpoint(mp, start), CheckpointRead::kMissing);
  EXPECT_EQ(start, 1);
}

TEST(Checkpoint, FailedWriteKeepsTheOldCheckpoint) {
  test::FaultyPlatform fp;
  fp.add_file("VOXT.SRV", le(42));
  // The path checkpoint_temp_path gives: the save fails in its prepare step, before VOXT.SRV is
  // touched.
  fp.fail_path = std::string(kTempPrefix) + "VOXT.SRV";
  fp.fail_write = true;
  EXPECT_FALSE(save_checkpoint(fp, 99));
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(42));
  EXPECT_FALSE(fp.has_file(fp.fail_path));
}

}  // namespace
}  // namespace voxt
