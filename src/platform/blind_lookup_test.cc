// The case-blind lookup on a real disk: the name found, the listing kept and
// trusted only while the directory is as this process last saw or left it.
#include "platform/blind_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/posix_test_support.h"

namespace voxt {
namespace {

TEST_F(PosixPlatformTest, ResolveFindsTheNameOnDisk) {
  ASSERT_TRUE(pf().make_directory(p("mail4")));
  put("mail4/m_001234.mes", "m");
  EXPECT_EQ(pf().resolve(p("MAIL4\\M_001234.MES")), p("mail4/m_001234.mes"));
  EXPECT_EQ(pf().resolve(p("Mail4/NEW.TXT")), p("mail4/NEW.TXT"));  // new name as written
  EXPECT_EQ(pf().resolve(p("NONE/M_001234.MES")), p("NONE/M_001234.MES"));
  EXPECT_EQ(pf().resolve(p("mail4/m_001234.mes")), p("mail4/m_001234.mes"));
  // The exact name wins over a case-blind twin.
  const int fd = ::open(p("mail4/M_001234.MES").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(pf().resolve(p("mail4/M_001234.MES")), p("mail4/M_001234.MES"));
}

// Another process (here: direct system calls) changes a directory after the
// platform has matched names in it: the kept listing must not hide the change.
TEST_F(PosixPlatformTest, CaseBlindLookupSeesOtherWriters) {
  ASSERT_TRUE(pf().make_directory(p("d")));
  put("d/a.txt", "a");
  const std::size_t reads = pf().directory_reads();
  EXPECT_EQ(pf().resolve(p("d/B.TXT")), p("d/B.TXT"));
  EXPECT_FALSE(pf().file_exists(p("d/B.TXT")));
  EXPECT_EQ(pf().directory_reads(), reads);  // d was listed when a.txt was made
  // File systems with coarse timestamps need the clock to move on for the
  // directory's time to change.
  auto later = [] { std::this_thread::sleep_for(std::chrono::milliseconds(25)); };

  later();
  const int fd = ::open(p("d/b.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(pf().resolve(p("d/B.TXT")), p("d/b.txt"));
  EXPECT_TRUE(pf().file_exists(p("d/B.TXT")));
  EXPECT_EQ(pf().directory_reads(), reads + 1);

  later();
  ASSERT_EQ(::rename(p("d/b.txt").c_str(), p("d/c.TXT").c_str()), 0);
  EXPECT_FALSE(pf().file_exists(p("d/B.TXT")));
  EXPECT_EQ(pf().resolve(p("D/c.txt")), p("d/c.TXT"));

  later();
  ASSERT_EQ(::unlink(p("d/c.TXT").c_str()), 0);
  EXPECT_FALSE(pf().file_exists(p("d/C.TXT")));
  EXPECT_EQ(pf().resolve(p("d/C.TXT")), p("d/C.TXT"));

  // A directory put in the place of the one listed.
  later();
  ASSERT_EQ(::rename(p("d").c_str(), p("old").c_str()), 0);
  ASSERT_EQ(::mkdir(p("d").c_str(), 0755), 0);
  EXPECT_FALSE(pf().file_exists(p("d/A.TXT")));
  EXPECT_EQ(pf().resolve(p("OLD/A.TXT")), p("old/a.txt"));
}

// The platform's own changes keep the listing up to date instead of having
// the directory read again, and the answers stay those of a fresh read.
TEST_F(PosixPlatformTest, OwnChangesKeepTheListingCurrent) {
  ASSERT_TRUE(pf().make_directory(p("d")));
  ASSERT_TRUE(pf().make_directory(p("e")));
  EXPECT_FALSE(pf().file_exists(p("d/X")));
  EXPECT_FALSE(pf().file_exists(p("e/X")));
  const std::size_t reads = pf().directory_reads();

  put("d/new.txt", "n");
  EXPECT_EQ(pf().resolve(p("d/NEW.TXT")), p("d/new.txt"));
  ASSERT_TRUE(pf().rename_file(p("d/NEW.TXT"), p("d/Moved.txt")));
  EXPECT_FALSE(pf().file_exists(p("d/NEW.TXT")));
  EXPECT_EQ(pf().resolve(p("d/MOVED.TXT")), p("d/Moved.txt"));
  put("d/second.txt", "s");
  ASSERT_TRUE(pf().replace_file(p("d/SECOND.TXT"), p("d/moved.TXT")));
  EXPECT_FALSE(pf().file_exists(p("d/Second.txt")));
  EXPECT_EQ(pf().resolve(p("d/MOVED.TXT")), p("d/Moved.txt"));
  ASSERT_TRUE(pf().rename_file(p("d/moved.txt"), p("e/Across.txt")));
  EXPECT_FALSE(pf().file_exists(p("d/MOVED.TXT")));
  EXPECT_EQ(pf().resolve(p("e/ACROSS.TXT")), p("e/Across.txt"));
  ASSERT_TRUE(pf().make_directory(p("d/Sub")));
  EXPECT_EQ(pf().resolve(p("d/SUB")), p("d/Sub"));
  ASSERT_TRUE(pf().delete_file(p("e/across.TXT")));
  EXPECT_FALSE(pf().file_exists(p("e/ACROSS.TXT")));
  EXPECT_EQ(pf().directory_reads(), reads);

  // What a fresh platform finds, this one finds too.
  PosixPlatform fresh;
  for (const char* name : {"d/NEW.TXT", "d/MOVED.TXT", "d/SECOND.TXT", "d/SUB", "e/ACROSS.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pf().resolve(p(name)), fresh.resolve(p(name)));
    EXPECT_EQ(pf().file_exists(p(name)), fresh.file_exists(p(name)));
  }
}

// Names equal but for case: the first in directory order is the match, and
// once it goes the next one is.
TEST_F(PosixPlatformTest, CaseTwinsFollowDirectoryOrder) {
  ASSERT_TRUE(pf().make_directory(p("d")));
  for (const char* name : {"d/ab.txt", "d/AB.txt", "d/Ab.TXT"}) {
    const int fd = ::open(p(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    PosixPlatform fresh;
    const std::string first = fresh.resolve(p("d/aB.TxT"));
    ASSERT_NE(first, p("d/aB.TxT"));
    EXPECT_EQ(pf().resolve(p("d/aB.TxT")), first);
    ASSERT_TRUE(pf().delete_file(first));
  }
  EXPECT_FALSE(pf().file_exists(p("d/aB.TxT")));
}

// A directory too large to keep name by name: names missing as written are
// answered without a new read, and every answer is that of a fresh read.
TEST_F(PosixPlatformTest, LargeDirectoryKeepsItsAnswersWithoutRereading) {
  ASSERT_TRUE(pf().make_directory(p("big")));
  constexpr int kFiles = 33000;  // beyond what any listing keeps name by name
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 2 ? "big/F%05d.TXT" : "big/f%05d.txt", i);
    const int fd = ::open(p(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  EXPECT_FALSE(pf().file_exists(p("big/NONE.TXT")));
  const std::size_t reads = pf().directory_reads();
  for (int i = 0; i < 500; ++i)
    EXPECT_FALSE(pf().file_exists(p("big/N" + std::to_string(i) + ".TXT")));
  EXPECT_LE(pf().directory_reads(), reads + 5);  // a rare false alarm reads again

  // Its own changes keep it current: renames to new names, a delete.
  for (int i = 1; i < 300; i += 2) {  // names as written: no read needed
    char from[32], to[32];
    std::snprintf(from, sizeof from, "big/F%05d.TXT", i);
    std::snprintf(to, sizeof to, "big/G%05d.TXT", i);
    ASSERT_TRUE(pf().rename_file(p(from), p(to))) << from;
  }
  ASSERT_TRUE(pf().delete_file(p("big/F00301.TXT")));
  EXPECT_LE(pf().directory_reads(), reads + 40);
  PosixPlatform fresh;
  for (const char* name : {"big/F00000.TXT", "big/G00001.TXT", "big/g00299.txt", "big/F00001.TXT",
                           "big/F00301.txt", "big/F00400.TXT", "big/F32999.TXT", "big/NONE.TXT"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pf().resolve(p(name)), fresh.resolve(p(name)));
    EXPECT_EQ(pf().file_exists(p(name)), fresh.file_exists(p(name)));
  }
  EXPECT_FALSE(pf().rename_file(p("big/G00001.TXT"), p("big/F00004.TXT")));  // f00004.txt is there
  EXPECT_TRUE(pf().file_exists(p("big/G00001.TXT")));
}

// In a large directory a new name with few letters is looked for in each of
// its cases, not in a read of the whole directory; twins still go by a read.
TEST_F(PosixPlatformTest, LargeDirectoryTriesTheCasesOfANameBeforeReading) {
  ASSERT_TRUE(pf().make_directory(p("big")));
  struct stat st {};
  for (int i = 0; i < 40000 && (::stat(p("big").c_str(), &st) != 0 || st.st_size < (1 << 17));
       ++i) {
    const int fd =
        ::open(p("big/" + std::to_string(1000000 + i)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  put("big/c01.xdi", "w");
  const std::size_t reads = pf().directory_reads();
  EXPECT_EQ(pf().resolve(p("big/C01.XDI")), p("big/c01.xdi"));
  EXPECT_FALSE(pf().file_exists(p("big/C02.XDI")));
  auto f = pf().open_file(p("big/C01.XDI"), "wt");
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->write("index\n"));
  ASSERT_TRUE(f->close());
  EXPECT_EQ(pf().directory_reads(), reads);
  PosixPlatform fresh;
  EXPECT_EQ(fresh.resolve(p("big/C01.XDI")), p("big/c01.xdi"));

  const int fd = ::open(p("big/C01.xdI").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  PosixPlatform again;
  EXPECT_EQ(pf().resolve(p("big/C01.XDI")), again.resolve(p("big/C01.XDI")));
  EXPECT_GT(pf().directory_reads(), reads);
}

// A search walked to its end has listed the directory: the lookups after it
// need no read of their own, unless the directory changed meanwhile.
TEST_F(PosixPlatformTest, WalkedDirectoryNeedsNoOtherRead) {
  ASSERT_TRUE(pf().make_directory(p("d")));
  for (const char* name : {"d/one.txt", "d/Two.TXT", "d/.~voxt1.0"}) {
    const int fd = ::open(p(name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }
  PosixPlatform walker;
  auto walk = [&walker, this] {
    FoundFile found;
    int count = 0;
    for (auto search = walker.find_first(p("d/*.*"), kAttrPlain, found); search && count < 10;
         ++count) {
      if (!walker.find_next(*search, found)) break;
    }
  };
  walk();
  const std::size_t reads = walker.directory_reads();
  EXPECT_EQ(walker.resolve(p("d/ONE.TXT")), p("d/one.txt"));
  EXPECT_EQ(walker.resolve(p("d/.~VOXT1.0")), p("d/.~voxt1.0"));
  EXPECT_FALSE(walker.file_exists(p("d/THREE.TXT")));
  EXPECT_EQ(walker.directory_reads(), reads);

  // Another writer after the walk: the kept listing is not trusted.
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const int fd = ::open(p("d/three.txt").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(walker.resolve(p("d/THREE.TXT")), p("d/three.txt"));
}

}  // namespace
}  // namespace voxt
