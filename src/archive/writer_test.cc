#include "archive/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "archive/host_record.h"
#include "index/index_line.h"
#include "archive/spool_recovery.h"
#include "report/spool_format.h"
#include "report/spool_writer.h"
#include "testing/fault_platform.h"
#include "testing/memory_platform.h"
#include "testing/platform_test_support.h"
#include "testing/support.h"

namespace voxt {
namespace {

class TestPlatform : public MemoryPlatform {
 public:
  // The stamp a file had when it took its name, for each rename.
  std::vector<DosTime> times_at_rename;
  Status rename_file(std::string_view from, std::string_view to) override {
    note_time(from);
    return MemoryPlatform::rename_file(from, to);
  }
  Status replace_file(std::string_view from, std::string_view to) override {
    note_time(from);
    return MemoryPlatform::replace_file(from, to);
  }

 private:
  void note_time(std::string_view from) {
    DosDate d = 0;
    DosTime t = 1;
    stamp_of(from, d, t);
    times_at_rename.push_back(t);
  }
};

class WriterTest : public ::testing::Test {
 protected:
  WriterTest() : ctx(faults) {
    test::fill_tagged_catalogue(ctx);
    ctx.category_count = 1;
    run.min_archive_size = 10;
    ctx.host.mail_dir = "/bbs/mail/";
    cat().path_dir = "ARCH/NEWS/";
    cat().name_rule = "@";
    cat().overwrite_mode = OverwriteMode::kNewName;
    cat().keep_months = "0";
    mp.add_directory("ARCH/NEWS");
    mp.set_clock(make_dos_date(1995, 3, 5), make_dos_time(14, 30, 10));
    set_record(1234, "Weekly keps");
  }

  // A run over another platform, set up as ctx is, with one name taken.
  void set_up_like_ctx(ArchiveRun& other) const {
    other.ctx.catalogue = ctx.catalogue;
    other.ctx.categories = ctx.categories;
    other.ctx.category_count = 1;
    other.min_archive_size = 10;
    other.ctx.host = ctx.host;
    other.ctx.name_lists.names[CategorySlot(1)] = {"OTHER"};
  }

  Category& cat() { return ctx.categories[CategorySlot(1)]; }
  std::vector<std::string>& list() { return ctx.name_lists.names[CategorySlot(1)]; }
  void set_record(std::int32_t number, const std::string& title) {
    work = ArchiveWork{};
    work.record.msg_number = number;
    work.record.title = title;
    work.record.origin_id = "F6ABC";
    work.record.sender = "F1XYZ";
  }
  // The host keeps its message files in lower case on this system.
  void add_host(std::int32_t number, const std::string& text) {
    std::string digits = std::to_string(number);
    digits.insert(0, 6 - digits.size(), '0');
    mp.add_file("bbs/mail/mail" + digits.substr(5) + "/m_" + digits + ".mes", text);
  }
  static std::string header(const std::string& title) {
    return title + "\r\nfrom  F6ABC  by  F1XYZ\r\n";
  }
  static std::string line(const std::string& name, const std::string& column,
                          const std::string& text, const std::string& detail) {
    return test::report_line(name, column, text, detail);
  }
  // The disk fills up: every write to the server's temporary files fails,
  // short.
  void fill_disk() {
    faults.only_paths([](std::string_view path) { return path.find(kTempPrefix) != path.npos; });
    faults.fail_at(FaultKind::kWrite, 1, true, ENOSPC);
  }
  void expect_no_temp() {
    for (const auto& e : mp.entries("ARCH/NEWS")) {
      EXPECT_NE(e.rfind(kTempPrefix, 0), 0u) << e;
    }
  }

