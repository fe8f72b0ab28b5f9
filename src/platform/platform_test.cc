// One contract for both platforms, so the in-memory fake cannot drift from
// the disk. Each test runs against MemoryPlatform and against PosixPlatform in
// a fresh directory under /tmp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "testing/memory_platform.h"
#include "testing/platform_test_support.h"

namespace voxt {
namespace {

// A caller still testing an action's result against 0 must not compile: the
// sense of 0 was "done" for some actions and "failed" for others.
template <typename T>
concept ComparesWithNumber = requires(T t) {
  // Either form is enough to satisfy the concept: a type for which only == or only != against 0
  // compiles still counts as comparable, so the assertion below rejects both.
  t == 0;
}
|| requires(T t) { t != 0; };
static_assert(!ComparesWithNumber<Status>);
// An implicit conversion to bool or int would bring the comparison with 0 back, since the
// converted value compares with any number. The explicit conversion still works in an if, in ! and
// in EXPECT_TRUE.
static_assert(!std::is_convertible_v<Status, bool> && !std::is_convertible_v<Status, int>);
static_assert(static_cast<bool>(Status::done()) && !static_cast<bool>(Status::failed()));

// googletest builds a new fixture object for each test and each platform kind, so files made by
// one test are not there for the next. The helpers go through the platform under test, which means
// that put() and get() are themselves part of what is checked.
class PlatformContract : public ::testing::TestWithParam<PlatformKind> {
 protected:
  // A fatal failure here keeps googletest from running the test body, so pf() and p() may use env_
  // without a check of their own.
  void SetUp() override {
    env_ = make_test_platform(GetParam());
    ASSERT_NE(env_, nullptr);
  }

  Platform& pf() { return *env_->platform; }
  // Joins by plain text: case, backslashes and doubled separators in rel reach the platform as
  // written, which the tests of name lookup depend on.
  std::string p(std::string_view rel) const { return env_->root + "/" + std::string(rel); }

