// What only the disk can show: symbolic links, failing writes, the run lock,
// dates DOS cannot hold, the console bytes, the case-blind path as resolved.
#include "platform/posix_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "testing/platform_test_support.h"

namespace voxt {
namespace {

class PosixPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = make_test_platform(PlatformKind::kPosix);
    ASSERT_NE(env_, nullptr);
  }
  PosixPlatform& pf() { return static_cast<PosixPlatform&>(*env_->platform); }
  std::string p(std::string_view rel) const { return env_->root + "/" + std::string(rel); }
  void put(std::string_view rel, std::string_view bytes) {
    auto f = pf().open_file(p(rel), "wb");
    ASSERT_NE(f, nullptr) << rel;
    ASSERT_TRUE(f->write(bytes));
    ASSERT_TRUE(f->close());
  }

  std::unique_ptr<TestPlatform> env_;
};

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

// A directory made or found is not asked for again, until this process moves it.
TEST_F(PosixPlatformTest, KnownDirectoriesAreNotMadeTwice) {
  EXPECT_TRUE(pf().make_directory(p("d")));
  EXPECT_FALSE(pf().make_directory(p("d")));
  EXPECT_FALSE(pf().make_directory(p("d/")));
  ASSERT_EQ(::mkdir(p("e").c_str(), 0755), 0);
  EXPECT_FALSE(pf().make_directory(p("e")));
  EXPECT_FALSE(pf().make_directory(p("e")));
  EXPECT_FALSE(pf().make_directory(p("nothere/x")));
  EXPECT_EQ(pf().last_error(), kErrorNoSuchPath);
  ASSERT_TRUE(pf().rename_file(p("d"), p("moved")));
  EXPECT_TRUE(pf().make_directory(p("d")));
  ASSERT_TRUE(pf().make_directory(p("d/sub")));
  ASSERT_TRUE(pf().rename_file(p("D"), p("moved2")));  // by another case
  EXPECT_TRUE(pf().make_directory(p("d")));
  EXPECT_TRUE(pf().make_directory(p("d/sub")));
}