  TestPlatform mp;
  FaultPlatform faults{mp};
  RunContext ctx;
  ArchiveRun run{ctx};
  ArchiveWork work;
};

TEST_F(WriterTest, MessageFilePath) {
  const struct {
    const char* mail_dir;
    std::int32_t number;
    const char* path;
    const char* report;  // expected single report line's name, or nullptr
    int report_category;
  } rows[] = {
      {"C:\\BBS\\MAIL\\", 1234, "C:\\BBS\\MAIL\\MAIL4\\M_001234.MES", nullptr, 0},
      {"C:\\BBS\\MAIL\\", 1000, "C:\\BBS\\MAIL\\MAIL0\\M_001000.MES", nullptr, 0},
      {"C:\\BBS\\MAIL\\", 100000, "C:\\BBS\\MAIL\\MAIL0\\M_100000.MES", nullptr, 0},
      {"C:\\BBS\\MAIL\\", 999, "C:\\BBS\\MAIL\\MAIL9\\M_000999.MES", nullptr, 0},
      {"C:\\BBS\\MAIL\\", 100, "C:\\BBS\\MAIL\\MAIL0\\M_000100.MES", nullptr, 0},
      {"C:\\BBS\\MAIL\\", 12345, "C:\\BBS\\MAIL\\MAIL5\\M_012345.MES", nullptr, 0},
      {"C:\\BBS\\MAIL\\", 1234567, "C:\\BBS\\MAIL\\MAIL7\\M_1234567.MES", nullptr, 0},
      {"C:\\BBS\\MAIL\\", 99, "C:\\BBS\\MAIL\\MAIL9\\99.MES", "99", 1},
      {"C:\\BBS\\MAIL\\", -5, "C:\\BBS\\MAIL\\MAIL5\\-5.MES", "-5", 1},
      {"/bbs/mail/", 1234, "/bbs/mail/mail4\\M_001234.MES", nullptr, 0},
      {"C:\\BBS\\MAIL", 1234, "C:\\BBS\\MAIL4\\M_001234.MES", "C:/BBS/MAIL", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.mail_dir) + " " + std::to_string(r.number));
    ctx.report.clear();
    ctx.host.mail_dir = r.mail_dir;
    work.record.msg_number = r.number;
    build_message_file_path(ctx, work, CategorySlot(1));
    EXPECT_EQ(work.message_file_path, r.path);
    if (r.report == nullptr) {
      EXPECT_TRUE(ctx.report.empty());
    } else {
      ASSERT_EQ(ctx.report.size(), 1u);
      const std::string text = r.report_category == 0 ? ctx.message(Text::kPathWithoutSlash)
                                                      : ctx.message(Text::kMessageNumberTooSmall);
      EXPECT_EQ(ctx.report[0].text, line(r.report, " ", text, "\n"));
      EXPECT_EQ(ctx.report[0].category, r.report_category);
    }
  }
}

TEST_F(WriterTest, ArchivesHeaderAndTextWithoutLeadingRLines) {
  add_host(1234, "R:A\r\nR:B\r\nR:C\r\n\r\nHello\r\nR: later\r\n");
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  const std::string expected = header("Weekly keps") + "\r\nHello\r\nR: later\r\n";
  EXPECT_EQ(mp.contents("ARCH/NEWS/001234"), expected);
  DosDate d = 0;
  DosTime t = 1;
  ASSERT_TRUE(mp.stamp_of("ARCH/NEWS/001234", d, t));
  EXPECT_EQ(d, make_dos_date(1995, 3, 5));
  EXPECT_EQ(t, 0);
  EXPECT_EQ(list(), std::vector<std::string>{"001234"});
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text,
            line("001234", std::to_string(expected.size()), "- > ", "Weekly keps\n"));
  EXPECT_EQ(ctx.report[0].category, 1);
  EXPECT_EQ(mp.entries("ARCH/NEWS"), std::vector<std::string>{"001234"});
}

// A run killed between the rename and the stamp would leave an archive the
// purge and the remote commands never take for the server's: the file is
// stamped before it takes its name.
TEST_F(WriterTest, ArchiveIsStampedBeforeItTakesItsName) {
  const struct {
    OverwriteMode mode;
    bool earlier;  // a file of that name is already there
  } rows[] = {{OverwriteMode::kNewName, false},
              {OverwriteMode::kReplace, false},
              {OverwriteMode::kReplace, true}};
  add_host(1234, "the message text\r\n");
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(static_cast<int>(r.mode)) +
                 (r.earlier ? " over an earlier file" : ""));
    mp.delete_file("ARCH/NEWS/001234").ignore_error();
    if (r.earlier) mp.add_file("ARCH/NEWS/001234", "earlier", make_dos_date(1995, 1, 2), 0);
    list().assign({"OTHER"});
    ctx.report.clear();
    cat().overwrite_mode = r.mode;
    set_record(1234, "Weekly keps");
    ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
    DosDate d = 0;
    DosTime t = 1;
    ASSERT_TRUE(mp.stamp_of("ARCH/NEWS/001234", d, t));
    EXPECT_EQ(d, make_dos_date(1995, 3, 5));
    EXPECT_EQ(t, 0);
    EXPECT_EQ(mp.times_at_rename, std::vector<DosTime>{0});
    mp.times_at_rename.clear();
    ASSERT_EQ(ctx.report.size(), 1u);
    const std::string expected = header("Weekly keps") + "the message text\r\n";
    EXPECT_EQ(ctx.report[0].text,
              line("001234", std::to_string(expected.size()), "- > ", "Weekly keps\n"));
    expect_no_temp();
  }
}

TEST_F(WriterTest, LongRLineEndsTheSkippingWithItsTail) {
  const std::string r_line = "R:" + std::string(78, 'x') + std::string(20, 'y');
  add_host(1234, r_line + "\r\nR:next\r\n");
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  EXPECT_EQ(mp.contents("ARCH/NEWS/001234"),
            header("Weekly keps") + std::string(20, 'y') + "\r\nR:next\r\n");
}

