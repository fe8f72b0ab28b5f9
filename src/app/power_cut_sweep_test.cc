// Power cuts at the disk calls of an archive run. The in-memory disk keeps
// only what was flushed; after the cut the run is started again, and the
// disk must then hold what one uncut run leaves:
// - every message archived exactly once, under its name, with the server's
//   stamp (no NON copy ".1" of a message archived before the cut);
// - each report line delivered exactly once, in whole blocks;
// - the checkpoint past the last message, the marks made;
// - every index listing exactly the files of its directory;
// - no temporary file, spool or move note left.
// CI cuts at every third call, and cuts the rerun in turn at every fourth of
// its calls; VOXT_POWER_SWEEP=all cuts at every call. Where no slot order is
// kept (a journalled disk), the cuts are tried again, each just after the
// journal committed on its own. The same sweep with
// the cache reaching the disk (a kill -9 rather than a power cut) holds the
// run to all of this too, the lines of the index rebuild's moves and of the
// purge included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/run.h"
#include "commands/operation_journal.h"
#include "testing/fault_test_support.h"
#include "testing/memory_platform.h"
#include "utility/renumber.h"

namespace voxt {
namespace {

using test::Tree;

const std::vector<std::string> kArgs = {"F", "60"};

bool full_sweep() {
  const char* mode = std::getenv("VOXT_POWER_SWEEP");
  return mode != nullptr && std::string(mode) == "all";
}

bool is_index(const std::string& path) {
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".IDX") == 0;
}

std::string bytes_of(const Tree& t, const std::string& path) {
  const auto it = t.find(path);
  return it == t.end() ? "<none>" : it->second.bytes;
}

struct Outcome {
  Tree tree;
  int rc = 0;
};

class PowerCutSweep : public ::testing::Test {
 protected:
  void install(MemoryPlatform& mem) const {
    test::install_archive_fixture(mem);
    mem.set_keeps_slot_order(keeps_order_);
    mem.set_unnamed_files(unnamed_);
    mem.start_power_model();
  }

  // The uncut run, on a FAT-like disk or on one that keeps no slot order;
  // there archives are written either with no name until complete (as
  // O_TMPFILE and linkat do) or under a temporary name.
  void learn(bool keeps_order, bool unnamed = false) {
    keeps_order_ = keeps_order;
    unnamed_ = unnamed;
    MemoryPlatform mem;
    install(mem);
    ASSERT_EQ(run_voxt(mem, kArgs), 0) << mem.console();
    clean_ = test::snapshot(mem);
    calls_ = mem.disk_calls();
    flushes_ = mem.flushes();
    ASSERT_GT(calls_, 20);
    for (const std::string& p : problems(clean_)) ADD_FAILURE() << "uncut run: " << p;
  }

  // What must hold once the runs are over.
  std::vector<std::string> problems(const Tree& now) const {
    std::vector<std::string> out;
    auto add = [&out](const std::string& p) { out.push_back(p); };
    for (const auto& [path, state] : clean_) {
      if (path.back() == '/' || is_index(path)) continue;
      const auto it = now.find(path);
      if (it == now.end()) {
        add(path + " is missing");
      } else if (it->second.bytes != state.bytes && path != "import.txt") {
        add(path + " differs from the uncut run's");
      } else if (test::starts_with(path, "ARCH/") && it->second.time != state.time) {
        add(path + " has lost its stamp");
      }
    }
    for (const auto& [path, state] : now) {
      if (path.back() == '/' || is_index(path) || clean_.count(path)) continue;
      const std::string name = test::base_name(path);
      bool copy = false;
      for (const auto& [p, st] : clean_) {
        const std::string n = test::base_name(p);
        copy = copy || (test::dir_of(p) == test::dir_of(path) && st.bytes == state.bytes &&
                        test::starts_with(name, n.substr(0, n.find('.')) + "."));
      }
      add(path + (copy ? " is a second copy of a file of the uncut run"
                       : " is there, and not after an uncut run"));
    }
    const auto have = test::report_lines(bytes_of(now, "import.txt"));
    const auto want = test::report_lines(bytes_of(clean_, "import.txt"));
    for (const auto& [line, n] : want) {
      const auto it = have.find(line);
      const int got = it == have.end() ? 0 : it->second;
      if (got < n) add("report line lost: " + line);
    }
    for (const auto& [line, n] : have) {
      const auto it = want.find(line);
      const int wanted = it == want.end() ? 0 : it->second;
      if (n > wanted)
        add("report line sent " + std::to_string(n - wanted) + " time(s) too often: " + line);
    }
    if (std::string p = test::import_blocks_problem(bytes_of(now, "import.txt")); !p.empty())
      add("import.txt: " + p);
    // Every index lists exactly its directory.
    for (const auto& [path, state] : now) {
      if (!is_index(path)) continue;
      std::set<std::string> listed, present;
      std::size_t pos = 0;
      int line = 0;
      while (pos < state.bytes.size()) {
        std::size_t end = state.bytes.find("\r\n", pos);
        if (end == std::string::npos) {
          add(path + " is cut");
          break;
        }
        // An empty line, the column titles, an empty line, then one line a file.
        if (++line > 3) listed.insert(state.bytes.substr(pos, state.bytes.find(' ', pos) - pos));
        pos = end + 2;
      }
      for (const auto& [p, s] : now) {
        if (test::dir_of(p) == test::dir_of(path) && p.back() != '/' && !is_index(p))
          present.insert(test::base_name(p));
      }
      if (listed != present) {
        std::string l, d;
        for (const std::string& n : listed) l += " " + n;
        for (const std::string& n : present) d += " " + n;
        add(path + " lists" + l + ", its directory holds" + d);
      }
    }
    return out;
  }

