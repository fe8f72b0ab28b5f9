#include "core/line_parts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "testing/memory_platform.h"

namespace voxt {
namespace {

std::vector<std::string> by_read_line(MemoryPlatform& fs, std::size_t limit) {
  std::unique_ptr<File> file = fs.open_file("T.TXT", "rt");
  std::vector<std::string> out;
  std::string line;
  while (file->read_line(line, limit)) out.push_back(line);
  return out;
}

std::vector<std::string> by_parts(MemoryPlatform& fs, std::size_t limit) {
  std::unique_ptr<File> file = fs.open_file("T.TXT", "rt");
  LineParts parts(*file, limit);
  std::vector<std::string> out;
  std::string_view part;
  while (parts.next(part)) out.emplace_back(part);
  return out;
}

// The readers of the catalogue, the parameter file and the indexes take
// their lines in the very parts a line-at-a-time read gives: each CR
// dropped, the text ending at a Ctrl-Z, a long line cut at the limit, and
// lines that lie across the blocks read.
TEST(LineParts, TheSamePartsAsReadLine) {
  const std::string long_line = std::string(5000, 'x') + "\r\n";
  const std::string texts[] = {
      "",
      "one line without its end",
      "a\r\nb\r\n\r\nc\n",
      "\r\r\n\rx\r",
      "before\r\nthe end\x1a after it\r\n",
      std::string(81, 'k') + "\r\n" + std::string(82, 'l') + std::string(200, 'm'),
      long_line + "short\r\n" + long_line + std::string(4095, 'y') + "\n" + std::string(4096, 'z'),
      [] {
        std::string many;
        for (int i = 0; i < 3000; ++i) many += "F" + std::to_string(i) + ".TXT ..... 1k\r\n";
        return many;
      }(),
  };
  for (const std::size_t limit : {std::size_t{2}, std::size_t{80}, std::size_t{82},
                                  std::size_t{4096}}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE("limit " + std::to_string(limit) + ", text of " +
                   std::to_string(text.size()) + " bytes");
      MemoryPlatform fs;
      fs.add_file("T.TXT", text);
      EXPECT_EQ(by_parts(fs, limit), by_read_line(fs, limit));
    }
  }
}

}  // namespace
}  // namespace voxt
