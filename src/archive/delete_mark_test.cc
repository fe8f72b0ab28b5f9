#include "archive/delete_mark.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "archive/archive_run.h"
#include "core/run_context.h"
#include "testing/record_test_support.h"
#include "testing/support.h"

namespace voxt {
namespace {

const char* const kDirmes = "BBS/DIRMES.SYS";

// A report line of the blank column whose body (text and detail) is given.
std::string report_text(const std::string& name, const std::string& body) {
  return test::report_line(name, "", "", body);
}

class DeleteMarkTest : public ::testing::Test {
 protected:
  DeleteMarkTest() : ctx(fp) {
    test::fill_catalogue(ctx);
    ctx.host.dirmes_path = kDirmes;
    Category& cat = ctx.categories[CategorySlot(1)];
    cat.overwrite_mode = OverwriteMode::kDelete;
    cat.name_rule = "KEPS";
    ctx.category_count = 1;
  }

  // DIRMES.SYS with three messages; the file is left just past the second,
  // which is in the record buffer, as the scan leaves it.
  void open_at_second(const test::RecordFields& second) {
    test::RecordFields first{.number = 10, .title = "first"};
    test::RecordFields third{.number = 12, .title = "third"};
    original = test::pack_dirmes(12, {first, second, third});
    fp.add_file(kDirmes, original);
    dirmes = fp.open_file(kDirmes, "r+b");
    ASSERT_TRUE(dirmes);
    ASSERT_TRUE(dirmes->seek(3 * static_cast<std::int64_t>(kRecordSize)));
    std::memcpy(work.record.bytes.data(), original.data() + 2 * kRecordSize, kRecordSize);
    decode_record(work.record);
  }

  std::string on_disk() {
    dirmes->flush().ignore_error();
    return fp.contents(kDirmes).value_or("");
  }

  // The next record the scan would read.
  std::string read_next() {
    std::string next(kRecordSize, '\0');
    next.resize(dirmes->read(next.data(), kRecordSize));
    return next;
  }

  test::FaultyPlatform fp;
  RunContext ctx;
  ArchiveRun run{ctx};
  ArchiveWork work;
  std::string original;
  std::unique_ptr<File> dirmes;
};

TEST_F(DeleteMarkTest, KeywordInTheTitleMarksTheRecordInPlace) {
  open_at_second({.number = 11, .title = "weekly keps"});
  delete_by_keyword(run, work, *dirmes, CategorySlot(1));
  EXPECT_FALSE(run.scan.stop.stopped);

  std::string expected = original;
  expected[2 * kRecordSize + kOffStatus] = 'A';
  expected.replace(2 * kRecordSize + kOffTitle, 11, "WEEKLY KEPS");
  EXPECT_EQ(on_disk(), expected);
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].category, 1);
  EXPECT_EQ(ctx.report[0].text, report_text("11", test::in_report(Text::kMessageMarked) + "\n"));
  EXPECT_EQ(read_next(), original.substr(3 * kRecordSize));
}

TEST_F(DeleteMarkTest, TitleWithoutTheKeywordIsLeftAlone) {
  open_at_second({.number = 11, .title = "Orbital elements"});
  delete_by_keyword(run, work, *dirmes, CategorySlot(1));
  EXPECT_FALSE(run.scan.stop.stopped);
  EXPECT_EQ(on_disk(), original);
  EXPECT_TRUE(ctx.report.empty());
  EXPECT_EQ(work.record.title, "ORBITAL ELEMENTS");  // upper-cased in the buffer all the same
  EXPECT_EQ(read_next(), original.substr(3 * kRecordSize));
}

TEST_F(DeleteMarkTest, RecordAlreadyMarkedIsNeitherWrittenNorReported) {
  open_at_second({.number = 11, .title = "keps", .status = 'A'});
  delete_by_keyword(run, work, *dirmes, CategorySlot(1));
  EXPECT_FALSE(run.scan.stop.stopped);
  EXPECT_EQ(on_disk(), original);
  EXPECT_TRUE(ctx.report.empty());
}

TEST_F(DeleteMarkTest, StarRuleMarksEveryTitleUnchanged) {
  ctx.categories[CategorySlot(1)].name_rule = "*KEPS";
  open_at_second({.number = 11, .title = "anything at all"});
  delete_by_keyword(run, work, *dirmes, CategorySlot(1));
  EXPECT_FALSE(run.scan.stop.stopped);
  std::string expected = original;
  expected[2 * kRecordSize + kOffStatus] = 'A';
  EXPECT_EQ(on_disk(), expected);
  EXPECT_EQ(ctx.report.size(), 1u);
}

