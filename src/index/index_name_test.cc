#include "index/index_name.h"

#include <gtest/gtest.h>

#include <string>

#include "index/index_test_support.h"
#include "testing/memory_platform.h"

namespace voxt {
namespace {

TEST(IndexNameTest, TakesTheLastComponentOfADirectoryPath) {
  struct Row {
    const char* path;
    bool ok;
    const char* name;
    const char* reported;  // name of the message 16 line, nullptr for none
  };
  const Row rows[] = {
      {"C:/ARCH/NEWS/", true, "NEWS", nullptr},
      {"C:\\ARCH\\NEWS\\", true, "NEWS", nullptr},
      {"/NEWS/", true, "NEWS", nullptr},
      {"NEWS/", false, "", nullptr},
      {"C:/", false, "", nullptr},
      {"C:/ARCH/NEWS", false, "", "C:/ARCH/NEWS"},
      {"C:\\ARCH\\NEWS", false, "", "C:/ARCH/NEWS"},
      {"", false, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    MemoryPlatform fs;
    RunContext ctx(fs);
    index_test::fill_catalogue(ctx);
    std::string name;
    EXPECT_EQ(index_name(ctx, row.path, 7, name), row.ok);
    EXPECT_EQ(name, row.name);
    if (row.reported == nullptr) {
      EXPECT_TRUE(ctx.report.empty());
    } else {
      ASSERT_EQ(ctx.report.size(), 1u);
      EXPECT_EQ(ctx.report[0].category, 7);
      EXPECT_EQ(ctx.report[0].text,
                index_test::report_text(row.reported, ctx.message(Text::kPathWithoutSlash), "\n"));
    }
  }
}

TEST(IndexNameTest, KnowsTheServersOwnNamesWhateverTheirCase) {
  struct Row {
    const char* file;
    bool own;
  };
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
