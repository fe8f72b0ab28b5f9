#include "core/stamp.h"

#include <gtest/gtest.h>

#include "testing/forwarding_raw_file.h"
#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

// A file system whose stamps cannot be read, or cannot be set.
class StampRaw : public ForwardingRawFile {
 public:
  StampRaw(std::unique_ptr<RawFile> inner, int fail)
      : ForwardingRawFile(std::move(inner)), fail_(fail) {}
  Status get_stamp(DosDate& date, DosTime& time) override {
    return fail_ == 1 ? Status::failed() : inner_->get_stamp(date, time);
  }
  Status set_stamp(DosDate date, DosTime time) override {
    return fail_ == 2 ? Status::failed() : inner_->set_stamp(date, time);
  }

 private:
  int fail_;
};

class TestPlatform : public MemoryPlatform {
 public:
  int fail = 0;  // 1: reading the stamp fails, 2: setting it fails

 protected:
  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override {
    auto raw = MemoryPlatform::open_raw(path, flags);
    if (raw && fail != 0) return std::make_unique<StampRaw>(std::move(raw), fail);
    return raw;
  }
};

class StampTest : public ::testing::Test {
 protected:
  StampTest() : ctx(mp) { test::fill_tagged_catalogue(ctx); }
  TestPlatform mp;
  RunContext ctx;
};

TEST_F(StampTest, ClearsTheTimeKeepsTheDateGivesTheLengthOnDisk) {
  const DosDate date = make_dos_date(1995, 1, 15);
  mp.add_file("ARCH/A.TXT", "ab\r\ncd\r\n", date, make_dos_time(13, 47, 58));
  stamp_file(ctx, "ARCH/A.TXT");
  DosDate d = 0;
  DosTime t = 1;
  ASSERT_TRUE(mp.stamp_of("ARCH/A.TXT", d, t));
  EXPECT_EQ(d, date);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(mp.contents("ARCH/A.TXT"), "ab\r\ncd\r\n");
  EXPECT_EQ(mp.console(), "");

  // A later read through an open file sees the same stamp.
  auto f = mp.open_file("arch/a.txt", "rt");
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->get_stamp(d, t));
  EXPECT_EQ(t, 0);
  EXPECT_EQ(d, date);
}

TEST_F(StampTest, EmptyFileAndMissingFile) {
  mp.add_file("ARCH/E.TXT", "");
  stamp_file(ctx, "ARCH/E.TXT");
  EXPECT_EQ(mp.console(), "");
  stamp_file(ctx, "ARCH/NONE.TXT");
  EXPECT_EQ(mp.console(), "ARCH/NONE.TXTT23\n");
}

TEST_F(StampTest, StampFailuresShowThePathAndTheMessage) {
  const struct {
    int fail;
    const char* console;
  } rows[] = {{1, "ARCH/A.TXTT23\n"}, {2, "ARCH/A.TXTT24\n"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.fail);
    const DosTime time = make_dos_time(13, 47, 58);
    mp.add_file("ARCH/A.TXT", "abc", make_dos_date(1995, 1, 15), time);
    mp.clear_console();
    mp.fail = r.fail;
    stamp_file(ctx, "ARCH/A.TXT");
    EXPECT_EQ(mp.console(), r.console);
    DosDate d = 0;
    DosTime t = 0;
    ASSERT_TRUE(mp.stamp_of("ARCH/A.TXT", d, t));
    EXPECT_EQ(t, time);
  }
}

}  // namespace
}  // namespace voxt