// The host may change a record after the scan read it: the mark reads it
// again and writes only its status byte and upper-cased title, so nothing
// else the host wrote is undone, and a record the host killed stays killed.
TEST_F(DeleteMarkTest, MarkTakesTheRecordAsTheHostLeftIt) {
  open_at_second({.number = 11, .title = "weekly keps"});
  std::string changed = original;
  changed[2 * kRecordSize + 10] = 'h';                        // an uninterpreted byte
  changed.replace(2 * kRecordSize + kOffSender, 5, "F9NEW");  // the sender
  changed.replace(2 * kRecordSize + kOffTitle, 11, "weekly KEPS");
  fp.add_file(kDirmes, changed);
  delete_by_keyword(run, work, *dirmes, CategorySlot(1));
  EXPECT_FALSE(run.scan.stop.stopped);
  std::string expected = changed;
  expected[2 * kRecordSize + kOffStatus] = 'A';
  expected.replace(2 * kRecordSize + kOffTitle, 11, "WEEKLY KEPS");
  EXPECT_EQ(on_disk(), expected);
  EXPECT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(read_next(), original.substr(3 * kRecordSize));

  // Killed by the host meanwhile: left as it is, and nothing is reported.
  ctx.report.clear();
  dirmes.reset();
  open_at_second({.number = 11, .title = "weekly keps"});
  changed = original;
  changed[2 * kRecordSize + kOffStatus] = 'K';
  fp.add_file(kDirmes, changed);
  delete_by_keyword(run, work, *dirmes, CategorySlot(1));
  EXPECT_FALSE(run.scan.stop.stopped);
  EXPECT_EQ(on_disk(), changed);
  EXPECT_TRUE(ctx.report.empty());
  EXPECT_EQ(read_next(), original.substr(3 * kRecordSize));
}

// A run killed inside a mark leaves the record as it was, or with its whole
// title upper-cased and no status yet (the next run marks it again): never a
// title changed in part, whose changes lie apart here.
TEST_F(DeleteMarkTest, KilledMarkLeavesTheTitleWholeOrUntouched) {
  const std::string title = "weekly keps";
  for (long cut = 1;; ++cut) {
    SCOPED_TRACE(cut);
    ctx.report.clear();
    dirmes.reset();
    open_at_second({.number = 11, .title = title});
    std::string half = original;
    half.replace(2 * kRecordSize + kOffTitle, title.size(), "WEEKLY KEPS");
    std::string marked = half;
    marked[2 * kRecordSize + kOffStatus] = 'A';
    fp.start_power_model();
    fp.cut_power_after(cut);
    static_cast<void>(
        delete_by_keyword(run, work, *dirmes, CategorySlot(1)));  // either outcome may hold
    const bool cut_off = fp.power_cut();
    dirmes.reset();
    fp.restore_power(true);
    const std::string disk = fp.contents(kDirmes).value_or("");
    EXPECT_TRUE(disk == original || disk == half || disk == marked);
    if (!cut_off) {
      EXPECT_EQ(disk, marked);
      break;
    }
  }
}

TEST_F(DeleteMarkTest, RecordThatCannotBeWrittenBackStopsTheRun) {
  const struct {
    const char* name;
    bool fail_write;
    int seeks_allowed;
  } rows[] = {{"write fails", true, -1}, {"seek fails", false, 0}, {"seek back fails", false, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ctx.report.clear();
    fp.fail_path = kDirmes;
    fp.fail_write = false;
    fp.seeks_allowed = -1;
    open_at_second({.number = 11, .title = "keps"});
    fp.fail_write = row.fail_write;
    fp.seeks_allowed = row.seeks_allowed;
    ctx.debug_mode = false;
    delete_by_keyword(run, work, *dirmes, CategorySlot(1));
    ASSERT_EQ(ctx.report.size(), 1u);
    EXPECT_EQ(ctx.report[0].text,
              report_text(kDirmes, test::in_report(Text::kMarkingInterrupted) + "\n"));
    EXPECT_EQ(ctx.report[0].category, 1);
    EXPECT_TRUE(run.scan.stop.stopped);
    EXPECT_EQ(run.scan.stop.number, 11);
    run.scan.stop = ScanStop{};
    dirmes.reset();
  }
}

}  // namespace
}  // namespace voxt
