/*
 * Checks what voxt_help and voxt_main write to the console and to standard error, on an in-memory
 * platform. The first test calls voxt_help directly; the second drives voxt_main into runs that
 * stop early with exit status 1. Each case builds its own platform, so no file or text carries
 * over.
 */
#include "app/program.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

TEST(ProgramTest, HelpWordsAloneAndWithoutAFileOfThatName) {
  struct Row {
    std::vector<std::string> args;
    bool handled;
    std::string starts;
  };
  const Row rows[] = {
      {{"--help"}, true, "Usage: voxt "},
      {{"-h"}, true, "Usage: voxt "},
      {{"--version"}, true, "voxt 5.85A\n" + std::string(kVersionNotice)},
      {{"--HELP"}, false, ""},
      {{"--help", "x"}, false, ""},
      {{"F", "--help"}, false, ""},
      {{}, false, ""},
  };
  for (const Row& row : rows) {
    MemoryPlatform platform;
    EXPECT_EQ(voxt_help(platform, row.args), row.handled) << testing::PrintToString(row.args);
    EXPECT_EQ(platform.console().substr(0, row.starts.size()), row.starts);
    // With an empty starts the comparison above holds for any output, so silence needs its own
    // check.
    if (!row.handled) {
      EXPECT_EQ(platform.console(), "");
    }
  }
  MemoryPlatform platform;
  // The file's existence alone makes the word a message; voxt_help never reads the content.
  platform.add_file("--version", "SP MATH < ZQ9AB\r\n");
  EXPECT_FALSE(voxt_help(platform, {"--version"}));
}

TEST(ProgramTest, StandardErrorBesideTheTextsOfTheRun) {
  {
    MemoryPlatform platform;
    // The message is opened before the lock and the catalogue, so an empty platform is enough.
    EXPECT_EQ(voxt_main(platform, {"REQUEST.TXT"}), 1);
    EXPECT_EQ(platform.errors(),
              "voxt: cannot open 'REQUEST.TXT': No such file or directory; see voxt(1)\n");
    EXPECT_EQ(platform.console(), "");
    EXPECT_EQ(platform.beeps(), 2);
  }
  {
    MemoryPlatform platform;
    platform.add_file("VOXT585.MSG", test::catalogue_file());
    EXPECT_EQ(voxt_main(platform, {}), 1);
    EXPECT_EQ(platform.console(), test::missing_file_console("INIT.SRV"));
    // rfind from position 0 matches only at the start: the rest of the line stays free.
    EXPECT_EQ(platform.errors().rfind("voxt: cannot open INIT.SRV (INIT.SRV): No such file or "
                                      "directory; ",
                                      0),
              0u)
        << platform.errors();
  }
  {
    MemoryPlatform platform;
    platform.add_file("VOXT585.MSG", test::catalogue_file());
    // With INIT.SRV present the run gets one file further before it stops.
    platform.add_file("INIT.SRV", test::dos("1\n2\n3\n4\n./\n./mail/\n"));
    EXPECT_EQ(voxt_main(platform, {}), 1);
    EXPECT_EQ(platform.errors().rfind("voxt: cannot open VOXT585.PAR (VOXT585.PAR): ", 0), 0u)
        << platform.errors();
  }
}

}  // namespace
}  // namespace voxt
