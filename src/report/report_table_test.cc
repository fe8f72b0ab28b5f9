/*
 * Checks how an event becomes one finished line and what happens when it is added to the table.
 * Lines go in through add_report_line or the helpers built on it, and the tests then read the
 * stored entries, the console and the sink. The columns, the treatment of control bytes, the debug
 * echo and the limit of the table are each pinned by exact text.
 */
#include "report/report_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

class ReportTableTest : public ::testing::Test {
 protected:
  ReportTableTest() : ctx(platform) {
    test::fill_catalogue(ctx);
    // These texts end in a line end because the formatter turns their last character into the
    // blank before the detail.
    ctx.catalogue[slot_of(Text::kFailure)] = "Echec :\n";
    ctx.catalogue[slot_of(Text::kNoFreeNameIn)] = "Refuse dans\n";
    ctx.catalogue[slot_of(Text::kReportTableFull)] = "Table pleine\n";
  }
  MemoryPlatform platform;
  RunContext ctx;
};

// The name is filled to 27 characters, the column to 6, with one blank between them and two before
// the text. "1234" is thus followed by four blanks, and a name of 30 pushes the rest to the right.
// An empty text has no last character to turn into a blank, so the detail follows the two blanks
// directly.
TEST_F(ReportTableTest, LayoutOfALine) {
  struct Row {
    std::string name, column, text, detail, expected;
  };
  const Row rows[] = {
      {"F", " ", "m10\n", "\n",
       "F" + std::string(26, ' ') + " " + std::string(6, ' ') + "  m10 \n"},
      {std::string(27, 'N'), "1234", "- > ", "X\n", std::string(27, 'N') + " 1234    - > X\n"},
      {std::string(30, 'N'), " ", "t\n", "d\n", std::string(30, 'N') + "         t d\n"},
      {"E", "", "", "d\n", "E" + std::string(26, ' ') + " " + std::string(6, ' ') + "  d\n"},
      // Nothing is cut however long the line grows.
      {std::string(60, 'L'), " ", std::string(70, 't') + "\n", std::string(70, 'd') + "\n",
       std::string(60, 'L') + "         " + std::string(70, 't') + " " + std::string(70, 'd') +
           "\n"},
  };
  // Counts up with the rows, so it serves both as the category of the line and as the expected
  // size of the table.
  int category = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    add_report_line(ctx, {row.name, row.column, row.text, row.detail, CategorySlot(category)});
    ASSERT_EQ(ctx.report.size(), static_cast<std::size_t>(category));
    EXPECT_EQ(ctx.report.back().text, row.expected);
    EXPECT_EQ(ctx.report.back().category, category);
    ++category;
  }
  EXPECT_EQ(platform.console(), "");
}

// A title or a file name never brings a control byte into a line: a line
// end would forge a message in the import file, a 0x1A would cut it.
TEST_F(ReportTableTest, ControlBytesOfNamesAndDetailsBecomeDots) {
  const std::string pad = std::string(6, ' ');
  // The last line end is taken off before the body is cleaned and put back afterwards; the three
  // inside become dots.
  add_report_line(ctx, {"A\x1b[2J", " ", "- > ", "x\n/ex\n#\nSP F1EVIL\n", CategorySlot(1)});
  // The length 5 is given because the name holds a zero byte, at which a plain literal would end.
  // The '\r' before the closing line end is not part of that end and becomes a dot.
  add_report_line(ctx, {std::string("N\x7f\x1a\0Z", 5), "\t", "t\n", "d\r\n", CategorySlot(1)});
  // Bytes from 0x80 up are letters in a DOS text and pass unchanged.
  add_report_line(ctx, {"keep", " ", "- > ", "\x80\xF8 high bytes\n", CategorySlot(1)});
  ASSERT_EQ(ctx.report.size(), 3u);
  EXPECT_EQ(ctx.report[0].text,
            "A.[2J" + std::string(22, ' ') + " " + pad + "  - > x./ex.#.SP F1EVIL\n");
  EXPECT_EQ(ctx.report[1].text,
            "N...Z" + std::string(22, ' ') + " ." + std::string(5, ' ') + "  t d.\n");
  EXPECT_EQ(ctx.report[2].text,
            "keep" + std::string(23, ' ') + " " + pad + "  - > \x80\xF8 high bytes\n");
}

