#include "archive/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/commit.h"
#include "archive/archive_run.h"
#include "core/run_context.h"
#include "testing/record_test_support.h"
#include "testing/support.h"

namespace voxt {
namespace {

const char* const kDirmes = "BBS/DIRMES.SYS";

// The console's last line of a run that goes on from message next.
std::string run_end(long next) { return test::shown(Text::kRunEndNextMessage, {next}); }

constexpr auto& le = test::le32;

std::string bid(std::int32_t n) { return "Traitement du bid n\xF8 " + std::to_string(n) + "\r"; }

class ScanTest : public ::testing::Test {
 protected:
  ScanTest() : ctx(fp) {
    test::fill_catalogue(ctx);
    ctx.host.dirmes_path = kDirmes;
    ctx.host.mail_dir = "BBS/MAIL/";
    ctx.host.import_path = "BBS/IMPORT.TXT";
    fp.add_directory("ARC/DEL");
    // One DEL category that takes every message; the keyword decides.
    Category& cat = ctx.categories[CategorySlot(1)];
    cat.to_filter = "*";
    cat.from_filter = "*";
    cat.path_dir = "ARC/DEL/";
    cat.name_rule = "KEPS";
    cat.overwrite_mode = OverwriteMode::kDelete;
    cat.owner = "F1OWN";
    cat.index_needed = false;
    ctx.category_count = 1;
  }

  void set_dirmes(std::int32_t header, const std::vector<test::RecordFields>& records) {
    original = test::pack_dirmes(header, records);
    fp.add_file(kDirmes, original);
  }

  // The original file with record i (1 = first message) marked as told.
  std::string marked(std::string bytes, std::size_t i, const std::string& title) const {
    bytes[i * kRecordSize + kOffStatus] = 'A';
    bytes.replace(i * kRecordSize + kOffTitle, title.size(), title);
    return bytes;
  }

  // The scan and the end of the run that puts its checkpoint in force.
  Stop scan() {
    const Stop stop = scan_host_directory(run, 1);
    return stop != Stop::kGoOn ? stop : commit_archive_run(run, "");
  }

  test::FaultyPlatform fp;
  RunContext ctx;
  ArchiveRun run{ctx};
  std::string original;
};

TEST_F(ScanTest, HeaderOnlySetsTheCheckpointPastIt) {
  fp.add_file("VOXT.SRV", le(1));
  set_dirmes(57, {});
  EXPECT_EQ(scan(), Stop::kGoOn);
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(58));
  EXPECT_EQ(fp.console(), "Analyse de DIRMES ...\r" + run_end(58));
  EXPECT_TRUE(fp.break_ignored());
  EXPECT_EQ(fp.contents(kDirmes), original);
}

TEST_F(ScanTest, WalksEveryRecordFromTheCheckpointAndMarks) {
  fp.add_file("VOXT.SRV", le(6));
  set_dirmes(14, {
                     {.number = 5, .title = "keps below the start"},
                     {.number = 6, .title = "weekly keps"},
                     {.number = -3, .title = "keps negative"},
                     {.number = 7, .title = "Orbital elements"},
                     {.number = 8, .title = "more keps"},
                     {.number = 9, .title = "keps private", .type = 'P'},
                     {.number = 10, .title = "keps killed", .status = 'K'},
                     {.number = 11, .title = "keps traffic", .type = 'T'},
                     {.number = 12, .title = "keps already", .status = 'A'},
                     {.number = 14, .title = "last keps"},
                 });
  EXPECT_EQ(scan(), Stop::kGoOn);

  std::string expected = marked(original, 2, "WEEKLY KEPS");
  expected = marked(expected, 5, "MORE KEPS");
  expected = marked(expected, 10, "LAST KEPS");
  EXPECT_EQ(fp.contents(kDirmes), expected);
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(15));
  EXPECT_EQ(fp.console(), "Analyse de DIRMES ...\r" + bid(6) + bid(7) + bid(8) + bid(9) + bid(10) +
                              bid(11) + bid(12) + bid(14) + run_end(15));
  ASSERT_EQ(ctx.report.size(), 3u);
  EXPECT_EQ(ctx.report[0].text.substr(0, 2), "6 ");
  EXPECT_EQ(ctx.report[1].text.substr(0, 2), "8 ");
  EXPECT_EQ(ctx.report[2].text.substr(0, 3), "14 ");
}