TEST_F(WriterTest, SizeTestAgainstTheMinimum) {
  const std::string body = "body\r\n";
  const auto size = static_cast<std::int16_t>(header("Weekly keps").size() + body.size());
  const struct {
    std::int16_t min;
    bool kept;
  } rows[] = {{size, false},
              {static_cast<std::int16_t>(size + 1), false},
              {static_cast<std::int16_t>(size - 1), true},
              {-3, true}};
  add_host(1234, body);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.min);
    mp.delete_file("ARCH/NEWS/001234").ignore_error();
    list().clear();
    ctx.report.clear();
    list().push_back("OTHER");  // no purge
    run.min_archive_size = r.min;
    set_record(1234, "Weekly keps");
    ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
    EXPECT_EQ(mp.has_file("ARCH/NEWS/001234"), r.kept);
    EXPECT_EQ(ctx.report.size(), r.kept ? 1u : 0u);
    EXPECT_EQ(list(), r.kept ? (std::vector<std::string>{"OTHER", "001234"})
                             : std::vector<std::string>{"OTHER"});
    expect_no_temp();
  }
}

TEST_F(WriterTest, ReportShowsTheNamedTitleCutTo38) {
  cat().name_rule = "*";
  set_record(1234, "Re: a very long title about the weekly orbital elements");
  add_host(1234, "body of the message\r\n");
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].category, 1);
  EXPECT_NE(ctx.report[0].text.find("- > RE__A_VERY_LONG_TITLE_ABOUT_THE_WEEKLY\n"),
            std::string::npos)
      << ctx.report[0].text;
  EXPECT_EQ(ctx.report[0].text.rfind("VERY_LON ", 0), 0u);
  // The file's first line is the title as read.
  const auto text = mp.contents("ARCH/NEWS/VERY_LON");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("Re: a very long title about the weekly orbital elements\r\n", 0), 0u);
}

TEST_F(WriterTest, OuiReplacesOnlyWithALargeEnoughArchive) {
  cat().overwrite_mode = OverwriteMode::kReplace;
  cat().name_rule = "KEPS";
  add_host(1234, "first message text\r\n");
  add_host(1235, "second message text\r\n");
  add_host(1236, "");
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  set_record(1235, "Second");
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  EXPECT_EQ(mp.contents("ARCH/NEWS/KEPS"), header("Second") + "second message text\r\n");
  EXPECT_EQ(list(), std::vector<std::string>{"KEPS"});
  EXPECT_EQ(ctx.report.size(), 2u);

  // Too small: the earlier file stays as it was, and so does its name.
  set_record(1236, "T");
  run.min_archive_size = 40;
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  EXPECT_EQ(mp.contents("ARCH/NEWS/KEPS"), header("Second") + "second message text\r\n");
  EXPECT_EQ(list(), std::vector<std::string>{"KEPS"});
  EXPECT_EQ(ctx.report.size(), 2u);
  expect_no_temp();
}

TEST_F(WriterTest, NonNeverReplacesAFileThatAppeared) {
  add_host(1234, "the message text\r\n");
  list().push_back("OTHER");  // loaded before the file appeared
  mp.add_file("ARCH/NEWS/001234", "someone else's");
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  EXPECT_EQ(mp.contents("ARCH/NEWS/001234"), "someone else's");
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text, line("001234", " ", ctx.message(Text::kCannotCreateArchive),
                                     "/bbs/mail/mail4\\M_001234.MES\n"));
  expect_no_temp();
}

// A full disk is no reason to pass a message over: the scan stops at it, the
// owner and the console are told, and nothing stands under its name.
TEST_F(WriterTest, FullDiskStopsTheScanAtTheMessage) {
  add_host(1234, "the message text\r\n");
  list().push_back("OTHER");
  fill_disk();
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  ASSERT_TRUE(run.scan.stop.stopped);
  EXPECT_FALSE(mp.has_file("ARCH/NEWS/001234"));
  expect_no_temp();
  EXPECT_EQ(mp.entries("ARCH/NEWS"), std::vector<std::string>{});
  EXPECT_EQ(list(), std::vector<std::string>{"OTHER"});
  EXPECT_TRUE(run.scan.stop.stopped);
  EXPECT_EQ(run.scan.stop.number, 1234);
  EXPECT_EQ(run.scan.stop.error, ENOSPC);
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text,
            line("1234", " ", "Arret sur erreur temporaire\n",
                 "ARCH/NEWS/001234 (disque plein), repris a la prochaine execution\n"));
  EXPECT_EQ(mp.console(),
            "VOXT : arret au message n\xF8 1234, ARCH/NEWS/001234 : disque plein ; repris a la "
            "prochaine execution\n");
}

