/*
 * Runs deliver_blocks over the states a file can be in when a delivery is made or repeated, and
 * compares the whole file afterwards.
 */
#include "report/import_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/memory_platform.h"

namespace voxt {
namespace {

// However far an earlier delivery got, the blocks end up in the import file
// once, whole, after what was there.
TEST(ImportFile, DeliveryCompletesWhatACrashCutShort) {
  const std::string old = "#\r\nSP F6ZZZ\r\nearlier\r\n/ex\r\n";
  const std::string blocks = "#\r\nSP F1AAA \r\nline\r\n/ex\r\n";
  // old has 27 bytes, so at is 27. In the row with the emptied file that lies past the end, and
  // the blocks start at byte 0.
  const auto at = static_cast<std::int64_t>(old.size());
  const struct {
    const char* name;
    std::string before;
    std::int64_t at;
    std::string after;
  } rows[] = {
      {"not begun", old, at, old + blocks},
      {"done already", old + blocks, at, old + blocks},
      {"cut in the middle", old + blocks.substr(0, 9), at, old + blocks},
      {"another program appended since", old + "#\r\nSP X\r\n/ex\r\n", at,
       old + "#\r\nSP X\r\n/ex\r\n" + blocks},
      {"a final Ctrl-Z", old + "\x1a", at, old + blocks},
      {"the host took the file meanwhile", "", at, blocks},
      {"no import file yet", "<none>", 0, blocks},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    MemoryPlatform p;
    if (r.before != "<none>") p.add_file("import.txt", r.before);
    EXPECT_EQ(deliver_blocks(p, "import.txt", r.at, blocks), 0);
    EXPECT_EQ(p.contents("import.txt"), r.after);
  }
}

}  // namespace
}  // namespace voxt