// The checkpoint is the header's number + 1: a record numbered past it would
// be handled again by every run after this one.
TEST_F(ScanTest, RecordPastTheHeadersNumberWaits) {
  fp.add_file("VOXT.SRV", le(6));
  set_dirmes(14, {
                     {.number = 6, .title = "weekly keps"},
                     {.number = 40, .title = "keps from the future"},
                     {.number = 14, .title = "last keps"},
                 });
  EXPECT_EQ(scan(), Stop::kGoOn);
  std::string expected = marked(original, 1, "WEEKLY KEPS");
  expected = marked(expected, 3, "LAST KEPS");
  EXPECT_EQ(fp.contents(kDirmes), expected);
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(15));
  EXPECT_EQ(fp.console(), "Analyse de DIRMES ...\r" + bid(6) + bid(14) + run_end(15));
}

// A long file goes in several reads: the few records at or past the start,
// wherever they fall among thousands below it, are each marked at their own
// place, and the rest stays byte for byte.
TEST_F(ScanTest, FewNewRecordsAmongThousandsAreMarkedInPlace) {
  fp.add_file("VOXT.SRV", le(5000));
  std::vector<test::RecordFields> records(4000, {.number = 17, .title = "old keps"});
  const std::size_t new_at[] = {21, 22, 1000, 2702, 4000};  // 1 = first message
  for (std::size_t k = 0; k < std::size(new_at); ++k) {
    records[new_at[k] - 1] = {.number = static_cast<std::int32_t>(5000 + k), .title = "keps"};
  }
  set_dirmes(5004, records);
  EXPECT_EQ(scan(), Stop::kGoOn);
  std::string expected = original;
  for (const std::size_t i : new_at) expected = marked(expected, i, "KEPS");
  EXPECT_EQ(fp.contents(kDirmes), expected);
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(5005));
  EXPECT_EQ(ctx.report.size(), std::size(new_at));
}

// A run that leaves the checkpoint where it was does not write it again; one
// in the form of older runs is written in the raw form all the same.
// Each mark reads its record afresh and moves the file: the reads after it
// start small again, so marks spread through a long file do not read a
// whole read-ahead each and the file is read little more than once.
TEST_F(ScanTest, MarksThroughALongFileReadItAboutOnce) {
  fp.add_file("VOXT.SRV", le(1));
  std::vector<test::RecordFields> records(20000, {.number = 5, .title = "not this one"});
  for (std::size_t i = 0; i < records.size(); i += 100) records[i].title = "keps";
  set_dirmes(5, records);
  fp.fail_path = kDirmes;
  EXPECT_EQ(scan(), Stop::kGoOn);
  EXPECT_EQ(ctx.report.size(), 200u);
  EXPECT_LT(fp.bytes_read, 3 * original.size());
}

TEST_F(ScanTest, CheckpointThatStaysIsNotRewritten) {
  const struct {
    const char* name;
    std::string before;
    std::int32_t header;
    bool rewritten;
  } rows[] = {
      {"stays", le(15), 14, false},
      {"moves", le(15), 20, true},
      {"stays, older form", std::string("\x0F\x00\x00\x00\x0D\x0A", 6), 14, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fp.add_file("VOXT.SRV", row.before, make_dos_date(1995, 3, 5));
    fp.set_clock(make_dos_date(2001, 6, 7), make_dos_time(8, 0, 0));
    set_dirmes(row.header, {{.number = 14, .title = "keps"}, {.number = row.header}});
    EXPECT_EQ(scan(), Stop::kGoOn);
    EXPECT_EQ(fp.contents("VOXT.SRV"), le(row.header + 1));
    DosDate date = 0;
    DosTime time = 0;
    ASSERT_TRUE(fp.stamp_of("VOXT.SRV", date, time));
    EXPECT_EQ(date, row.rewritten ? make_dos_date(2001, 6, 7) : make_dos_date(1995, 3, 5));
  }
}

TEST_F(ScanTest, CheckpointBeyondTheHostIsBroughtBack) {
  fp.add_file("VOXT.SRV", le(500));
  set_dirmes(13, {{.number = 12, .title = "keps"}, {.number = 13, .title = "keps"}});
  EXPECT_EQ(scan(), Stop::kGoOn);
  EXPECT_EQ(fp.contents(kDirmes), original);
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(14));
  EXPECT_EQ(fp.console(), "Analyse de DIRMES ...\r" + run_end(14));
}