// Temporary errors stop the scan wherever they hit the archive, and so does
// a directory that may not be written; a failure of this name alone is
// reported and the scan goes on.
TEST_F(WriterTest, TemporaryFailuresStopAndOthersAreReported) {
  const struct {
    FaultKind kind;
    int error;
    bool stops;
  } rows[] = {
      {FaultKind::kOpen, ENOSPC, true},        {FaultKind::kOpen, EROFS, true},
      {FaultKind::kOpen, EACCES, true},        {FaultKind::kWrite, EIO, true},
      {FaultKind::kWrite, EDQUOT, true},       {FaultKind::kRename, EIO, true},
      {FaultKind::kRename, EACCES, true},      {FaultKind::kSetStamp, EIO, true},
      {FaultKind::kSetStamp, EACCES, true},    {FaultKind::kRead, EIO, true},
      {FaultKind::kOpen, ENAMETOOLONG, false}, {FaultKind::kRename, EEXIST, false},
      {FaultKind::kRename, EINVAL, false},
  };
  add_host(1234, "the message text\r\n");
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(fault_kind_name(r.kind)) + " " + std::to_string(r.error));
    FaultPlatform fp(mp);
    // The first open is the host's file; a read fault hits it, others the archive.
    fp.fail_at(r.kind, r.kind == FaultKind::kOpen ? 2 : 1, false, r.error);
    RunContext shared(fp);
    ArchiveRun faulty(shared);
    set_up_like_ctx(faulty);
    ArchiveWork w = work;
    EXPECT_EQ(archive_message(faulty, w, CategorySlot(1)), Archived::kDone);
    EXPECT_EQ(faulty.scan.stop.stopped, r.stops);
    EXPECT_FALSE(mp.has_file("ARCH/NEWS/001234"));
    expect_no_temp();
    // No file took the name: an index rebuilt from the list would miss it.
    EXPECT_EQ(shared.name_lists.names[CategorySlot(1)], std::vector<std::string>{"OTHER"});
    ASSERT_EQ(shared.report.size(), 1u);
    std::string lead = ctx.message(Text::kCannotCreateArchive);
    lead.back() = ' ';
    EXPECT_EQ(shared.report[0].text.find(lead) != std::string::npos, !r.stops)
        << shared.report[0].text;
    mp.clear_console();
  }
}

// Where no slot order is kept the archives take their names, and the purge
// deletes, only once the scan is over and one flush has put them on disk. A
// failure then is told as it was during the scan, in the same place of the
// report; one that stops the scan leaves what came after it to the next run.
TEST_F(WriterTest, NamesGivenAfterTheScanFailAsDuringIt) {
  const struct {
    FaultKind kind;
    int error;
    bool stops;
  } rows[] = {
      {FaultKind::kRename, EIO, true},     {FaultKind::kRename, EACCES, true},
      {FaultKind::kRename, EEXIST, false}, {FaultKind::kDelete, EIO, true},
      {FaultKind::kDelete, EPERM, false},
  };
  const auto has = [this](const ReportEntry& line, Text t) {
    std::string text = ctx.message(t);
    text.back() = ' ';
    return line.text.find(text) != std::string::npos;
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(fault_kind_name(r.kind)) + " " + std::to_string(r.error));
    const bool purge = r.kind == FaultKind::kDelete;
    TestPlatform disk;
    disk.set_keeps_slot_order(false);
    disk.set_clock(make_dos_date(1995, 3, 5), make_dos_time(14, 30, 10));
    disk.add_directory("ARCH/NEWS");
    disk.add_file("ARCH/NEWS/OLD", "x", make_dos_date(1990, 1, 1), 0);
    for (const std::int32_t n : {1234, 1235}) {
      disk.add_file("bbs/mail/mail" + std::to_string(n % 10) + "/m_00" + std::to_string(n) + ".mes",
                    "the message text\r\n");
    }
    FaultPlatform fp(disk);
    fp.only_paths([purge](std::string_view path) {
      return !purge || path == "ARCH/NEWS/OLD";
    });
    fp.fail_at(r.kind, 1, false, r.error);
    RunContext shared(fp);
    ArchiveRun faulty(shared);
    set_up_like_ctx(faulty);
    shared.name_lists.names[CategorySlot(1)].clear();
    shared.categories[CategorySlot(1)].keep_months = "1";
    for (const std::int32_t n : {1234, 1235}) {
      set_record(n, "Weekly keps");
      ASSERT_EQ(archive_message(faulty, work, CategorySlot(1)), Archived::kDone);
    }
    // Nothing named, nothing deleted yet.
    EXPECT_TRUE(disk.has_file("ARCH/NEWS/OLD"));
    EXPECT_FALSE(disk.has_file("ARCH/NEWS/001234"));
    EXPECT_FALSE(faulty.scan.stop.stopped);
    ASSERT_EQ(name_written_archives(faulty), Stop::kGoOn);

    EXPECT_EQ(faulty.scan.stop.stopped, r.stops);
    if (r.stops) {
      EXPECT_EQ(faulty.scan.stop.number, 1234);
    }
    EXPECT_EQ(disk.has_file("ARCH/NEWS/OLD"), purge);
    EXPECT_EQ(disk.has_file("ARCH/NEWS/001234"), purge && !r.stops);
    EXPECT_EQ(disk.has_file("ARCH/NEWS/001235"), !r.stops);
    for (const auto& e : disk.entries("ARCH/NEWS")) EXPECT_NE(e.rfind(kTempPrefix, 0), 0u) << e;
    // The rebuild takes the facts of exactly the archives that took their
    // names: one that did not would be indexed with a file's not there.
    std::vector<std::string> facts_of;
    for (const auto& [name, facts] : unpack_written_facts(faulty.writer.written_facts[CategorySlot(1)]))
      facts_of.emplace_back(name);
    std::sort(facts_of.begin(), facts_of.end());
    std::vector<std::string> named;
    for (const char* name : {"001234", "001235"})
      if (disk.has_file(std::string("ARCH/NEWS/") + name)) named.emplace_back(name);
    EXPECT_EQ(facts_of, named);
    std::vector<std::string> got;
    for (const ReportEntry& line : shared.report) got.push_back(line.text);
    if (r.stops) {
      // The purge's line only when it was done; then the stop's.
      ASSERT_EQ(shared.report.size(), purge ? 1u : 2u) << ::testing::PrintToString(got);
      if (!purge) {
        EXPECT_TRUE(has(shared.report[0], Text::kExpiredDeleted));
      }
      EXPECT_NE(shared.report.back().text.find("1234"), std::string::npos);
      EXPECT_EQ(shared.name_lists.incomplete[CategorySlot(1)], purge);
    } else {
      ASSERT_EQ(shared.report.size(), 3u) << ::testing::PrintToString(got);
      EXPECT_TRUE(has(shared.report[0], purge ? Text::kCannotDeleteExpired : Text::kExpiredDeleted));
      if (!purge) {
        EXPECT_EQ(shared.report[1].text, line("001234", " ", ctx.message(Text::kCannotCreateArchive),
                                              "/bbs/mail/mail4\\M_001234.MES\n"));
      }
      EXPECT_NE(shared.report[2].text.find("001235"), std::string::npos);
    }
  }
}