  // Writes in binary so that the bytes given are the bytes stored, with no CR added and no Ctrl-Z
  // handled. A failed ASSERT leaves only this helper, not the calling test, which then goes on
  // with whatever the file holds.
  void put(std::string_view rel, std::string_view bytes) {
    auto f = pf().open_file(p(rel), "wb");
    ASSERT_NE(f, nullptr) << rel;
    ASSERT_TRUE(f->write(bytes));
    ASSERT_TRUE(f->close());
  }
  // Reads in binary. A file that cannot be opened gives "<missing>", so a test can tell it from an
  // empty file, which gives "".
  std::string get(std::string_view rel) {
    auto f = pf().open_file(p(rel), "rb");
    if (!f) return "<missing>";
    std::string out;
    char buf[7];  // small on purpose: reads cross the buffer in pieces
    for (std::size_t n; (n = f->read(buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }
  // Reads in text mode, where limit is one more than the longest piece returned: with 82, a piece
  // has at most 81 characters, its LF included.
  std::vector<std::string> lines(std::string_view rel, std::size_t limit = 82) {
    std::vector<std::string> out;
    auto f = pf().open_file(p(rel), "rt");
    if (!f) return {"<missing>"};
    std::string line;
    while (f->read_line(line, limit)) out.push_back(line);
    // The read_line() that reports the end must also clear the string, or a caller that looks at
    // it afterwards would take the last line for a new one.
    EXPECT_TRUE(line.empty());
    return out;
  }
  // find_first() already delivers the first match in found, so the loop stores before it asks for
  // the next. No match at all is a null search and gives an empty list.
  std::vector<std::string> listing(std::string_view pattern) {
    std::vector<std::string> names;
    FoundFile found;
    auto search = pf().find_first(pattern, kAttrArchive, found);
    if (!search) return names;
    do names.push_back(found.name);
    while (pf().find_next(*search, found));
    return names;
  }
  // For comparisons that must hold on a disk too, where the order of directory entries is not
  // fixed.
  std::vector<std::string> sorted_listing(std::string_view pattern) {
    auto names = listing(pattern);
    std::sort(names.begin(), names.end());
    return names;
  }

  // Owns the platform and knows its root directory. A File opened in a test body is a local there
  // and is gone before this member is destroyed.
  std::unique_ptr<TestPlatform> env_;
};

TEST_P(PlatformContract, TextModeWritesCrLfAndReadsItBack) {
  {
    auto f = pf().open_file(p("t.txt"), "wt");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->write("one\ntwo\n\nlast"));
    // 13 characters were written and each of the three LFs gained a CR, which makes 16 bytes. A
    // length that left out buffered output would come out smaller.
    EXPECT_EQ(f->length(), 16);  // length flushes first
    ASSERT_TRUE(f->close());
  }
  EXPECT_EQ(get("t.txt"), "one\r\ntwo\r\n\r\nlast");
  EXPECT_EQ(lines("t.txt"), (std::vector<std::string>{"one\n", "two\n", "\n", "last"}));

  struct Case {
    const char* raw;
    std::vector<std::string> lines;
  };
  // In the first row the CRs before the LF and the one between b and c all vanish, so "b\rc\n"
  // reads as the single line "bc\n". In the second, y is returned as a last line without LF
  // because Ctrl-Z cuts it off.
  const Case cases[] = {
      {"a\r\r\nb\rc\n", {"a\n", "bc\n"}},         // every CR goes
      {"x\r\ny\x1Az\r\nmore\r\n", {"x\n", "y"}},  // Ctrl-Z ends the text
      {"\x1A\r\nhidden\n", {}},
      {"a\r\nno CR after\x1Ahidden\r", {"a\n", "no CR after"}},
      {"unix\nlines", {"unix\n", "lines"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.raw)));
    put("case.txt", c.raw);
    EXPECT_EQ(lines("case.txt"), c.lines);
    EXPECT_EQ(get("case.txt"), c.raw);  // binary passes every byte
    // Reads of any size see the same text.
    std::string text;
    for (const std::string& line : c.lines) text += line;
    // The small sizes make a read end between a CR and its LF, or just before Ctrl-Z, so the
    // translation has to carry its state from one call to the next. In "a\r\n", a caller asking
    // for one character gets a, then LF.
    for (const std::size_t size : {1, 2, 3, 64}) {
      auto f = pf().open_file(p("case.txt"), "rt");
      ASSERT_NE(f, nullptr);
      std::string got;
      char buf[64];
      for (std::size_t n; (n = f->read(buf, size)) > 0;) got.append(buf, n);
      EXPECT_EQ(got, text) << size;
      f->close().ignore_error();
    }
  }
}

TEST_P(PlatformContract, ReadLineKeepsToLimitMinusOne) {
  put("l.txt", "abcdefgh\r\nab\r\n");
  // At most three characters a piece: "abc", "def", then "gh\n". CR LF counts as one character, or
  // the LF would not fit in the third piece.
  EXPECT_EQ(lines("l.txt", 4), (std::vector<std::string>{"abc", "def", "gh\n", "ab\n"}));
  // With two characters a piece, "gh" fills its piece and the LF follows as a piece of its own. A
  // caller must not take that lone "\n" for an empty line.
  EXPECT_EQ(lines("l.txt", 3),
            (std::vector<std::string>{"ab", "cd", "ef", "gh", "\n", "ab", "\n"}));
  // "abcdefgh\n" is nine characters, exactly limit minus one, so it still comes back whole.
  EXPECT_EQ(lines("l.txt", 10), (std::vector<std::string>{"abcdefgh\n", "ab\n"}));
}

TEST_P(PlatformContract, OpenModes) {
  EXPECT_EQ(pf().open_file(p("missing.txt"), "rt"), nullptr);
  EXPECT_EQ(pf().open_file(p("missing.txt"), "r+b"), nullptr);
  // Opening for writing creates a file but not the directories above it.
  EXPECT_EQ(pf().open_file(p("no/such/dir.txt"), "wt"), nullptr);
  put("m.txt", "old contents");
  {
    // Nothing is written here: the open alone must empty the file, as the next check shows.
    auto f = pf().open_file(p("m.txt"), "wt");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->close());
  }
  EXPECT_EQ(get("m.txt"), "");
  for (const char* mode : {"at", "a+t"}) {
    auto f = pf().open_file(p("m.txt"), mode);
    ASSERT_NE(f, nullptr) << mode;
    ASSERT_TRUE(f->write("x\n"));
    ASSERT_TRUE(f->seek(0));  // appending ignores the position
    ASSERT_TRUE(f->write("y\n"));
    ASSERT_TRUE(f->close());
  }
  // Two rounds, one for each mode. Had the seek to 0 counted, y would have overwritten x; instead
  // each write went to the end and both rounds stand in order.
  EXPECT_EQ(get("m.txt"), "x\r\ny\r\nx\r\ny\r\n");
  {
    auto f = pf().open_file(p("new.log"), "at");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->write("first\n"));
    ASSERT_TRUE(f->close());
  }
  EXPECT_EQ(get("new.log"), "first\r\n");
  // Exclusive: a new file or none, the old one untouched.
  EXPECT_EQ(pf().open_file(p("new.log"), "w+tx"), nullptr);
  // The caller can tell a name already taken from other failures by this code.
  EXPECT_EQ(pf().last_error(), EEXIST);
  EXPECT_EQ(get("new.log"), "first\r\n");
  {
    auto f = pf().open_file(p("own.tmp"), "w+tx");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->write("o\n"));
    ASSERT_TRUE(f->close());
  }
  EXPECT_EQ(get("own.tmp"), "o\r\n");
  {
    // w+ both creates and reads back. In binary the LF stays a single byte, so three bytes come
    // back although eight were asked for.
    auto f = pf().open_file(p("w.bin"), "w+b");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->write("a\nb"));
    ASSERT_TRUE(f->seek(0));
    char buf[8];
    ASSERT_EQ(f->read(buf, sizeof buf), 3u);
    EXPECT_EQ(std::string(buf, 3), "a\nb");
  }
}