// The nine blanks are the gap after the name, the blank column of six and the two before the text.
// "Echec :" is followed by two more: its own line end made a blank, and the one in the detail.
TEST_F(ReportTableTest, FailureAndDirectoryLines) {
  ctx.categories[CategorySlot(3)].path_dir = "ARCH/MATH/";
  report_failure(ctx, "A", " \n", CategorySlot(3));
  report_in_directory(ctx, "B.TXT", CategorySlot(3));
  ASSERT_EQ(ctx.report.size(), 2u);
  EXPECT_EQ(ctx.report[0].text, "A" + std::string(26, ' ') + std::string(9, ' ') + "Echec :  \n");
  EXPECT_EQ(ctx.report[0].category, 3);
  EXPECT_EQ(ctx.report[1].text,
            "B.TXT" + std::string(22, ' ') + std::string(9, ' ') + "Refuse dans ARCH/MATH/\n");
}

// The echo adds a line end to the one the line already has, so a blank line follows each on the
// console. Slot 0 is within the range of categories, so its path_dir can be looked up like any
// other.
TEST_F(ReportTableTest, DebugEchoAndTraces) {
  ctx.debug_mode = true;
  platform.set_free_memory(9);
  report_failure(ctx, "A", "x\n", CategorySlot(1));
  report_in_directory(ctx, "B", kNoSlot);
  EXPECT_EQ(platform.console(), ctx.report[0].text + "\n" + ctx.report[1].text + "\n");
  EXPECT_EQ(platform.contents("debug.jor").value_or(""), "3- 9\r\n4- 9\r\n");
}

TEST_F(ReportTableTest, FullTableRefusesWithMessage56) {
  for (int i = 0; i < kMaxReportLines; ++i)
    add_report_line(ctx, {"N", " ", "t\n", "\n", CategorySlot(1)});
  EXPECT_EQ(platform.console(), "");
  // Set only after the filling, or each stored line would be echoed. The refusal comes before the
  // echo, so neither late line is shown, only the message with an extra line end.
  ctx.debug_mode = true;
  add_report_line(ctx, {"LATE", " ", "t\n", "\n", CategorySlot(2)});
  add_report_line(ctx, {"LATER", " ", "%s%n\n", "\n", CategorySlot(2)});
  EXPECT_EQ(ctx.report.size(), static_cast<std::size_t>(kMaxReportLines));
  EXPECT_EQ(ctx.report.back().category, 1);
  EXPECT_EQ(platform.console(), "Table pleine\n\nTable pleine\n\n");
}

// The sink hears of each stored line once: not of one whose caller hands it
// on itself, nor of one a full table refused.
TEST_F(ReportTableTest, SinkIsToldOfEachStoredLine) {
  std::vector<ReportEntry> told;
  ctx.report_sink = [&told](const ReportEntry& line) { told.push_back(line); };
  add_report_line(ctx, {"A", " ", "t\n", "\n", CategorySlot(2)});
  add_report_line(ctx, {"B", " ", "t\n", "\n", CategorySlot(3)}, false);
  report_failure(ctx, "C", "x\n", CategorySlot(4));
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0].text, ctx.report[0].text);
  EXPECT_EQ(told[0].category, 2);
  // B was stored but not told, so the second line told is the third in the table.
  EXPECT_EQ(told[1].text, ctx.report[2].text);
  // Filled without telling the sink, so the count of 2 at the end depends on the refused line
  // alone.
  while (ctx.report.size() < static_cast<std::size_t>(kMaxReportLines)) {
    add_report_line(ctx, {"N", " ", "t\n", "\n", CategorySlot(1)}, false);
  }
  add_report_line(ctx, {"LATE", " ", "t\n", "\n", CategorySlot(1)});
  EXPECT_EQ(told.size(), 2u);
}

// The text and the detail are arguments of the line's format, not part of it, so their conversions
// stay as written. The 35 blanks are 26 after the name and the usual nine.
TEST_F(ReportTableTest, CatalogueTextIsNeverAFormat) {
  ctx.catalogue[slot_of(Text::kFailure)] = "%s %d %n\n";
  report_failure(ctx, "A", "%s\n", CategorySlot(1));
  EXPECT_EQ(ctx.report[0].text, "A" + std::string(35, ' ') + "%s %d %n %s\n");
}

}  // namespace
}  // namespace voxt
