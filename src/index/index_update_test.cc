#include "index/index_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "index/index_line.h"
#include "index/index_test_support.h"
#include "testing/fault_platform.h"
#include "testing/memory_platform.h"

namespace voxt {
namespace {

using index_test::failure_text;

const std::string kHeader = "\r\nFichier  Taille  Date  Sujet\r\n\r\n";

bool is_work_file(std::string_view path) {
  return path.size() >= 4 && path.substr(path.size() - 4) == ".XDI";
}

class IndexUpdateTest : public ::testing::Test {
 protected:
  IndexUpdateTest() : ctx(faults) {
    index_test::fill_catalogue(ctx);
    ctx.command_mode = true;
    ctx.categories[CategorySlot(3)].path_dir = "/ARCH/NEWS/";
    fs.add_directory("/ARCH/NEWS");
  }
  void entries(std::vector<JournalEntry> e) { journal = std::move(e); }
  JournalView view() const { return JournalView{journal, {}}; }
  std::string line_for(const std::string& name, const std::string& bytes_path) {
    IndexFacts f;
    EXPECT_TRUE(read_index_facts(fs, bytes_path, f));
    return build_index_line(name, f);
  }

  MemoryPlatform fs;
  FaultPlatform faults{fs};  // the work files' writes and replace may fail
  RunContext ctx;
  std::vector<JournalEntry> journal;
};

// Each case: the files of the directory (name, first line; all 5/3/95), the
// journal, the file lines of the index before and after the update.
TEST_F(IndexUpdateTest, EveryNamedFileGetsTheLineARebuildWrites) {
  struct Row {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<JournalEntry> journal;
    std::vector<std::string> before;
    std::vector<std::string> after;  // a name alone stands for the file's fresh line
  };
  const std::string a_tx = "A.TX .......... 1k .... 5/3/95 .... Short\n";
  const std::string old_line = "OLD.TXT ....... 9k .... 1/1/90 .... Old\n";
  const std::string t_line = "T ............. 1k .... 1/1/90 .... T\n";
  const Row rows[] = {
      {"no entry", {{"A.TX", "Short"}}, {}, {a_tx}, {a_tx}},
      {"R0 drops", {}, {{JournalMark::kLeft, "A.TXT"}}, {"A.TXT x\n", "B x\n"}, {"B x\n"}},
      // The name must be the whole name: A.TX is still there.
      {"no prefix match", {{"A.TX", "Short"}}, {{JournalMark::kLeft, "A.TXT"}}, {a_tx}, {a_tx}},
      {"names are case-blind", {}, {{JournalMark::kLeft, "a.txt"}}, {"A.TXT x\n"}, {}},
      {"rename in place",
       {{"NEW.TXT", "New"}},
       {{JournalMark::kRenamedTo, "NEW.TXT"}, {JournalMark::kRenamedFrom, "OLD.TXT"}},
       {"P x\n", old_line, "B x\n"},
       {"P x\n", "NEW.TXT", "B x\n"}},
      // @R A B then @R B C: the file is C now, in the place of A.
      {"rename twice",
       {{"C", "c"}},
       {{JournalMark::kRenamedTo, "B"},
        {JournalMark::kRenamedFrom, "A"},
        {JournalMark::kRenamedTo, "C"},
        {JournalMark::kRenamedFrom, "B"}},
       {"Z x\n", "A x\n", "0 x\n"},
       {"Z x\n", "C", "0 x\n"}},
      // @R A B then @D B: neither name is a file any more.
      {"renamed then deleted",
       {},
       {{JournalMark::kRenamedTo, "B"},
        {JournalMark::kRenamedFrom, "A"},
        {JournalMark::kLeft, "B"}},
       {"A x\n"},
       {}},
      // @D B then @R A B: B's old line goes, B's new one takes A's place.
      {"deleted then renamed onto",
       {{"B", "b"}},
       {{JournalMark::kLeft, "B"},
        {JournalMark::kRenamedTo, "B"},
        {JournalMark::kRenamedFrom, "A"}},
       {"B x\n", "A x\n"},
       {"B"}},
      // The join target's size and date change.
      {"changed file renewed",
       {{"T", "T"}},
       {{JournalMark::kLeft, "S"}, {JournalMark::kChanged, "T"}},
       {t_line, "S x\n"},
       {"T"}},
      // A file that came: where a rebuild puts it, in descending name order.
      {"new file in order",
       {{"M", "m"}},
       {{JournalMark::kChanged, "M"}},
       {"Z x\n", "N x\n", "L x\n", "A x\n"},
       {"Z x\n", "N x\n", "M", "L x\n", "A x\n"}},
      {"new file first", {{"Z", "z"}}, {{JournalMark::kChanged, "Z"}}, {"N x\n"}, {"Z", "N x\n"}},
      {"new file last", {{"A", "a"}}, {{JournalMark::kChanged, "A"}}, {"N x\n"}, {"N x\n", "A"}},
      {"new file alone", {{"A", "a"}}, {{JournalMark::kChanged, "A"}}, {}, {"A"}},
      {"renamed from an unlisted name",
       {{"M", "m"}},
       {{JournalMark::kRenamedTo, "M"}, {JournalMark::kRenamedFrom, "Q"}},
       {"Z x\n", "A x\n"},
       {"Z x\n", "M", "A x\n"}},
      // A hand-edited index: a second line of a renewed name goes.
      {"duplicate line", {{"T", "T"}}, {{JournalMark::kChanged, "T"}}, {"T x\n", "T y\n"}, {"T"}},
      {"lines without a name pass",
       {},
       {{JournalMark::kLeft, "ABC"}, {JournalMark::kLeft, ""}},
       {"\n", " x y\n", "ABC\n"},
       {"\n", " x y\n", "ABC\n"}},
      {"consumed and withdrawn entries",
       {{"A", "a"}},
       {{JournalMark::kConsumed, "A"}, {JournalMark::kLeft, " "}},
       {"A x\n"},
       {"A x\n"}},
      // Never a line for the server's own files, nor a path out of the directory.
      {"own names",
       {},
       {{JournalMark::kChanged, "NEWS.IDX"},
        {JournalMark::kChanged, "NEWS.XDI"},
        {JournalMark::kChanged, "../SECRET"}},
       {"A x\n"},
       {"A x\n"}},
  };
  fs.add_file("/ARCH/SECRET", "secret\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MemoryPlatform disk;
    RunContext run(disk);
    index_test::fill_catalogue(run);
    run.command_mode = true;
    run.categories[CategorySlot(3)].path_dir = "/ARCH/NEWS/";
    disk.add_directory("/ARCH/NEWS");
    std::string index = kHeader;
    for (const std::string& l : row.before) index += l.substr(0, l.size() - 1) + "\r\n";
    disk.add_file("/ARCH/NEWS/NEWS.IDX", index);
    for (const auto& [name, first] : row.files) {
      disk.add_file("/ARCH/NEWS/" + name, first + "\r\nbody\r\n");
    }
    
    update_index(run, JournalView{row.journal, {}}, CategorySlot(3));

    std::string expected = "\n" + run.message(Text::kIndexColumnTitles) + "\n";
    for (const std::string& l : row.after) {
      if (l.find(' ') != std::string::npos || l.back() == '\n') {
        expected += l;
      } else {
        IndexFacts facts;
        EXPECT_TRUE(read_index_facts(disk, "/ARCH/NEWS/" + l, facts));
        expected += build_index_line(l, facts);
      }
    }
    std::string dos;
    for (char ch : expected) dos += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(disk.contents("/ARCH/NEWS/NEWS.IDX"), dos);
    EXPECT_FALSE(disk.has_file("/ARCH/NEWS/NEWS.XDI"));
    EXPECT_TRUE(run.report.empty());
  }
}

const std::string kIndex = kHeader +
                           "OLD.TXT ....... 1k .... 5/3/95 .... Old\r\n"
                           "GONE.TXT ...... 1k .... 5/3/95 .... Gone\r\n"
                           "KEEP.TXT ...... 1k .... 5/3/95 .... Keep\r\n"
                           "\r\n";

TEST_F(IndexUpdateTest, UpdateRewritesTheIndexInPlaceOrder) {
  fs.add_file("/ARCH/NEWS/NEWS.IDX", kIndex);
  fs.add_file("/ARCH/NEWS/NEW.TXT", "Renamed\r\n");
  fs.add_file("/ARCH/NEWS/KEEP.TXT", "Keep\r\n");
  entries({{JournalMark::kLeft, "GONE.TXT"},
           {JournalMark::kRenamedTo, "NEW.TXT"},
           {JournalMark::kRenamedFrom, "OLD.TXT"}});

  update_index(ctx, view(), CategorySlot(3));

  EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"),
            kHeader +
                "NEW.TXT ....... 1k .... 5/3/95 .... Renamed\r\n"
                "KEEP.TXT ...... 1k .... 5/3/95 .... Keep\r\n"
                "\r\n");
  EXPECT_FALSE(fs.has_file("/ARCH/NEWS/NEWS.XDI"));
  EXPECT_TRUE(ctx.report.empty());
}

// The same edits whatever the size of the index: one read in one block,
// and one of many blocks, where lines lie across them.
TEST_F(IndexUpdateTest, SmallAndLargeIndexesGetTheSameEdits) {
  for (const int count : {40, 4000}) {
    SCOPED_TRACE(count);
    std::string before = kHeader, after = kHeader;
    for (int i = count; i > 0; --i) {
      const std::string name = "F" + std::to_string(i) + ".TXT";
      const std::string line = name + " ...... 1k .... 1/1/90 .... Title of " + name + "\r\n";
      before += line;
      if (i == count / 2) after += "NEW.TXT ....... 1k .... 5/3/95 .... Renamed\r\n";
      if (i != count / 2 && i != 3) after += line;
    }
    ASSERT_EQ(count == 4000, before.size() > 150000);
    fs.add_file("/ARCH/NEWS/NEWS.IDX", before);
    fs.add_file("/ARCH/NEWS/NEW.TXT", "Renamed\r\n");
    entries({{JournalMark::kLeft, "F3.TXT"},
             {JournalMark::kRenamedTo, "NEW.TXT"},
             {JournalMark::kRenamedFrom, "F" + std::to_string(count / 2) + ".TXT"}});
    update_index(ctx, view(), CategorySlot(3));
    EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"), after);
    EXPECT_FALSE(fs.has_file("/ARCH/NEWS/NEWS.XDI"));
    EXPECT_TRUE(ctx.report.empty());
  }
}

// Like the rebuild, the update tells a directory without its final '/' and
// traces the look-up of its index name once.
TEST_F(IndexUpdateTest, DirectoryWithoutItsSlashIsReported) {
  ctx.debug_mode = true;
  ctx.categories[CategorySlot(3)].path_dir = "/ARCH/NEWS";
  update_index(ctx, view(), CategorySlot(3));
  ASSERT_EQ(ctx.report.size(), 2u);
  EXPECT_EQ(ctx.report[0].text, index_test::report_text("/ARCH/NEWS", "CHEMIN SANS /\n", "\n"));
  EXPECT_EQ(ctx.report[1].text, index_test::report_text("", "PAS D'INDEX\n", "\n"));
  EXPECT_EQ(ctx.report[0].category, 3);
  EXPECT_EQ(fs.contents(kTraceFile).value_or(""),
            "16- " + std::to_string(fs.free_memory()) + "\r\n");
}

TEST_F(IndexUpdateTest, UpdateWithEmptyJournalKeepsTheContent) {
  fs.add_file("/ARCH/NEWS/NEWS.IDX", kIndex);
  update_index(ctx, view(), CategorySlot(3));
  EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"), kIndex);
  EXPECT_FALSE(fs.has_file("/ARCH/NEWS/NEWS.XDI"));
}

TEST_F(IndexUpdateTest, UpdateReadsLinesLongerThanTheServerWrites) {
  // Longer than one read of the update too: each is kept, dropped or
  // rebuilt whole, never split into lines of its own.
  const std::string note = "NOTE " + std::string(120, 'x') + "\r\n";
  const std::string full = "FULL.TXT ...... 12345k  31/12/104 " + std::string(43, 'f') + "\r\n";
  const std::string kept = "KEEP.TXT " + std::string(10000, 'k') + "\r\n";
  const std::string gone = "GONE.TXT " + std::string(9000, 'g') + " OLD.TXT x\r\n";
  const std::string old = "OLD.TXT " + std::string(12000, 'o') + "\r\n";
  const std::string title = std::string(5000, 'T') + "\r\n";
  fs.add_file("/ARCH/NEWS/NEWS.IDX", "\r\n" + title + "\r\n" + note + full + kept + gone + old);
  fs.add_file("/ARCH/NEWS/NEW.TXT", "Renamed\r\n");
  entries({{JournalMark::kLeft, "FULL.TXT"},
           {JournalMark::kLeft, "GONE.TXT"},
           {JournalMark::kRenamedTo, "NEW.TXT"},
           {JournalMark::kRenamedFrom, "OLD.TXT"}});
  update_index(ctx, view(), CategorySlot(3));
  EXPECT_EQ(
      fs.contents("/ARCH/NEWS/NEWS.IDX"),
      "\r\n" + title + "\r\n" + note + kept + "NEW.TXT ....... 1k .... 5/3/95 .... Renamed\r\n");
}

TEST_F(IndexUpdateTest, ShortIndexIsLeftAloneWithoutAWorkFile) {
  // A work file left behind would be listed as an archive by the next rebuild.
  fs.add_file("/ARCH/NEWS/NEWS.IDX", "\r\nTitle\r\n");
  entries({{JournalMark::kLeft, "A.TXT"}});
  update_index(ctx, view(), CategorySlot(3));
  EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"), "\r\nTitle\r\n");
  EXPECT_FALSE(fs.has_file("/ARCH/NEWS/NEWS.XDI"));
  EXPECT_TRUE(ctx.report.empty());
}

TEST_F(IndexUpdateTest, MissingIndexIsReported) {
  update_index(ctx, view(), CategorySlot(3));
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text, failure_text("/ARCH/NEWS/NEWS.IDX", " \n"));
  EXPECT_FALSE(fs.has_file("/ARCH/NEWS/NEWS.XDI"));
}