// A DOS reader stops at Ctrl-Z: text appended after it would never be seen.
TEST_P(PlatformContract, AppendingTextTakesAwayTheEndMark) {
  struct Row {
    const char* mode;
    const char* before;
    const char* after;
  };
  // Each row starts from the bytes in before and appends "new\n". A text append drops one Ctrl-Z
  // if it is the very last byte: of "\x1A\x1A" the first stays, and a file of one mark alone
  // starts afresh.
  const Row rows[] = {
      {"at", "old\r\n\x1A", "old\r\nnew\r\n"},
      {"a+t", "old\r\n\x1A", "old\r\nnew\r\n"},
      {"at", "\x1A", "new\r\n"},
      {"at", "\x1A\x1A", "\x1Anew\r\n"},                  // only the last byte is the mark
      {"at", "old\x1Amid\r\n", "old\x1Amid\r\nnew\r\n"},  // not at the end: kept
      {"ab", "old\x1A", "old\x1Anew\n"},                  // binary appends keep every byte
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.mode) + " after " + row.before);
    put("z.txt", row.before);
    auto f = pf().open_file(p("z.txt"), row.mode);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->write("new\n"));
    ASSERT_TRUE(f->close());
    EXPECT_EQ(get("z.txt"), row.after);
  }
}

TEST_P(PlatformContract, RecordRewriteInPlaceThenReadOn) {
  // Record bytes that text mode would change must pass untouched.
  const std::string r1 = "AAAA\r\n\x1A"
                         "AAA",
                    r2 = "BBBBBBBBBB", r3 = "CCCC\nCCCCC";
  // Each record is ten bytes, so they start at 0, 10 and 20. The literal of r1 is in two pieces
  // because a hex escape swallows the hex digits after it, and A is one.
  put("dirmes.sys", r1 + r2 + r3);
  {
    auto f = pf().open_file(p("dirmes.sys"), "r+b");
    ASSERT_NE(f, nullptr);
    char buf[10];
    ASSERT_EQ(f->read(buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), r1);
    ASSERT_EQ(f->read(buf, 10), 10u);
    // The position is what the caller has consumed, however far the file has read ahead.
    EXPECT_EQ(f->tell(), 20);
    // Back to the start of the second record, to overwrite it with the same number of bytes; a
    // different length would spill into r3 or leave old bytes behind.
    ASSERT_TRUE(f->seek(10));
    ASSERT_TRUE(f->write("bbbbbbbbbb"));
    ASSERT_TRUE(f->flush());
    EXPECT_EQ(f->tell(), 20);
    ASSERT_TRUE(f->seek(20));
    // This read must return r3 from the file, not bytes buffered before the write.
    ASSERT_EQ(f->read(buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), r3);
    EXPECT_EQ(f->read(buf, 10), 0u);
    ASSERT_TRUE(f->close());
  }
  EXPECT_EQ(get("dirmes.sys"), r1 + "bbbbbbbbbb" + r3);
  {
    // A write straight after a read lands where the reader stood.
    auto f = pf().open_file(p("dirmes.sys"), "r+b");
    ASSERT_NE(f, nullptr);
    char buf[10];
    ASSERT_EQ(f->read(buf, 10), 10u);
    ASSERT_TRUE(f->write("2222222222"));
    // No seek or flush stands between the write and this read. C stdio demands one there; File has
    // to sort it out itself and go on at byte 20.
    ASSERT_EQ(f->read(buf, 10), 10u);
    EXPECT_EQ(std::string(buf, 10), r3);
    ASSERT_TRUE(f->close());
  }
  EXPECT_EQ(get("dirmes.sys"), r1 + "2222222222" + r3);
}

