/*
 * Checks the index line from three sides: its layout for given facts, the facts read from a file,
 * and the facts of a written archive after packing and unpacking. The last two are judged largely
 * by the line build_index_line makes of them, since packing cuts the subject and the length to
 * what that line shows.
 */
#include "index/index_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/memory_platform.h"

namespace voxt {
namespace {

// Takes the length before the date, the reverse of their order in IndexFacts.
IndexFacts facts(std::int64_t length, DosDate date, std::string first_line) {
  IndexFacts f;
  f.length = length;
  f.date = date;
  f.first_line = std::move(first_line);
  return f;
}

TEST(IndexLineTest, BuildsTheFileLine) {
  const DosDate march5 = make_dos_date(1995, 3, 5);
  const std::string line42(42, 'a');
  const std::string line43(43, 'b');
  struct Row {
    const char* label;
    std::string name;
    IndexFacts facts;
    std::string expected;
  };
  // The size is length / 1000 + 1, so 999 bytes give 1k and 1000 give 2k. The year is counted from
  // 1980 with 80 added, so 2000 shows as 100. A field that fills its width gets no dots, only the
  // spaces: 40001k ends right at 23 and leaves two. A 15-character name runs one past its column,
  // and the dots after the size make up for it.
  const Row rows[] = {
      {"worked example", "NEWS.TXT", facts(2345, march5, "Subject\n"),
       "NEWS.TXT ...... 3k .... 5/3/95 .... Subject\n"},
      {"empty file", "E.TXT", facts(0, march5, ""), "E.TXT ......... 1k .... 5/3/95 .... \n"},
      {"999 bytes", "A", facts(999, march5, "x\n"), "A ............. 1k .... 5/3/95 .... x\n"},
      {"1000 bytes", "A", facts(1000, march5, "x\n"), "A ............. 2k .... 5/3/95 .... x\n"},
      {"123456 bytes", "A", facts(123456, march5, "x\n"),
       "A ............. 124k .. 5/3/95 .... x\n"},
      {"over 32 MB keeps its size", "A", facts(40000000, march5, "x\n"),
       "A ............. 40001k  5/3/95 .... x\n"},
      {"year 2000", "A", facts(10, make_dos_date(2000, 1, 1), "x\n"),
       "A ............. 1k .... 1/1/100 ... x\n"},
      {"two-digit day and month", "A", facts(10, make_dos_date(2004, 12, 31), "x\n"),
       "A ............. 1k .... 31/12/104 . x\n"},
      {"42 characters and line end", "A", facts(10, march5, line42 + "\n"),
       "A ............. 1k .... 5/3/95 .... " + line42 + "\n"},
      {"43 characters are cut", "A", facts(10, march5, line43 + "\n"),
       "A ............. 1k .... 5/3/95 .... " + line43 + "\n"},
      {"longer line cut to 43", "A", facts(10, march5, line43 + "cdef\n"),
       "A ............. 1k .... 5/3/95 .... " + line43 + "\n"},
      {"last line without line end", "A", facts(10, march5, "end"),
       "A ............. 1k .... 5/3/95 .... end\n"},
      // The subject is a C string: a NUL ends it, the line end stays.
      {"NUL ends the subject", "A", facts(10, march5, std::string("Sub\0ject\n", 9)),
       "A ............. 1k .... 5/3/95 .... Sub\n"},
      {"NUL first", "A", facts(10, march5, std::string("\0x\n", 3)),
       "A ............. 1k .... 5/3/95 .... \n"},
      {"12-character name", "ABCDEFGH.TXT", facts(10, march5, "x\n"),
       "ABCDEFGH.TXT .. 1k .... 5/3/95 .... x\n"},
      {"name past the dots", "ABCDEFGHIJKLMNO", facts(10, march5, "x\n"),
       "ABCDEFGHIJKLMNO  1k ... 5/3/95 .... x\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(build_index_line(row.name, row.facts), row.expected);
  }
}

TEST(IndexLineTest, WorkedExampleSubjectStartsAtColumn37) {
  const std::string line =
      build_index_line("NEWS.TXT", facts(2345, make_dos_date(1995, 3, 5), "Subject\n"));
  // The name and dots take 15 characters and a space makes 16; "3k " and dots reach 23, a space
  // 24; "5/3/95 " and dots reach 35, a space 36. Since find counts from 0, that is column 37.
  EXPECT_EQ(line.find("Subject"), 36u);
}

TEST(IndexLineTest, ReadsDateFirstLineAndLengthInTextMode) {
  MemoryPlatform fs;
  const std::string long_line(150, 'L');
  fs.add_file("/D/A.TXT", "Subject\r\nbody\r\n", make_dos_date(1996, 7, 14));
  fs.add_file("/D/E.TXT", "");
  fs.add_file("/D/L.TXT", long_line + "\r\n");
  fs.add_file("/D/Z.TXT", "Stop\x1A\r\nhidden\r\n");

  IndexFacts f;
  ASSERT_TRUE(read_index_facts(fs, "/D/A.TXT", f));
  EXPECT_EQ(f.first_line, "Subject\n");
  EXPECT_EQ(f.length, 15);  // bytes on disk, CRs counted
  EXPECT_EQ(f.date, make_dos_date(1996, 7, 14));

  // The same f is read into again, so the subject of the file before must not remain when this one
  // has no line.
  ASSERT_TRUE(read_index_facts(fs, "/D/E.TXT", f));
  EXPECT_EQ(f.first_line, "");
  EXPECT_EQ(f.length, 0);

  ASSERT_TRUE(read_index_facts(fs, "/D/L.TXT", f));
  // More than the 43 characters shown must be read, so that the cut is made by build_index_line
  // and not by the read limit.
  EXPECT_GE(f.first_line.size(), 44u);
  // L.TXT was added without a date; the 5/3/95 is the one the memory platform gives such a file.
  EXPECT_EQ(build_index_line("L.TXT", f),
            "L.TXT ......... 1k .... 5/3/95 .... " + std::string(43, 'L') + "\n");

  ASSERT_TRUE(read_index_facts(fs, "/D/Z.TXT", f));
  // The text ends at the Ctrl-Z, so the line comes back without a line end.
  EXPECT_EQ(f.first_line, "Stop");

  EXPECT_FALSE(read_index_facts(fs, "/D/MISSING.TXT", f));
}

// An archive this run wrote gets the index line a read of it would give,
// whatever bytes its title holds, through the packed notes as well.
TEST(IndexLineTest, WrittenFactsGiveTheLineTheFileWouldGive) {
  using namespace std::string_literals;
  // The titles hold the bytes a text-mode read treats specially, a NUL, and lengths about the
  // limits. In the last one the CR is dropped before the cut, so the 43 characters shown are the
  // 42 x and the y; counting the CR would lose the y.
  const std::string titles[] = {
      "Plain title",       "", "With\rCR inside", "Ctrl\x1AZ cut", "Nul\0byte"s,
      std::string(200, 'T'), "Two\nlines",        "\r\r",           "Ends with CR\r",
      std::string(42, 'x') + "\r" + "yz"};
  MemoryPlatform fs;
  fs.add_directory("/D");
  // All the notes go into this one string, so a note packed with a wrong size would also spoil
  // those after it.
  std::string packed;
  std::vector<std::string> names;
  std::vector<std::string> expected;
  for (const std::string& title : titles) {
    const std::string name = "W" + std::to_string(names.size());
    const std::string path = "/D/" + name;
    auto out = fs.open_file(path, "w+t");
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write(title + "\n" + "from  F6ABC  by  F6ABC\n" + "body\n"));
    // Taken while the file is still open, and held below against the length a reader finds once it
    // is closed.
    const std::int64_t length = out->length();
    ASSERT_TRUE(out->close());
    IndexFacts read;
    ASSERT_TRUE(read_index_facts(fs, path, read));
    // Only the first line is passed, which is all the function needs, and the date is the one read
    // back, so the comparison rests on the subject and the length.
    const IndexFacts written = written_index_facts(title + "\n", read.date, length);
    EXPECT_EQ(written.first_line, read.first_line) << name;
    EXPECT_EQ(written.length, read.length) << name;
    expected.push_back(build_index_line(name, read));
    EXPECT_EQ(build_index_line(name, written), expected.back()) << name;
    note_written_facts(packed, name, written);
    names.push_back(name);
  }
  // A name written again (a replacement) counts with its last facts, unless
  // that note was withdrawn (its archive did not take the name); a withdrawn
  // note of a name written once leaves it out.
  note_written_facts(packed, "W0", facts(9000, make_dos_date(2001, 2, 3), "Again\n"));
  expected[0] = build_index_line("W0", facts(9000, make_dos_date(2001, 2, 3), "Again\n"));
  // This note of W0 comes after the "Again" one, so withdrawing it must bring that one back into
  // force, not remove the name.
  withdraw_written_facts(packed,
                         note_written_facts(packed, "W0", facts(1, make_dos_date(2002, 1, 1), "No\n")));
  withdraw_written_facts(packed,
                         note_written_facts(packed, "GONE", facts(2, make_dos_date(2002, 1, 1), "")));
  // The length 128 is 0x80, the bit that marks a withdrawn note, so 127 characters is the longest
  // name that can be packed.
  EXPECT_EQ(note_written_facts(packed, std::string(128, 'L'), facts(3, 0, "")), kFactsNotNoted);
  // Lengths across the widths of their packing: the line shows the same.
  for (const std::int64_t length : {std::int64_t{999}, std::int64_t{1000}, std::int64_t{127999},
                                    std::int64_t{128000}, std::int64_t{16384999},
                                    std::int64_t{5000000000}, INT64_MAX}) {
    // The thousands are packed seven bits to a byte: 127999 gives 127 and fits one byte, 128000
    // gives 128 and needs two, 16384999 gives 16384 and needs three. INT64_MAX shows that
    // multiplying back by 1000 does not overflow, as the division rounded down.
    const std::string name = "L" + std::to_string(length);
    const IndexFacts wide = facts(length, make_dos_date(2003, 4, 5), "Wide\n");
    note_written_facts(packed, name, wide);
    names.push_back(name);
    expected.push_back(build_index_line(name, wide));
  }
  // The keys are views into packed, so packed must not change while the map is in use.
  const auto unpacked = unpack_written_facts(packed);
  // Equal sizes show that GONE left no entry and that the three notes of W0 became one.
  ASSERT_EQ(unpacked.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto found = unpacked.find(names[i]);
    ASSERT_NE(found, unpacked.end()) << names[i];
    // Lines are compared and not facts: a length of 999 comes back as 0, yet both show 1k.
    EXPECT_EQ(build_index_line(names[i], found->second), expected[i]) << names[i];
  }
}

}  // namespace
}  // namespace voxt