TEST_F(IndexUpdateTest, PathWithoutIndexNameIsReported) {
  ctx.categories[CategorySlot(3)].path_dir = "NEWS/";
  update_index(ctx, view(), CategorySlot(3));
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text, index_test::report_text("", "PAS D'INDEX\n", "\n"));
}

TEST_F(IndexUpdateTest, FailedReplaceKeepsTheIndexAndRemovesTheWorkFile) {
  struct Row {
    const char* label;
    FaultKind fault;  // on the work file
    int error;
    const char* reported;
  };
  const Row rows[] = {
      {"replace fails", FaultKind::kRename, EACCES, "/ARCH/NEWS/NEWS.IDX"},
      {"work file writes fail", FaultKind::kWrite, ENOSPC, "/ARCH/NEWS/NEWS.XDI"},
  };
  faults.only_paths(is_work_file);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    fs.add_file("/ARCH/NEWS/NEWS.IDX", kIndex);
    entries({{JournalMark::kLeft, "GONE.TXT"}});
    ctx.report.clear();
    faults.clear_faults();
    faults.reset_counts();
    faults.fail_at(row.fault, 1, true, row.error);

    update_index(ctx, view(), CategorySlot(3));

    EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"), kIndex);
    EXPECT_FALSE(fs.has_file("/ARCH/NEWS/NEWS.XDI"));
    ASSERT_EQ(ctx.report.size(), 1u);
    EXPECT_EQ(ctx.report[0].text, failure_text(row.reported, " \n"));
  }
}