// Records walk a file larger than any read-ahead, straddling its reads, a
// few at a time; what is given back reads again, a record rewritten in place
// on the way reads back as written, and a short tail is left for read().
TEST_P(PlatformContract, RecordsWalkAFileAcrossReads) {
  // 6000 records of 194 bytes are 1,164,000 bytes.
  constexpr std::size_t kSize = 194;
  constexpr std::size_t kRecords = 6000;  // past the largest read-ahead
  // The record number overwrites the start of the fill, so each record is unique and a walk that
  // skips or repeats one shows up. Record 12 is "12" followed by 192 times m.
  auto record = [&](std::size_t i, char fill) {
    std::string r(kSize, fill);
    r.replace(0, std::to_string(i).size(), std::to_string(i));
    return r;
  };
  std::string bytes;
  for (std::size_t i = 0; i < kRecords; ++i) bytes += record(i, static_cast<char>('a' + i % 26));
  put("dirmes.sys", bytes + "tail");
  auto f = pf().open_file(p("dirmes.sys"), "r+b");
  ASSERT_NE(f, nullptr);
  std::size_t i = 0;
  while (i < kRecords) {
    // Seven is an upper bound: a call may return fewer records, but whole ones and at least one
    // while any is left. The loop therefore advances by what it got.
    const std::string_view got = f->read_records(kSize, 7);
    ASSERT_FALSE(got.empty()) << i;
    ASSERT_EQ(got.size() % kSize, 0u);
    ASSERT_LE(got.size(), 7 * kSize);
    ASSERT_EQ(got, std::string_view(bytes).substr(i * kSize, got.size())) << i;
    const std::size_t count = got.size() / kSize;
    // True when the records just read do not reach the next multiple of 1000. With i = 987 and
    // count = 7 the end is 994, so the walk simply moves on.
    if (i / 1000 == (i + count) / 1000) {
      i += count;
      continue;
    }
    // Stop at the record that ends a thousand, rewrite it in place, go on.
    const std::size_t k = (i + count) / 1000 * 1000 - 1;
    // Gives back the records after k, so the position stands right behind it. With i = 994 and
    // count = 7, k is 999 and one record goes back, which leaves tell() at 1000 * 194 = 194000.
    f->unread((i + count - k - 1) * kSize);
    ASSERT_EQ(f->tell(), static_cast<std::int64_t>((k + 1) * kSize));
    ASSERT_TRUE(f->seek(k * kSize));
    ASSERT_TRUE(f->write(record(k, '#')));
    ASSERT_TRUE(f->flush());
    // Reading the record again after the rewrite shows that no stale read-ahead is served in its
    // place.
    ASSERT_TRUE(f->seek(k * kSize));
    EXPECT_EQ(f->read_records(kSize, 1), record(k, '#'));
    // The walk only goes forward from here, so the rewritten record is not met again and bytes
    // remains the right reference for the rest.
    i = k + 1;
  }
  // Four bytes are left, less than one record. The empty result must not consume them, or the
  // read() below would find nothing.
  EXPECT_TRUE(f->read_records(kSize, 7).empty());
  char tail[8];
  ASSERT_EQ(f->read(tail, sizeof tail), 4u);
  EXPECT_EQ(std::string(tail, 4), "tail");
  ASSERT_TRUE(f->close());

  put("t.txt", "line\n");
  auto text = pf().open_file(p("t.txt"), "rt");
  ASSERT_NE(text, nullptr);
  // A file opened as text gives no records even though it holds enough bytes for one: raw views
  // would bypass the text translation.
  EXPECT_TRUE(text->read_records(2, 1).empty());
}

