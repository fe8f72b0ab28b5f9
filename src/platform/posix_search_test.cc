#include "platform/posix_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/posix_test_support.h"

namespace voxt {
namespace {

// The walk gives plain files only, never the server's temporary files, and
// tells its listener of every entry, then of the end.
TEST_F(PosixPlatformTest, SearchListsPlainFilesOnly) {
  put("Mes.txt", "hello");
  put(std::string(kTempPrefix) + "1.tmp", "t");
  ASSERT_EQ(::mkdir(p("sub").c_str(), 0777), 0);
  ASSERT_EQ(::symlink(p("Mes.txt").c_str(), p("link").c_str()), 0);
  for (const bool names_only : {false, true}) {
    SCOPED_TRACE(names_only);
    std::vector<std::string> seen;
    PosixSearch search(::opendir(env_->root.c_str()), names_only,
                       [&seen](std::string_view name) { seen.emplace_back(name); });
    FoundFile found;
    std::vector<std::string> listed;
    while (search.next(found)) {
      listed.push_back(found.name);
      EXPECT_EQ(found.disk_name, "Mes.txt");
      // A name search may leave what the entry's type made needless.
      if (!names_only) {
        EXPECT_EQ(found.size, 5u);
      }
    }
    EXPECT_EQ(search.error_code(), 0);
    EXPECT_EQ(listed, std::vector<std::string>{"MES.TXT"});
    ASSERT_EQ(seen.size(), 5u);  // four entries, then the end
    EXPECT_EQ(seen.back(), "");
  }
}

}  // namespace
}  // namespace voxt
