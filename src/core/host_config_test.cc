/*
 * Builds INIT.SRV contents in a memory platform, runs read_host_configuration on them and checks
 * the three values it leaves in ctx.host. The rows concentrate on how lines are counted, since a
 * value is known by its position alone. Two further tests cover a file that is absent and the
 * sample in the source tree, which is read from disk and then handed to the same memory platform.
 */
#include "core/host_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

// Fourteen counted lines; lines 5, 6 and 14 hold the values.
std::string init_file(const std::string& l5, const std::string& l6, const std::string& l14) {
  std::string out;
  for (int n = 1; n <= 14; ++n) {
    // The filler lines carry their own number, so a counting error shows up in a failure as, for
    // example, host4DIRMES.SYS.
    if (n == 5)
      out += l5;
    else if (n == 6)
      out += l6;
    else if (n == 14)
      out += l14;
    else
      out += "host" + std::to_string(n);
    out += "\n";
  }
  return out;
}

TEST(HostConfig, ValuesByCountedPosition) {
  struct Row {
    const char* name;
    std::string file;
    HostConfig expected;
  };
  const Row rows[] = {
      {"plain",
       init_file("C:\\BBS\\", "mail/", "import.txt"),
       {"C:\\BBS\\DIRMES.SYS", "mail/", "import.txt"}},
      {"first word only, blanks skipped",
       init_file("  ./  more words", "\tmail/ x", "imp y z"),
       {"./DIRMES.SYS", "mail/", "imp"}},
      {"no separator added", init_file("C:\\BBS", "m", "i"), {"C:\\BBSDIRMES.SYS", "m", "i"}},
      {"empty counted lines", init_file("", "   ", ""), {"DIRMES.SYS", "", ""}},
      {"comments do not count",
       "# top\n1\n2\n3\n4\n#between\n./\n# x\nmail/\n7\n #counted\n9\n10\n11\n12\n13\nimp\n",
       {"./DIRMES.SYS", "mail/", "imp"}},
      {"a long line counts twice",
       std::string(100, 'x') + "\n2\n3\n4\nfive/\nsix/\n7\n8\n9\n10\n11\n12\n13\nfourteen\n",
       {"4DIRMES.SYS", "five/", "13"}},
      {"nothing read after line 14",
       init_file("a/", "b/", "c") + std::string(500, '#') + "\n",
       {"a/DIRMES.SYS", "b/", "c"}},
      {"long words kept whole",
       init_file(std::string(60, 'd') + "/", std::string(50, 'm'), std::string(78, 'i')),
       {std::string(60, 'd') + "/DIRMES.SYS", std::string(50, 'm'), std::string(78, 'i')}},
      {"ends before line 14", "1\n2\n3\n4\n./\nmail/\n7\n", {"./DIRMES.SYS", "mail/", ""}},
      {"ends before line 5", "1\n2\n", {"DIRMES.SYS", "", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new platform and context for each row keep files, console text and values from one row out
    // of the next.
    MemoryPlatform platform;
    RunContext ctx(platform);
    // Debug mode is on so that the absence of debug.jor below says something about the reader.
    ctx.debug_mode = true;
    platform.add_file("INIT.SRV", test::dos(row.file));
    EXPECT_EQ(read_host_configuration(ctx), Stop::kGoOn);
    EXPECT_EQ(ctx.host.dirmes_path, row.expected.dirmes_path);
    EXPECT_EQ(ctx.host.mail_dir, row.expected.mail_dir);
    EXPECT_EQ(ctx.host.import_path, row.expected.import_path);
    // Files that end early are in the table too: they must give their defaults without a word on
    // the console.
    EXPECT_EQ(platform.console(), "");
    EXPECT_FALSE(platform.has_file("debug.jor"));  // reading it writes no trace
  }
}

TEST(HostConfig, MissingFileStops) {
  MemoryPlatform platform;
  RunContext ctx(platform);
  test::fill_catalogue(ctx);
  // Nothing was added under that name, so the open fails and the run stops before any line is
  // counted.
  EXPECT_EQ(read_host_configuration(ctx), Stop::kFatal);
  EXPECT_EQ(platform.console(), test::missing_file_console("INIT.SRV"));
}

TEST(HostConfig, DeliveredSample) {
  const char* dir = std::getenv("VOXT_SOURCE_DIR");
  if (dir == nullptr) {
    // The skip also returns from the test, so the null dir is not used below.
    GTEST_SKIP() << "VOXT_SOURCE_DIR not set";
  }
  std::ifstream in(std::string(dir) + "/data/INIT.SRV", std::ios::binary);
  // Going on without the file would give empty bytes, which the reader accepts as a short file,
  // and the failure would then appear as wrong values.
  ASSERT_TRUE(in);
  // Braces are used because parentheses here could be parsed as a function declaration.
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  MemoryPlatform platform;
  RunContext ctx(platform);
  platform.add_file("INIT.SRV", bytes);
  EXPECT_EQ(read_host_configuration(ctx), Stop::kGoOn);
  EXPECT_EQ(ctx.host.dirmes_path, "./DIRMES.SYS");
  EXPECT_EQ(ctx.host.mail_dir, "./mail/");
  EXPECT_EQ(ctx.host.import_path, "import.txt");
}

}  // namespace
}  // namespace voxt