TEST_P(PlatformContract, StampsReadBackExactly) {
  struct Case {
    DosDate date;
    DosTime time;
  };
  // DOS packs seconds in steps of two, so the times here use even seconds; an odd one could not
  // read back exactly. Midnight, a leap day and 1980-01-01, the first date DOS can hold, are the
  // edges.
  const Case cases[] = {
      {make_dos_date(1996, 7, 14), make_dos_time(0, 0, 0)},
      {make_dos_date(2024, 2, 29), make_dos_time(0, 0, 0)},
      {make_dos_date(2003, 12, 31), make_dos_time(23, 59, 58)},
      {make_dos_date(1980, 1, 1), make_dos_time(13, 45, 30)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.date << " " << c.time);
    {
      auto f = pf().open_file(p("s.txt"), "wt");
      ASSERT_NE(f, nullptr);
      ASSERT_TRUE(f->write("pending text\n"));
      ASSERT_TRUE(f->set_stamp(c.date, c.time));
      ASSERT_TRUE(f->close());  // the pending write went before the stamp
    }
    EXPECT_EQ(get("s.txt"), "pending text\r\n");
    auto f = pf().open_file(p("s.txt"), "rb");
    ASSERT_NE(f, nullptr);
    DosDate date = 0;
    // Starts at 1 because midnight packs to 0: a get_stamp() that left the time alone would
    // otherwise pass the midnight cases.
    DosTime time = 1;
    ASSERT_TRUE(f->get_stamp(date, time));
    EXPECT_EQ(date, c.date);
    EXPECT_EQ(time, c.time);
    FoundFile found;
    // The directory holds just this one file, rewritten for each case, so the first match must be
    // it.
    ASSERT_NE(pf().find_first(p("*.*"), kAttrPlain, found), nullptr);
    EXPECT_EQ(found.name, "S.TXT");
    EXPECT_EQ(found.date, c.date);
    EXPECT_EQ(found.time, c.time);
    // Twelve characters of text plus CR LF; the search reports the size as stored, not as text.
    EXPECT_EQ(found.size, 14u);
  }
}

TEST_P(PlatformContract, RenameNeverReplacesButReplaceDoes) {
  put("a.txt", "A");
  put("b.txt", "B");
  EXPECT_FALSE(pf().rename_file(p("a.txt"), p("b.txt")));
  EXPECT_FALSE(pf().rename_file(p("a.txt"), p("B.TXT")));  // case-blind target
  EXPECT_EQ(get("a.txt"), "A");
  EXPECT_EQ(get("b.txt"), "B");
  EXPECT_FALSE(pf().rename_file(p("none.txt"), p("c.txt")));
  // The plain success comes after three refusals on purpose: it shows that the failed attempts
  // left the source where it was.
  EXPECT_TRUE(pf().rename_file(p("a.txt"), p("c.txt")));
  EXPECT_FALSE(pf().file_exists(p("a.txt")));
  EXPECT_EQ(get("c.txt"), "A");

  // The target exists, so this form refuses as rename_file() does. The two calls after it move the
  // file to a free name and back.
  EXPECT_FALSE(pf().rename_to_free_name(p("c.txt"), p("b.txt")));
  EXPECT_EQ(pf().last_error(), EEXIST);
  EXPECT_TRUE(pf().rename_to_free_name(p("c.txt"), p("d.txt")));
  EXPECT_TRUE(pf().rename_to_free_name(p("d.txt"), p("c.txt")));
  EXPECT_EQ(get("c.txt"), "A");

  EXPECT_TRUE(pf().replace_file(p("c.txt"), p("b.txt")));
  EXPECT_FALSE(pf().file_exists(p("c.txt")));
  EXPECT_EQ(get("b.txt"), "A");
  // Replacing needs no existing target: with the name free it works like a rename.
  EXPECT_TRUE(pf().replace_file(p("b.txt"), p("fresh.txt")));
  EXPECT_EQ(get("fresh.txt"), "A");
  // One name is left of all those used above, so no move left its source behind.
  EXPECT_EQ(sorted_listing(p("*.*")), (std::vector<std::string>{"FRESH.TXT"}));
}