// The renames of different directories may be made at once, so one that
// comes after a stop in the spool's order may have been made before the stop
// was known: it is undone, as the scan takes its message again.
TEST_F(WriterTest, AStopUndoesTheNamesGivenPastIt) {
  for (const bool undo_fails : {false, true}) {
    SCOPED_TRACE(undo_fails ? "the undo fails" : "undone");
    TestPlatform disk;
    disk.set_keeps_slot_order(false);
    disk.set_clock(make_dos_date(1995, 3, 5), make_dos_time(14, 30, 10));
    disk.add_directory("ARCH/NEWS");
    disk.add_directory("ARCH/TECH");
    const struct {
      std::int32_t number;
      int category;
    } messages[] = {{1234, 1}, {1235, 2}, {1236, 1}};
    for (const auto& m : messages) {
      disk.add_file("bbs/mail/mail" + std::to_string(m.number % 10) + "/m_00" +
                        std::to_string(m.number) + ".mes",
                    "the message text\r\n");
    }
    FaultPlatform fp(disk);
    fp.only_paths([](std::string_view path) {
      return path.find("ARCH/NEWS/") == 0 || path == "ARCH/TECH/001235";
    });
    fp.fail_at(FaultKind::kRename, 1, false, EIO);
    // The deletes counted: 1234's temporary file, then 1235 undone.
    if (undo_fails) fp.fail_at(FaultKind::kDelete, 2, false, EIO);
    RunContext shared(fp);
    ArchiveRun faulty(shared);
    set_up_like_ctx(faulty);
    shared.category_count = 2;
    shared.categories[CategorySlot(2)] = cat();
    shared.categories[CategorySlot(2)].path_dir = "ARCH/TECH/";
    shared.name_lists.names[CategorySlot(2)] = {"OTHER"};
    faulty.spool.open(fp, {});
    ASSERT_TRUE(faulty.spool.is_open());
    for (const auto& m : messages) {
      set_record(m.number, "Weekly keps");
      ASSERT_EQ(archive_message(faulty, work, CategorySlot(m.category)), Archived::kDone);
    }
    if (undo_fails) {
      // The spool stays: the next run finishes the renames and takes up
      // again the message that stopped the run.
      ASSERT_EQ(name_written_archives(faulty), Stop::kFatal);
      faulty.spool.drop();
      RunContext again_ctx(disk);
      ArchiveRun again(again_ctx);
      set_up_like_ctx(again);
      again_ctx.category_count = 2;
      again_ctx.categories = shared.categories;
      ASSERT_EQ(recover_spool(again), Stop::kGoOn);
      EXPECT_EQ(again.spool.done_messages(), (std::vector<std::int32_t>{1235, 1236}));
      EXPECT_TRUE(disk.has_file("ARCH/TECH/001235"));
      EXPECT_TRUE(disk.has_file("ARCH/NEWS/001236"));
      EXPECT_FALSE(disk.has_file("ARCH/NEWS/001234"));
      continue;
    }
    ASSERT_EQ(name_written_archives(faulty), Stop::kGoOn);
    ASSERT_TRUE(faulty.scan.stop.stopped);
    EXPECT_EQ(faulty.scan.stop.number, 1234);
    for (const char* dir : {"ARCH/NEWS", "ARCH/TECH"}) {
      EXPECT_EQ(disk.entries(dir), std::vector<std::string>{}) << dir;
    }
    EXPECT_EQ(faulty.writer.tally.archived, 0);
    EXPECT_EQ(shared.name_lists.names[CategorySlot(2)], std::vector<std::string>{"OTHER"});
    EXPECT_EQ(unpack_written_facts(faulty.writer.written_facts[CategorySlot(2)]).size(), 0u);
    ASSERT_EQ(shared.report.size(), 1u);
    EXPECT_NE(shared.report[0].text.find("1234"), std::string::npos) << shared.report[0].text;
    faulty.spool.drop();
  }
}

