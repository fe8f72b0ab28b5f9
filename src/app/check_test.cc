/*
 * Builds small hosts in memory, runs check_host on them and compares its return value and its
 * problem lines with the expected ones. With the index first, install lays down a host that gives
 * no problem; a test then spoils a part of it or sets a trait of the platform before the check
 * runs. The helper problems cuts the problem lines out of the console text, so other output stays
 * out of that comparison. The lists must match in wording and order, so a message reworded in the
 * checker has to be changed here too.
 */
#include "app/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

// A host of one category whose directory holds A.TXT and its index, in the
// slot order given.
void install(MemoryPlatform& p, bool index_first, char no_mail = 'x') {
  p.add_file("VOXT585.MSG", test::catalogue_file());
  p.add_file("INIT.SRV", test::dos("1\n2\n3\n4\n./\n./mail/\n7\n8\n9\n10\n11\n12\n13\nimport.txt\n"));
  p.add_file("VOXT585.PAR", test::dos("MATH * ARCH/MATH/ * NON 6 ZQ0XW\n"));
  p.add_file("DIRMES.SYS", std::string(194, '\0'));
  // The length is given because a string built from the literal alone would end at its first zero
  // byte.
  p.add_file("VOXT.SRV", std::string("\x01\0\0\0", 4));
  for (char d = '0'; d <= '9'; ++d) {
    // The default 'x' equals no digit, so all ten subdirectories are made; '3' leaves out
    // mail/mail3.
    if (d != no_mail) p.add_directory(std::string("mail/mail") + d);
  }
  const std::string index = test::dos("\nm52\nA.TXT ......... 1k ...\n");
  // The order of the add_file calls decides which file takes the first slot.
  if (index_first) p.add_file("ARCH/MATH/MATH.IDX", index);
  p.add_file("ARCH/MATH/A.TXT", test::dos("a\n"));
  if (!index_first) p.add_file("ARCH/MATH/MATH.IDX", index);
}

std::vector<std::string> problems(const std::string& out) {
  std::vector<std::string> found;
  std::size_t pos = 0;
  while ((pos = out.find("problem: ", pos)) != std::string::npos) {
    // On a last line without a newline, end is npos: substr takes the rest, and the next find from
    // npos ends the loop.
    const std::size_t end = out.find('\n', pos);
    found.push_back(out.substr(pos, end - pos));
    pos = end;
  }
  return found;
}

TEST(CheckHost, VolumesAndTheFirstSlot) {
  const std::string later = "; the next archive run that archives there rebuilds it";
  struct Row {
    const char* name;
    bool index_first, ordered;
    std::string user_space_fat;
    std::vector<std::string> problems;
  };
  // The index in second place is a problem only where slot order is kept, hence the same layout
  // with ordered false expects none. The last row puts the index first so that the volume is its
  // only problem.
  const Row rows[] = {
      {"FAT, index first", true, true, "", {}},
      {"FAT, index second", false, true, "",
       {"problem: the index ARCH/MATH/MATH.IDX is not the first file of its FAT directory (A.TXT"
        " is), so a DOS listing does not show it first" +
        later}},
      {"no slot order", false, false, "", {}},
      {"FAT in user space", true, true, "fuse.fusefat",
       {"problem: ARCH/MATH/ lies on a FAT volume of a driver in user space (fuse.fusefat), which"
        " cannot keep the server's stamps: owners could not delete the server's files nor the"
        " purge find them; mount the volume with the kernel's vfat"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryPlatform p;
    install(p, row.index_first);
    p.set_keeps_slot_order(row.ordered);
    if (!row.user_space_fat.empty()) p.set_user_space_fat(row.user_space_fat);
    EXPECT_EQ(check_host(p), row.problems.empty() ? 0 : 1) << p.console();
    EXPECT_EQ(problems(p.console()), row.problems) << p.console();
    EXPECT_EQ(p.errors(), "");
    EXPECT_FALSE(p.has_file("VOXT.LCK"));
    EXPECT_EQ(p.lock_timeouts().size(), 0u);
  }
}

TEST(CheckHost, WhatTheUserMayNotWrite) {
  MemoryPlatform p;
  install(p, true);
  p.set_read_only("ARCH/MATH/");
  p.set_read_only("import.txt");
  // install names import.txt in INIT.SRV but does not create it. The read-only mark set before
  // this call must still hold for the added file.
  p.add_file("import.txt", "");
  EXPECT_EQ(check_host(p), 1);
  // The import file is expected first, although the category directory was marked first.
  EXPECT_EQ(problems(p.console()),
            (std::vector<std::string>{
                "problem: the import file import.txt cannot be written by this user, so no owner"
                " gets a report; run voxt as the owner of the host's files",
                "problem: ARCH/MATH/ cannot be written by this user; run voxt as the owner of the"
                " host's files"}));
}

// What every run would stop on: one of its own files that is no regular
// file.
TEST(CheckHost, OwnFilesThatAreNoRegularFiles) {
  MemoryPlatform p;
  install(p, true);
  p.add_directory("VOXT.SPL");
  p.add_directory(".~voxtcmd");
  EXPECT_EQ(check_host(p), 1);
  EXPECT_EQ(problems(p.console()),
            (std::vector<std::string>{
                "problem: .~voxtcmd (.~voxtcmd) is not a regular file (a symbolic link, a FIFO, a"
                " device or a directory): every run stops on it; remove it",
                "problem: VOXT.SPL (VOXT.SPL) is not a regular file (a symbolic link, a FIFO, a"
                " device or a directory): every run stops on it; remove it"}));
}

// A missing subdirectory of the mail directory matters only to the messages
// that wait for it.
TEST(CheckHost, MailSubdirectoriesOfTheWaitingMessages) {
  // Two records of 194 bytes, both with number 1003, low byte first: 0xEB + 3 * 256 = 1003. The
  // expected text still counts one waiting message.
  std::string dirmes(2 * 194, '\0');
  for (std::size_t r = 0; r < 2; ++r) {
    dirmes[r * 194] = 'B';
    dirmes[r * 194 + 1] = 'N';
    dirmes[r * 194 + 2] = static_cast<char>(0xEB);  // 1003
    dirmes[r * 194 + 3] = 0x03;
  }
  struct Row {
    const char* name;
    std::string checkpoint;
    std::vector<std::string> problems;
  };
  // The checkpoints are 0x03E8 = 1000, which leaves 1003 waiting, and 0x03EC = 1004, which is past
  // it.
  const Row rows[] = {
      {"message 1003 waits", std::string("\xE8\x03\0\0", 4),
       {"problem: the mail directory ./mail/ lacks mail3, where 1 waiting message should be: each"
        " would be reported lost; is counted line 6 of INIT.SRV the host's mail directory?"}},
      {"none waits", std::string("\xEC\x03\0\0", 4), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryPlatform p;
    // The last digit of 1003 picks its subdirectory, so mail3 is the one to leave out.
    install(p, true, '3');
    p.add_file("DIRMES.SYS", dirmes);
    p.add_file("VOXT.SRV", row.checkpoint);
    EXPECT_EQ(check_host(p), row.problems.empty() ? 0 : 1);
    EXPECT_EQ(problems(p.console()), row.problems) << p.console();
    EXPECT_NE(p.console().find("mail directory ./mail/: no mail3; no waiting message needs them"),
              std::string::npos) << p.console();
  }
}

}  // namespace
}  // namespace voxt
