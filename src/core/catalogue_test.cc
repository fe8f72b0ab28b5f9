/*
 * Exercises load_message_catalogue() against message files held in a MemoryPlatform, then against
 * the delivered data file. The fixture tests add a file where one is needed, run the loader, and
 * compare the Stop it returns, the slots of ctx.catalogue and the exact console text. The
 * delivered file is read from disk as raw bytes, checked for its encoding, and put through the
 * same loader, so that its texts can be formatted with arguments for their slots.
 */
#include "core/catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/format.h"
#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

class CatalogueTest : public ::testing::Test {
 protected:
  CatalogueTest() : ctx(platform) {}
  // Must stay declared before ctx: members are built in declaration order, and ctx is built over
  // the platform.
  MemoryPlatform platform;
  RunContext ctx;
};

TEST_F(CatalogueTest, LoadsTextsWithTheirLineEndsSkippingComments) {
  // The three generated texts take slots 0 to 2. The '#' lines take none, but the empty line is a
  // text (slot 3), and so is the line whose '#' follows a space (slot 4). The loop then fills 5 to
  // 55, and the last line makes 57.
  std::string file =
      "# comment\r\n" + test::catalogue_file(3) + "#another\r\n\r\n #not a comment\r\n";
  for (int n = 5; n < kCatalogueSize - 1; ++n) file += "t" + std::to_string(n) + "\r\n";
  file += "last without line end";
  platform.add_file("VOXT585.MSG", file);
  EXPECT_EQ(load_message_catalogue(ctx), Stop::kGoOn);
  EXPECT_EQ(ctx.message(Text::kBanner), "B0 %s\n");
  EXPECT_EQ(ctx.message(Text::kIncompleteCategoryLine), "M2 %d\n");
  EXPECT_EQ(ctx.message(Text::kFileNotFound), "\n");
  EXPECT_EQ(ctx.message(Text::kFailure), " #not a comment\n");
  EXPECT_EQ(ctx.message(Text::kNoFreeNameIn), "t5\n");
  EXPECT_EQ(ctx.message(Text::kReportTableFull), "last without line end");
  EXPECT_EQ(platform.console(), "");
}

TEST_F(CatalogueTest, LongLineCountsAsSeveralTextsKeptWhole) {
  // 100 characters: a part of 81, then the rest with its line end.
  std::string file = std::string(100, 'x') + "\r\n";
  // The long line has used slots 0 and 1, so 55 more texts complete the 57.
  for (int n = 2; n < kCatalogueSize; ++n) file += "t\r\n";
  platform.add_file("VOXT585.MSG", file);
  EXPECT_EQ(load_message_catalogue(ctx), Stop::kGoOn);
  EXPECT_EQ(ctx.message(Text::kBanner), std::string(81, 'x'));
  EXPECT_EQ(ctx.message(Text::kWrongTextCount), std::string(19, 'x') + "\n");
}

TEST_F(CatalogueTest, MissingFileStops) {
  EXPECT_EQ(load_message_catalogue(ctx), Stop::kFatal);
  // No text is loaded at this point, so the message cannot come from the catalogue.
  EXPECT_EQ(platform.console(), "VOXT585.MSG non trouve !");
}