// Where names wait, the spool's records of the archives may wait in its
// buffer during the scan, but all of them are on the spool before the flush
// that precedes the renames: a cut after a rename leaves its record.
TEST_F(WriterTest, EveryWaitingArchiveIsOnTheSpoolBeforeTheFlush) {
  class SpoolAtSync : public MemoryPlatform {
   public:
    std::vector<std::size_t> archives_on_spool;
    Status sync_all() override {
      Spool spool;
      archives_on_spool.push_back(read_spool(*this, spool) ? spool.archives.size() : 0);
      return MemoryPlatform::sync_all();
    }
  };
  SpoolAtSync disk;
  disk.set_keeps_slot_order(false);
  disk.add_directory("ARCH/NEWS");
  RunContext shared(disk);
  ArchiveRun other(shared);
  set_up_like_ctx(other);
  other.spool.open(disk, {});
  ASSERT_TRUE(other.spool.is_open());
  for (const std::int32_t n : {1234, 1235}) {
    disk.add_file("bbs/mail/mail" + std::to_string(n % 10) + "/m_00" + std::to_string(n) + ".mes",
                  "the message text\r\n");
    set_record(n, "Weekly keps");
    ASSERT_EQ(archive_message(other, work, CategorySlot(1)), Archived::kDone);
  }
  ASSERT_EQ(name_written_archives(other), Stop::kGoOn);
  EXPECT_EQ(disk.archives_on_spool, std::vector<std::size_t>{2});
  EXPECT_TRUE(disk.has_file("ARCH/NEWS/001234"));
  EXPECT_TRUE(disk.has_file("ARCH/NEWS/001235"));
}

// A date the disk will not tell: the archive, written today, still gets the
// server's stamp, without which no purge and no owner could delete it.
TEST_F(WriterTest, ArchiveWhoseDateCannotBeReadIsStampedAllTheSame) {
  add_host(1234, "the message text\r\n");
  mp.set_today({1995, 3, 7});
  FaultPlatform fp(mp);
  fp.fail_at(FaultKind::kGetStamp, 1, true, EIO);
  RunContext shared(fp);
  ArchiveRun faulty(shared);
  set_up_like_ctx(faulty);
  ArchiveWork w = work;
  EXPECT_EQ(archive_message(faulty, w, CategorySlot(1)), Archived::kDone);
  DosDate date = 0;
  DosTime time = 1;
  ASSERT_TRUE(mp.stamp_of("ARCH/NEWS/001234", date, time));
  EXPECT_EQ(date, make_dos_date(1995, 3, 7));
  EXPECT_EQ(time, 0);
}

// The free space is asked once a run where archives go while it is far from
// the limit, and again for each archive once what the run wrote could bring
// it near.
TEST_F(WriterTest, FreeSpaceIsAskedAgainOnlyNearTheLimit) {
  class CountingPlatform : public MemoryPlatform {
   public:
    std::int64_t free_space(std::string_view dir) override {
      ++asked;
      return MemoryPlatform::free_space(dir);
    }
    int asked = 0;
  };
  const struct {
    std::uint64_t capacity;
    int asked;  // for three archives, each looking at three places (two the same)
  } rows[] = {{std::uint64_t{1} << 40, 2}, {std::uint64_t{4} << 20, 9}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.capacity);
    CountingPlatform disk;
    disk.add_directory("ARCH/NEWS");
    disk.set_capacity(r.capacity);
    RunContext shared(disk);
    ArchiveRun faulty(shared);
    set_up_like_ctx(faulty);
    for (const std::int32_t n : {1234, 1235, 1236}) {
      std::string digits = std::to_string(n);
      disk.add_file("bbs/mail/mail" + digits.substr(3) + "/m_00" + digits + ".mes", "text\r\n");
      set_record(n, "Weekly keps");
      ASSERT_EQ(archive_message(faulty, work, CategorySlot(1)), Archived::kDone);
    }
    EXPECT_EQ(faulty.writer.tally.archived, 3);
    EXPECT_EQ(disk.asked, r.asked);
  }
}