// A directory holding more names than a name list takes: the rebuild lists
// the first kMaxNames in the order the directory gives them, and in debug mode
// every name of the directory is still traced.
TEST_F(IndexUpdateTest, RebuildOfALargeDirectoryListsItsFirstNames) {
  fs.set_keeps_slot_order(false);
  const int count = kMaxNames + 7;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back("F" + std::to_string((i * 37) % count + 1000));
  fs.add_file("/ARCH/NEWS/NEWS.IDX", kHeader);
  for (const std::string& name : names) fs.add_file("/ARCH/NEWS/" + name, name + "\r\n");
  std::vector<std::string> first(names.begin(), names.begin() + kMaxNames);
  std::sort(first.rbegin(), first.rend());
  std::string lines;
  for (const std::string& name : first) lines += line_for(name, "/ARCH/NEWS/" + name);
  const std::string expected = kHeader + test::dos(lines);

  for (const bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "debug" : "quiet");
    ctx.debug_mode = debug;
    fs.delete_file(std::string(kTraceFile)).ignore_error();
    rebuild_from_directory(ctx, CategorySlot(3));

    EXPECT_EQ(fs.contents("/ARCH/NEWS/NEWS.IDX"), expected);
    const std::string trace = fs.contents(std::string(kTraceFile)).value_or("");
    std::size_t noted = 0;
    for (std::size_t at = trace.find("32- "); at != std::string::npos;
         at = trace.find("32- ", at + 1)) {
      if (at == 0 || trace[at - 1] == '\n') ++noted;
    }
    EXPECT_EQ(noted, debug ? static_cast<std::size_t>(count) : 0u);
  }
}

}  // namespace
}  // namespace voxt
