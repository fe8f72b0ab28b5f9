/*
 * Checks whole runs of the server on a file tree held in memory, by their exit code, console,
 * standard error, beeps and the files they leave. The tests of whole runs lay a working tree with
 * install(), then remove or replace the files that the case is about and call run_voxt, or
 * run_server where the wait for the lock matters. State passes from one run to the next through
 * the tree alone: VOXT.SRV holds the checkpoint, VOXT.LCK the mark of an unfinished run and
 * VOXT.SPL the lines not yet delivered. A few tests call the steps directly, for the storage, the
 * minimum size and the lock wait.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "app/run_steps.h"
#include "core/fixed_texts.h"
#include "core/format.h"
#include "report/spool_format.h"
#include "testing/fault_platform.h"
#include "testing/forwarding_platform.h"
#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

// Console texts are compared byte for byte, so the two blanks before "archives" are part of the
// expected text.
const std::string kTaille = "Taille MINIMUM des fichiers  archives : ";
// The first lines of an archive run, up to the minimum size.
const std::string kArchiveStart = test::shown(Text::kVersion, kVersion) + kTaille;
const std::string kUpdating = test::shown(Text::kUpdatingIndexes);
const std::string kSending = test::shown(Text::kSendingReports);

// The server's current directory: the catalogue, INIT.SRV and, on request,
// VOXT585.PAR and a host directory of one record, so that a scan finds nothing
// to archive.
void install(MemoryPlatform& p, bool with_parameters = true) {
  p.add_file("VOXT585.MSG", "# test catalogue\r\n" + test::catalogue_file());
  // Position matters here: the fifth line gives the directory of DIRMES.SYS, the sixth the root of
  // the message files, and the last the import file that the report tests read back. The plain
  // numbers only keep the other lines in place.
  p.add_file("INIT.SRV", test::dos("1\n2\n3\n4\n./\nmail/\n7\n8\n9\n10\n11\n12\n13\nimport.txt\n"));
  if (with_parameters) p.add_file("VOXT585.PAR", test::dos("MATH * ARCH/MATH/ * NON 6 ZQ0XW\n"));
  // A directory record is 194 bytes, with the message number at offset 2, low byte first: E8 03 is
  // 0x03E8, or 1000.
  std::string record(194, '\0');
  record[0] = 'B';
  record[1] = 'N';
  record[2] = static_cast<char>(0xE8);  // number 1000
  record[3] = 0x03;
  p.add_file("DIRMES.SYS", record);
  // The length is given because the four bytes hold zeros, at which a plain C string would end.
  // The checkpoint names the first number still to be looked at, so a run over this tree moves it
  // from 1000 to 1001.
  p.add_file("VOXT.SRV", std::string("\xE8\x03\0\0", 4));
  p.add_directory("mail");
}

// VOXT585.PAR is left out so that both kinds of run stop early at the same place. What was printed
// before that stop tells them apart: an archive run has shown its version and the minimum size, a
// command run nothing.
TEST(RunVoxt, ChoiceOfRun) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string console;  // with no VOXT585.PAR, every run stops at the categories
    bool trace;
  };
  const std::string stop = test::missing_file_console("VOXT585.PAR");
  const std::string& archive = kArchiveStart;
  // The size keeps the low 16 bits of the number read, as a signed value: 70000 - 65536 gives
  // 4464, 40000 - 65536 gives -25536, and 65536 leaves 0, which becomes 500. A number beyond a
  // 32-bit long is first held at its maximum, 0x7FFFFFFF, whose low 16 bits are -1. A trace
  // belongs to "D" as the sole argument.
  const Row rows[] = {
      {"none", {}, archive + "500\n" + stop, false},
      {"debug", {"D"}, archive + "500\n" + stop, true},
      {"lower-case d is a message file", {"d"}, stop, false},
      {"F alone is a message file", {"F"}, stop, false},
      {"D with another argument", {"D", "x"}, archive + "500\n" + stop, false},
      {"F 1200", {"F", "1200"}, archive + "1200\n" + stop, false},
      {"F -3", {"F", "-3"}, archive + "-3\n" + stop, false},
      {"F 0", {"F", "0"}, archive + "500\n" + stop, false},
      {"F letters", {"F", "abc"}, archive + "500\n" + stop, false},
      {"F 70000", {"F", "70000"}, archive + "4464\n" + stop, false},
      {"F 65536", {"F", "65536"}, archive + "500\n" + stop, false},
      {"F 40000", {"F", "40000"}, archive + "-25536\n" + stop, false},
      {"F blanks, sign, tail", {"F", "  +750kb"}, archive + "750\n" + stop, false},
      {"F beyond a long", {"F", "99999999999"}, archive + "-1\n" + stop, false},
      {"f is not F", {"f", "1200"}, archive + "500\n" + stop, false},
      {"three arguments", {"F", "1200", "x"}, archive + "500\n" + stop, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryPlatform p;
    install(p, false);
    // The single arguments "d" and "F" are taken as names of message files, so both must exist.
    // Without them those rows would end in two beeps and an empty console, before the categories
    // are reached.
    p.add_file("d", "");
    p.add_file("F", "");
    EXPECT_EQ(run_voxt(p, row.args), 1);
    EXPECT_EQ(p.console(), row.console);
    EXPECT_EQ(p.has_file("debug.jor"), row.trace);
    EXPECT_EQ(p.beeps(), 0);
  }
}

// A message file that cannot be opened is reported by sound alone, with exit code 1. The name is a
// lower-case "d", so the missing debug.jor also shows that it was not taken for the debug option.
TEST(RunVoxt, MissingMessageFileBeepsTwiceAndPrintsNothing) {
  MemoryPlatform p;
  install(p);
  EXPECT_EQ(run_voxt(p, {"d"}), 1);
  EXPECT_EQ(p.console(), "");
  EXPECT_EQ(p.beeps(), 2);
  EXPECT_FALSE(p.has_file("debug.jor"));
}

TEST(RunVoxt, DebugTraceOrder) {
  MemoryPlatform p;
  install(p, false);
  // The trace prints the free memory at each step, so a fixed figure makes the whole file
  // predictable. The comparison then pins the order of the steps, including that 7, 6, 2 and 1 are
  // still written in a run that ends with 1.
  p.set_free_memory(1000);
  EXPECT_EQ(run_voxt(p, {"D"}), 1);
  EXPECT_EQ(p.contents("debug.jor").value_or(""),
            test::dos("Mem 1000 octets\n5- 1000\n51- 1000\nMem 1000 octets\nMem 1000 octets\n"
                      "7- 1000\n6- 1000\n2- 1000\n1- 1000\n"));
}

TEST(RunVoxt, DebugRunWithoutTraceFileRunsOn) {
  MemoryPlatform p;
  install(p, false);
  // A directory of that name keeps the trace file from being created. The run must then go on
  // exactly as without a trace, up to the stop at the missing categories.
  p.add_directory("debug.jor");
  EXPECT_EQ(run_voxt(p, {"D"}), 1);
  EXPECT_EQ(p.console(), kArchiveStart + "500\n" + test::missing_file_console("VOXT585.PAR"));
}

TEST(RunVoxt, FatalStopsOfTheFirstSteps) {
  struct Row {
    const char* name;
    const char* remove;  // file left out of the directory
    std::vector<std::string> args;
    std::string console;
  };
  const Row rows[] = {
      {"no catalogue, archive run", "VOXT585.MSG", {}, "VOXT585.MSG non trouve !"},
      {"no catalogue, command run", "VOXT585.MSG", {"msg.txt"}, "VOXT585.MSG non trouve !"},
      {"no INIT.SRV, archive run", "INIT.SRV", {}, test::missing_file_console("INIT.SRV")},
      {"no INIT.SRV, command run", "INIT.SRV", {"msg.txt"}, test::missing_file_console("INIT.SRV")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryPlatform p;
    install(p);
    // The command run needs its message file to get as far as the file under test; the archive
    // runs ignore it.
    p.add_file("msg.txt", "");
    p.delete_file(row.remove).ignore_error();
    EXPECT_EQ(run_voxt(p, row.args), 1);
    EXPECT_EQ(p.console(), row.console);
  }

  MemoryPlatform p;
  install(p);
  // A catalogue one text short replaces the good one. The console message counts one lower than
  // standard error, 55 and 56 against 56 and 57, and the run stops before the version line of a
  // normal archive run.
  p.add_file("VOXT585.MSG", test::catalogue_file(56));
  EXPECT_EQ(run_voxt(p, {}), 1);
  EXPECT_EQ(p.console(),
            test::shown(Text::kBanner, kSignature) + test::shown(Text::kWrongTextCount, {55, 56}));
  EXPECT_EQ(p.errors(),
            "voxt: VOXT585.MSG holds 56 texts, not 57 (a line of more than 81 characters counts as"
            " two); copy the delivered one from share/voxt; see voxt(1)\n");

  // The path in the message is the fifth line of INIT.SRV joined to the file name, "./" and
  // "DIRMES.SYS". The version and the minimum size are on the console already, so this stop comes
  // after them.
  MemoryPlatform no_dirmes;
  install(no_dirmes);
  no_dirmes.delete_file("DIRMES.SYS").ignore_error();
  EXPECT_EQ(run_voxt(no_dirmes, {}), 1);
  EXPECT_EQ(no_dirmes.console(),
            kArchiveStart + "500\n" + test::missing_file_console("./DIRMES.SYS"));
  EXPECT_EQ(no_dirmes.errors(),
            "voxt: cannot open the host's message directory ./DIRMES.SYS (./DIRMES.SYS): No such"
            " file or directory; its directory is the first word of counted line 5 of INIT.SRV,"
            " ending with '/'; see voxt(1)\n");

  MemoryPlatform bad;
  install(bad);
  // This line has six words where the one laid by install() has seven: the call sign at the end is
  // missing. The console shows the faulty line itself after the message.
  bad.add_file("VOXT585.PAR", test::dos("MATH * ARCH/ * NON 6\n"));
  EXPECT_EQ(run_voxt(bad, {"F", "100"}), 1);
  EXPECT_EQ(bad.console(), kArchiveStart + "100\n" +
                               test::shown(Text::kIncompleteCategoryLine, {1}) +
                               "MATH * ARCH/ * NON 6\n\n");
}

TEST(RunVoxt, ArchiveRunWithNothingToArchiveEndsWithZero) {
  MemoryPlatform p;
  install(p);
  EXPECT_EQ(run_voxt(p, {}), 0);
  const std::string& out = p.console();
  // A search backwards from position 0 can match only at the start, so this tests a prefix. The
  // middle of the output is left open, and the check below pins its end.
  EXPECT_EQ(out.rfind(kArchiveStart + "500\n", 0), 0u) << out;
  ASSERT_GE(out.size(), kUpdating.size());
  // The update of the indexes must be the last thing printed, with no directory named after it,
  // since no message was archived.
  EXPECT_EQ(out.substr(out.size() - kUpdating.size()), kUpdating) << out;
  EXPECT_EQ(out.find(kSending), std::string::npos);  // no report lines, no report pass
  EXPECT_FALSE(p.has_file("debug.jor"));
}

TEST(RunVoxt, CommandRunPrintsNoBannerAndEndsWithZero) {
  MemoryPlatform p;
  install(p);
  // OTHER is no category of VOXT585.PAR, so the block has nothing to act on. That is no failure:
  // the run stays silent and ends with 0.
  p.add_file("msg.txt", test::dos("OTHER\nnobody here\n/EX\n"));
  EXPECT_EQ(run_voxt(p, {"msg.txt"}), 0);
  EXPECT_EQ(p.console(), "");
  EXPECT_EQ(p.beeps(), 0);
}

TEST(RunVoxt, ArchiveRunArchivesIndexesAndReports) {
  MemoryPlatform p;
  install(p);
  std::string record(194, '\0');
  record[0] = 'B';
  record[1] = 'N';
  record[2] = static_cast<char>(0xE8);  // number 1000, in record 0 and the last record
  record[3] = 0x03;
  record.replace(62, 5, "ZQ9AB");
  record.replace(69, 4, "MATH");
  record.replace(76, 5, "ZQ0XW");
  record.replace(89, 11, "HELLO WORLD");
  // The same record serves as record 0 and as the message, because the number in record 0 must
  // agree with that of the last record; a later test shows the stop when they differ.
  p.add_file("DIRMES.SYS", record + record);
  p.add_directory("ARCH");
  p.add_file("mail/0/M_001000.MES", test::dos("R:950305 ZQ0XW\nThe text of the bulletin.\n"));
  // The bulletin is only a few dozen bytes long, so a minimum size of 1 is needed. Under the
  // default of 500 it would be dropped for its size, and there would be no index or report to look
  // at.
  EXPECT_EQ(run_voxt(p, {"F", "1"}), 0) << p.console();
  const std::string& out = p.console();
  EXPECT_NE(out.find(kUpdating + "ARCH/MATH/\r"), std::string::npos) << out;
  EXPECT_NE(out.find(kSending), std::string::npos) << out;
  EXPECT_TRUE(p.has_file("ARCH/MATH/MATH.IDX"));
  const std::string report = p.contents("import.txt").value_or("");
  EXPECT_NE(report.find("SP ZQ0XW"), std::string::npos) << report;
  // The checkpoint has moved past the archived message, from 1000 to 1001 (E9 03), so the next run
  // does not take it again.
  EXPECT_EQ(p.contents("VOXT.SRV"), std::string("\xE9\x03\0\0", 4));
}

TEST(RunVoxt, StorageOfEachRun) {
  MemoryPlatform p;
  RunContext archive(p);
  // A link left over from earlier use is planted here, because reserving the storage must also
  // clear the sharing of lists and not only set capacities.
  archive.name_lists.shares_list_of[CategorySlot(3)] = CategorySlot(1);
  EXPECT_EQ(reserve_working_storage(archive), Stop::kGoOn);
  EXPECT_GE(archive.report.capacity(), static_cast<std::size_t>(kMaxReportLines));
  EXPECT_GE(archive.name_lists.names[CategorySlot(20)].capacity(),
            static_cast<std::size_t>(kMaxNames));
  EXPECT_TRUE(archive.name_lists.shares_list_of[CategorySlot(3)].is_none());

  RunContext command(p);
  command.command_mode = true;
  CommandRun run(command);
  EXPECT_EQ(reserve_working_storage(command, &run), Stop::kGoOn);
  EXPECT_GE(run.journal().entries().capacity(), static_cast<std::size_t>(kMaxJournalEntries));
  // The name lists serve the archive run alone, so a command run must reserve nothing for them,
  // just as the journal is reserved for the command run only.
  EXPECT_EQ(command.name_lists.names[CategorySlot(1)].capacity(), 0u);
  EXPECT_FALSE(p.has_file("debug.jor"));
}

// Every file of the tree with its bytes, to show that a run changed nothing.
std::map<std::string, std::string> snapshot(const MemoryPlatform& p, const std::string& dir = "") {
  std::map<std::string, std::string> out;
  for (const std::string& name : p.entries(dir)) {
    const std::string path = dir.empty() ? name : dir + "/" + name;
    if (p.has_directory(path)) {
      // A directory gets an entry of its own, marked by the final slash, so that an empty
      // directory made or removed by a run also shows as a difference.
      out[path + "/"] = "";
      for (auto& [k, v] : snapshot(p, path)) out[k] = v;
    } else {
      out[path] = p.contents(path).value_or("");
    }
  }
  return out;
}

// A platform on which another run holds the lock for the whole wait.
class LockedPlatform : public MemoryPlatform {
 public:
  Status lock_run(std::string_view path, int timeout_seconds) override {
    lock_path = std::string(path);
    // Each call overwrites the last wait. A run first tries with 0 and then with its full wait, so
    // the value left is the full one; -1 means that the lock was never asked for.
    waited = timeout_seconds;
    ++calls;
    return fail(EWOULDBLOCK);
  }
  std::string lock_path;
  int waited = -1;
  int calls = 0;
};

TEST(RunVoxt, RunLockHeldElsewhereStopsTheRunAndChangesNothing) {
  const std::string refusal = "VOXT : une autre execution est en cours (VOXT.LCK), abandon\n";
  struct Row {
    const char* name;
    std::vector<std::string> args;
  };
  const Row rows[] = {{"archive run", {}},
                      {"archive run with a minimum size", {"F", "1"}},
                      {"command run", {"msg.txt"}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LockedPlatform p;
    install(p);
    // Work for both runs, had they gone on: a new message and a command.
    std::string record(194, '\0');
    record[0] = 'B';
    record[1] = 'N';
    record[2] = static_cast<char>(0xE8);
    record[3] = 0x03;
    record.replace(69, 4, "MATH");
    record.replace(89, 5, "HELLO");
    p.add_file("DIRMES.SYS", record + record);
    p.add_file("mail/0/M_001000.MES", test::dos("The text of the bulletin.\n"));
    p.add_file("ARCH/MATH/OLD.TXT", test::dos("old\n"), make_dos_date(1990, 1, 1), 0);
    p.add_file("msg.txt", test::dos("MATH\nDEL OLD.TXT\n/EX\n"));
    const auto before = snapshot(p);
    // The refusal must be all that the console shows, even for an archive run. The lock is
    // therefore taken before the version line is printed and before any file of the tree is
    // touched.
    EXPECT_EQ(run_server(p, row.args, 7), 1);
    EXPECT_EQ(p.console(), refusal);
    EXPECT_EQ(p.lock_path, "VOXT.LCK");
    EXPECT_EQ(p.waited, 7);
    EXPECT_EQ(snapshot(p), before);
  }

  // The unopenable message file stops before any lock is asked for.
  LockedPlatform p;
  install(p);
  EXPECT_EQ(run_voxt(p, {"nothere"}), 1);
  EXPECT_EQ(p.calls, 0);
  EXPECT_EQ(p.beeps(), 2);
  EXPECT_EQ(p.console(), "");
}

TEST(RunVoxt, LockRefusalsSayWhyOnStandardError) {
  const std::string refusal = "VOXT : une autre execution est en cours (VOXT.LCK), abandon\n";
  const std::string waiting =
      "voxt: VOXT.LCK (VOXT.LCK) is held by process 4242; waiting up to 7 seconds for it to"
      " end\n";
  struct Row {
    const char* name;
    int error, refusals, timeout;
    int exit;
    std::vector<int> timeouts;
    std::string errors;
  };
  // The first try never waits; only when the lock is held does the run say who holds it and try
  // again with the full wait. With a wait of 0 there is no second try and no waiting line. An
  // error other than a held lock, such as EACCES, is not retried, since waiting cannot cure it.
  const Row rows[] = {
      {"held, then free", EWOULDBLOCK, 1, 7, 0, {0, 7}, waiting},
      {"held all along", EWOULDBLOCK, 2, 7, 1, {0, 7},
       waiting + "voxt: VOXT.LCK (VOXT.LCK) still held by process 4242 after 7 seconds; nothing"
                 " done, the next run takes the work up (VOXT_LOCK_TIMEOUT sets the wait); see"
                 " voxt(1)\n"},
      {"held, no wait", EWOULDBLOCK, 1, 0, 1, {0},
       "voxt: VOXT.LCK (VOXT.LCK) still held by process 4242 after 0 seconds; nothing done, the"
       " next run takes the work up (VOXT_LOCK_TIMEOUT sets the wait); see voxt(1)\n"},
      {"not ours to write", EACCES, 1, 7, 1, {0},
       "voxt: cannot create or open the run lock VOXT.LCK (VOXT.LCK): Permission denied; no"
       " other run holds it: voxt must run as a user that may write the host's system"
       " directory; see voxt(1)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryPlatform p;
    install(p);
    // The lock is refused as many times as the row says and then granted: one refusal with a wait
    // of 7 lets the second try succeed, two make the run give up.
    p.refuse_lock(row.error, 4242, row.refusals);
    EXPECT_EQ(run_server(p, {}, row.timeout), row.exit);
    EXPECT_EQ(p.lock_timeouts(), row.timeouts);
    EXPECT_EQ(p.errors(), row.errors);
    // The console gives the same refusal whatever the cause; only standard error tells a held lock
    // from one that cannot be opened.
    EXPECT_EQ(p.console().find(refusal) != std::string::npos, row.exit != 0);
  }
}

TEST(RunVoxt, ArgumentsNoOptionRunAsBeforeAndSaySo) {
  const std::string defaults =
      "; archive run with the defaults (no trace, minimum size 500); the options are D and F"
      " SIZE, in capitals; see voxt(1)\n";
  // Odd arguments change what is said on standard error, never the exit code. The message gives
  // the size in force after the cut to 16 bits: 100000 - 131072 is -31072. Text that is echoed has
  // its control bytes replaced, so the escape byte in the last row comes out as a dot.
  const std::pair<std::vector<std::string>, std::string> rows[] = {
      {{}, ""},
      {{"D"}, ""},
      {{"F", "800"}, ""},
      {{"f", "800"}, "voxt: 'f 800' is not an option" + defaults},
      {{"D", "x"}, "voxt: 'D x' is not an option" + defaults},
      {{"F", "800", "extra"}, "voxt: 'F 800 extra': 3 arguments are never an option" + defaults},
      {{"F", "100000"},
       "voxt: 'F 100000' read as minimum size -31072 (the size is a 16-bit number, -32768 to"
       " 32767): no archive is dropped for its size; see voxt(1)\n"},
      {{"F", "-3"},
       "voxt: 'F -3' read as minimum size -3 (the size is a 16-bit number, -32768 to 32767): no"
       " archive is dropped for its size; see voxt(1)\n"},
      {{"F", "0"},
       "voxt: 'F 0' read as minimum size 500 (a decimal number of 1 to 32767; 0 or no digit"
       " gives the default 500); see voxt(1)\n"},
      {{"F", "40k"},
       "voxt: 'F 40k' read as minimum size 40 (a decimal number of 1 to 32767; 0 or no digit"
       " gives the default 500); see voxt(1)\n"},
      {{"F", "\x1b[2J"},
       "voxt: 'F .[2J' read as minimum size 500 (a decimal number of 1 to 32767; 0 or no digit"
       " gives the default 500); see voxt(1)\n"},
  };
  for (const auto& [args, errors] : rows) {
    SCOPED_TRACE(args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : ""));
    MemoryPlatform p;
    install(p);
    EXPECT_EQ(run_voxt(p, args), 0);
    EXPECT_EQ(p.errors(), errors);
  }
}

TEST(RunVoxt, LockTimeout) {
  // Unlike the minimum size, this text must be digits from end to end: a blank, a sign or a tail
  // gives the full 600. The value can only shorten the wait, so 900 and a number too long for an
  // int also give 600, while 0 is kept and means no wait.
  const std::pair<const char*, int> rows[] = {
      {nullptr, 600}, {"", 600},    {"5", 5},     {"0", 0},
      {"599", 599},   {"600", 600}, {"900", 600}, {"99999999999999999999", 600},
      {"-1", 600},    {"5s", 600},  {" 5", 600},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text ? text : "(unset)");
    EXPECT_EQ(lock_timeout_seconds(text), expected);
  }
}

// An archive run marks the lock file while it works; the next run finds the
// mark of a run that died and rebuilds every index, since its checkpoint may
// have passed a directory whose index it was writing.
TEST(RunVoxt, RunAfterAnUnfinishedRunRebuildsEveryIndex) {
  for (const bool died : {false, true}) {
    SCOPED_TRACE(died ? "after a run that died" : "after a finished run");
    MemoryPlatform p;
    install(p);
    // The four rules cover the cases of a rebuild: a normal directory, a '$' rule without index, a
    // directory that does not exist and must be neither created nor named, and a second rule on
    // the directory of the first.
    p.add_file("VOXT585.PAR", test::dos("MATH * ARCH/MATH/ * NON 6 ZQ0XW\n"
                                        "KEEP * ARCH/KEEP/ KEEP$ NON 6 ZQ0XW\n"
                                        "GONE * ARCH/GONE/ * NON 6 ZQ0XW\n"
                                        "MARK * ARCH/MATH/ * DEL 6 ZQ0XW\n"));
    p.add_file("ARCH/MATH/MATH.IDX", "half an ind");
    p.add_file("ARCH/MATH/NOTES.TXT", test::dos("Notes\nfrom  X  by  Y\ntext\n"));
    p.add_file("ARCH/KEEP/KEEP", test::dos("Keep\n"));
    p.add_file(std::string("ARCH/MATH/") + std::string(kTempPrefix) + "12.0", "partial");
    // The copies a rebuild killed in a move left: one of a file still there
    // (cut short), one whose source had gone.
    p.add_file("ARCH/MATH/temp.$$$", test::dos("Notes\nfrom  X"));
    p.add_file("ARCH/KEEP/temp.$$$", "the only copy");
    p.add_file("ARCH/KEEP/TEMP.1", "taken");
    // The content of the lock file is the mark: "1" stands for a run that did not finish, an empty
    // file for one that did.
    p.add_file("VOXT.LCK", died ? "1" : "");
    EXPECT_EQ(run_voxt(p, {}), 0) << p.console();
    EXPECT_EQ(p.contents("VOXT.LCK"), "");
    const std::string index = p.contents("ARCH/MATH/MATH.IDX").value_or("");
    // After a finished run nothing is repaired: the broken index and the left-over files stay as
    // they are. NOTES.TXT can get into the index only through a rebuild, so its presence tells the
    // two cases apart.
    EXPECT_EQ(index.find("NOTES.TXT") != std::string::npos, died) << index;
    EXPECT_EQ(p.has_file(std::string("ARCH/MATH/") + std::string(kTempPrefix) + "12.0"), !died);
    EXPECT_EQ(p.has_file("ARCH/MATH/temp.$$$"), !died);
    EXPECT_EQ(p.contents(died ? "ARCH/KEEP/TEMP.2" : "ARCH/KEEP/temp.$$$"), "the only copy");
    EXPECT_FALSE(p.has_file("ARCH/KEEP/KEEP.IDX"));  // a '$' rule has no index
    EXPECT_FALSE(p.has_directory("ARCH/GONE"));
    EXPECT_EQ(p.console().find("ARCH/GONE/"), std::string::npos) << p.console();
  }
}

// A stop of the scan before it changed anything is no unfinished run: the
// next run must not rebuild every index. A run that was unfinished already
// stays so.
TEST(RunVoxt, FatalStopThatChangedNothingLeavesNoUnfinishedRun) {
  for (const bool was_unfinished : {false, true}) {
    SCOPED_TRACE(was_unfinished ? "after an unfinished run" : "after a finished run");
    MemoryPlatform p;
    install(p);
    std::string header(194, '\0');
    // Record 0 says 5 and the last record 0, and this disagreement stops the scan before it has
    // changed anything.
    header[2] = 5;  // the last record says 0
    p.add_file("DIRMES.SYS", header + std::string(194, '\0'));
    p.add_file("VOXT.LCK", was_unfinished ? "1" : "");
    EXPECT_EQ(run_voxt(p, {}), 1);
    // The mark must be put back as it was found. Clearing an older "1" here would lose the rebuild
    // still owed; leaving a new one would cause a rebuild for nothing.
    EXPECT_EQ(p.contents("VOXT.LCK"), was_unfinished ? "1" : "");
  }
}

// A run with nothing new and nothing left by a killed run changes nothing
// that the next run relies on: it makes no flush. A checkpoint that moves,
// or the work of a killed run, brings the flush back.
TEST(RunVoxt, RunThatChangesNothingFlushesNothing) {
  const std::string stays("\xE9\x03\0\0", 4);  // 1001: the host's last is 1000
  const struct {
    const char* name;
    std::string checkpoint;
    std::string lock;
    bool flushes;
  } rows[] = {
      {"nothing new", stays, "", false},
      {"the checkpoint moves", std::string("\xE8\x03\0\0", 4), "", true},
      {"after a killed run", stays, "1", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryPlatform p;
    install(p);
    p.add_file("VOXT.SRV", row.checkpoint);
    p.add_file("VOXT.LCK", row.lock);
    p.start_power_model();
    // All three rows end in the same state, checkpoint 1001 with an empty lock file and no spool,
    // so the flushes alone tell whether the run had something to make durable.
    EXPECT_EQ(run_voxt(p, {}), 0) << p.console();
    EXPECT_EQ(p.flushes() > 0, row.flushes);
    EXPECT_EQ(p.contents("VOXT.SRV"), stays);
    EXPECT_EQ(p.contents("VOXT.LCK"), "");
    EXPECT_FALSE(p.has_file("VOXT.SPL"));
  }
}

// A title's control bytes never reach the import file: a title holding line
// ends would forge a whole message to another call sign.
TEST(RunVoxt, HostileTitleForgesNoMessage) {
  MemoryPlatform p;
  install(p);
  std::string record(194, '\0');
  record[0] = 'B';
  record[1] = 'N';
  record[2] = static_cast<char>(0xE9);  // 1001
  record[3] = 0x03;
  const std::string title = "x\n/ex\n#\nSP F1EVIL\nhello\x1a";
  // The title replaces as many bytes as it has, so the record keeps its 194 bytes and the fields
  // keep their offsets.
  record.replace(89, title.size(), title);
  record.replace(69, 4, "MATH");
  std::string header = record;
  p.add_file("DIRMES.SYS", header + record);
  // Named by number: the report shows the title as read.
  p.add_file("VOXT585.PAR", test::dos("MATH * ARCH/MATH/ @ NON 6 ZQ0XW\n"));
  // The 700 bytes of text clear the default minimum of 500; a shorter message would be dropped,
  // and its title would never reach the report.
  p.add_file("mail/1/M_001001.MES", std::string(700, 'a') + "\r\n");
  p.add_directory("ARCH");
  EXPECT_EQ(run_voxt(p, {}), 0) << p.console();
  const std::string import = p.contents("import.txt").value_or("");
  EXPECT_EQ(import.find("\nSP F1EVIL"), std::string::npos) << import;
  EXPECT_EQ(import.find('\x1a'), std::string::npos);
  // Each line end and the final 0x1A has become a dot, so the title stays on a single report line.
  // On failure the import file is printed with its line ends made visible.
  EXPECT_NE(import.find("- > x./ex.#.SP F1EVIL.hello.\r\n"), std::string::npos) << [&] {
    std::string t;
    for (char ch : import)
      t += (ch == '\r'   ? std::string("\\r")
            : ch == '\n' ? std::string("\\n\n")
                         : std::string(1, ch));
    return t;
  }();
}

// A run cut after its checkpoint's flush left its spool: the next run puts
// that checkpoint in force and delivers those lines first, once, even when
// part of them had reached the import file.
TEST(RunVoxt, SpoolOfAnUnfinishedRunIsDeliveredFirst) {
  for (const bool begun : {false, true}) {
    SCOPED_TRACE(begun ? "delivery begun" : "delivery not begun");
    MemoryPlatform p;
    install(p);
    p.add_file("VOXT.SRV", std::string("\xE0\x03\0\0", 4));  // 992: the old one
    // The spool carries the checkpoint 1000 of the cut run, while VOXT.SRV still holds the older
    // 992.
    ASSERT_EQ(write_spool(p, {{1, "left by the cut run\n"}}, 1000), 0);
    const std::string block =
        test::dos("#\nSP ZQ0XW \nm47 5-3-1995\nm48\n\nleft by the cut run\n/ex\n");
    if (begun) {
      ASSERT_EQ(add_spool_blocks(p, 0, block), 0);
      // The import file holds just the first 12 bytes of the block, cut within its second line.
      // The comparison with the whole block below fails if the run appends after this piece or
      // takes the delivery as done.
      p.add_file("import.txt", block.substr(0, 12));
    }
    EXPECT_EQ(run_voxt(p, {}), 0) << p.console();
    EXPECT_EQ(p.contents("import.txt"), block);
    EXPECT_FALSE(p.has_file("VOXT.SPL"));
    EXPECT_EQ(p.contents("VOXT.SRV"), std::string("\xE9\x03\0\0", 4));  // 1000 passed too
  }
}

// A disk whose flushes fail with their cause in the result only: the
// platform's last error says nothing of it.
class FlushFails : public ForwardingPlatform {
 public:
  FlushFails(Platform& inner, int error) : ForwardingPlatform(inner), error_(error) {}
  // Only the flush is replaced; other calls go on to the inner platform, so the test can look at
  // the files there after the run.
  Status sync_all() override { return Status::failed(error_); }

 private:
  int error_;
};

// The spool of a cut run whose checkpoint cannot be put in force, or whose
// blocks cannot be flushed: the run stops and says the flush's own cause.
TEST(RunVoxt, SpoolThatCannotBeFinishedSaysTheFlushsOwnCause) {
  const struct {
    const char* what;
    std::string checkpoint;  // VOXT.SRV before the run
    std::string said;
  } rows[] = {
      {"the checkpoint saved", std::string("\xE0\x03\0\0", 4),  // 992: the old one
       format_text(fixed::kCheckpointNotWritten, {error_words(ENOSPC)})},
      {"the blocks spooled", std::string("\xE8\x03\0\0", 4),  // 1000 in force already
       format_text(fixed::kNotFlushed, {error_words(ENOSPC)})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    MemoryPlatform p;
    install(p);
    p.add_file("VOXT.SRV", row.checkpoint);
    ASSERT_EQ(write_spool(p, {{1, "left by the cut run\n"}}, 1000), 0);
    FlushFails disk(p, ENOSPC);
    EXPECT_EQ(run_voxt(disk, {}), 1) << p.console();
    EXPECT_NE(p.console().find(row.said), std::string::npos) << p.console();
    // The spool must outlive the failure, as it is the only copy of the undelivered lines; the
    // checkpoint stays at its old value too, so that a later run can finish the work.
    EXPECT_TRUE(p.has_file("VOXT.SPL"));
    EXPECT_EQ(p.contents("VOXT.SRV"), row.checkpoint);
  }
}

// A spool that is there but cannot be read is not written over: the run
// stops, and the next one reads it.
TEST(RunVoxt, UnreadableSpoolStopsTheRun) {
  MemoryPlatform disk;
  install(disk);
  disk.add_file("VOXT.SRV", std::string("\xE0\x03\0\0", 4));
  ASSERT_EQ(write_spool(disk, {{1, "left by the cut run\n"}}, 1000), 0);
  const std::string spool = disk.contents("VOXT.SPL").value_or("");
  FaultPlatform fp(disk);
  // The fault is limited to the spool, so the other files read normally and the stop can come only
  // from VOXT.SPL.
  fp.only_paths([](std::string_view path) { return path == "VOXT.SPL"; });
  fp.fail_at(FaultKind::kRead, 1, true);
  EXPECT_EQ(run_voxt(fp, {}), 1);
  EXPECT_EQ(disk.contents("VOXT.SPL"), spool);
  EXPECT_NE(disk.errors().find("VOXT.SPL"), std::string::npos) << disk.errors();
  fp.clear_faults();
  EXPECT_EQ(run_voxt(fp, {}), 0);
  EXPECT_NE(disk.contents("import.txt").value_or("").find("left by the cut run"), std::string::npos);
}

TEST(RunVoxt, MinimumSizeOption) {
  // Blanks before the number and a tail after it are passed over, so " \t12x" gives 12, but "- 5"
  // holds no number and gives 500. "-99999999999" is held at the lowest 32-bit value, 0x80000000,
  // whose low 16 bits are 0, and so becomes 500 as well.
  const std::pair<const char*, int> rows[] = {
      {"1200", 1200}, {"0", 500},      {"abc", 500},          {"", 500},
      {"-3", -3},     {"70000", 4464}, {"65536", 500},        {"40000", -25536},
      {" \t12x", 12}, {"- 5", 500},    {"-99999999999", 500},
  };
  for (const auto& [text, expected] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_min_size(text), expected);
  }
}

}  // namespace
}  // namespace voxt