// On a disk: the archive has no name until it is whole (no temporary file
// ever stands in the directory), and its text, copied past the R: lines in
// blocks, is the host's with CR LF line ends, however long.
TEST(WriterOnDisk, ArchiveIsTheHostTextWithCrLfWhateverItsLength) {
  auto env = make_test_platform(PlatformKind::kPosix);
  ASSERT_NE(env, nullptr);
  Platform& disk = *env->platform;
  const std::string root = env->root + "/";
  ASSERT_TRUE(disk.make_directory(root + "mail"));
  ASSERT_TRUE(disk.make_directory(root + "mail/mail4"));
  ASSERT_TRUE(disk.make_directory(root + "NEWS"));
  std::string body, archived;
  for (int i = 0; i < 3000; ++i) {
    const std::string line = "line " + std::to_string(i) + std::string(i % 97, 'x');
    body += line + (i % 2 ? "\r\n" : "\n");
    archived += line + "\r\n";
  }
  {
    auto host = disk.open_file(root + "mail/mail4/M_001234.MES", "wb");
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->write("R:951230/1200Z @:F6ABC\r\nR:second\r\n" + body));
    ASSERT_TRUE(host->close());
  }
  RunContext shared(disk);
  ArchiveRun faulty(shared);
  test::fill_tagged_catalogue(shared);
  shared.category_count = 1;
  faulty.min_archive_size = 10;
  shared.host.mail_dir = root + "mail/";
  shared.categories[CategorySlot(1)].path_dir = root + "NEWS/";
  shared.categories[CategorySlot(1)].name_rule = "@";
  shared.categories[CategorySlot(1)].overwrite_mode = OverwriteMode::kNewName;
  shared.categories[CategorySlot(1)].keep_months = "0";
  shared.name_lists.names[CategorySlot(1)] = {"OTHER"};
  ArchiveWork work;
  work.record.msg_number = 1234;
  work.record.title = "Weekly keps";
  work.record.origin_id = "F6ABC";
  work.record.sender = "F1XYZ";
  ASSERT_EQ(archive_message(faulty, work, CategorySlot(1)), Archived::kDone);
  ASSERT_EQ(name_written_archives(faulty), Stop::kGoOn);
  EXPECT_EQ(faulty.writer.tally.archived, 1);
  auto out = disk.open_file(root + "NEWS/001234", "rb");
  ASSERT_NE(out, nullptr);
  std::string got(static_cast<std::size_t>(out->length()), '\0');
  ASSERT_EQ(out->read(got.data(), got.size()), got.size());
  EXPECT_EQ(got, "Weekly keps\r\nfrom  F6ABC  by  F1XYZ\r\n" + archived);
  FoundFile entry;
  std::vector<std::string> names;
  for (auto search = disk.find_first(root + "NEWS/*.*", kAttrPlain, entry);
       search && names.size() < 5;) {
    names.push_back(entry.disk_name);
    if (!disk.find_next(*search, entry)) break;
  }
  EXPECT_EQ(names, std::vector<std::string>{"001234"});
}

TEST_F(WriterTest, FailedWriteInOuiKeepsTheEarlierFile) {
  cat().overwrite_mode = OverwriteMode::kReplace;
  cat().name_rule = "KEPS";
  add_host(1234, "first message text\r\n");
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  const auto before = mp.contents("ARCH/NEWS/KEPS");
  fill_disk();
  set_record(1234, "Again");
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  ASSERT_TRUE(run.scan.stop.stopped);
  EXPECT_EQ(mp.contents("ARCH/NEWS/KEPS"), before);
  EXPECT_EQ(list(), std::vector<std::string>{"KEPS"});
  EXPECT_EQ(mp.entries("ARCH/NEWS"), std::vector<std::string>{"KEPS"});
  ASSERT_EQ(ctx.report.size(), 2u);
  EXPECT_NE(ctx.report[1].text.find("Arret sur erreur temporaire "), std::string::npos);
}

TEST_F(WriterTest, MissingHostFileStopsBeforeThePurge) {
  mp.add_directory("bbs/mail/mail4");
  mp.add_file("ARCH/NEWS/OLD", "x", make_dos_date(1990, 1, 1), 0);
  cat().keep_months = "1";
  EXPECT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kNoHostFile);
  EXPECT_TRUE(mp.has_file("ARCH/NEWS/OLD"));
  EXPECT_TRUE(list().empty());
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text.rfind("/bbs/mail/mail4\\M_001234.MES", 0), 0u);
  EXPECT_NE(ctx.report[0].text.find(" " + ctx.message(Text::kHostMessageFileMissing)),
            std::string::npos)
      << ctx.report[0].text;
}

TEST_F(WriterTest, PurgeRunsWhileTheListIsEmpty) {
  mp.add_file("ARCH/NEWS/OLD", "x", make_dos_date(1990, 1, 1), 0);
  mp.add_file("ARCH/NEWS/001234", "kept", make_dos_date(1995, 3, 1), make_dos_time(9, 0, 0));
  cat().keep_months = "1";
  add_host(1234, "the message text\r\n");
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  EXPECT_FALSE(mp.has_file("ARCH/NEWS/OLD"));
  EXPECT_EQ(list(), (std::vector<std::string>{"001234", "001234.1"}));
  EXPECT_TRUE(mp.has_file("ARCH/NEWS/001234.1"));

  // Not again while the list holds names.
  mp.add_file("ARCH/NEWS/OLD2", "x", make_dos_date(1990, 1, 1), 0);
  set_record(1234, "again");
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  EXPECT_TRUE(mp.has_file("ARCH/NEWS/OLD2"));
}