TEST_F(CatalogueTest, WrongCountStopsWithBannerAndMessage1) {
  struct Row {
    int count;
    const char* expected;
  };
  // Message 1 gives the last slot read, then the last expected: 56 texts give 55 and 56. With no
  // text at all, the banner and message 1 are empty themselves, so the console stays empty.
  const Row rows[] = {{56, "B0 ZQ0XW\nM1 55 56\n"}, {58, "B0 ZQ0XW\nM1 57 56\n"}, {0, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    // Each row needs its own platform and context, or console text and loaded slots would carry
    // over from the row before.
    MemoryPlatform p;
    RunContext c(p);
    p.add_file("VOXT585.MSG",
               row.count == 0 ? "# only a comment\r\n" : test::catalogue_file(row.count));
    EXPECT_EQ(load_message_catalogue(c), Stop::kFatal);
    EXPECT_EQ(p.console(), row.expected);
  }
}

TEST_F(CatalogueTest, TracesInDebugMode) {
  // Set before the load, because the trace step is the first thing the loader does.
  ctx.debug_mode = true;
  platform.set_free_memory(5);
  platform.add_file("VOXT585.MSG", test::catalogue_file());
  EXPECT_EQ(load_message_catalogue(ctx), Stop::kGoOn);
  EXPECT_EQ(platform.contents("debug.jor").value_or(""), "7- 5\r\n");
}

// The message file delivered with the server.
class DeliveredCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("VOXT_SOURCE_DIR");
    // A skip or a failed ASSERT in SetUp keeps the test body from running, so it never sees unread
    // bytes.
    if (dir == nullptr) {
      GTEST_SKIP() << "VOXT_SOURCE_DIR not set";
    }
    // Binary mode keeps each CR, which the line-end check depends on.
    std::ifstream in(std::string(dir) + "/data/VOXT585.MSG", std::ios::binary);
    ASSERT_TRUE(in) << "data/VOXT585.MSG missing";
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string bytes;
};

TEST_F(DeliveredCatalogue, LoadsAndEveryFormatFitsItsSlot) {
  // Code page 437 with CR LF line ends: no UTF-8 sequence, no bare LF.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The last byte has no successor; 0 stands in and can't pass for a continuation byte.
    const auto next = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0u;
    EXPECT_FALSE(b >= 0xC2 && b <= 0xF4 && next >= 0x80 && next <= 0xBF) << "UTF-8 at " << i;
    if (b == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  MemoryPlatform platform;
  RunContext ctx(platform);
  platform.add_file("VOXT585.MSG", bytes);
  ASSERT_EQ(load_message_catalogue(ctx), Stop::kGoOn) << platform.console();

  for (int n = 0; n < kCatalogueSize; ++n) {
    SCOPED_TRACE(n);
    const std::string& text = ctx.catalogue[static_cast<std::size_t>(n)];
    // Stops the test on an empty text, for which back() below and the size() - 1 after the loop
    // would be invalid.
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_LE(text.size(), 80u);
  }
  EXPECT_LE(ctx.message(Text::kReportTitle).size() - 1, 20u);

  // Formatted with its slot's arguments, no conversion may survive; every
  // other slot holds no conversion at all.
  const auto formatted = [&](int n) -> std::string {
    const std::string& t = ctx.catalogue[static_cast<std::size_t>(n)];
    switch (n) {
      case 0: return format_text(t, {"ZQ0XW"});
      case 1: return format_text(t, {static_cast<short>(55), static_cast<short>(56)});
      case 2: return format_text(t, {static_cast<short>(3)});
      case 3:
      case 41:
      case 44:
      case 49: return format_text(t, {"@ARG@"});
      // 123456 is beyond a 16-bit short, so a conversion that cut the long would show.
      case 45: return format_text(t, {static_cast<long>(123456)});
      default: return format_text(t, {});
    }
  };
  for (int n = 0; n < kCatalogueSize; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(formatted(n).find('%'), std::string::npos) << formatted(n);
    // A format slot uses each of its arguments: nothing is left unformatted.
    const std::string out = formatted(n);
    // Stays empty for slots without arguments; find() of an empty string gives 0, so the check
    // below passes for them.
    std::string expected_piece;
    if (n == 0) expected_piece = "ZQ0XW";
    if (n == 1) expected_piece = "55";
    if (n == 2) expected_piece = "3";
    if (n == 3 || n == 41 || n == 44 || n == 49) expected_piece = "@ARG@";
    if (n == 45) expected_piece = "123456";
    EXPECT_NE(out.find(expected_piece), std::string::npos) << out;
    if (n == 1) {
      EXPECT_NE(out.find("56"), std::string::npos) << out;
    }
  }
  EXPECT_EQ(ctx.message(Text::kIndexColumnTitles), "Fichier       Taille     Date       Sujet\n");
}

}  // namespace
}  // namespace voxt
