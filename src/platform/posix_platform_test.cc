// What only the disk can show of the file actions: symbolic links, unnamed
// files, directories made once, identities, attributes, flushes.
#include "platform/posix_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix_file.h"
#include "platform/volume.h"
#include "testing/posix_test_support.h"

namespace voxt {
namespace {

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

// A name without letters has one case only: the link alone tells it taken,
// and a listing kept of the directory does not miss it afterwards, even when
// the directory's time did not move (a clock tick holds many changes).
TEST_F(PosixPlatformTest, UnnamedFileTakesALetterlessName) {
  ASSERT_TRUE(pf().make_directory(p("d")));
  put("d/0100", "earlier");
  FoundFile found;
  ASSERT_NE(pf().find_first(p("d/*.*"), kAttrPlain, found), nullptr);  // a listing kept
  EXPECT_FALSE(pf().file_exists(p("d/0101")));
  struct stat listed;
  ASSERT_EQ(::stat(p("d").c_str(), &listed), 0);
  for (const char* name : {"d/0101", "d/0102"}) {
    auto f = pf().open_unnamed(p("d"), false);
    if (!f) GTEST_SKIP() << "no unnamed files on this file system";
    ASSERT_TRUE(f->write("text"));
    EXPECT_FALSE(pf().name_unnamed(*f, p("d/0100")));
    EXPECT_EQ(pf().last_error(), EEXIST);
    ASSERT_TRUE(pf().name_unnamed(*f, p(name))) << name;
    ASSERT_TRUE(f->close());
    const struct timespec times[2] = {listed.st_atim, listed.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p("d").c_str(), times, 0), 0);
    EXPECT_TRUE(pf().file_exists(p(name))) << name;
  }
  EXPECT_FALSE(pf().file_exists(p("d/0103")));
  std::string text;
  auto in = pf().open_file(p("d/0100"), "rb");
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(in->read_line(text, 80));
  EXPECT_EQ(text, "earlier");
}

// The server's own new names go as written, with no case-blind look: the
// open and the rename say whether a name is taken. A listing kept of the
// directory does not miss them afterwards, even when the directory's time
// did not move; a directory there only in another case is looked for.
TEST_F(PosixPlatformTest, OwnNewNamesAreMadeAndRenamedAsWritten) {
  ASSERT_TRUE(pf().make_directory(p("d")));
  put("d/0100", "earlier");
  FoundFile found;
  ASSERT_NE(pf().find_first(p("d/*.*"), kAttrPlain, found), nullptr);  // a listing kept
  EXPECT_FALSE(pf().file_exists(p("d/NEW1")));
  struct stat listed;
  ASSERT_EQ(::stat(p("d").c_str(), &listed), 0);
  const struct timespec times[2] = {listed.st_atim, listed.st_mtim};
  auto made = pf().open_file(p("d/New1"), "w+tx");
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->write("text"));
  ASSERT_TRUE(made->close());
  ASSERT_EQ(::utimensat(AT_FDCWD, p("d").c_str(), times, 0), 0);
  EXPECT_TRUE(pf().file_exists(p("d/NEW1")));
  EXPECT_EQ(pf().open_file(p("d/New1"), "w+tx"), nullptr);
  EXPECT_EQ(pf().last_error(), EEXIST);

  EXPECT_FALSE(pf().rename_to_free_name(p("d/New1"), p("d/0100")));
  EXPECT_EQ(pf().last_error(), EEXIST);
  ASSERT_TRUE(pf().rename_to_free_name(p("d/New1"), p("d/0101")));
  ASSERT_EQ(::utimensat(AT_FDCWD, p("d").c_str(), times, 0), 0);
  EXPECT_TRUE(pf().file_exists(p("d/0101")));
  EXPECT_FALSE(pf().file_exists(p("d/NEW1")));
  std::string text;
  auto in = pf().open_file(p("d/0100"), "rb");
  ASSERT_NE(in, nullptr);
  ASSERT_TRUE(in->read_line(text, 80));
  EXPECT_EQ(text, "earlier");

  // The directory as written is not there: found case-blind.
  auto other = pf().open_file(p("D/New2"), "w+tx");
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(other->close());
  EXPECT_EQ(::access(p("d/New2").c_str(), F_OK), 0);
  ASSERT_TRUE(pf().rename_to_free_name(p("D/New2"), p("D/0102")));
  EXPECT_EQ(::access(p("d/0102").c_str(), F_OK), 0);
}