  // One archive run cut after the given call, then reruns without a cut
  // (the first of them cut too when second_cut > 0) until one ends well.
  // With commit, each cut comes just after a journal commit.
  Outcome cut_and_rerun(long cut, long second_cut, bool kill, bool commit) const {
    MemoryPlatform mem;
    install(mem);
    auto restore = [&] {
      if (commit)
        mem.restore_power_after_commit();
      else
        mem.restore_power(kill);
    };
    mem.cut_power_after(cut);
    run_voxt(mem, kArgs);
    restore();
    if (second_cut > 0) {
      mem.cut_power_after(second_cut);
      run_voxt(mem, kArgs);
      restore();
    }
    Outcome out;
    out.rc = run_voxt(mem, kArgs);
    out.tree = test::snapshot(mem);
    return out;
  }

  // With after_commit, each cut comes just after a journal commit (on a
  // disk that keeps no slot order).
  void sweep(bool kill, bool after_commit = false);

  bool keeps_order_ = true;
  bool unnamed_ = false;
  Tree clean_;
  long calls_ = 0;
  long flushes_ = 0;
};

TEST_F(PowerCutSweep, ArchiveRunLosesAndRepeatsNothing) {
  for (const bool keeps_order : {true, false}) {
    learn(keeps_order);
    ASSERT_FALSE(HasFatalFailure());
    sweep(false);
  }
  learn(false, true);
  ASSERT_FALSE(HasFatalFailure());
  sweep(false);
}

// A journalled disk (ext4, xfs, btrfs) commits every name change on its own
// every few seconds, with no data that was not flushed: the same cuts, each
// just after such a commit.
TEST_F(PowerCutSweep, ArchiveRunLosesAndRepeatsNothingAfterAJournalCommit) {
  for (const bool unnamed : {false, true}) {
    learn(false, unnamed);
    ASSERT_FALSE(HasFatalFailure());
    sweep(false, true);
  }
}

// The same points, but what the run wrote all reaches the disk: the run was
// killed there (kill -9), and the next run finishes it.
TEST_F(PowerCutSweep, KilledArchiveRunLosesAndRepeatsNothing) {
  for (const bool keeps_order : {true, false}) {
    learn(keeps_order);
    ASSERT_FALSE(HasFatalFailure());
    sweep(true);
  }
  learn(false, true);
  ASSERT_FALSE(HasFatalFailure());
  sweep(true);
}

void PowerCutSweep::sweep(bool kill, bool after_commit) {
  const bool all = full_sweep();
  long points = 0, reruns = 0, breaks = 0;
  for (long cut = 1; cut <= calls_; ++cut) {
    if (!all && cut % 3 != 0 && cut + 6 < calls_) continue;
    // The rerun cut in turn, at every fourth of its calls.
    std::vector<long> seconds = {0};
    if (all || cut % 3 == 0) {
      for (long k = 1; k <= calls_ + 10; k += 4) seconds.push_back(k);
    }
    for (const long second : seconds) {
      ++points;
      reruns += second > 0 ? 2 : 1;
      const Outcome o = cut_and_rerun(cut, second, kill, after_commit);
      std::vector<std::string> found = problems(o.tree);
      if (o.rc != 0) found.push_back("the rerun ended with " + std::to_string(o.rc));
      if (!found.empty()) ++breaks;
      std::string text;
      for (const std::string& p : found) text += "\n  " + p;
      EXPECT_TRUE(found.empty()) << "cut after call " << cut
                                 << (second > 0 ? ", then after call " + std::to_string(second) +
                                                      " of the rerun"
                                                : std::string())
                                 << (after_commit ? ", after a journal commit" : "") << ":" << text;
    }
  }
  std::cout << "[ SWEEP    ] archive run " << (kill ? "killed" : "cut") << " ("
            << (keeps_order_ ? "slot order kept" : "no slot order")
            << (unnamed_ ? ", unnamed archives" : "")
            << (after_commit ? ", after a journal commit" : "") << "): " << calls_
            << " disk calls, " << flushes_ << " flushes; " << points << " cuts, " << reruns
            << " reruns, " << breaks << " invariant breaks\n";
}

// A cut during the final flush may take the records' marks to disk without
// the spool that tells of them (the kernel writes the files in an order of
// its own): the next run finds the records marked, the checkpoint where it
// was, the lock file saying the run did not end. The owner is told of each
// mark all the same, once, as after an uncut run.
TEST(PowerCutMarks, MarksOnDiskWithoutTheirSpoolAreReportedOnce) {
  MemoryPlatform clean;
  test::install_archive_fixture(clean);
  const std::string old_dirmes = *clean.contents("DIRMES.SYS");
  ASSERT_EQ(run_voxt(clean, kArgs), 0) << clean.console();
  const std::string marked = *clean.contents("DIRMES.SYS");
  ASSERT_NE(marked, old_dirmes);  // the fixture has marks to make
  const auto want = test::report_lines(*clean.contents("import.txt"));

  MemoryPlatform cut;
  test::install_archive_fixture(cut);
  cut.add_file("DIRMES.SYS", marked);
  cut.add_file("VOXT.LCK", std::string(1, '\0'));  // an archive run did not end
  ASSERT_EQ(run_voxt(cut, kArgs), 0) << cut.console();
  EXPECT_EQ(test::report_lines(*cut.contents("import.txt")), want);
  EXPECT_EQ(*cut.contents("DIRMES.SYS"), marked);
  EXPECT_EQ(cut.contents("VOXT.SRV"), clean.contents("VOXT.SRV"));
}

// Wherever the cut, a mark on disk comes with the lock file's byte that
// tells the next run an archive run did not end.
TEST(PowerCutMarks, NoMarkOnDiskWithoutTheNoteOfTheRun) {
  MemoryPlatform learn;
  test::install_archive_fixture(learn);
  learn.add_file("VOXT.LCK", "");
  const std::string old_dirmes = *learn.contents("DIRMES.SYS");
  learn.start_power_model();
  ASSERT_EQ(run_voxt(learn, kArgs), 0) << learn.console();
  const long calls = learn.disk_calls();
  long marked_cuts = 0;
  for (long cut = 1; cut <= calls; ++cut) {
    MemoryPlatform mem;
    test::install_archive_fixture(mem);
    mem.add_file("VOXT.LCK", "");
    mem.start_power_model();
    mem.cut_power_after(cut);
    run_voxt(mem, kArgs);
    // Written back as the kernel may do at any time: DIRMES.SYS alone.
    const std::string dirmes = *mem.contents("DIRMES.SYS");
    mem.restore_power();
    if (dirmes == old_dirmes) continue;
    ++marked_cuts;
    EXPECT_EQ(mem.contents("VOXT.LCK").value_or("").size(), 1u) << "cut after call " << cut;
  }
  EXPECT_GT(marked_cuts, 0);
}

// The command run cut at each of its disk calls, then a command run with no
// command (which finishes what a cut run left): no file's text is lost or
// found twice, each under one of its names, and the index lists exactly its
// directory.
void sweep_command_run(bool keeps_order) {
  const std::vector<std::string> args = {"msg.txt"};
  const std::string dir = "ARCH/CMD/";
  MemoryPlatform clean;
  test::install_command_fixture(clean);
  clean.set_keeps_slot_order(keeps_order);
  const Tree before = test::snapshot(clean);
  clean.start_power_model();
  ASSERT_EQ(run_voxt(clean, args), 0) << clean.console();
  const long calls = clean.disk_calls();
  const bool all = full_sweep();
  auto text = [&before, &dir](const char* name) { return bytes_of(before, dir + name); };
  long points = 0, breaks = 0;
  for (long point = 2; point <= 2 * calls + 1; ++point) {
    // Each cut twice where no slot order is kept: the second time just
    // after a journal commit.
    const long cut = point / 2;
    const bool commit = point % 2 != 0;
    if ((!all && cut % 2 != 0) || (commit && keeps_order)) continue;
    ++points;
    MemoryPlatform mem;
    test::install_command_fixture(mem);
    mem.set_keeps_slot_order(keeps_order);
    mem.start_power_model();
    mem.cut_power_after(cut);
    run_voxt(mem, args);
    if (commit)
      mem.restore_power_after_commit();
    else
      mem.restore_power();
    mem.add_file("idle.txt", test::dos("SP VOXT < F6AAA\nCMD nothing\n/EX\n"));
    run_voxt(mem, {"idle.txt"});
    const Tree now = test::snapshot(mem);
    std::vector<std::string> found;
    auto has = [&now](const std::string& path) { return now.count(path) != 0; };
    // The join: the target holds its text, then whole sources in order, and a
    // source is gone only once its text is in the target.
    const std::string t = bytes_of(now, dir + "T.TXT");
    const std::string t0 = text("T.TXT"), a = text("A.TXT"), b = text("B.TXT");
    if (t != t0 && t != t0 + a && t != t0 + a + b) found.push_back("T.TXT is cut or mixed");
    if (has(dir + "A.TXT") == (t.find(a) != std::string::npos))
      found.push_back(has(dir + "A.TXT") ? "A.TXT is both joined and kept" : "A.TXT is lost");
    if (has(dir + "B.TXT") == (t.find(b) != std::string::npos))
      found.push_back(has(dir + "B.TXT") ? "B.TXT is both joined and kept" : "B.TXT is lost");
    // The move and the rename: under exactly one name, whole.
    const int m_copies = (bytes_of(now, dir + "M.TXT") == text("M.TXT")) +
                         (bytes_of(now, "ARCH/OUT/M.TXT") == text("M.TXT"));
    if (m_copies != 1) found.push_back("M.TXT is there " + std::to_string(m_copies) + " times");
    // Wherever it is, it keeps the stamp that tells it is the server's.
    for (const std::string& m : {dir + "M.TXT", std::string("ARCH/OUT/M.TXT")}) {
      const auto it = now.find(m);
      if (it != now.end() && it->second.bytes == text("M.TXT") &&
          (it->second.date != before.at(dir + "M.TXT").date ||
           it->second.time != before.at(dir + "M.TXT").time))
        found.push_back(m + " lost its stamp");
    }
    const int r_copies = (bytes_of(now, dir + "R.TXT") == text("R.TXT")) +
                         (bytes_of(now, dir + "R2.TXT") == text("R.TXT"));
    if (r_copies != 1) found.push_back("R.TXT is there " + std::to_string(r_copies) + " times");
    if (bytes_of(now, dir + "E.TXT") != text("E.TXT")) found.push_back("E.TXT changed");
    for (const auto& [path, state] : now) {
      if (test::is_temp_name(path)) found.push_back(path + " is left");
    }
    for (const std::string& index : {dir + "CMD.IDX", std::string("ARCH/OUT/OUT.IDX")}) {
      if (!has(index)) continue;
      std::set<std::string> listed, present;
      const std::string& bytes = now.at(index).bytes;
      int line = 0;
      for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t e = bytes.find("\r\n", pos);
        if (e == std::string::npos) break;
        if (++line > 3) listed.insert(bytes.substr(pos, bytes.find(' ', pos) - pos));
        pos = e + 2;
      }
      for (const auto& [p, st] : now) {
        if (test::dir_of(p) + test::base_name(index) == index && p.back() != '/' && !is_index(p))
          present.insert(test::base_name(p));
      }
      if (listed != present) found.push_back(index + " does not list exactly its directory");
    }
    if (!found.empty()) ++breaks;
    std::string list;
    for (const std::string& f : found) list += "\n  " + f;
    EXPECT_TRUE(list.empty()) << "cut after call " << cut << " of " << calls
                              << (commit ? ", after a journal commit" : "") << ":" << list;
  }
  std::cout << "[ SWEEP    ] command run (" << (keeps_order ? "slot order kept" : "no slot order")
            << "): " << calls << " disk calls; " << points << " cuts, "
            << points << " reruns, " << breaks << " invariant breaks\n";
}

