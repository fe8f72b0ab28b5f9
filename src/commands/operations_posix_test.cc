// The same operations on a real disk, where symbolic links exist.
#include "commands/operations.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "commands/operations_test_support.h"
#include "platform/posix_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

namespace fs = std::filesystem;

// Each test gets its own directory under /tmp, with category 1 of owner F6ABC on its subdirectory
// A. A link such as ../SECRET thus leaves the category but stays inside what the destructor
// removes.
class OperationsOnDiskTest : public ::testing::Test {
 protected:
  OperationsOnDiskTest() : ctx(platform) {
    // mkdtemp writes the name it chose into this array, so it cannot be a literal. The root takes
    // 13 characters; with /A/DANGLE, the longest destination used here, that makes 22.
    char tmpl[] = "/tmp/vcXXXXXX";  // short: a destination holds at most 29 characters
    const char* made = mkdtemp(tmpl);
    root = made ? made : "";
    test::fill_tagged_catalogue(ctx);
    Category& cat = ctx.categories[CategorySlot(1)];
    cat.to_filter = "ARCH";
    cat.owner = "F6ABC";
    cat.path_dir = root + "/A/";
    ctx.category_count = 1;
    fs::create_directories(root + "/A");
  }
  ~OperationsOnDiskTest() override {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }

  void write(const std::string& path, const std::string& bytes, bool server) {
    std::ofstream(path, std::ios::binary) << bytes;
    if (!server) return;
    // The stream above is a temporary, closed at the end of its statement, so no late write can
    // replace the time set here.
    auto file = platform.open_file(path, "rb");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->set_stamp(make_dos_date(1995, 3, 5), 0));
  }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A catalogue text as a report line's body: its line end a blank, then the detail.
  std::string body(Text text, std::string_view detail = "\n") const {
    std::string out = ctx.message(text);
    out.back() = ' ';
    return out + std::string(detail);
  }

  std::vector<std::string> bodies() const {
    std::vector<std::string> out;
    // A report line's text starts at offset 36, after the name and its blanks; substr throws on a
    // shorter line.
    for (const ReportEntry& e : ctx.report) out.push_back(e.text.substr(36));
    return out;
  }

  // Members are built in this order: ctx takes the platform and parts takes ctx, so neither may
  // move up.
  PosixPlatform platform;
  RunContext ctx;
  test::CommandParts parts{ctx};
  std::string root;
};

TEST_F(OperationsOnDiskTest, SymbolicLinksAreNeverFollowed) {
  ASSERT_FALSE(root.empty());
  // SECRET carries the server's stamp, so a command that followed LINK would find nothing else to
  // refuse.
  write(root + "/SECRET", "secret\r\n", true);
  write(root + "/A/T", "T1\r\n", true);
  write(root + "/A/X", "x", true);
  fs::create_symlink("../SECRET", root + "/A/LINK");
  fs::create_symlink("../CREATED", root + "/A/DANGLE");

  parts.on(1, "F6ABC").remove({"LINK"});
  parts.on(1, "F6ABC").join({"LINK"});
  parts.on(1, "F6ABC").join({"T", "LINK"});
  parts.on(1, "F6ABC").move({"LINK", root + "/A/Z"});
  parts.on(1, "F6ABC").rename({"LINK", "NEW"});
  // DANGLE points at nothing: a check that followed it would see a free name, and the copy would
  // create CREATED outside the category.
  parts.on(1, "F6ABC").move({"X", root + "/A/DANGLE"});

  // Six commands give seven lines, since the join into T announces its start before it stops at
  // LINK.
  EXPECT_EQ(bodies(), (std::vector<std::string>{
                          body(Text::kDeleteTargetMissing), body(Text::kJoinTargetMissing),
                          body(Text::kJoinStart), body(Text::kJoinTargetMissing),
                          body(Text::kFailure, ctx.message(Text::kCannotOpenForCopy)),
                          body(Text::kRenameFailed), body(Text::kMoveTargetExists, " \n")}));
  EXPECT_EQ(read(root + "/SECRET"), "secret\r\n");
  EXPECT_TRUE(fs::is_symlink(root + "/A/LINK"));
  EXPECT_FALSE(fs::exists(root + "/CREATED"));
  EXPECT_FALSE(fs::exists(root + "/A/Z"));
  EXPECT_FALSE(fs::exists(root + "/A/NEW"));
  EXPECT_EQ(read(root + "/A/X"), "x");
  EXPECT_EQ(read(root + "/A/T"), "T1\r\n");
  EXPECT_TRUE(parts.entries().empty());
}

}  // namespace
}  // namespace voxt
