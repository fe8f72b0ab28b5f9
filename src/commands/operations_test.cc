/*
 * Runs the delete, join, move and rename commands on an in-memory disk and compares what they
 * leave behind: report lines, journal entries, console echo and files. Most tests share the
 * fixture's disk and context, where F6ABC owns ARCH/BBS and ARCH/TECH and F1XYZ owns OTHER. Tests
 * that need a disk refusing calls, losing power or starting afresh build their own and copy the
 * fixture's catalogue and categories into a new context. Refusals are mostly checked by taking a
 * snapshot before the command and comparing it afterwards.
 */
#include "commands/operations.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "commands/commands_test_support.h"
#include "core/services.h"
#include "testing/fault_platform.h"

namespace voxt::test {
namespace {

using Names = std::vector<std::string>;

// The two helpers give files the same date and differ in the time alone, because the time of day
// is what decides whether a delete or a join accepts a file as the server's.
class OperationsTest : public CommandsTest {
 protected:
  void server_file(const std::string& path, std::string_view bytes = "text\r\n") {
    mp.add_file(path, bytes, kOldDate, kServerTime);
  }
  void foreign_file(const std::string& path, std::string_view bytes = "text\r\n") {
    mp.add_file(path, bytes, kOldDate, kForeignTime);
  }
};

// ---- the disk refusing a step ------------------------------------------------

// A file the disk will not open or delete once the checks passed: the owner
// is told with the cause (never "not found" for a file that is there), the
// file stays whole, no text stands twice, and the journal tells only of what
// happened.
TEST_F(OperationsTest, AStepTheDiskRefusesIsToldAndUndone) {
  // EIO is the error injected below, and its cause is told in the catalogue's language after the
  // failure text. The line names the source A, even for a join into T.
  const std::string fail = line("A", Text::kFailure, "(erreur d'entree-sortie)\n");
  const struct {
    const char* what;
    FaultKind kind;
    void (Operations::*command)(const std::vector<std::string>&);
    Names names;
    Names lines;
    // What the journal holds follows how far the step got. A join whose source cannot be deleted
    // had already appended to T and cut it back, so T is still noted as changed; one whose source
    // did not open never touched T and notes nothing. A move whose source stays has its copy in
    // place, hence R3 for the destination but no R0 for A.
    Names journal;
  } rows[] = {
      {"@D, delete", FaultKind::kDelete, &Operations::remove, {"A"}, {fail}, {}},
      {"@D, open", FaultKind::kOpen, &Operations::remove, {"A"}, {fail}, {}},
      {"@F, source delete", FaultKind::kDelete, &Operations::join, {"T", "A"},
       {line("T", Text::kJoinStart), fail}, {"R3 T"}},
      {"@F, source open", FaultKind::kOpen, &Operations::join, {"T", "A"},
       {line("T", Text::kJoinStart), fail}, {}},
      {"@M, source delete", FaultKind::kDelete, &Operations::move, {"A", "ARCH/TECH/A"}, {fail},
       {"R3 ARCH/TECH/A"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts from a new disk and context, so neither files nor report lines of one row
    // reach the next.
    MemoryPlatform disk;
    disk.add_directory("ARCH/BBS");
    disk.add_directory("ARCH/TECH");
    disk.add_file("ARCH/BBS/T", "T1\r\n", kOldDate, kServerTime);
    disk.add_file("ARCH/BBS/A", "A1\r\n", kOldDate, kServerTime);
    FaultPlatform fp(disk);
    // Only calls on the source fail. The join's target and the move's copy work normally, which
    // lets the join append and then undo, and lets the move put its copy in place before the
    // delete is refused.
    fp.only_paths([](std::string_view path) { return path == "ARCH/BBS/A"; });
    fp.fail_at(row.kind, 1, true, EIO);
    RunContext run(fp);
    // A new context has neither texts nor directories of its own to match; with the fixture's,
    // line() and the paths in the table hold for this run too.
    run.catalogue = ctx.catalogue;
    run.categories = ctx.categories;
    run.category_count = ctx.category_count;
    CommandParts run_parts(run);
    (run_parts.on(1, "F6ABC").*row.command)(row.names);
    Names got;
    for (const ReportEntry& e : run.report) got.push_back(e.text);
    EXPECT_EQ(got, row.lines);
    Names journal;
    for (const JournalEntry& e : run_parts.entries())
      journal.push_back(std::string(mark_text(e.mark)) + " " + e.name);
    EXPECT_EQ(journal, row.journal);
    // The source keeps its bytes in all five rows, and T is back to its four bytes even where A1
    // had been appended.
    EXPECT_EQ(disk.contents("ARCH/BBS/A"), "A1\r\n");
    EXPECT_EQ(disk.contents("ARCH/BBS/T"), "T1\r\n");
  }
}

// ---- @D --------------------------------------------------------------------

TEST_F(OperationsTest, DeleteGoesFromTheLastNameToTheFirst) {
  for (const char* n : {"A", "B", "C"}) server_file(std::string("ARCH/BBS/") + n);

  parts.on(1, "F6ABC").remove({"A", "B", "C"});

  // One line spelled out, so the layout itself is pinned.
  ASSERT_EQ(ctx.report.size(), 3u);
  // The name takes one column and 35 blanks follow, so the text starts at offset 36. T34 is the
  // tagged catalogue's entry for Text::kDeletedBy, as the comparison below confirms.
  EXPECT_EQ(ctx.report[0].text,
            "C" + std::string(26 + 9, ' ') + "T34 F6ABC\n");  // laid out by hand once
  EXPECT_EQ(texts(),
            (Names{line("C", Text::kDeletedBy, "F6ABC\n"), line("B", Text::kDeletedBy, "F6ABC\n"),
                   line("A", Text::kDeletedBy, "F6ABC\n")}));
  for (const ReportEntry& e : ctx.report) EXPECT_EQ(e.category, 1);
  EXPECT_EQ(journal(), (Names{"R0 C", "R0 B", "R0 A"}));
  // The last field is the entry's position in the journal, counted from 0, and so follows the
  // order of deletion, not that of the names.
  EXPECT_EQ(mp.console(), "R0  C  0\nR0  B  1\nR0  A  2\n");
  for (const char* n : {"A", "B", "C"}) EXPECT_FALSE(mp.has_file(std::string("ARCH/BBS/") + n));
}

TEST_F(OperationsTest, DeleteRefusesWhatTheServerDidNotWrite) {
  foreign_file("ARCH/BBS/NEWS.TXT");                                       // 10:15:00
  // Two seconds past midnight is the smallest time after 00:00:00 that a DOS stamp can hold, so
  // the test for a server file must be exact and not a matter of being close to midnight.
  mp.add_file("ARCH/BBS/SEC.TXT", "x", kOldDate, make_dos_time(0, 0, 2));  // 00:00:02
  mp.add_directory("ARCH/BBS/SUB");
  const auto before = snapshot();

  parts.on(1, "F6ABC").remove({"NEWS.TXT", "MISSING", "SUB", "SEC.TXT"});

  // The lines come in reverse order of the names. A directory is told as missing, not as foreign,
  // and no refusal keeps the remaining names from being tried.
  EXPECT_EQ(texts(), (Names{line("SEC.TXT", Text::kDeleteRefusedForeign),
                            line("SUB", Text::kDeleteTargetMissing),
                            line("MISSING", Text::kDeleteTargetMissing),
                            line("NEWS.TXT", Text::kDeleteRefusedForeign)}));
  EXPECT_TRUE(parts.entries().empty());
  EXPECT_EQ(mp.console(), "");
  EXPECT_EQ(snapshot(), before);
}

TEST_F(OperationsTest, DeleteKeepsAFourteenCharacterPlusNameWhole) {
  // Sixteen characters do not fit 8.3, yet the delete goes through: the DOS rule binds names a
  // command creates, not names of files already there.
  server_file("ARCH/BBS/ABCDEFGHIJKLMNOP");
  parts.on(1, "F6ABCDEF").remove({"ABCDEFGHIJKLMNOP"});
  EXPECT_EQ(texts(), (Names{line("ABCDEFGHIJKLMNOP", Text::kDeletedBy, "F6ABCDEF\n")}));
  EXPECT_EQ(journal(), (Names{"R0 ABCDEFGHIJKLMNOP"}));
}

// ---- @F --------------------------------------------------------------------

TEST_F(OperationsTest, JoinSkipsAForeignSourceAndAppendsTheNext) {
  server_file("ARCH/BBS/T", "T1\r\n");
  foreign_file("ARCH/BBS/A", "A1\r\n");
  // Text mode: CRs are dropped and put back, reading stops at Ctrl-Z.
  server_file("ARCH/BBS/B", "B1\r\nB2\r\n\x1aJUNK");

  // A foreign source is told and passed over while the join goes on to B. This differs from a
  // missing source, which ends the join.
  parts.on(1, "F6ABC").join({"T", "A", "B"});

  EXPECT_EQ(texts(), (Names{line("T", Text::kJoinStart), line("A", Text::kJoinRefusedForeign),
                            line("B", Text::kJoinedBy, "F6ABC\n")}));
  // B's text is taken up to its Ctrl-Z, so JUNK does not reach the target, and each line ends in a
  // single CR LF again.
  EXPECT_EQ(mp.contents("ARCH/BBS/T"), "T1\r\nB1\r\nB2\r\n");
  EXPECT_EQ(time_of("ARCH/BBS/T"), 0) << "the target is stamped after the append";
  EXPECT_EQ(mp.contents("ARCH/BBS/A"), "A1\r\n");
  EXPECT_FALSE(mp.has_file("ARCH/BBS/B"));
  // The target's line must be renewed: its size and date changed.
  EXPECT_EQ(journal(), (Names{"R0 B", "R3 T"}));
  // T gets one entry, after those of its sources, because its size and date are settled once the
  // last append is done.
  EXPECT_EQ(mp.console(), "R0  B  0\nR3  T  1\n");
}

// The target's stamp is on disk with its text, whichever way the disk keeps
// order: a cut right after the join takes neither.
TEST_F(OperationsTest, JoinLeavesItsTargetStampedOnDisk) {
  for (const bool keeps_order : {true, false}) {
    SCOPED_TRACE(keeps_order ? "slot order kept" : "no slot order");
    MemoryPlatform disk;
    disk.set_keeps_slot_order(keeps_order);
    RunContext run(disk);
    run.catalogue = ctx.catalogue;
    run.categories = ctx.categories;
    run.category_count = ctx.category_count;
    CommandParts run_parts(run);
    disk.add_file("ARCH/BBS/T", "T1\r\n", kOldDate, kServerTime);
    disk.add_file("ARCH/BBS/A", "A1\r\n", kOldDate, kServerTime);
    disk.add_file("ARCH/BBS/B", "B1\r\n", kOldDate, kServerTime);
    // The model starts after the three files are in place, so the cut puts at risk what the join
    // itself writes.
    disk.start_power_model();

    run_parts.on(1, "F6ABC").join({"T", "A", "B"});
    disk.restore_power();

    EXPECT_EQ(disk.contents("ARCH/BBS/T"), "T1\r\nA1\r\nB1\r\n");
    DosDate date = 0;
    // Starting from 1 keeps the check for 0 honest: a time that was never filled in would not pass
    // for a stamp.
    DosTime time = 1;
    ASSERT_TRUE(disk.stamp_of("ARCH/BBS/T", date, time));
    EXPECT_EQ(time, 0);
    EXPECT_NE(date, kOldDate) << "the date of the join";
    EXPECT_FALSE(disk.has_file("ARCH/BBS/A"));
    EXPECT_FALSE(disk.has_file("ARCH/BBS/B"));
  }
}

TEST_F(OperationsTest, JoinStopsAtAMissingSource) {
  server_file("ARCH/BBS/T", "T1\r\n");
  server_file("ARCH/BBS/B", "B1\r\n");

  // The missing A ends the join, so B is neither appended nor deleted although it could be.
  // Nothing was appended before that, and T therefore needs no journal entry.
  parts.on(1, "F6ABC").join({"T", "A", "B"});

  EXPECT_EQ(texts(), (Names{line("T", Text::kJoinStart), line("A", Text::kJoinTargetMissing)}));
  EXPECT_EQ(mp.contents("ARCH/BBS/T"), "T1\r\n");
  EXPECT_EQ(time_of("ARCH/BBS/T"), 0);
  EXPECT_EQ(mp.contents("ARCH/BBS/B"), "B1\r\n");
  EXPECT_TRUE(parts.entries().empty());
}

TEST_F(OperationsTest, JoinTargetCases) {
  struct Row {
    // The first two rows stop at the target, before any source is looked at. The third has no
    // source, and the fourth stops at the second T, which is told as missing although the file
    // exists.
    const char* what;
    bool target_exists;
    DosTime target_time;
    Names names;
    Names lines;
  };
  const Row rows[] = {
      {"foreign target", true, kForeignTime, {"T", "B"}, {line("T", Text::kJoinRefusedForeign)}},
      {"missing target", false, 0, {"T", "B"}, {line("T", Text::kJoinTargetMissing)}},
      {"target alone", true, kServerTime, {"T"}, {line("T", Text::kJoinStart)}},
      // Appending the target to itself and deleting it would lose it.
      {"target as source",
       true,
       kServerTime,
       {"T", "T", "B"},
       {line("T", Text::kJoinStart), line("T", Text::kJoinTargetMissing)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryPlatform fresh;
    RunContext run(fresh);
    run.catalogue = ctx.catalogue;
    run.categories = ctx.categories;
    run.category_count = ctx.category_count;
    CommandParts run_parts(run);
    if (row.target_exists) fresh.add_file("ARCH/BBS/T", "T1\r\n", kOldDate, row.target_time);
    fresh.add_file("ARCH/BBS/B", "B1\r\n", kOldDate, kServerTime);

    run_parts.on(1, "F6ABC").join(row.names);

    std::vector<std::string> got;
    for (const ReportEntry& e : run.report) got.push_back(e.text);
    EXPECT_EQ(got, row.lines);
    // B survives in each row for its own reason: the target was refused, B was not named, or the
    // join ended before reaching it.
    EXPECT_EQ(fresh.contents("ARCH/BBS/B"), "B1\r\n");
    if (row.target_exists) {
      EXPECT_EQ(fresh.contents("ARCH/BBS/T"), "T1\r\n");
      DosDate date = 0;
      DosTime time = 1;
      fresh.stamp_of("ARCH/BBS/T", date, time);
      // A refused target must keep its own time. Given the server's stamp, a foreign file would
      // pass as the server's in the next command.
      EXPECT_EQ(time, row.target_time);
    } else {
      EXPECT_FALSE(fresh.has_file("ARCH/BBS/T"));
    }
    EXPECT_TRUE(run_parts.entries().empty());
  }
}

// ---- @M --------------------------------------------------------------------

TEST_F(OperationsTest, MoveCopiesEveryByteWithTheSourceStamp) {
  // The length is given because the text holds a NUL; without it the string would end after five
  // bytes. A move copies in binary, so the Ctrl-Z and what follows it must arrive, unlike in a
  // join.
  const std::string bytes("a\r\nb\x1a\0c\n", 8);
  // This is not the server's time: a move, unlike a delete or a join, accepts a foreign file. The
  // even seconds survive the two-second steps of a DOS time.
  const DosTime time = make_dos_time(13, 37, 42);
  mp.add_file("ARCH/BBS/X", bytes, kOldDate, time);

  parts.on(1, "F6ABC").move({"X", "ARCH/TECH/Y"});

  EXPECT_EQ(texts(), (Names{line("X", Text::kMovedBy, "F6ABC\n")}));
  EXPECT_EQ(mp.contents("ARCH/TECH/Y"), bytes);
  DosDate d = 0;
  DosTime t = 0;
  ASSERT_TRUE(mp.stamp_of("ARCH/TECH/Y", d, t));
  EXPECT_EQ(d, kOldDate);
  EXPECT_EQ(t, time);
  EXPECT_FALSE(mp.has_file("ARCH/BBS/X"));
  // The destination's index learns of the file too.
  EXPECT_EQ(journal(), (Names{"R0 X", "R3 ARCH/TECH/Y"}));
  // The source is noted by its bare name, being in the command's own category, and the destination
  // with its directory, which belongs to another.
  EXPECT_EQ(mp.console(), "R0  X  0\nR3  ARCH/TECH/Y  1\n");
  EXPECT_EQ(mp.entries("ARCH/TECH"), (Names{"Y"})) << "no temporary copy is left";
}

TEST_F(OperationsTest, MoveUsesTheLastTwoNames) {
  server_file("ARCH/BBS/X", "x");
  server_file("ARCH/BBS/Y", "y");
  // Backslashes and case do not matter in the directory part.
  parts.on(1, "F6ABC").move({"X", "Y", "arch\\bbs\\Z"});
  // With three names the first, X, plays no part: it is neither moved nor told. The destination
  // may also lie in the source's own directory.
  EXPECT_EQ(texts(), (Names{line("Y", Text::kMovedBy, "F6ABC\n")}));
  EXPECT_EQ(mp.contents("ARCH/BBS/Z"), "y");
  EXPECT_EQ(mp.contents("ARCH/BBS/X"), "x");
  EXPECT_FALSE(mp.has_file("ARCH/BBS/Y"));
}

TEST_F(OperationsTest, MoveOfOneNameOrAMissingSource) {
  // With a single name there is no destination, so the command stops before looking for X; the
  // second call gets as far as opening it.
  parts.on(1, "F6ABC").move({"X"});
  parts.on(1, "F6ABC").move({"X", "ARCH/TECH/Y"});
  EXPECT_EQ(texts(),
            (Names{line("X", Text::kMoveWithoutTarget), failure("X", Text::kCannotOpenForCopy)}));
  EXPECT_FALSE(mp.has_file("ARCH/TECH/Y"));
  EXPECT_TRUE(parts.entries().empty());
}

TEST_F(OperationsTest, MoveOntoAnExistingFileIsRefused) {
  server_file("ARCH/BBS/X", "x");
  server_file("ARCH/TECH/Y", "old");
  const auto before = snapshot();

  parts.on(1, "F6ABC").move({"X", "ARCH/TECH/Y"});
  parts.on(1, "F6ABC").move({"X", "ARCH/TECH/y"});  // names are case-blind

  // The line names the destination as the command gave it, not the source, since it is the
  // destination that stands in the way.
  EXPECT_EQ(texts(), (Names{line("ARCH/TECH/Y", Text::kMoveTargetExists, " \n"),
                            line("ARCH/TECH/y", Text::kMoveTargetExists, " \n")}));
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(parts.entries().empty());
}

TEST_F(OperationsTest, MoveIgnoresTheSearchPath) {
  // A program called Z on PATH has nothing to do with the archive directory.
  server_file("ARCH/BBS/X", "x");
  server_file("BIN/Z", "tool");
  parts.on(1, "F6ABC").move({"X", "ARCH/TECH/Z"});
  EXPECT_EQ(texts(), (Names{line("X", Text::kMovedBy, "F6ABC\n")}));
  EXPECT_EQ(mp.contents("ARCH/TECH/Z"), "x");
  EXPECT_EQ(mp.contents("BIN/Z"), "tool");
}

// The server's own names, in any case and in every role a command gives a
// name: none of these files is touched, each is refused as a file that
// cannot be opened (as a rename that fails for @R).
TEST_F(OperationsTest, TheServersOwnNamesAreRefusedInEveryRole) {
  const char* own[] = {"BBS.IDX", "bbs.idx", "Bbs.Xdi", "TEMP.$$$", ".~voxtcopy", ".~VOXTCOPY",
                       ".~VOXTCMD", ".~Voxtmove"};
  for (const char* name : own) server_file(std::string("ARCH/BBS/") + name, "own");
  for (const char* name : {"TECH.IDX", "tech.xdi", "TEMP.$$$", ".~VOXTCOPY"}) {
    server_file(std::string("ARCH/TECH/") + name, "own");
  }
  server_file("ARCH/BBS/X", "x");
  server_file("ARCH/BBS/T", "t");
  // The snapshot is taken once, before both loops, so a change made under one name still shows at
  // the end.
  const auto before = snapshot();
  for (const char* name : own) {
    SCOPED_TRACE(name);
    ctx.report.clear();
    parts.on(1, "F6ABC").remove({name});
    parts.on(1, "F6ABC").join({name, "X"});
    parts.on(1, "F6ABC").join({"T", name});
    parts.on(1, "F6ABC").move({name, "ARCH/TECH/Z"});
    parts.on(1, "F6ABC").rename({name, "NEW"});
    parts.on(1, "F6ABC").rename({"X", name});
    // Six commands give seven lines, as the join into T tells its start before it meets the
    // refused name. A rename that is refused for its new name is told under the old one.
    EXPECT_EQ(texts(),
              (Names{line(name, Text::kDeleteTargetMissing), line(name, Text::kJoinTargetMissing),
                     line("T", Text::kJoinStart), line(name, Text::kJoinTargetMissing),
                     failure(name, Text::kCannotOpenForCopy), line(name, Text::kRenameFailed),
                     line("X", Text::kRenameFailed)}));
  }
  // Most of these destinations exist, yet the answer is that the file cannot be opened, not that
  // the target exists: the server's names are refused before the disk is asked.
  for (const char* name : {"TECH.IDX", "tech.xdi", "TEMP.$$$", ".~voxtcopy", ".~VOXTCOPY"}) {
    SCOPED_TRACE(name);
    ctx.report.clear();
    const std::string dest = std::string("ARCH/TECH/") + name;
    parts.on(1, "F6ABC").move({"X", dest});
    EXPECT_EQ(texts(), (Names{failure(dest, Text::kCannotOpenForCopy)}));
  }
  // Only the join targets' stamps are renewed.
  auto after = snapshot();
  // T is left out of the comparison; erase returning 1 shows that it is still there, and its
  // contents are checked on their own below.
  EXPECT_EQ(after.erase("ARCH/BBS/T"), 1u);
  auto kept = before;
  kept.erase("ARCH/BBS/T");
  EXPECT_EQ(after, kept);
  EXPECT_EQ(mp.contents("ARCH/BBS/T"), "t");
  EXPECT_TRUE(parts.entries().empty());
}

// A name the lookup finds in any case, once given, would be taken for the
// move's temporary copy and deleted with it.
TEST_F(OperationsTest, NoRenameHidesAFileUnderTheMovesCopy) {
  server_file("ARCH/BBS/A.TXT", "the only copy of A");
  server_file("ARCH/BBS/X", "x");
  parts.on(1, "F6ABC").rename({"A.TXT", ".~VOXTCOPY"});
  // The destination is in the directory of the refused rename, because a move puts its temporary
  // copy beside its destination. In another directory the two names could not meet.
  parts.on(1, "F6ABC").move({"X", "ARCH/BBS/Y"});
  EXPECT_EQ(mp.contents("ARCH/BBS/A.TXT"), "the only copy of A");
  EXPECT_EQ(mp.contents("ARCH/BBS/Y"), "x");
}

TEST_F(OperationsTest, MoveOnlyIntoTheSendersOwnDirectories) {
  server_file("ARCH/BBS/X", "x");
  // SUB exists, so ARCH/BBS/SUB/Y can be refused only for lying below a category directory, not
  // for want of a place to write.
  mp.add_directory("ARCH/BBS/SUB");
  const auto before = snapshot();
  // The last entry has 9 characters of directory and 21 of name, 30 in all and one over the limit.
  // That name is not 8.3 either, but the answer for such names is a different one, so the length
  // is tested first.
  const char* refused[] = {
      "Y",         // the host's system directory
      "INIT.SRV",  // ... and a file of it
      "/Y",        // absolute
      "/ETC/Y",
      "../Y",
      "ARCH/BBS/../Y",
      "ARCH/BBS/../../Y",
      "ARCH/BBS/SUB/Y",  // below a category directory
      "ARCH/BBS//Y",
      "OTHER/Y",    // the directory of another owner's category
      "ARCH/BBS/",  // no file name
      "ARCH/BBS/..",
      "ARCH/BBS/...",
      "C:\\Y",
      "ARCH/BBS/C:Y",
      "ARCH/BBS/ABCDEFGHIJKLMNOPQRSTU",  // over 29 characters in all
  };
  for (const char* dest : refused) {
    SCOPED_TRACE(dest);
    ctx.report.clear();
    parts.on(1, "F6ABC").move({"X", dest});
    EXPECT_EQ(texts(), (Names{failure(dest, Text::kCannotOpenForCopy)}));
    EXPECT_EQ(snapshot(), before);
  }
  EXPECT_TRUE(parts.entries().empty());
}

TEST_F(OperationsTest, MoveDestinationNeedsTheSenderAsOwner) {
  server_file("ARCH/BBS/X", "x");
  // The result is the path to write to, or an empty string for a refusal. The directory comes back
  // in the category's spelling while the file name keeps its case, so Arch\Tech\y gives
  // ARCH/TECH/y.
  EXPECT_EQ(allowed_move_destination(ctx, "ARCH/TECH/Y", "F6ABC"), "ARCH/TECH/Y");
  EXPECT_EQ(allowed_move_destination(ctx, "Arch\\Tech\\y", "F6ABC"), "ARCH/TECH/y");
  EXPECT_EQ(allowed_move_destination(ctx, "OTHER/Y", "F1XYZ"), "OTHER/Y");
  EXPECT_EQ(allowed_move_destination(ctx, "OTHER/Y", "F6ABC"), "");
  // The whole call sign must match: F6AB, a mere beginning of F6ABC, owns nothing here, and
  // neither does an empty sender.
  EXPECT_EQ(allowed_move_destination(ctx, "ARCH/TECH/Y", "F6AB"), "");
  EXPECT_EQ(allowed_move_destination(ctx, "ARCH/TECH/Y", ""), "");
}

// ---- @R --------------------------------------------------------------------

TEST_F(OperationsTest, RenameRecordsR2ThenR1) {
  // Eight o'clock is not the server's time, so this also shows that a rename accepts a foreign
  // file and leaves its stamp alone.
  const DosTime time = make_dos_time(8, 0, 0);
  mp.add_file("ARCH/BBS/OLD", "old\r\n", kOldDate, time);

  parts.on(1, "F6ABC").rename({"OLD", "NEW"});

  EXPECT_EQ(texts(), (Names{line("OLD", Text::kRenamedBy, "F6ABC\n")}));
  // R2 with the new name is noted before the disk renames and R1 with the old name after it has
  // succeeded; the next test shows the R2 of a rename that fails.
  EXPECT_EQ(journal(), (Names{"R2 NEW", "R1 OLD"}));
  EXPECT_EQ(mp.console(), "R2  NEW  0\nR1  OLD  1\n");
  EXPECT_FALSE(mp.has_file("ARCH/BBS/OLD"));
  EXPECT_EQ(mp.contents("ARCH/BBS/NEW"), "old\r\n");
  EXPECT_EQ(time_of("ARCH/BBS/NEW"), time);
}

TEST_F(OperationsTest, FailedRenameWithdrawsItsMark) {
  server_file("ARCH/BBS/A");
  // One entry is in the journal beforehand, to show that a failed rename takes back its own mark
  // and leaves earlier ones.
  parts.on(1, "F6ABC").remove({"A"});
  server_file("ARCH/BBS/OLD", "old");
  server_file("ARCH/BBS/NEW", "new");
  ctx.report.clear();

  parts.on(1, "F6ABC").rename({"OLD", "NEW"});
  parts.on(1, "F6ABC").rename({"MISSING", "OTHER"});

  EXPECT_EQ(texts(),
            (Names{line("OLD", Text::kRenameFailed), line("MISSING", Text::kRenameFailed)}));
  // Both failed renames show position 1: the first R2 was withdrawn, so the second took its place.
  // The console keeps the lines although the journal no longer holds the entries.
  EXPECT_EQ(mp.console(), "R0  A  0\nR2  NEW  1\nR2  OTHER  1\n");
  EXPECT_EQ(journal(), (Names{"R0 A"}));
  EXPECT_EQ(mp.contents("ARCH/BBS/OLD"), "old");
  EXPECT_EQ(mp.contents("ARCH/BBS/NEW"), "new");
}

TEST_F(OperationsTest, RenameUsesTheLastTwoNames) {
  server_file("ARCH/BBS/B", "b");
  parts.on(1, "F6ABC").rename({"X"});
  // A does not exist, which does no harm, because only the last two names are used.
  parts.on(1, "F6ABC").rename({"A", "B", "C"});
  EXPECT_EQ(texts(),
            (Names{line("X", Text::kRenameWithoutName), line("B", Text::kRenamedBy, "F6ABC\n")}));
  EXPECT_EQ(mp.contents("ARCH/BBS/C"), "b");
}

// ---- names that are no plain file names -----------------------------------

TEST_F(OperationsTest, NamesWithADirectoryPartTouchNothing) {
  // Files such names would reach if they were used as paths, all stamped as
  // the server's own so that only the name test can stop them.
  server_file("X");
  server_file("ARCH/X");
  server_file("ARCH/BBS/A/B");
  server_file("ARCH/BBS/C:/X");
  server_file(
      "ARCH/BBS/A\x01"
      "B");
  server_file("ARCH/BBS/ABCDEFGHIJKLMNOPQRSTUVWXYZ1234");  // 30 characters
  server_file("ARCH/BBS/T", "T1\r\n");
  const char* bad[] = {"..",
                       ".",
                       "...",
                       "../X",
                       "/X",
                       "A/B",
                       "..\\X",
                       "C:\\X",
                       "C:X",
                       "A\x01"
                       "B",
                       "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234",
                       ""};
  // The files above exist under the very paths these names would form, so a name that slipped
  // through would change this snapshot.
  const auto before = snapshot();
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    ctx.report.clear();
    parts.on(1, "F6ABC").remove({name});
    parts.on(1, "F6ABC").join({name});
    parts.on(1, "F6ABC").join({"T", name});
    parts.on(1, "F6ABC").move({name, "ARCH/TECH/Z"});
    parts.on(1, "F6ABC").rename({name, "NEW"});
    parts.on(1, "F6ABC").rename({"T", name});
    // Names are shown with control bytes replaced, so the expected lines need the same treatment;
    // the commands themselves get the raw name.
    const std::string shown = printable_text(name);  // a control byte shows as '.'
    EXPECT_EQ(texts(),
              (Names{line(shown, Text::kDeleteTargetMissing), line(shown, Text::kJoinTargetMissing),
                     line("T", Text::kJoinStart), line(shown, Text::kJoinTargetMissing),
                     failure(shown, Text::kCannotOpenForCopy), line(shown, Text::kRenameFailed),
                     line("T", Text::kRenameFailed)}));
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(parts.entries().empty());
  }
}

// A new name is one DOS holds as it is; any other fails as a name that
// exists would: Text::kRenameFailed for @R, Text::kMoveTargetExists for @M.
// Nothing changes.
TEST_F(OperationsTest, NewNamesAreNamesDosCanHold) {
  // The list covers each way to fail: a device with or without an extension, nine characters
  // before the dot, four after it, a second dot, an empty part on either side of the dot, and
  // characters DOS does not allow.
  const char* refused[] = {"CON", "PRN", "AUX", "NUL.TXT", "COM1", "COM9.LOG", "LPT1", "LPT9.X",
                           "ABCDEFGHI", "ABCDEFGHIJKLMNO", "A.ABCD", "A.B.C",
                           "A.", ".A", "A+B", "A;B", "A=B", "A,B", "A[1]", "A|B", "A\"B", "A*",
                           "A?", "A<B", "A>B"};
  server_file("ARCH/BBS/A.TXT", "a");
  const auto before = snapshot();
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_dos_name(name));
    ctx.report.clear();
    parts.on(1, "F6ABC").rename({"A.TXT", name});
    // The longest name gives 10 + 15 = 25 characters, within the 29 a command may give, so it is
    // the DOS rule that refuses it and not the length.
    const std::string dest = std::string("ARCH/TECH/") + name;
    parts.on(1, "F6ABC").move({"A.TXT", dest});
    EXPECT_EQ(texts(), (Names{line("A.TXT", Text::kRenameFailed),
                              line(dest, Text::kMoveTargetExists, " \n")}));
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(parts.entries().empty());
  }
  // These sit just inside the rule: ABCDEFGH.TXT fills 8.3 exactly, COM0 and COM10 lie on either
  // side of the nine devices, and LPT and CONS merely resemble one.
  for (const char* name : {"A.TXT", "ABCDEFGH.TXT", "COM0", "COM10", "LPT", "CONS.TXT", "A-B_C.$$~",
                           "!#%&'()@", "^`{}~.X", "\x80\xFF.\x82"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_dos_name(name));
  }
}

TEST_F(OperationsTest, PlainFileNames) {
  EXPECT_TRUE(is_plain_file_name("A.TXT"));
  // A leading dot is plain but not a DOS name: a command may name such a file if it exists, but
  // may not create one.
  EXPECT_TRUE(is_plain_file_name(".A"));
  EXPECT_TRUE(is_plain_file_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ123"));  // 29
  EXPECT_FALSE(is_plain_file_name("ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"));
  // The explicit length keeps the NUL inside the view; built from the literal alone it would be
  // just A and pass.
  EXPECT_FALSE(is_plain_file_name(std::string_view("A\0B", 3)));
}

TEST_F(OperationsTest, ADirectoryIsNoFileOfTheDirectory) {
  mp.add_directory("ARCH/BBS/SUB");
  // With a file inside, a command that treated SUB as an ordinary name and removed or renamed it
  // would also change F's path in the snapshot.
  server_file("ARCH/BBS/SUB/F");
  const auto before = snapshot();
  parts.on(1, "F6ABC").remove({"SUB"});
  parts.on(1, "F6ABC").join({"SUB"});
  parts.on(1, "F6ABC").move({"SUB", "ARCH/TECH/Z"});
  parts.on(1, "F6ABC").rename({"SUB", "NEW"});
  EXPECT_EQ(texts(),
            (Names{line("SUB", Text::kDeleteTargetMissing), line("SUB", Text::kJoinTargetMissing),
                   failure("SUB", Text::kCannotOpenForCopy), line("SUB", Text::kRenameFailed)}));
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace voxt::test