// A directory gone from under the category takes no message: the scan stops
// there, and standard error tells the sysop what to mend.
TEST_F(WriterTest, ArchiveDirectoryGoneStopsTheScan) {
  cat().path_dir = "ARCH/NONE/";
  add_host(1234, "the message text\r\n");
  EXPECT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  EXPECT_TRUE(run.scan.stop.stopped);
  EXPECT_EQ(run.scan.stop.error, ENOENT);
  ASSERT_EQ(ctx.report.size(), 1u);
  EXPECT_EQ(ctx.report[0].text,
            line("1234", " ", "Arret sur erreur temporaire\n",
                 "ARCH/NONE/ (introuvable), repris a la prochaine execution\n"));
  EXPECT_NE(mp.errors().find("voxt: stopped at message 1234: 'ARCH/NONE/': "), std::string::npos)
      << mp.errors();
  EXPECT_NE(mp.errors().find("the archive directory is missing"), std::string::npos);
}

// Only a file missing from a mail directory that is there is the host's
// removal, reported and passed over. Any other failure to open it (an I/O
// error, no access, too many files open, no mail directory) stops the scan
// at the message, which the next run takes again.
TEST_F(WriterTest, OnlyAMissingFileInItsDirectoryIsPassedOver) {
  const struct {
    int error;       // of the open; 0: the file is simply not there
    bool directory;  // the message's directory is there
    bool stops;
    const char* stderr_has;
  } rows[] = {
      {0, true, false, ""},
      {0, false, true, "mail directory is missing"},
      {EIO, true, true, "Input/output error"},
      {EACCES, true, true, "give it read access"},
      {EMFILE, true, true, "Too many open files"},
      {ENOMEM, true, true, "Cannot allocate memory"},
      {ENOTDIR, true, true, "mail directory is missing"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.error) + (r.directory ? " dir" : " no dir"));
    MemoryPlatform disk;
    disk.add_directory("ARCH/NEWS");
    if (r.directory) disk.add_directory("bbs/mail/mail4");
    if (r.error != 0) disk.add_file("bbs/mail/mail4/m_001234.mes", "the message text\r\n");
    FaultPlatform fp(disk);
    if (r.error != 0) fp.fail_at(FaultKind::kOpen, 1, false, r.error);
    RunContext shared(fp);
    ArchiveRun faulty(shared);
    set_up_like_ctx(faulty);
    ArchiveWork w = work;
    EXPECT_EQ(archive_message(faulty, w, CategorySlot(1)), Archived::kNoHostFile);
    EXPECT_EQ(faulty.scan.stop.stopped, r.stops);
    ASSERT_EQ(shared.report.size(), 1u);
    EXPECT_EQ(shared.report[0].text.find(
                  ctx.message(Text::kHostMessageFileMissing).substr(0, 20)) != std::string::npos,
              !r.stops)
        << shared.report[0].text;
    EXPECT_NE(disk.errors().find(r.stderr_has), std::string::npos) << disk.errors();
    EXPECT_EQ(disk.errors().empty(), !r.stops) << disk.errors();
  }
}

TEST_F(WriterTest, NoNameWritesNothing) {
  cat().name_rule = "KEPS";
  for (int i = 0; i < kMaxNames; ++i) list().push_back("N" + std::to_string(i));
  add_host(1234, "the message text\r\n");
  EXPECT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  EXPECT_EQ(ctx.report.size(), 1u);
  EXPECT_TRUE(mp.entries("ARCH/NEWS").empty());
}

TEST_F(WriterTest, TraceCodesInDebugMode) {
  ctx.debug_mode = true;
  cat().name_rule = "*";
  add_host(1234, "the message text\r\n");
  ASSERT_EQ(archive_message(run, work, CategorySlot(1)), Archived::kDone);
  const auto trace = mp.contents("debug.jor");
  ASSERT_TRUE(trace);
  std::vector<int> codes;
  for (std::size_t pos = 0; pos < trace->size();) {
    codes.push_back(std::stoi(trace->substr(pos)));
    const std::size_t end = trace->find('\n', pos);
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  const auto at = [&](Trace t) {
    return std::find(codes.begin(), codes.end(), static_cast<int>(t)) - codes.begin();
  };
  // What a reader of debug.jor relies on: the operation's own code first,
  // then a line from each step it took, the stamp after the write it marks.
  ASSERT_FALSE(codes.empty());
  EXPECT_EQ(codes.front(), static_cast<int>(Trace::kArchiveMessage));
  const auto end = static_cast<std::ptrdiff_t>(codes.size());
  for (Trace step : {Trace::kBuildMessageFilePath, Trace::kIndexName, Trace::kPurgeDirectory,
                     Trace::kNameByTitle, Trace::kSkipTitlePrefixes, Trace::kNoteDirectoryName,
                     Trace::kWriteArchive, Trace::kStampFile}) {
    EXPECT_LT(at(step), end) << static_cast<int>(step);
  }
  EXPECT_LT(at(Trace::kWriteArchive), at(Trace::kStampFile));
}

}  // namespace
}  // namespace voxt
