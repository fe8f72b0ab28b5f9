/*
 * Runs tables of paths and file names through index_name and is_server_own_name, as pure string
 * checks that touch no disk. SCOPED_TRACE names the failing row, and EXPECT lets the later rows
 * still run.
 */
#include "index/index_name.h"

#include <gtest/gtest.h>

#include <string>

namespace voxt {
namespace {

TEST(IndexNameTest, TakesTheLastComponentOfADirectoryPath) {
  struct Row {
    const char* path;
    bool named;
    bool slash_missing;
    const char* name;
  };
  // "C:/" loses its final '/' and has no other, so it names nothing; "C:/ARCH//" still has one
  // left at its end, so it is named, but with an empty name.
  const Row rows[] = {
      {"C:/ARCH/NEWS/", true, false, "NEWS"}, {"C:\\ARCH\\NEWS\\", true, false, "NEWS"},
      {"/NEWS/", true, false, "NEWS"},        {"C:/ARCH//", true, false, ""},
      {"NEWS/", false, false, ""},            {"C:/", false, false, ""},
      {"C:/ARCH/NEWS", false, true, ""},      {"C:\\ARCH\\NEWS", false, true, ""},
      {"", false, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    const IndexName found = index_name(row.path);
    EXPECT_EQ(found.named, row.named);
    EXPECT_EQ(found.slash_missing, row.slash_missing);
    EXPECT_EQ(found.name, row.name);
  }
}

TEST(IndexNameTest, KnowsTheServersOwnNamesWhateverTheirCase) {
  struct Row {
    const char* file;
    bool own;
  };
  // Against MATH an index name must have exactly 8 characters: MATHIDX has 7 and XMATH.IDX 9,
  // while NEWS.IDX fits but differs in its first four.
  const Row rows[] = {
      {"MATH.IDX", true},    {"math.idx", true},   {"Math.Xdi", true},  {"TEMP.$$$", true},
      {"temp.$$$", true},    {".~voxtmove", true}, {"MATH.TXT", false}, {"NEWS.IDX", false},
      {"MATH.IDX.1", false}, {"MATHIDX", false},   {"TEMP.$$", false},  {"XMATH.IDX", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    EXPECT_EQ(is_server_own_name(row.file, "MATH"), row.own);
  }
}

}  // namespace
}  // namespace voxt