TEST_P(PlatformContract, MakeDirectoryAndDelete) {
  EXPECT_TRUE(pf().make_directory(p("d")));
  EXPECT_TRUE(pf().make_directory(p("d/e")));
  EXPECT_FALSE(pf().make_directory(p("x/y")));
  // A missing parent has a code of its own, which a name already taken must not share, whether a
  // directory or a plain file holds it. A caller can then decide whether creating the parent would
  // help.
  EXPECT_EQ(pf().last_error(), kErrorNoSuchPath);
  EXPECT_FALSE(pf().make_directory(p("d")));
  EXPECT_NE(pf().last_error(), kErrorNoSuchPath);
  put("f.txt", "f");
  EXPECT_FALSE(pf().make_directory(p("f.txt")));
  EXPECT_NE(pf().last_error(), kErrorNoSuchPath);

  // file_exists() is also true for a directory; is_plain_file() is the question to ask before
  // treating a name as a file.
  EXPECT_TRUE(pf().file_exists(p("d")));
  EXPECT_FALSE(pf().is_plain_file(p("d")));
  EXPECT_TRUE(pf().is_plain_file(p("f.txt")));
  EXPECT_FALSE(pf().is_plain_file(p("nothing")));
  EXPECT_FALSE(pf().delete_file(p("d/e")));  // never a directory
  EXPECT_TRUE(pf().file_exists(p("d/e")));
  EXPECT_TRUE(pf().delete_file(p("f.txt")));
  EXPECT_FALSE(pf().file_exists(p("f.txt")));
  // Deleting a file that is already gone is a failure, not a silent success.
  EXPECT_FALSE(pf().delete_file(p("f.txt")));
}

// A failed action carries the cause last_error() gives, and whether a retry
// may help: a missing parent, a name taken or a file not there will not pass.
TEST_P(PlatformContract, FailuresCarryTheirCause) {
  put("a.txt", "a");
  put("b.txt", "b");
  // The action runs as the argument, just before the body, so last_error() still belongs to it.
  // Another platform call in between could change what it reports.
  auto check = [this](Status result, int error) {
    EXPECT_FALSE(result);
    EXPECT_EQ(result.error(), error);
    EXPECT_EQ(pf().last_error(), error);
    EXPECT_FALSE(result.temporary());
  };
  check(pf().make_directory(p("x/y")), kErrorNoSuchPath);
  check(pf().rename_file(p("a.txt"), p("b.txt")), EEXIST);
  check(pf().delete_file(p("none.txt")), ENOENT);
}

TEST_P(PlatformContract, NamesAreCaseBlind) {
  ASSERT_TRUE(pf().make_directory(p("mail4")));
  put("mail4/m_001234.mes", "message");
  put("w.txt", "lower");
  // Upper case and a backslash as separator, as DOS programs write paths, against a directory and
  // a file created in lower case.
  const std::string upper = p("MAIL4\\M_001234.MES");
  EXPECT_TRUE(pf().file_exists(upper));
  EXPECT_TRUE(pf().is_plain_file(upper));
  EXPECT_EQ(get("MAIL4/M_001234.MES"), "message");
  // Doubled separators and "." components are skipped in the lookup.
  EXPECT_EQ(get("Mail4//./m_001234.MES"), "message");

  // A new file in a case-blind directory takes its name as written; an
  // existing one is written under its own name.
  put("MAIL4/NEW.TXT", "new");
  put("W.TXT", "upper");
  EXPECT_EQ(get("mail4/NEW.TXT"), "new");
  EXPECT_EQ(get("w.txt"), "upper");
  EXPECT_EQ(sorted_listing(p("MAIL4/*.*")), (std::vector<std::string>{"M_001234.MES", "NEW.TXT"}));
  // One entry shows that writing W.TXT reused w.txt instead of adding a second file whose name
  // differs only in case. The listing itself is in upper case, so it cannot show which spelling is
  // stored.
  EXPECT_EQ(sorted_listing(p("*.*")), (std::vector<std::string>{"W.TXT"}));

  EXPECT_TRUE(pf().rename_file(upper, p("MAIL4/M_001235.MES")));
  EXPECT_EQ(get("mail4/M_001235.MES"), "message");
  EXPECT_TRUE(pf().delete_file(p("MAIL4/m_001235.mes")));
  EXPECT_FALSE(pf().file_exists(p("mail4/M_001235.MES")));
}