// Many renames to free names, in groups of one directory each, run at once:
// a group stops at its first rename not done, the others go on, and one the
// quick way cannot make is left to the caller.
TEST_F(PosixPlatformTest, FreeRenamesOfManyDirectoriesGoInGroups) {
  constexpr int kEach = 40;
  for (const char* d : {"a", "b", "c"}) ASSERT_TRUE(pf().make_directory(p(d)));
  put("b/N10", "taken");
  std::vector<std::string> paths;
  std::vector<Platform::FreeRename> renames;
  for (int i = 0; i < kEach; ++i) {
    for (const char* d : {"a", "b", "c"}) {
      const std::string dir(d);
      put(dir + "/.~t" + std::to_string(i), "x");
      // Group c names its directory in another case: not there as written.
      const std::string written = dir == "c" ? "C" : dir;
      paths.push_back(p(written + "/.~t" + std::to_string(i)));
      paths.push_back(p(written + "/N" + std::to_string(i)));
    }
  }
  for (std::size_t i = 0; i < paths.size(); i += 2)
    renames.push_back({.from = paths[i], .to = paths[i + 1], .group = static_cast<int>(i / 2 % 3)});
  // The listing a look keeps must not hide the renames.
  EXPECT_FALSE(pf().file_exists(p("a/N0")));
  pf().rename_to_free_names(renames);
  for (std::size_t k = 0; k < renames.size(); ++k) {
    const Platform::FreeRename& r = renames[k];
    const int i = static_cast<int>(k / 3);
    SCOPED_TRACE(std::string(r.to));
    switch (r.group) {
      case 0:
        EXPECT_TRUE(r.tried && r.result);
        break;
      case 1:
        EXPECT_EQ(r.tried, i <= 10);
        EXPECT_EQ(static_cast<bool>(r.result), i < 10);
        if (i == 10) {
          EXPECT_EQ(r.result.error(), EEXIST);
        }
        break;
      default:
        EXPECT_FALSE(r.tried);
        ASSERT_TRUE(pf().rename_to_free_name(r.from, r.to));
    }
  }
  EXPECT_TRUE(pf().file_exists(p("a/N0")));
  EXPECT_FALSE(pf().file_exists(p("a/.~t0")));
  EXPECT_EQ(::access(p("a/N39").c_str(), F_OK), 0);
  EXPECT_EQ(::access(p("b/.~t10").c_str(), F_OK), 0);
  EXPECT_EQ(::access(p("b/.~t11").c_str(), F_OK), 0);
  EXPECT_EQ(::access(p("c/N39").c_str(), F_OK), 0);
  EXPECT_TRUE(pf().sync_all());
}

// A whole walk that met no temporary file spares remove_temp_files a read,
// but only while the directory is unchanged: one left there, or made since,
// still goes.
TEST_F(PosixPlatformTest, TemporaryFilesGoWhateverTheWalkBeforeSaw) {
  ASSERT_TRUE(pf().make_directory(p("d")));
  put("d/A", "a");
  const auto walk = [this] {
    FoundFile found;
    auto search = pf().find_first(p("d/*.*"), kAttrPlain, found);
    ASSERT_NE(search, nullptr);
    while (pf().find_next(*search, found)) {
    }
  };
  put("d/.~voxt1.0", "left by a killed run");
  struct stat before;
  ASSERT_EQ(::stat(p("d").c_str(), &before), 0);
  walk();
  EXPECT_EQ(pf().remove_temp_files(p("d")), 1);
  // The listing the walk kept is not taken for the directory's, even when
  // its time did not move.
  const struct timespec kept[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, p("d").c_str(), kept, 0), 0);
  EXPECT_FALSE(pf().file_exists(p("d/.~VOXT1.0")));
  walk();
  EXPECT_EQ(pf().remove_temp_files(p("d")), 0);
  walk();
  const int fd = ::open(p("d/.~voxt2.0").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // Its time moved on, even within one tick of the clock.
  struct stat made;
  ASSERT_EQ(::stat(p("d").c_str(), &made), 0);
  struct timespec times[2] = {made.st_atim, made.st_mtim};
  times[1].tv_sec += 10;
  ASSERT_EQ(::utimensat(AT_FDCWD, p("d").c_str(), times, 0), 0);
  EXPECT_EQ(pf().remove_temp_files(p("d")), 1);
  EXPECT_NE(::access(p("d/.~voxt2.0").c_str(), F_OK), 0);
  EXPECT_EQ(::access(p("d/A").c_str(), F_OK), 0);
}

// The stamp of a file just written, which the server reads back to stamp
// its archive, is the one the disk holds, however it is known.
TEST_F(PosixPlatformTest, StampOfAFileJustWrittenIsTheDisks) {
  ASSERT_TRUE(pf().make_directory(p("d")));
  for (int i = 0; i < 200; ++i) {
    const std::string name = "d/new" + std::to_string(i);
    auto f = pf().open_file(p(name), i % 2 == 0 ? "w+tx" : "w+t");
    ASSERT_NE(f, nullptr) << name;
    ASSERT_TRUE(f->write("text\n"));
    ASSERT_TRUE(f->flush());
    DosDate date = 0;
    DosTime time = 0;
    ASSERT_TRUE(f->get_stamp(date, time));
    struct stat st;
    ASSERT_EQ(::fstat(f->native_handle(), &st), 0);
    DosDate disk_date = 0;
    DosTime disk_time = 0;
    pack_stamp(st.st_mtim.tv_sec, disk_date, disk_time);
    EXPECT_EQ(date, disk_date) << name;
    EXPECT_EQ(time, disk_time) << name;
    ASSERT_TRUE(f->close());
  }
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
    // Blocking again, unless its file system does not heed the flag.
    if (!ignores_nonblock(f->native_handle())) {
      EXPECT_EQ(::fcntl(f->native_handle(), F_GETFL) & O_NONBLOCK, 0);
    }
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

}  // namespace
}  // namespace voxt