// A file with no name yet: no search lists it and nothing of it is left
// unless it is named; named, it has what was written and stamped, and a name
// taken (in any case) is never written over.
TEST_F(PosixPlatformTest, UnnamedFileIsListedOnlyOnceNamed) {
  ASSERT_TRUE(pf().make_directory(p("d")));
  put("d/Taken", "earlier");
  auto f = pf().open_unnamed(p("d/"), false);
  if (!f) GTEST_SKIP() << "no unnamed files on this file system";
  ASSERT_TRUE(f->write("text\r\n"));
  ASSERT_TRUE(f->set_stamp(make_dos_date(1995, 3, 5), 0));
  FoundFile found;
  auto search = pf().find_first(p("d/*.*"), kAttrPlain, found);
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(found.name, "TAKEN");
  EXPECT_FALSE(pf().find_next(*search, found));
  EXPECT_FALSE(pf().file_exists(p("d/NEW")));  // the listing kept is current

  for (const char* taken : {"d/Taken", "d/TAKEN"}) {
    EXPECT_FALSE(pf().name_unnamed(*f, p(taken))) << taken;
    EXPECT_EQ(pf().last_error(), EEXIST);
  }
  ASSERT_TRUE(pf().name_unnamed(*f, p("d/NEW")));
  ASSERT_TRUE(f->close());
  EXPECT_TRUE(pf().file_exists(p("d/new")));  // the kept listing knows it
  auto in = pf().open_file(p("d/NEW"), "rb");
  ASSERT_NE(in, nullptr);
  DosDate date = 0;
  DosTime time = 1;
  ASSERT_TRUE(in->get_stamp(date, time));
  EXPECT_EQ(date, make_dos_date(1995, 3, 5));
  EXPECT_EQ(time, 0);
  std::string line;
  ASSERT_TRUE(in->read_line(line, 80));
  EXPECT_EQ(line, "text\r\n");
  auto again = pf().open_file(p("d/Taken"), "rb");
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(again->read_line(line, 80));
  EXPECT_EQ(line, "earlier");

  // One left unnamed is gone with its descriptor.
  auto dropped = pf().open_unnamed(p("d"), false);
  ASSERT_NE(dropped, nullptr);
  ASSERT_TRUE(dropped->write("lost"));
  ASSERT_TRUE(dropped->close());
  std::vector<std::string> names;
  if (auto all = pf().find_first(p("d/*.*"), kAttrPlain, found)) {
    do names.push_back(found.name);
    while (pf().find_next(*all, found));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NEW", "TAKEN"}));
}

TEST_F(PosixPlatformTest, SymlinksAreNotPlainFiles) {
  put("real.txt", "r");
  ASSERT_EQ(::symlink(p("real.txt").c_str(), p("link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo(p("pipe").c_str(), 0600), 0);
  EXPECT_TRUE(pf().is_plain_file(p("real.txt")));
  EXPECT_FALSE(pf().is_plain_file(p("link.txt")));
  EXPECT_FALSE(pf().is_plain_file(p("pipe")));
  ASSERT_TRUE(pf().make_directory(p("sub")));
  for (const bool names_only : {false, true}) {
    SCOPED_TRACE(names_only);
    FoundFile found;
    auto search = names_only ? pf().find_first_name(p("*.*"), kAttrPlain, found)
                             : pf().find_first(p("*.*"), kAttrPlain, found);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(found.name, "REAL.TXT");
    EXPECT_EQ(found.disk_name, "real.txt");
    EXPECT_FALSE(pf().find_next(*search, found));
  }
}

// A message file is read, never written, and only when it is a regular file:
// a link to a file the server must not publish, or a FIFO that would hold
// the run forever, is no message file.
TEST_F(PosixPlatformTest, RegularFileOpenRefusesLinksFifosAndDirectories) {
  put("real.txt", "text\r\n");
  ASSERT_EQ(::chmod(p("real.txt").c_str(), 0444), 0);
  ASSERT_EQ(::symlink(p("real.txt").c_str(), p("link.txt").c_str()), 0);
  ASSERT_EQ(::mkfifo(p("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(p("dir").c_str(), 0700), 0);
  auto f = pf().open_regular_file(p("real.txt"), true);
  ASSERT_NE(f, nullptr);
  std::string line;
  EXPECT_TRUE(f->read_line(line, 81));
  EXPECT_EQ(line, "text\n");
  EXPECT_FALSE(f->write("x") && f->flush());  // opened for reading only
  EXPECT_EQ(pf().open_regular_file(p("REAL.TXT"), true) != nullptr, true);  // case-blind still
  EXPECT_EQ(pf().open_regular_file(p("link.txt"), true), nullptr);
  EXPECT_EQ(pf().open_regular_file(p("pipe"), true), nullptr);  // and no wait for a writer
  EXPECT_EQ(pf().open_regular_file(p("dir"), true), nullptr);
  EXPECT_EQ(pf().open_regular_file(p("none"), true), nullptr);
}

// The server's own files, in every mode it opens them: a link is neither
// followed nor written through, a FIFO never waited for, and a regular
// file reads and writes as usual (blocking again once open).
TEST_F(PosixPlatformTest, OwnFileOpenTakesOnlyRegularFiles) {
  put("outside.txt", "outside");
  ASSERT_EQ(::symlink(p("outside.txt").c_str(), p("link").c_str()), 0);
  ASSERT_EQ(::symlink(p("gone.txt").c_str(), p("dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo(p("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(p("dir").c_str(), 0700), 0);
  for (const char* mode : {"rb", "r+b", "wb", "ab", "a+b", "rt", "wt", "a+t"}) {
    for (const char* name : {"link", "dangling", "pipe", "dir"}) {
      SCOPED_TRACE(std::string(mode) + " " + name);
      EXPECT_EQ(pf().open_own_file(p(name), mode), nullptr);
      EXPECT_EQ(pf().last_error(), kErrorNotRegular);
    }
    SCOPED_TRACE(mode);
    put("own", "own\n");
    auto f = pf().open_own_file(p("own"), mode);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(::fcntl(f->native_handle(), F_GETFL) & O_NONBLOCK, 0);
  }
  EXPECT_FALSE(pf().file_exists(p("gone.txt")));
  auto f = pf().open_file(p("outside.txt"), "rb");
  char buf[16];
  EXPECT_EQ(std::string(buf, f->read(buf, sizeof buf)), "outside");
  // The run lock likewise.
  EXPECT_FALSE(pf().lock_run(p("link"), 0));
  EXPECT_EQ(pf().last_error(), kErrorNotRegular);
  EXPECT_FALSE(pf().lock_run(p("pipe"), 0));
  EXPECT_EQ(pf().last_error(), kErrorNotRegular);
}

// What tells a file from another put under its name later.
TEST_F(PosixPlatformTest, FileIdentityTellsAFileFromItsSuccessor) {
  put("a.txt", "first");
  put("b.txt", "other");
  FileIdentity a, again, renamed;
  ASSERT_TRUE(pf().file_identity(p("A.TXT"), a));
  EXPECT_EQ(a.size, 5);
  ASSERT_TRUE(pf().file_identity(p("a.txt"), again));
  EXPECT_EQ(a, again);
  ASSERT_TRUE(pf().delete_file(p("a.txt")));
  ASSERT_TRUE(pf().rename_file(p("b.txt"), p("a.txt")));
  ASSERT_TRUE(pf().file_identity(p("a.txt"), renamed));
  EXPECT_NE(a.serial, renamed.serial);
  ASSERT_EQ(::symlink(p("a.txt").c_str(), p("link").c_str()), 0);
  EXPECT_FALSE(pf().file_identity(p("link"), again));
}

TEST_F(PosixPlatformTest, FreeSpaceOfTheVolume) {
  EXPECT_GT(pf().free_space(env_->root), 0);
  EXPECT_EQ(pf().free_space(p("no/such/dir")), -1);
}

TEST_F(PosixPlatformTest, FailedWriteFailsClose) {
  auto f = pf().open_file("/dev/full", "wb");
  if (!f) GTEST_SKIP() << "no /dev/full";
  f->write(std::string(20000, 'x')).ignore_error();  // may only fill the buffer
  EXPECT_FALSE(f->write("more"));
  EXPECT_FALSE(f->close());
}

// The test directory lives on ext4 or tmpfs here: no slot order; a FAT
// volume is tried by tests/fat_test.sh under the kernel's vfat driver.
TEST_F(PosixPlatformTest, OnlyFatKeepsSlotOrder) {
  EXPECT_FALSE(pf().keeps_slot_order(env_->root + "/"));
  EXPECT_FALSE(pf().keeps_slot_order("/proc/"));
  EXPECT_FALSE(pf().keeps_slot_order(p("missing/")));
}

TEST_F(PosixPlatformTest, CopyAttributesGivesModeAndOwner) {
  put("from.txt", "a");
  put("to.txt", "b");
  ASSERT_EQ(::chmod(p("from.txt").c_str(), 0640), 0);
  ASSERT_EQ(::chmod(p("to.txt").c_str(), 0666), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(p("from.txt").c_str(), 1234, 5678), 0);
  }
  EXPECT_TRUE(pf().copy_attributes(p("FROM.TXT"), p("to.txt")));
  struct stat st;
  ASSERT_EQ(::stat(p("to.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
}

TEST_F(PosixPlatformTest, EarlyDatesReadAs1980) {
  put("old.txt", "o");
  struct tm tm {};
  tm.tm_year = 75;
  tm.tm_mon = 5;
  tm.tm_mday = 1;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&tm), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p("old.txt").c_str(), times, 0), 0);
  auto f = pf().open_file(p("old.txt"), "rb");
  ASSERT_NE(f, nullptr);
  DosDate date = 0;
  DosTime time = 0;
  ASSERT_TRUE(f->get_stamp(date, time));
  EXPECT_EQ(date, make_dos_date(1980, 1, 1));
}

TEST_F(PosixPlatformTest, RunLockIsExclusive) {
  EXPECT_TRUE(pf().lock_run(p("voxt.lck"), 0));
  EXPECT_TRUE(pf().lock_run(p("voxt.lck"), 0));  // already ours
  PosixPlatform other;
  EXPECT_FALSE(other.lock_run(p("voxt.lck"), 0));
}

TEST_F(PosixPlatformTest, SyncAllAfterWritesAndRenames) {
  put("a.txt", "a");
  ASSERT_TRUE(pf().make_directory(p("d")));
  ASSERT_TRUE(pf().rename_file(p("a.txt"), p("d/a.txt")));
  EXPECT_TRUE(pf().sync_all());
  EXPECT_TRUE(pf().sync_directory(p("D")));  // case-blind, as every path
  EXPECT_FALSE(pf().sync_directory(p("none")));
  EXPECT_GT(pf().free_memory(), 0u);
  EXPECT_GE(pf().today().year, 2020);
}

// What a console of its own writes to standard output while it lives, with
// standard output a pipe.
std::string console_into_pipe(const std::function<void(PosixPlatform&)>& write) {
  int fds[2];
  if (::pipe(fds) != 0) return "<no pipe>";
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fds[1], STDOUT_FILENO);
  {
    PosixPlatform console;
    write(console);
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fds[1]);
  char buf[256];
  const ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "<nothing>";
}

TEST_F(PosixPlatformTest, ConsoleBytesPassUnchangedWhenNotATerminal) {
  EXPECT_EQ(console_into_pipe([](PosixPlatform& console) {
              console.console_write("n\xF8 1\r");
              console.console_clear_to_eol();
              console.console_hide_cursor();
              console.console_beep(800, 100);
              console.console_write("\x82t\xE9\n");
            }),
            "n\xF8 1\r\x82t\xE9\n");
}

// The console of a service: VOXT_CONSOLE=utf8 gives UTF-8 lines, each ended
// by LF; any other value leaves the DOS bytes.
TEST_F(PosixPlatformTest, ConsoleForALogWhenAsked) {
  const std::pair<const char*, std::string> rows[] = {
      {"utf8", "n\xC2\xB0 1\nn\xC2\xB0 2\nFin\n\xC3\xA9t\xCE\x98\n"},
      {"UTF8", "n\xF8 1\rn\xF8 2\rFin\r\n\x82t\xE9\n"},
      {"", "n\xF8 1\rn\xF8 2\rFin\r\n\x82t\xE9\n"},
  };
  for (const auto& [value, expected] : rows) {
    SCOPED_TRACE(value);
    ::setenv("VOXT_CONSOLE", value, 1);
    const std::string shown = console_into_pipe([](PosixPlatform& console) {
      console.console_write("n\xF8 1\r");
      console.console_write("n\xF8 2\rFin\r");
      console.console_write("\n\x82t\xE9\n");
    });
    ::unsetenv("VOXT_CONSOLE");
    EXPECT_EQ(shown, expected);
  }
}

// The holder of the run lock is found in the kernel's table of locks.
TEST_F(PosixPlatformTest, RunLockHolderIsNamed) {
  put("voxt.lck", "");
  EXPECT_EQ(pf().lock_holder(p("voxt.lck")), 0);
  PosixPlatform other;
  ASSERT_TRUE(other.lock_run(p("VOXT.LCK"), 0));
  EXPECT_EQ(pf().lock_holder(p("voxt.lck")), static_cast<long>(::getpid()));
  EXPECT_FALSE(pf().lock_run(p("voxt.lck"), 0));
  EXPECT_EQ(pf().last_error(), EWOULDBLOCK);
  EXPECT_EQ(pf().lock_holder(p("missing.lck")), 0);
}

TEST_F(PosixPlatformTest, VolumeOfAPathNotMadeYetIsItsParents) {
  const std::string type = pf().volume_type(env_->root + "/");
  EXPECT_FALSE(type.empty());
  EXPECT_EQ(pf().volume_type(p("not/made/yet/")), type);
  EXPECT_EQ(pf().volume_kind(p("not/made/yet/")), pf().volume_kind(env_->root));
  EXPECT_TRUE(pf().may_write(env_->root));
  EXPECT_FALSE(pf().may_write(p("not/made/yet/")));
}

TEST(Cp437, DecodesTheUpperHalf) {
  EXPECT_EQ(cp437_to_utf8("n\xF8 \r\n"), "n\xC2\xB0 \r\n");
  EXPECT_EQ(cp437_to_utf8("\x80\x82\xE1"), "\xC3\x87\xC3\xA9\xC3\x9F");
  EXPECT_EQ(cp437_to_utf8("\xC9\xCD\xBB"), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97");
  EXPECT_EQ(cp437_to_utf8("\xFF"), "\xC2\xA0");
}

}  // namespace
}  // namespace voxt