TEST_P(PlatformContract, FindListsPlainFilesUpperCasedWithoutTempNames) {
  ASSERT_TRUE(pf().make_directory(p("arc")));
  ASSERT_TRUE(pf().make_directory(p("arc/sub")));
  put("arc/b.txt", "bb");
  put("arc/A.mes", "aaaa");
  // The prefix alone marks a temporary file, whatever follows it: both of these stay out of the
  // listings and are what remove_temp_files() takes.
  put(std::string("arc/") + std::string(kTempPrefix) + "1", "t");
  put(std::string("arc/") + std::string(kTempPrefix) + "idx", "t");
  const std::vector<std::string> want{"A.MES", "B.TXT"};
  EXPECT_EQ(sorted_listing(p("arc/*.*")), want);
  // A path that ends in a separator, with no pattern, lists the whole directory.
  EXPECT_EQ(sorted_listing(p("ARC\\")), want);
  FoundFile found;
  auto search = pf().find_first(p("arc/*.*"), kAttrPlain, found);
  ASSERT_NE(search, nullptr);
  do EXPECT_EQ(found.size, found.name == "A.MES" ? 4u : 2u) << found.name;
  while (pf().find_next(*search, found));

  EXPECT_EQ(pf().find_first(p("arc/sub/*.*"), kAttrPlain, found), nullptr);  // empty
  EXPECT_EQ(pf().find_first(p("gone/*.*"), kAttrPlain, found), nullptr);

  // The result is the number of files removed, so a second call finds none. The checks after it
  // show that ordinary files and the subdirectory are left alone.
  EXPECT_EQ(pf().remove_temp_files(p("arc")), 2);
  EXPECT_EQ(pf().remove_temp_files(p("arc")), 0);
  EXPECT_EQ(sorted_listing(p("arc/*.*")), want);
  EXPECT_TRUE(pf().file_exists(p("arc/sub")));
}

INSTANTIATE_TEST_SUITE_P(Both, PlatformContract,
                         ::testing::Values(PlatformKind::kMemory, PlatformKind::kPosix),
                         [](const auto& param_info) {
                           // Gives test names that end in /Memory or /Posix instead of an index,
                           // so a failure or a test filter names the platform.
                           return std::string(param_info.param == PlatformKind::kMemory ? "Memory"
                                                                                        : "Posix");
                         });

// ---- File over a raw file that watches its reads ------------------------