TEST_F(ScanTest, CheckpointFileOfOlderRunsStillReads) {
  // 10 written through a text stream: CR LF for the 0x0A byte.
  fp.add_file("VOXT.SRV", std::string("\x0D\x0A\x00\x00\x00", 5));
  set_dirmes(
      11,
      {{.number = 9, .title = "keps"}, {.number = 10, .title = "x"}, {.number = 11, .title = "y"}});
  EXPECT_EQ(scan(), Stop::kGoOn);
  EXPECT_EQ(fp.console(), "Analyse de DIRMES ...\r" + bid(10) + bid(11) + run_end(12));
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(12));
}

TEST_F(ScanTest, MissingCheckpointAsksForTheStart) {
  const struct {
    const char* input;
    std::string processed;
  } rows[] = {
      {"7\n", bid(7)},
      {"  -2\n", bid(-2) + bid(1) + bid(7)},
      {"abc\n", bid(1) + bid(7)},
      {"", bid(1) + bid(7)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    fp.delete_file("VOXT.SRV").ignore_error();
    fp.clear_console();
    fp.set_input(row.input);
    set_dirmes(7, {{.number = -2}, {.number = 1}, {.number = 7}});
    EXPECT_EQ(scan(), Stop::kGoOn);
    EXPECT_EQ(fp.console(), test::shown(Text::kNoCheckpoint) + test::shown(Text::kAskFirstMessage) +
                                "Analyse de DIRMES ...\r" + row.processed + run_end(8));
    EXPECT_EQ(fp.contents("VOXT.SRV"), le(8));
  }
}

TEST_F(ScanTest, InconsistentDirectoryStopsWithNothingChanged) {
  const struct {
    const char* name;
    std::int32_t header;
    std::string tail;
    std::string console;
  } rows[] = {
      {"header differs", 13, "", test::shown(Text::kFirstLastDiffer, kDirmes)},
      // The last 194 bytes straddle two records.
      {"length not a multiple", 14, std::string(100, 'x'),
       test::shown(Text::kFirstLastDiffer, kDirmes)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fp.clear_console();
    fp.add_file("VOXT.SRV", le(1));
    set_dirmes(row.header, {{.number = 5, .title = "keps"}, {.number = 14, .title = "keps"}});
    original += row.tail;
    fp.add_file(kDirmes, original);
    EXPECT_EQ(scan(), Stop::kFatal);
    EXPECT_EQ(fp.console(), row.console);
    EXPECT_EQ(fp.contents(kDirmes), original);
    EXPECT_EQ(fp.contents("VOXT.SRV"), le(1));
    EXPECT_TRUE(ctx.report.empty());
  }
}

TEST_F(ScanTest, DirectoryShorterThanOneRecordIsAClearStop) {
  for (const std::string& content : {std::string(), std::string(193, '\0')}) {
    SCOPED_TRACE(content.size());
    fp.clear_console();
    fp.add_file("VOXT.SRV", le(3));
    fp.add_file(kDirmes, content);
    EXPECT_EQ(scan(), Stop::kFatal);
    EXPECT_EQ(fp.console(), test::shown(Text::kBanner, kSignature) +
                                test::shown(Text::kFirstLastDiffer, kDirmes));
    EXPECT_EQ(fp.contents(kDirmes), content);
    EXPECT_EQ(fp.contents("VOXT.SRV"), le(3));
  }
}

TEST_F(ScanTest, MissingDirectoryStops) {
  fp.add_file("VOXT.SRV", le(1));
  EXPECT_EQ(scan(), Stop::kFatal);
  EXPECT_EQ(fp.console(), test::missing_file_console("BBS/DIRMES.SYS"));
  EXPECT_FALSE(fp.has_file(kDirmes));
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(1));
}

TEST_F(ScanTest, DebugModeShowsEveryRecordAndTracesMemory) {
  ctx.debug_mode = true;
  fp.set_free_memory(4242);
  fp.add_file("VOXT.SRV", le(6));
  set_dirmes(6, {{.number = 5, .sender = "F5AB", .recipient = "KEPS", .title = "x"},
                 {.number = 6,
                  .sender = "F6CD",
                  .recipient = "ALL",
                  .title = "y",
                  .type = 'P',
                  .status = 'N'}});
  EXPECT_EQ(scan(), Stop::kGoOn);
  EXPECT_EQ(fp.console(), "Analyse de DIRMES ...\r29-  B N 5 F5AB KEPS\n29-  P N 6 F6CD ALL" +
                              bid(6) + "\nM45 7\n");
  EXPECT_EQ(fp.contents("debug.jor"), "Mem 4242 octets\r\n");
}

// A mark that cannot be written stops the scan at its record: the checkpoint
// is saved there, so the next run marks it, and nothing after it is passed.
TEST_F(ScanTest, RecordThatCannotBeMarkedStopsTheScanAtIt) {
  fp.add_file("VOXT.SRV", le(1));
  set_dirmes(3, {{.number = 1, .title = "x"},
                 {.number = 2, .title = "keps"},
                 {.number = 3, .title = "keps"}});
  fp.fail_path = kDirmes;
  fp.fail_write = true;
  EXPECT_EQ(scan(), Stop::kGoOn);
  EXPECT_TRUE(run.scan.stop.stopped);
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(2));
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text.substr(0, 14), kDirmes);
  EXPECT_NE(ctx.report[0].text.find(test::in_report(Text::kMarkingInterrupted) + "\n"),
            std::string::npos);
  EXPECT_NE(fp.console().find("VOXT : arret au message n\xF8 2, BBS/DIRMES.SYS : "),
            std::string::npos)
      << fp.console();
  EXPECT_NE(fp.console().find(run_end(2)), std::string::npos);
  EXPECT_EQ(fp.console().find(bid(3)), std::string::npos);
}

