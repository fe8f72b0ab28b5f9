/*
 * Checks the trace file, console output, error words and fatal stops against a platform held in
 * memory. Each fixture test starts with a filled catalogue and 123456 bytes of free memory, so
 * trace lines can be compared whole. The trace grows through a test, so a later expectation
 * repeats the lines before it.
 */
#include "core/services.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

class ServicesTest : public ::testing::Test {
 protected:
  ServicesTest() : ctx(platform) {
    test::fill_catalogue(ctx);
    platform.set_free_memory(123456);
  }
  std::string trace() const { return platform.contents("debug.jor").value_or("<none>"); }

  // ctx holds a reference to platform, so platform is declared first and destroyed last.
  MemoryPlatform platform;
  RunContext ctx;
};

TEST_F(ServicesTest, TraceLinesOnlyInDebugModeExceptFreeMemory) {
  trace_step(ctx, Trace::kReserveWorkingStorage);
  trace_number(ctx, 312);
  EXPECT_FALSE(platform.has_file("debug.jor"));
  trace_free_memory(ctx);
  EXPECT_EQ(trace(), "Mem 123456 octets\r\n");

  ctx.debug_mode = true;
  trace_step(ctx, Trace::kReserveCommonStorage);
  trace_number(ctx, -3);
  // This figure is past the range of a signed 32-bit number and would come out negative if it were
  // formatted as one.
  platform.set_free_memory(4000000000u);
  trace_free_memory(ctx);
  EXPECT_EQ(trace(), "Mem 123456 octets\r\n51- 123456\r\n-3\r\nMem 4000000000 octets\r\n");
}

TEST_F(ServicesTest, TraceFileThatDoesNotOpenIsSkipped) {
  // A directory of that name makes the open fail.
  platform.add_directory("debug.jor");
  ctx.debug_mode = true;
  trace_step(ctx, Trace::kShowBanner);
  trace_free_memory(ctx);
  EXPECT_EQ(platform.console(), "");
}

// The words owners and the console read after a failure.
TEST(ErrorWords, EachCauseHasItsWords) {
  const struct {
    int error;
    const char* words;
  } rows[] = {
      {ENOSPC, "disque plein"},
      {EDQUOT, "quota atteint"},
      {EIO, "erreur d'entree-sortie"},
      {EROFS, "volume en lecture seule"},
      {ENOENT, "introuvable"},
      {ENOTDIR, "n'est pas un repertoire"},
      {EACCES, "acces refuse"},
      {EPERM, "acces refuse"},
      {ENOMEM, "memoire insuffisante"},
      {0, "erreur inconnue"},
      {EXDEV, "erreur systeme 18"},
      {-7, "erreur systeme -7"},
  };
  // EXDEV and -7 have no words of their own and show their number; EXDEV is 18 on Linux.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.error);
    EXPECT_EQ(error_words(row.error), row.words);
  }
}

TEST_F(ServicesTest, PrintingAndBeep) {
  show_text(ctx, "100% %s %n\n");
  show_format(ctx, "%s=%d;", {"a", 7});
  beep_alarm(ctx);
  EXPECT_EQ(platform.console(), "100% %s %n\na=7;");
  EXPECT_EQ(platform.beeps(), 1);
}

TEST_F(ServicesTest, FatalStopsPrintTheirTextsAndGiveOne) {
  ctx.debug_mode = true;
  EXPECT_EQ(stop_missing_file(ctx, "INIT.SRV"), Stop::kFatal);
  EXPECT_EQ(platform.console(), test::missing_file_console("INIT.SRV"));
  EXPECT_EQ(trace(), "2- 123456\r\n1- 123456\r\n");

  platform.clear_console();
  EXPECT_EQ(stop_bad_category_line(ctx, 4, "A B C\n"), Stop::kFatal);
  EXPECT_EQ(platform.console(), test::shown(Text::kIncompleteCategoryLine, {4}) + "A B C\n\n");

  platform.clear_console();
  // With debug mode off the free memory line must still be appended, and no step line with it.
  ctx.debug_mode = false;
  EXPECT_EQ(stop_out_of_memory(ctx), Stop::kFatal);
  EXPECT_EQ(platform.console(), "Memoire insuffisante\n");
  EXPECT_EQ(trace(), "2- 123456\r\n1- 123456\r\nMem 123456 octets\r\n");
}

TEST_F(ServicesTest, HostileBannerTextIsNotHonoured) {
  // The text asks for more than the single argument given: the signature fills the first %s, and
  // %n, the second %s and %d are printed as they stand.
  ctx.catalogue[slot_of(Text::kBanner)] = "%n%s%s%d\n";
  show_banner(ctx);
  EXPECT_EQ(platform.console(), "%nZQ0XW%s%d\n");
}

}  // namespace
}  // namespace voxt