// A file in memory that notes where each read was asked to land.
class WatchedRawFile : public RawFile {
 public:
  // The landings go into the caller's vector, since File takes ownership of this object and the
  // test could not ask it afterwards. The vector must outlive the File.
  WatchedRawFile(std::string bytes, std::vector<std::uintptr_t>& landings)
      : bytes_(std::move(bytes)), landings_(landings) {}
  // Notes the address before copying. Near the end it returns fewer bytes than asked, and 0 once
  // all are read, which is how File learns of the end.
  std::int64_t read(char* buf, std::size_t n) override {
    landings_.push_back(reinterpret_cast<std::uintptr_t>(buf));
    const std::size_t take = std::min(n, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, take, buf);
    pos_ += take;
    return static_cast<std::int64_t>(take);
  }
  Status write(const char*, std::size_t) override { return Status::failed(); }
  Status seek(std::int64_t offset) override {
    // Clamped to the size so that the subtraction in read() cannot wrap around.
    pos_ = std::min(static_cast<std::size_t>(offset), bytes_.size());
    return Status::done();
  }
  std::int64_t tell() override { return static_cast<std::int64_t>(pos_); }
  std::int64_t length() override { return static_cast<std::int64_t>(bytes_.size()); }
  Status truncate(std::int64_t) override { return Status::failed(); }
  Status get_stamp(DosDate&, DosTime&) override { return Status::failed(); }
  Status set_stamp(DosDate, DosTime) override { return Status::failed(); }
  Status sync() override { return Status::done(); }
  Status close() override { return Status::done(); }
  int error_code() const override { return 0; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
  std::vector<std::uintptr_t>& landings_;
};

// A record walk's reads land on an aligned address whatever part of a record
// the last one left over: the kernel copies slower to an odd address.
TEST(FileReads, RecordWalkReadsLandAligned) {
  // 194 is 3 * 64 + 2, so part of a record left over from one read is seldom a multiple of 64
  // bytes. Appending the next read right behind it would miss the alignment checked below.
  constexpr std::size_t kSize = 194;
  std::string bytes;
  for (std::size_t i = 0; i < 20000; ++i)
    bytes += std::string(kSize, static_cast<char>('a' + i % 26));
  std::vector<std::uintptr_t> landings;
  File f(std::make_unique<WatchedRawFile>(bytes, landings), false);
  std::size_t walked = 0;
  for (std::string_view got; !(got = f.read_records(kSize, 1000)).empty();) {
    ASSERT_EQ(got, std::string_view(bytes).substr(walked, got.size()));
    walked += got.size();
  }
  EXPECT_EQ(walked, bytes.size());
  // Guards the loop that follows: with one or two large reads, the case of a leftover between
  // reads would hardly be tried.
  ASSERT_GT(landings.size(), 8u);
  for (const std::uintptr_t at : landings) EXPECT_EQ(at % 64, 0u) << landings.size();
}

// ---- MemoryPlatform only: the DOS slot order a disk cannot promise -------

TEST(MemoryPlatformSlots, NewEntriesTakeTheFirstFreeSlot) {
  MemoryPlatform mp;
  // Each file's content is its own name, so a later check can tell whose bytes ended up where.
  for (const char* name : {"a", "b", "c", "d"}) mp.add_file(std::string("dir/") + name, name);
  ASSERT_TRUE(mp.delete_file("dir/b"));
  ASSERT_TRUE(mp.delete_file("dir/c"));
  {
    auto f = mp.open_file("dir/e", "wt");
    ASSERT_NE(f, nullptr);
  }
  // Slots two and three were free; e takes the earlier one and the directory made next takes the
  // other, while d keeps its place.
  EXPECT_EQ(mp.entries("dir"), (std::vector<std::string>{"a", "e", "d"}));
  ASSERT_TRUE(mp.make_directory("/dir/sub"));
  EXPECT_EQ(mp.entries("/dir"), (std::vector<std::string>{"a", "e", "sub", "d"}));

  ASSERT_TRUE(mp.rename_file("dir/a", "dir/z"));  // same directory: same slot
  EXPECT_EQ(mp.entries("dir"), (std::vector<std::string>{"z", "e", "sub", "d"}));
  ASSERT_FALSE(mp.rename_file("dir/d", "other/d"));  // no such directory
  ASSERT_EQ(mp.last_error(), kErrorNoSuchPath);
  // add_file() also creates the missing directory, so the move into it below can succeed where the
  // one above failed.
  mp.add_file("other/x", "");
  mp.add_file("other/y", "");
  ASSERT_TRUE(mp.delete_file("other/x"));
  // A move to another directory frees the old slot and takes the first free one in the target: w
  // gets the slot that x left, ahead of y.
  ASSERT_TRUE(mp.rename_file("dir/z", "OTHER/w"));
  EXPECT_EQ(mp.entries("other"), (std::vector<std::string>{"w", "y"}));
  EXPECT_EQ(mp.entries("dir"), (std::vector<std::string>{"e", "sub", "d"}));

  // Replacing takes over the target's slot and frees the source's.
  ASSERT_TRUE(mp.replace_file("dir/d", "dir/e"));
  // The file keeps the target's name and slot but holds the source's content. The slot z left is
  // still free and is not listed.
  EXPECT_EQ(mp.entries("dir"), (std::vector<std::string>{"e", "sub"}));
  EXPECT_EQ(mp.contents("dir/e"), "d");

  FoundFile found;
  mp.add_file("dir/f", "ff");
  auto search = mp.find_first("dir/*.*", kAttrPlain, found);
  ASSERT_NE(search, nullptr);
  std::vector<std::string> names{found.name};
  while (mp.find_next(*search, found)) names.push_back(found.name);
  EXPECT_EQ(names, (std::vector<std::string>{"F", "E"}));  // f took the slot z left
}

TEST(MemoryPlatformSlots, WrittenFilesTakeTheClock) {
  MemoryPlatform mp;
  mp.set_clock(make_dos_date(2001, 9, 8), make_dos_time(7, 6, 4));
  {
    // No close() here: leaving the block must write the pending text and stamp the file from the
    // clock.
    auto f = mp.open_file("new.txt", "wt");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->write("x\n"));
  }
  DosDate date = 0;
  DosTime time = 0;
  ASSERT_TRUE(mp.stamp_of("NEW.TXT", date, time));
  EXPECT_EQ(date, make_dos_date(2001, 9, 8));
  EXPECT_EQ(time, make_dos_time(7, 6, 4));
  EXPECT_EQ(mp.contents("new.txt"), "x\r\n");

  // The input mixes CR LF, a bare LF and a last line without an end; all three must arrive as
  // lines with their endings removed.
  mp.set_input("yes\r\nno\nlast");
  std::string line;
  std::vector<std::string> got;
  while (mp.console_read_line(line)) got.push_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{"yes", "no", "last"}));
}

}  // namespace
}  // namespace voxt