TEST(PowerCutCommandSweep, CommandRunLosesNothing) {
  for (const bool keeps_order : {true, false}) {
    SCOPED_TRACE(keeps_order ? "slot order kept" : "no slot order");
    sweep_command_run(keeps_order);
  }
}

// The command run flushes what it changed before its record goes: a cut
// right after the run takes nothing from the archive directories (the
// record's own removal may be lost, and the next run then redoes the indexes).
// Also after a journal so full that the index is rebuilt whole, with or
// without slot order (where the rebuild moves files).
TEST(PowerCutCommandSweep, ACutAfterTheRunLeavesTheDirectoriesAsTheRunLeftThem) {
  struct Row {
    const char* label;
    bool full_journal;
    bool keeps_order;
  };
  const Row rows[] = {{"every command", false, true},
                      {"full journal", true, false},
                      {"full journal, slot order kept", true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MemoryPlatform mem;
    test::install_command_fixture(mem);
    mem.set_keeps_slot_order(row.keeps_order);
    if (row.full_journal) {
      // The index no longer first in its directory: a rebuild that keeps
      // slot order moves the first file out of its way.
      const std::string index = *mem.contents("ARCH/CMD/CMD.IDX");
      ASSERT_TRUE(mem.delete_file("ARCH/CMD/CMD.IDX"));
      mem.add_file("ARCH/CMD/A0", "first\r\n", test::kOldFileDate, 0);
      mem.add_file("ARCH/CMD/CMD.IDX", index, test::kOldFileDate);
      std::string commands = "SP VOXT < F6AAA\nCMD maintenance\n";
      for (int i = 0; i < kMaxJournalEntries / 2 + 5; ++i) {
        const std::string n = std::to_string(1000 + i);
        mem.add_file("ARCH/CMD/F" + n, "file " + n + "\r\n", test::kOldFileDate, 0);
        commands += "@R F" + n + " G" + n + "\n";
      }
      mem.add_file("msg.txt", test::dos(commands + "/EX\n"));
    }
    mem.start_power_model();
    ASSERT_EQ(run_voxt(mem, {"msg.txt"}), 0) << mem.console();
    const Tree done = test::snapshot(mem);
    mem.restore_power();
    const Tree now = test::snapshot(mem);
    std::vector<std::string> changed;
    for (const Tree* t : {&done, &now}) {
      for (const auto& [path, state] : *t) {
        if (path.rfind("ARCH/", 0) != 0) continue;
        const Tree& other = t == &done ? now : done;
        const auto it = other.find(path);
        if ((it == other.end() || !(it->second == state)) &&
            std::find(changed.begin(), changed.end(), path) == changed.end())
          changed.push_back(path);
      }
    }
    EXPECT_EQ(changed, std::vector<std::string>{});
  }
}

// voxt_uti cut at each of its disk calls: every file's text is still there
// exactly once, whatever names the cut left. On FAT, and where no slot order
// is kept, there also just after a journal commit.
TEST(PowerCutUtilitySweep, RenumberingLosesNothing) {
  struct Disk {
    const char* label;
    bool keeps_order;
    bool after_commit;
  };
  const Disk disks[] = {{"slot order kept", true, false},
                        {"no slot order", false, false},
                        {"no slot order, after a journal commit", false, true}};
  for (const Disk& disk : disks) {
    SCOPED_TRACE(disk.label);
    auto install = [&disk](MemoryPlatform& p) {
      p.add_file("ARCH/B.TXT", "Second\r\nbody\r\n");
      p.add_file("ARCH/A.TXT", "First\r\n");
      p.add_file("ARCH/C.TXT", std::string(2345, 'x'));
      p.add_file("ARCH/ARCH.IDX", "old index\r\n");
      p.set_input("o\n");
      p.set_keeps_slot_order(disk.keeps_order);
      p.start_power_model();
    };
    const std::vector<std::string> args = {"ARCH/", "ARCH"};
    MemoryPlatform clean;
    install(clean);
    ASSERT_EQ(run_voxt_uti(clean, args), 0) << clean.console();
    const long calls = clean.disk_calls();
    ASSERT_GT(calls, 3);
    long breaks = 0;
    for (long cut = 1; cut <= calls; ++cut) {
      MemoryPlatform mem;
      install(mem);
      mem.cut_power_after(cut);
      run_voxt_uti(mem, args);
      if (disk.after_commit)
        mem.restore_power_after_commit();
      else
        mem.restore_power();
      std::multiset<std::string> texts;
      for (const auto& [path, state] : test::snapshot(mem)) {
        if (path.back() != '/' && !is_index(path)) texts.insert(state.bytes);
      }
      const std::multiset<std::string> want = {"Second\r\nbody\r\n", "First\r\n",
                                               std::string(2345, 'x')};
      if (texts != want) ++breaks;
      EXPECT_EQ(texts, want) << "cut after call " << cut;
    }
    std::cout << "[ SWEEP    ] voxt_uti (" << disk.label << "): " << calls << " disk calls; "
              << calls << " cuts, " << breaks << " invariant breaks\n";
  }
}

// voxt_uti flushes its names and its index before it ends: a cut right
// after leaves what the run left.
TEST(PowerCutUtilitySweep, ACutAfterTheRunLeavesItsNamesAndIndex) {
  MemoryPlatform mem;
  mem.add_file("ARCH/B.TXT", "Second\r\nbody\r\n");
  mem.add_file("ARCH/A.TXT", "First\r\n");
  mem.add_file("ARCH/ARCH.IDX", "old index\r\n");
  mem.set_input("o\n");
  mem.start_power_model();
  ASSERT_EQ(run_voxt_uti(mem, {"ARCH/", "ARCH"}), 0) << mem.console();
  const Tree done = test::snapshot(mem);
  mem.restore_power();
  EXPECT_TRUE(test::snapshot(mem) == done);
}

// A disk that fills up half way through the run: the scan stops at the
// message that did not fit, with the checkpoint there; once room is made, the
// next run archives the rest. Every message is archived once, and its line
// reaches the owner once.
TEST(FullDisk, StopsAtTheMessageThatDidNotFitAndLosesNothing) {
  MemoryPlatform mem;
  test::install_host(mem);
  mem.add_file("VOXT585.PAR", test::dos("NEWS * ARCH/NEWS/ @ NON 0 F6AAA\n"));
  std::vector<test::RecordFields> records;
  for (int n = 1000; n < 1040; ++n) {
    test::RecordFields r;
    r.number = n;
    r.recipient = "NEWS";
    r.title = "Bulletin " + std::to_string(n);
    records.push_back(r);
    mem.add_file(test::message_path(n), test::host_text(n, 60));
  }
  mem.add_file("DIRMES.SYS", test::pack_dirmes(1039, records));
  mem.add_file("VOXT.SRV", test::le32(1000));
  mem.add_directory("ARCH/NEWS");
  mem.set_capacity(mem.used_bytes() + 45000);  // some 20 of the 40 archives
  EXPECT_EQ(run_voxt(mem, {}), 1);
  const std::string console = mem.console();
  EXPECT_NE(console.find("VOXT : arret au message n\xF8 10"), std::string::npos) << console;
  const std::string srv = mem.contents("VOXT.SRV").value_or("");
  ASSERT_EQ(srv.size(), 4u);
  const std::int32_t stopped = static_cast<std::int32_t>(static_cast<unsigned char>(srv[0]) |
                                                         (static_cast<unsigned char>(srv[1]) << 8));
  EXPECT_GT(stopped, 1000);
  EXPECT_LT(stopped, 1039);

  mem.set_capacity(0);
  mem.clear_console();
  EXPECT_EQ(run_voxt(mem, {}), 0) << mem.console();
  EXPECT_EQ(mem.contents("VOXT.SRV"), test::le32(1040));
  const std::vector<std::string> names = mem.entries("ARCH/NEWS");
  std::set<std::string> archives(names.begin(), names.end());
  archives.erase("NEWS.IDX");
  EXPECT_EQ(archives.size(), 40u);
  for (int n = 1000; n < 1040; ++n) {
    EXPECT_TRUE(archives.count("00" + std::to_string(n))) << n;
  }
  const std::map<std::string, int> lines =
      test::report_lines(mem.contents("import.txt").value_or(""));
  int archived = 0;
  for (const auto& [line, count] : lines) {
    if (line.find("- > ") == std::string::npos) continue;
    ++archived;
    EXPECT_EQ(count, 1) << line;
  }
  EXPECT_EQ(archived, 40);
}

}  // namespace
}  // namespace voxt
