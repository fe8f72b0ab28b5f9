/*
 * Feeds tables of format strings to format_text and of number texts to scan_long, and compares the
 * results with text and values written out by hand. A formatting row pairs a format with a small
 * function that makes the call, so one loop can serve calls whose arguments differ in number and
 * kind. The first table holds conversions that are carried out, the second those that must come
 * out as their own text. The scan_long table also checks what is left in the caller's variable
 * when no number is read.
 */
#include "core/format.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>

namespace voxt {
namespace {

struct Row {
  const char* format;
  // The lambdas capture nothing, so they convert to this plain pointer. The format comes in as a
  // parameter so that the text formatted is the same one the failure trace shows.
  std::string (*run)(const char*);
  std::string expected;
};

TEST(FormatText, ConversionsAgainstPrintfRules) {
  // In the last row the expected text is split after \xF8 because a hex escape takes in every hex
  // digit that follows, and the 1 would become part of it.
  const Row rows[] = {
      {"plain text", [](const char* f) { return format_text(f, {}); }, "plain text"},
      {"100%%", [](const char* f) { return format_text(f, {}); }, "100%"},
      {"%d|%i",
       [](const char* f) {
         return format_text(f, {-42, 7});
       },
       "-42|7"},
      {"%5d|%-5d|%05d",
       [](const char* f) {
         // Zero fill goes between sign and digits: for -42 in width 5, the sign and two digits
         // leave room for two zeros, giving -0042 and not 00-42.
         return format_text(f, {42, 42, -42});
       },
       "   42|42   |-0042"},
      {"%+d|% d|%+d",
       [](const char* f) {
         return format_text(f, {5, 5, -5});
       },
       "+5| 5|-5"},
      {"%.3d|%6.3d|%.0d|",
       [](const char* f) {
         // Precision counts digits without the sign, so -7 becomes -007 and is then padded to 6.
         // Zero with precision 0 has no digits at all, hence nothing between the last two bars.
         return format_text(f, {7, -7, 0});
       },
       "007|  -007||"},
      {"%o|%#o|%x|%#x|%X|%#X",
       [](const char* f) {
         // The # flag adds 0x to a nonzero value only, so the final 0 stays bare; in octal it adds
         // a leading 0 to 10.
         return format_text(f, {8, 8, 255, 255, 255, 0});
       },
       "10|010|ff|0xff|FF|0"},
      {"%u", [](const char* f) { return format_text(f, {-1}); }, "4294967295"},
      {"%lu", [](const char* f) { return format_text(f, {4000000000u}); }, "4000000000"},
      {"%ld|%lld",
       [](const char* f) {
         return format_text(f, {-123456789L, 1LL << 40});
       },
       "-123456789|1099511627776"},
      {"%hd|%hu|%hx",
       [](const char* f) {
         // The h size keeps the low 16 bits: 70000 - 65536 = 4464, -1 becomes 65535 when unsigned,
         // and 0x12345 loses its leading 1. In the next row 40000 has the 16-bit sign bit set and
         // reads as 40000 - 65536 = -25536.
         return format_text(f, {70000, -1, 0x12345});
       },
       "4464|65535|2345"},
      {"%hd", [](const char* f) { return format_text(f, {40000}); }, "-25536"},
      {"%c%c",
       [](const char* f) {
         return format_text(f, {'A', 66});
       },
       "AB"},
      {"[%3c]", [](const char* f) { return format_text(f, {'z'}); }, "[  z]"},
      {"%s", [](const char* f) { return format_text(f, {"abc"}); }, "abc"},
      {"[%-6s][%6s][%.2s]",
       [](const char* f) {
         return format_text(f, {"ab", "ab", "abcdef"});
       },
       "[ab    ][    ab][ab]"},
      {"%-27s %-6s  %s",
       [](const char* f) {
         return format_text(f, {"N", " ", "x"});
       },
       "N" + std::string(26, ' ') + " " + std::string(6, ' ') + "  x"},
      {"%s non trouve !", [](const char* f) { return format_text(f, {"VOXT585.MSG"}); },
       "VOXT585.MSG non trouve !"},
      {"%d", [](const char* f) { return format_text(f, {static_cast<short>(-3)}); }, "-3"},
      {"\xF8%d", [](const char* f) { return format_text(f, {1}); },
       "\xF8"
       "1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(row.run(row.format), row.expected);
  }
}

TEST(FormatText, HostileFormatsAreWrittenLiterally) {
  // Some rows come out whole in two pieces. %hhd is refused at its second h, which ends the
  // literal part, and the d left over is copied as ordinary text.
  const Row rows[] = {
      // No argument left: literal, and nothing is read past the arguments.
      {"%s", [](const char* f) { return format_text(f, {}); }, "%s"},
      {"%d %d %s", [](const char* f) { return format_text(f, {1}); }, "1 %d %s"},
      // Kind mismatch: literal, and the argument stays for the next conversion.
      {"%s", [](const char* f) { return format_text(f, {5}); }, "%s"},
      {"%d", [](const char* f) { return format_text(f, {"x"}); }, "%d"},
      {"%d %s", [](const char* f) { return format_text(f, {"x"}); }, "%d x"},
      {"%c", [](const char* f) { return format_text(f, {"x"}); }, "%c"},
      // %n and the unknown conversions.
      {"a%nb", [](const char* f) { return format_text(f, {1}); }, "a%nb"},
      {"%p %f %e %g",
       [](const char* f) {
         return format_text(f, {1, 2, 3, 4});
       },
       "%p %f %e %g"},
      {"%hhd", [](const char* f) { return format_text(f, {1}); }, "%hhd"},
      {"%Lf %zd %jd", [](const char* f) { return format_text(f, {1}); }, "%Lf %zd %jd"},
      // '*' is not served: the conversion stays literal and takes nothing.
      {"%*d|%s", [](const char* f) { return format_text(f, {"x"}); }, "%*d|x"},
      {"%.*s",
       [](const char* f) {
         // The star is refused as a conversion character, so neither the 3 nor the string is used
         // and the s after it is plain text.
         return format_text(f, {3, "abc"});
       },
       "%.*s"},
      // A lone or unfinished '%' at the end.
      {"50%", [](const char* f) { return format_text(f, {1}); }, "50%"},
      {"x%-08.", [](const char* f) { return format_text(f, {1}); }, "x%-08."},
      {"%l", [](const char* f) { return format_text(f, {1}); }, "%l"},
      // Absurd fields are refused, not honoured.
      {"%99999d", [](const char* f) { return format_text(f, {1}); }, "%99999d"},
      {"%.99999999999999999999s", [](const char* f) { return format_text(f, {"a"}); },
       "%.99999999999999999999s"},
      {"%4097d", [](const char* f) { return format_text(f, {1}); }, "%4097d"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(row.run(row.format), row.expected);
  }
  // 4096 is the largest width accepted, one below the refused %4097d above: 4095 blanks and the
  // digit.
  EXPECT_EQ(format_text("%4096d", {1}).size(), 4096u);
}

// The keyboard's "%ld": what is not a number leaves the value alone.
TEST(ScanLong, ReadsAsScanfDid) {
  struct LongRow {
    const char* text;
    bool read;
    std::int32_t value;
  };
  // The limits are not symmetric: the positive overflow stops at 2147483647, the negative one goes
  // one further. That value is written as a subtraction because 2147483648 does not fit a 32-bit
  // int before the minus is applied.
  const LongRow rows[] = {
      {"1234", true, 1234},
      {"  \t-17x", true, -17},
      {"+0042", true, 42},
      {"99999999999", true, 2147483647},
      {"-99999999999", true, -2147483647 - 1},
      {"", false, 7},
      {"  x12", false, 7},
      {"-", false, 7},
  };
  for (const LongRow& row : rows) {
    SCOPED_TRACE(row.text);
    // No successful row expects 7, so a 7 afterwards shows that the failed read wrote nothing.
    std::int32_t value = 7;
    EXPECT_EQ(scan_long(row.text, value), row.read);
    EXPECT_EQ(value, row.value);
  }
}

}  // namespace
}  // namespace voxt