// The highest number there is leaves no checkpoint to follow it: the run
// stops, changing nothing, instead of wrapping to the lowest number.
TEST_F(ScanTest, LastNumberAtTheLimitStopsBeforeAnything) {
  fp.add_file("VOXT.SRV", le(2147483600));
  set_dirmes(2147483647,
             {{.number = 2147483646, .title = "keps"}, {.number = 2147483647, .title = "keps"}});
  EXPECT_EQ(scan(), Stop::kFatal);
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(2147483600));
  EXPECT_EQ(fp.contents(kDirmes), original);
  EXPECT_FALSE(run.scan.changed);
  EXPECT_NE(fp.console().find("VOXT : dernier message n\xF8 2147483647 dans BBS/DIRMES.SYS, aucun"
                              " point de reprise ne peut le suivre : renumerotez les messages de"
                              " l'hote ; abandon\n"),
            std::string::npos)
      << fp.console();
  EXPECT_EQ(fp.console().find(test::lead_of(Text::kRunEndNextMessage)), std::string::npos);
}

// A platform on which the host appends a record to DIRMES.SYS while the scan
// reads it, before it writes the message file.
class AppendingPlatform : public test::FaultyPlatform {
 public:
  std::string record;
  bool appended = false;

 protected:
  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override {
    if (!appended && path.find("M_000101.MES") != std::string_view::npos) {
      appended = true;
      add_file(kDirmes, contents(kDirmes).value_or("") + record);
    }
    return FaultyPlatform::open_raw(path, flags);
  }
};

TEST(ScanAppend, RecordsAddedDuringTheRunWaitForTheNext) {
  AppendingPlatform fp;
  RunContext ctx(fp);
  ArchiveRun run(ctx);
  test::fill_catalogue(ctx);
  ctx.host.dirmes_path = kDirmes;
  ctx.host.mail_dir = "BBS/MAIL/";
  Category& cat = ctx.categories[CategorySlot(1)];
  cat = Category{.to_filter = "*",
                 .from_filter = "*",
                 .path_dir = "ARC/ALL/",
                 .name_rule = "@",
                 .overwrite_mode = OverwriteMode::kNewName,
                 .keep_months = "0",
                 .owner = "F1OWN",
                 .index_needed = false};
  ctx.category_count = 1;
  fp.add_directory("ARC/ALL");
  fp.add_file("VOXT.SRV", le(101));
  fp.add_file("BBS/MAIL/MAIL1/M_000101.MES", "a long enough text for the archive\r\n");
  std::string dirmes = test::pack_dirmes(101, {{.number = 101}});
  fp.record = test::pack_record({.number = 102});
  fp.add_file(kDirmes, dirmes);
  run.min_archive_size = 10;
  EXPECT_EQ(scan_host_directory(run, 1), Stop::kGoOn);
  EXPECT_EQ(commit_archive_run(run, ""), Stop::kGoOn);
  EXPECT_TRUE(fp.appended);
  EXPECT_TRUE(fp.has_file("ARC/ALL/000101"));
  // 102 has no message file yet: not reported missing, and the next run takes it.
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(fp.console().find(bid(102)), std::string::npos);
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(102));
}

TEST_F(ScanTest, CheckpointThatCannotBeSavedStops) {
  const struct {
    const char* name;
    bool fail_sync;
  } rows[] = {{"archives not on disk", true}, {"VOXT.SRV cannot be written", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fp.clear_console();
    fp.set_input("1\n");
    // The new checkpoint goes to a temporary file first; its write fails.
    fp.fail_path = row.fail_sync ? "" : std::string(kTempPrefix) + "VOXT.SRV";
    fp.fail_write = !row.fail_sync;
    fp.fail_sync_all = row.fail_sync;
    set_dirmes(2, {{.number = 1, .title = "x"}, {.number = 2, .title = "keps"}});
    EXPECT_EQ(scan(), Stop::kFatal);
    EXPECT_FALSE(fp.has_file("VOXT.SRV"));
    const std::string& console = fp.console();
    const std::string said = row.fail_sync ? std::string(
                                                 "VOXT : ecriture sur disque impossible (erreur "
                                                 "d'entree-sortie), point de reprise non avance ; "
                                                 "repris a la prochaine execution\n")
                                           : std::string(
                                                 "VOXT : point de reprise VOXT.SRV non ecrit "
                                                 "(erreur d'entree-sortie) ; VOXT.SPL le garde, "
                                                 "repris a "
                                                 "la prochaine execution\n");
    ASSERT_GE(console.size(), said.size());
    EXPECT_EQ(console.substr(console.size() - said.size()), said);
    // The spool holds the run's lines and its checkpoint for the next run,
    // once the disk has taken them.
    EXPECT_TRUE(fp.has_file("VOXT.SPL"));
    fp.delete_file("VOXT.SPL").ignore_error();
    ctx.report.clear();
    // What the run did stays: the next run passes over the marked record.
    EXPECT_EQ(fp.contents(kDirmes), marked(original, 2, "KEPS"));
    for (const std::string& name : fp.entries("")) {
      EXPECT_NE(name.rfind(std::string(kTempPrefix), 0), 0u) << name;
    }
  }
}

// A checkpoint that is there but cannot be read stops the run: asking, or
// starting from 1 unattended, would archive the whole host again.
TEST_F(ScanTest, UnreadableCheckpointStopsBeforeAnything) {
  fp.add_directory("VOXT.SRV");
  set_dirmes(2, {{.number = 1, .title = "x"}, {.number = 2, .title = "keps"}});
  EXPECT_EQ(scan(), Stop::kFatal);
  EXPECT_EQ(fp.console(), test::missing_file_console("VOXT.SRV"));
  EXPECT_EQ(fp.contents(kDirmes), original);
}

TEST_F(ScanTest, ArchivedCategoryGetsItsIndexFlagUnlessDollar) {
  // Categories by recipient: a plain rule, a rule with '$', and one whose
  // host files are missing.
  const struct {
    const char* to;
    const char* rule;
  } cats[] = {{"ARCH", "@"}, {"DOLLAR", "@$"}, {"GONE", "@"}};
  for (int i = 0; i < 3; ++i) {
    Category& cat = ctx.categories[CategorySlot(i + 1)];
    cat = Category{};
    cat.to_filter = cats[i].to;
    cat.from_filter = "*";
    cat.path_dir = std::string("ARC/") + cats[i].to + "/";
    cat.name_rule = cats[i].rule;
    cat.overwrite_mode = OverwriteMode::kNewName;
    cat.keep_months = "0";
    cat.owner = "F1OWN";
    cat.index_needed = false;
    fp.add_directory(std::string("ARC/") + cats[i].to);
  }
  ctx.category_count = 3;
  fp.add_file("VOXT.SRV", le(100));
  fp.add_file("BBS/MAIL/MAIL1/M_000101.MES", "text\r\n");
  fp.add_file("BBS/MAIL/MAIL2/M_000102.MES", "text\r\n");
  fp.add_file("BBS/MAIL/MAIL4/M_000104.MES", "text\r\n");
  fp.add_directory("BBS/MAIL/MAIL3");  // 103's file removed by the host
  set_dirmes(104, {{.number = 101, .recipient = "ARCH"},
                   {.number = 102, .recipient = "DOLLAR"},
                   {.number = 103, .recipient = "GONE"},
                   {.number = 104, .recipient = "ARCH"}});
  EXPECT_EQ(scan(), Stop::kGoOn);
  EXPECT_TRUE(ctx.categories[CategorySlot(1)].index_needed);
  EXPECT_FALSE(ctx.categories[CategorySlot(2)].index_needed);
  EXPECT_FALSE(ctx.categories[CategorySlot(3)].index_needed);
  // The one failure: category 3's host file.
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].category, 3);
  EXPECT_EQ(fp.contents("VOXT.SRV"), le(105));
}

}  // namespace
}  // namespace voxt
