#include "commands/command_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/run.h"
#include "index/index_line.h"
#include "testing/fault_platform.h"
#include "testing/fault_test_support.h"
#include "testing/forwarding_raw_file.h"
#include "testing/memory_platform.h"

namespace voxt {
namespace {

// A run killed at a chosen step, the way kill -9 stops it: the step and
// everything after it never happen, and what was still buffered is lost.
struct Killed {};

class KillingPlatform : public MemoryPlatform {
 public:
  long kill_at = 0;  // the step that never happens; 0 for none
  long steps = 0;
  bool dead = false;

  void revive() {
    kill_at = 0;
    dead = false;
  }

  // False when the step must not happen; throws at the killing step itself.
  bool step() {
    if (dead) return false;
    if (++steps == kill_at) {
      dead = true;
      throw Killed{};
    }
    return true;
  }

  Status delete_file(std::string_view path) override {
    return step() ? MemoryPlatform::delete_file(path) : fail(EIO);
  }
  Status rename_file(std::string_view from, std::string_view to) override {
    return step() ? MemoryPlatform::rename_file(from, to) : fail(EIO);
  }
  Status replace_file(std::string_view from, std::string_view to) override {
    return step() ? MemoryPlatform::replace_file(from, to) : fail(EIO);
  }
  Status sync_all() override { return step() ? Status::done() : fail(EIO); }

 protected:
  class Raw : public ForwardingRawFile {
   public:
    Raw(KillingPlatform& owner, std::unique_ptr<RawFile> inner)
        : ForwardingRawFile(std::move(inner)), owner_(owner) {}
    Status write(const char* buf, std::size_t n) override {
      return owner_.step() ? inner_->write(buf, n) : Status::failed();
    }
    Status truncate(std::int64_t length) override {
      return owner_.step() ? inner_->truncate(length) : Status::failed();
    }
    Status set_stamp(DosDate d, DosTime t) override {
      return owner_.step() ? inner_->set_stamp(d, t) : Status::failed();
    }
    Status sync() override { return owner_.step() ? inner_->sync() : Status::failed(); }

   private:
    KillingPlatform& owner_;
  };

  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override {
    // Only an open that creates or empties a file changes the disk.
    if ((flags.create || flags.truncate) && !step()) return nullptr;
    std::unique_ptr<RawFile> raw = MemoryPlatform::open_raw(path, flags);
    if (!raw) return nullptr;
    return std::make_unique<Raw>(*this, std::move(raw));
  }
};

const std::string kDir = "ARCH/CMD/";
const std::string kOut = "ARCH/OUT/";

std::string bytes_of(const MemoryPlatform& p, const std::string& path) {
  return p.contents(path).value_or("<none>");
}

DosTime time_of(const MemoryPlatform& p, const std::string& path) {
  DosDate date = 0;
  DosTime time = 0xFFFF;
  p.stamp_of(path, date, time);
  return time;
}

// The index of dir as a rebuild writes it now, after the header it has.
std::string rebuilt(MemoryPlatform& p, const std::string& dir, const std::string& index) {
  const std::string now = bytes_of(p, dir + index);
  std::size_t header = 0;
  for (int i = 0; i < 3; ++i) header = now.find('\n', header) + 1;
  std::vector<std::string> names;
  for (const std::string& entry : p.entries(dir.substr(0, dir.size() - 1))) {
    if (entry.find(".IDX") == std::string::npos) names.push_back(entry);
  }
  std::sort(names.rbegin(), names.rend());
  std::string out = now.substr(0, header);
  for (const std::string& name : names) {
    IndexFacts facts;
    EXPECT_TRUE(read_index_facts(p, dir + name, facts)) << name;
    out += test::dos(build_index_line(name, facts));
  }
  return out;
}

// The command fixture with an index as true as a rebuild leaves it, an
// owner's message without commands, and an empty host directory.
void install(MemoryPlatform& p) {
  test::install_command_fixture(p);
  p.add_file("owner.txt", test::dos("SP VOXT < F6AAA\nCMD\n/EX\n"));
  p.add_file("DIRMES.SYS", test::pack_dirmes(0, std::vector<test::RecordFields>{}));
  p.add_file("VOXT.SRV", test::le32(1));
  p.add_file(kDir + "CMD.IDX", rebuilt(p, kDir, "CMD.IDX"), test::kOldFileDate);
}

// What a run cut short and the run after it must leave: nothing lost or
// doubled, every stamp kept, nothing of the server's own left behind, and
// every index what a rebuild of its directory writes.
// With order (the steps' names, in the order of the commands), the steps
// done are the first of them: a cut leaves a state some prefix of the
// message leaves too.
void check_finished(MemoryPlatform& p, const test::Tree& before,
                    const std::vector<std::string>& order = {}) {
  auto old = [&](const std::string& path) { return before.at(path).bytes; };
  // Join: the target holds its own text and whole sources, each once.
  const std::string t0 = old(kDir + "T.TXT");
  const std::string a = old(kDir + "A.TXT");
  const std::string b = old(kDir + "B.TXT");
  const std::string t = bytes_of(p, kDir + "T.TXT");
  EXPECT_TRUE(t == t0 || t == t0 + a || t == t0 + a + b || t == t0 + b) << t;
  EXPECT_NE(p.has_file(kDir + "A.TXT"), t == t0 + a || t == t0 + a + b);
  EXPECT_NE(p.has_file(kDir + "B.TXT"), t == t0 + b || t == t0 + a + b);
  EXPECT_EQ(time_of(p, kDir + "T.TXT"), 0);
  // Move: under one name, whole, with its stamp.
  const bool here = p.has_file(kDir + "M.TXT");
  const bool there = p.has_file(kOut + "M.TXT");
  EXPECT_NE(here, there);
  EXPECT_EQ(bytes_of(p, (there ? kOut : kDir) + "M.TXT"), old(kDir + "M.TXT"));
  EXPECT_EQ(time_of(p, (there ? kOut : kDir) + "M.TXT"), before.at(kDir + "M.TXT").time);
  // Rename and delete.
  EXPECT_NE(p.has_file(kDir + "R.TXT"), p.has_file(kDir + "R2.TXT"));
  EXPECT_TRUE(!p.has_file(kDir + "D.TXT") || bytes_of(p, kDir + "D.TXT") == old(kDir + "D.TXT"));
  EXPECT_EQ(bytes_of(p, kDir + "E.TXT"), old(kDir + "E.TXT"));
  for (const std::string& dir : {std::string(""), kDir, kOut}) {
    const std::string listed = dir.empty() ? "" : dir.substr(0, dir.size() - 1);
    for (const std::string& entry : p.entries(listed)) {
      EXPECT_FALSE(test::is_temp_name(entry)) << dir << entry;
      EXPECT_EQ(entry.find(".XDI"), std::string::npos) << dir << entry;
    }
  }
  EXPECT_EQ(bytes_of(p, kDir + "CMD.IDX"), rebuilt(p, kDir, "CMD.IDX"));
  if (p.has_file(kOut + "OUT.IDX")) {
    EXPECT_EQ(bytes_of(p, kOut + "OUT.IDX"), rebuilt(p, kOut, "OUT.IDX"));
  }
  // The owner hears of each step done, once: by the run or by the next one.
  const std::string import = bytes_of(p, "import.txt");
  EXPECT_EQ(test::import_blocks_problem(import), "");
  std::map<std::string, int> told;
  for (std::size_t pos = test::kOldImport.size(); pos < import.size();) {
    const std::size_t end = std::min(import.find("\r\n", pos), import.size());
    const std::string line = import.substr(pos, end - pos);
    pos = end + 2;
    const std::string tail = " F6AAA";
    if (line.size() > tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
        line.compare(0, 3, "SP ") != 0) {
      ++told[line.substr(0, line.find(' '))];
    }
  }
  const std::map<std::string, bool> done = {{"D.TXT", !p.has_file(kDir + "D.TXT")},
                                            {"A.TXT", !p.has_file(kDir + "A.TXT")},
                                            {"B.TXT", !p.has_file(kDir + "B.TXT")},
                                            {"M.TXT", there},
                                            {"R.TXT", p.has_file(kDir + "R2.TXT")}};
  for (const auto& [name, was_done] : done) {
    EXPECT_EQ(told[name], was_done ? 1 : 0) << name << " in\n" << import;
  }
  for (std::size_t i = 1; i < order.size(); ++i) {
    EXPECT_TRUE(done.at(order[i - 1]) || !done.at(order[i]))
        << order[i] << " done, " << order[i - 1] << " not";
  }
}

// The steps of the fixture's message, in order.
const std::vector<std::string> kFixtureSteps = {"D.TXT", "A.TXT", "B.TXT", "M.TXT", "R.TXT"};

// The run after the cut: a command run with nothing to do, or an archive run.
const std::vector<std::string> kReruns[] = {{"owner.txt"}, {"F", "60"}};

// Killed (kill -9) at every step of a command run that deletes, joins,
// moves and renames, then run again.
TEST(KilledCommandRun, TheNextRunFinishesIt) {
  long points = 0, expected = 0, total = 0;
  // Where no slot order is kept the join, the move and the rename run as
  // one group.
  for (const bool keeps_order : {true, false}) {
    KillingPlatform learn;
    install(learn);
    learn.set_keeps_slot_order(keeps_order);
    ASSERT_EQ(run_voxt(learn, {"msg.txt"}), 0);
    total = learn.steps;
    ASSERT_GT(total, 10);
    expected += 2 * total;
    for (const auto& rerun : kReruns) {
      for (long n = 1; n <= total; ++n) {
        SCOPED_TRACE("killed at step " + std::to_string(n) + ", then " + rerun.front() +
                     (keeps_order ? ", slot order kept" : ", no slot order"));
        KillingPlatform p;
        install(p);
        p.set_keeps_slot_order(keeps_order);
        const test::Tree before = test::snapshot(p);
        p.kill_at = n;
        try {
          run_voxt(p, {"msg.txt"});
        } catch (const Killed&) {
        }
        ASSERT_TRUE(p.dead);
        ++points;
        p.revive();
        run_voxt(p, rerun);
        check_finished(p, before, kFixtureSteps);
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_EQ(points, expected);
  std::printf("killed command runs: %ld steps without slot order, %ld kills and reruns\n", total,
              points);
}

// The power cut after every disk call of a command run: what was not
// flushed is gone, then the next run. On FAT and on a disk that keeps no
// slot order, there also just after a journal commit, which makes every
// name change durable and no unflushed data: a step's line must be on disk
// before its name change. The fixture's commands, and a delete right before
// a move (whose copy's flush commits the delete).
TEST(PowerCutCommandRun, TheNextRunFinishesIt) {
  // Each with its steps, in order.
  const std::pair<std::string, std::vector<std::string>> messages[] = {
      {"", kFixtureSteps},
      {test::dos("SP VOXT < F6AAA\nCMD maintenance\n@D D.TXT\n@M M.TXT ARCH/OUT/M.TXT\n"
                 "@R R.TXT R2.TXT\n/EX\n"),
       {"D.TXT", "M.TXT", "R.TXT"}},
      // A delete and a rename in a row: where no slot order is kept, both
      // lines reach the record in one flush, before either step.
      {test::dos("SP VOXT < F6AAA\nCMD maintenance\n@R R.TXT R2.TXT\n@D D.TXT\n/EX\n"),
       {"R.TXT", "D.TXT"}},
      // A join with a delete and no move: its appends must be on disk
      // before its sources go, with no copy's flush to take them there.
      {test::dos("SP VOXT < F6AAA\nCMD maintenance\n@F T.TXT A.TXT B.TXT\n@D D.TXT\n/EX\n"),
       {"A.TXT", "B.TXT", "D.TXT"}}};
  long points = 0, expected = 0;
  for (const auto& entry : messages) {
    const std::string& message = entry.first;
    const std::vector<std::string>& steps = entry.second;
    for (const bool keeps_order : {true, false}) {
      auto prepare = [&](MemoryPlatform& p) {
        install(p);
        if (!message.empty()) p.add_file("msg.txt", message);
        p.set_keeps_slot_order(keeps_order);
      };
      MemoryPlatform learn;
      prepare(learn);
      learn.start_power_model();
      ASSERT_EQ(run_voxt(learn, {"msg.txt"}), 0);
      const long total = learn.disk_calls();
      ASSERT_GT(total, 10);
      expected += (keeps_order ? 2 : 4) * total;

      for (const auto& rerun : kReruns) {
        for (long point = 2; point <= 2 * total + 1; ++point) {
          const long n = point / 2;
          const bool commit = point % 2 != 0;
          if (commit && keeps_order) continue;
          SCOPED_TRACE(
              "power cut after call " + std::to_string(n) +
              (commit ? " and a journal commit" : "") + ", then " + rerun.front() +
              (keeps_order ? ", slot order kept" : ", no slot order") +
              (message.empty() ? "" : ", message " + message.substr(message.find('@'), 24)));
          MemoryPlatform p;
          prepare(p);
          const test::Tree before = test::snapshot(p);
          p.start_power_model();
          p.cut_power_after(n);
          run_voxt(p, {"msg.txt"});
          ASSERT_TRUE(p.power_cut());
          ++points;
          if (commit)
            p.restore_power_after_commit();
          else
            p.restore_power();

          run_voxt(p, rerun);
          check_finished(p, before, steps);
          if (HasFailure()) return;
        }
      }
    }
  }
  EXPECT_EQ(points, expected);
  std::printf("power cuts in command runs: %ld cuts and reruns\n", points);
}

// A step of a group the disk refuses at run time is told where the run
// gets to it, after the lines the group put on the record before it: the
// run delivers its report in the record's order, so that a next run that
// delivers it again from the record writes the same bytes, which it then
// finds there, and does not deliver the report twice.
TEST(PowerCutCommandRun, AGroupStepTheDiskRefusesIsToldOnce) {
  class RefusingPlatform : public MemoryPlatform {
   public:
    bool refusing = true;
    Status rename_file(std::string_view from, std::string_view to) override {
      if (refusing && from == kDir + "R.TXT") return fail(EACCES);
      return MemoryPlatform::rename_file(from, to);
    }
  };
  auto prepare = [](MemoryPlatform& p) {
    install(p);
    p.add_file("msg.txt", test::dos("SP VOXT < F6AAA\nCMD maintenance\n@R R.TXT R2.TXT\n"
                                    "@D D.TXT\n/EX\n"));
    p.set_keeps_slot_order(false);
  };
  RefusingPlatform learn;
  prepare(learn);
  learn.start_power_model();
  ASSERT_EQ(run_voxt(learn, {"msg.txt"}), 0);
  const long total = learn.disk_calls();
  for (const auto& rerun : kReruns) {
    for (long n = 1; n <= total; ++n) {
      SCOPED_TRACE("power cut after call " + std::to_string(n) + ", then " + rerun.front());
      RefusingPlatform p;
      prepare(p);
      const test::Tree before = test::snapshot(p);
      p.start_power_model();
      p.cut_power_after(n);
      run_voxt(p, {"msg.txt"});
      ASSERT_TRUE(p.power_cut());
      p.restore_power();
      p.refusing = false;
      run_voxt(p, rerun);
      check_finished(p, before);
      if (HasFailure()) return;
    }
  }
}

// Runs count pairs of commands in a row, both disks; pair(p, n) adds a
// pair's files and gives its command lines, done(p, n) checks what it did.
// Where no slot order is kept the flushes do not grow with the count; on
// FAT each pair costs at least fat_flushes of its own. The owner's report
// is the same on both.
template <typename Pair, typename Done>
void expect_flushes_flat(Pair pair, Done done, long fat_flushes) {
  auto run = [&](bool keeps_order, int count) {
    MemoryPlatform p;
    install(p);
    p.set_keeps_slot_order(keeps_order);
    std::string commands = "SP VOXT < F6AAA\nCMD maintenance\n";
    for (int i = 0; i < count; ++i) commands += pair(p, std::to_string(100 + i));
    p.add_file("msg.txt", test::dos(commands + "/EX\n"));
    p.start_power_model();
    EXPECT_EQ(run_voxt(p, {"msg.txt"}), 0);
    for (int i = 0; i < count; ++i) done(p, std::to_string(100 + i));
    const std::string import = bytes_of(p, "import.txt");
    return std::pair{p.flushes(), import.substr(import.find("\r\n", test::kOldImport.size()))};
  };
  const auto [few, few_report] = run(false, 2);
  const auto [many, many_report] = run(false, 40);
  EXPECT_EQ(many, few);
  const auto [fat_few, fat_few_report] = run(true, 2);
  const auto [fat_many, fat_many_report] = run(true, 40);
  EXPECT_GE(fat_many - fat_few, 38 * fat_flushes);
  EXPECT_EQ(many_report, fat_many_report);
  EXPECT_EQ(few_report, fat_few_report);
}

// Deletes and renames in a row, on names no other of them takes, cost one
// flush of the record where no slot order is kept, however many they are;
// on FAT each step keeps its own. The owner's report is the same.
TEST(CommandRunFlushes, DeletesAndRenamesInARowFlushTheRecordOnce) {
  expect_flushes_flat(
      [](MemoryPlatform& p, const std::string& n) {
        p.add_file(kDir + "F" + n, "file " + n + "\r\n", test::kOldFileDate, 0);
        p.add_file(kDir + "H" + n, "file " + n + "\r\n", test::kOldFileDate, 0);
        return "@R F" + n + " G" + n + "\n@D H" + n + "\n";
      },
      [](MemoryPlatform& p, const std::string& n) {
        EXPECT_TRUE(p.has_file(kDir + "G" + n) && !p.has_file(kDir + "F" + n) &&
                    !p.has_file(kDir + "H" + n))
            << n;
      },
      3);
}

// Moves and joins in a row, on names no other of them takes, run as one
// group where no slot order is kept: its copies and appends, one flush,
// then its names changed, one flush, however many they are. On FAT each
// step keeps its own. The owner's report is the same.
TEST(CommandRunFlushes, MovesAndJoinsInARowFlushAFewTimes) {
  expect_flushes_flat(
      [](MemoryPlatform& p, const std::string& n) {
        for (const char* head : {"F", "J", "K", "L"})
          p.add_file(kDir + head + n, std::string(head) + " " + n + "\r\n", test::kOldFileDate, 0);
        return "@M F" + n + " ARCH/OUT/G" + n + "\n@F J" + n + " K" + n + " L" + n + "\n";
      },
      [](MemoryPlatform& p, const std::string& n) {
        EXPECT_EQ(bytes_of(p, kOut + "G" + n), "F " + n + "\r\n");
        EXPECT_EQ(bytes_of(p, kDir + "J" + n), "J " + n + "\r\nK " + n + "\r\nL " + n + "\r\n");
        EXPECT_EQ(time_of(p, kDir + "J" + n), 0);
        for (const char* gone : {"F", "K", "L"}) EXPECT_FALSE(p.has_file(kDir + gone + n)) << n;
      },
      4);
}

// A step of a group is judged by its own names after a cut: a delete of the
// name a rename of the group frees must not join it, or the rename done
// would be told as that delete. Cut after every disk call, also just after
// a journal commit: the owner hears of the rename once when it was done, and
// never of a delete.
TEST(PowerCutCommandRun, AStepOnANameTheGroupTookIsJudgedAfterIt) {
  // The fixture's catalogue holds "m" and the text's number.
  auto told = [](Text text) { return " m" + std::to_string(static_cast<int>(text)) + " F6AAA"; };
  const std::string renamed = told(Text::kRenamedBy);
  const std::string deleted = told(Text::kDeletedBy);
  for (const bool keeps_order : {false, true}) {
    auto prepare = [keeps_order](MemoryPlatform& p) {
      install(p);
      p.set_keeps_slot_order(keeps_order);
      p.add_file("msg.txt", test::dos("SP VOXT < F6AAA\nCMD maintenance\n@R R.TXT R2.TXT\n"
                                      "@D R.TXT\n/EX\n"));
    };
    MemoryPlatform learn;
    prepare(learn);
    learn.start_power_model();
    ASSERT_EQ(run_voxt(learn, {"msg.txt"}), 0);
    const long total = learn.disk_calls();
    for (long point = 2; point <= 2 * total + 1; ++point) {
      const long n = point / 2;
      const bool commit = point % 2 != 0;
      SCOPED_TRACE("power cut after call " + std::to_string(n) + (commit ? " and a commit" : "") +
                   (keeps_order ? ", slot order kept" : ", no slot order"));
      MemoryPlatform p;
      prepare(p);
      p.start_power_model();
      p.cut_power_after(n);
      run_voxt(p, {"msg.txt"});
      if (commit)
        p.restore_power_after_commit();
      else
        p.restore_power();
      run_voxt(p, {"owner.txt"});
      const std::string import = bytes_of(p, "import.txt");
      auto count = [&import](const std::string& text) {
        std::size_t k = 0;
        for (std::size_t at = import.find(text); at != std::string::npos;
             at = import.find(text, at + 1))
          ++k;
        return k;
      };
      EXPECT_EQ(count(renamed), p.has_file(kDir + "R2.TXT") ? 1u : 0u) << import;
      EXPECT_EQ(count(deleted), 0u) << import;
      if (HasFailure()) return;
    }
  }
}

// The record's identity words of a file, as a run writes them.
std::string ids(MemoryPlatform& p, const std::string& path, bool whole) {
  FileIdentity id;
  EXPECT_TRUE(p.file_identity(path, id)) << path;
  std::string words = std::to_string(id.volume) + " " + std::to_string(id.serial);
  if (whole) {
    words += " " + std::to_string(id.size) + " " + std::to_string(id.date) + " " +
             std::to_string(id.time);
  }
  return words;
}

// A category table of one category, ARCH/CMD/, over the command fixture.
struct RecordBed {
  MemoryPlatform p;
  RunContext ctx{p};
  RecordBed() {
    test::install_command_fixture(p);
    test::fill_catalogue(ctx);
    ctx.categories[CategorySlot(1)].path_dir = kDir;
    ctx.category_count = 1;
  }
};

// The record itself: only its last whole line can describe a step cut short,
// and only on the very files it names.
TEST(CommandRecord, OnlyTheLastWholeLineIsUndone) {
  struct Row {
    const char* label;
    bool source_there;
    const char* after;  // what follows the join's line
    std::string target_after;
  };
  const Row rows[] = {
      {"join cut short", true, "", "target"},
      {"join done", false, "", "targetsource"},
      {"next line cut", true, "J 1 12 T.T", "targetsource"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    RecordBed bed;
    MemoryPlatform& p = bed.p;
    p.add_file(kDir + "T.TXT", "targetsource", test::kOldFileDate, make_dos_time(9, 0, 0));
    p.add_file("ARCH/T.TXT", "targetsource", test::kOldFileDate, 0);
    p.add_file(kDir + "S.TXT", "source", test::kOldFileDate, 0);
    p.add_file(command_record_path(), "I 1\nJ 1 6 T.TXT S.TXT " + ids(p, kDir + "T.TXT", false) +
                                          " " + ids(p, kDir + "S.TXT", true) + "\n" + row.after);
    if (!row.source_there) {
      ASSERT_TRUE(p.delete_file(kDir + "S.TXT"));
    }

    EXPECT_EQ(recover_command_run(bed.ctx).found, RecordFound::kFinished);

    EXPECT_EQ(bytes_of(p, kDir + "T.TXT"), row.target_after);
    EXPECT_EQ(bytes_of(p, "ARCH/T.TXT"), "targetsource");
    EXPECT_FALSE(p.has_file(command_record_path()));
    EXPECT_EQ(bytes_of(p, kDir + "CMD.IDX"), rebuilt(p, kDir, "CMD.IDX"));
    EXPECT_EQ(time_of(p, kDir + "T.TXT"), 0);
  }
}

// The archive run that finishes a killed command run mails that run's
// report as a command run's: its own lines, without the archive run's
// heading; the archive run's table and mode stay as they were.
TEST(CommandRecord, AKilledRunsReportIsACommandRunsInTheArchiveRun) {
  for (const std::string owner : {"F6AAA", "VOID"}) {
    SCOPED_TRACE(owner);
    RecordBed bed;
    MemoryPlatform& p = bed.p;
    bed.ctx.host.import_path = "import.txt";
    bed.ctx.categories[CategorySlot(1)].owner = owner;
    bed.ctx.report.push_back(ReportEntry{1, "the archive run's line\n"});
    p.add_file(command_record_path(), "I 1\nL 1 - - - the killed run's line\n");

    EXPECT_EQ(recover_command_run(bed.ctx).found, RecordFound::kFinished);

    const std::string mailed = bytes_of(p, "import.txt").substr(test::kOldImport.size());
    if (owner == "VOID") {
      EXPECT_EQ(mailed, "");
      EXPECT_NE(p.console().find("the killed run's line\n"), std::string::npos) << p.console();
    } else {
      std::string title = bed.ctx.message(Text::kReportTitle);
      title.pop_back();
      EXPECT_EQ(mailed,
                "#\r\nSP F6AAA \r\n" + title + " 5-3-1995\r\nthe killed run's line\r\n/ex\r\n");
    }
    EXPECT_EQ(p.console().find("the archive run's line"), std::string::npos) << p.console();
    ASSERT_EQ(bed.ctx.report.size(), 1u);
    EXPECT_EQ(bed.ctx.report[0].text, "the archive run's line\n");
    EXPECT_FALSE(bed.ctx.command_mode);
  }
}

// An index of a killed run's directory that cannot be rebuilt stays
// pending: the archive run that finished the killed run is told work is
// left.
TEST(CommandRecord, AnIndexLeftPendingIsWorkLeft) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "the rebuild fails" : "the rebuild is done");
    MemoryPlatform p;
    test::install_command_fixture(p);
    FaultPlatform faults(p);
    faults.only_paths([](std::string_view path) { return path.starts_with(kDir); });
    if (fails) faults.fail_at(FaultKind::kOpen, 1, true, EIO);
    RunContext ctx(faults);
    test::fill_catalogue(ctx);
    ctx.categories[CategorySlot(1)].path_dir = kDir;
    ctx.category_count = 1;
    p.add_file(command_record_path(), "I 1\n");

    const KilledCommandRun killed = recover_command_run(ctx);

    EXPECT_EQ(killed.found, RecordFound::kFinished);
    EXPECT_EQ(killed.work_left, fails);
    EXPECT_EQ(p.has_file("VOXTIDX.PND"), fails);
    EXPECT_FALSE(p.has_file(command_record_path()));
  }
}

// A record that no run writes is renamed aside whole, and nothing it names
// is cut, stamped, deleted or indexed.
TEST(CommandRecord, APlantedRecordIsSetAsideUntouched) {
  struct Row {
    const char* label;
    std::string record;  // "@T" and "@S" stand for the identities of T.TXT and S.TXT
  };
  const Row rows[] = {
      {"the old form, without identities", "I 1\nJ 1 0 OWN.TXT S.TXT\n"},
      {"a name outside the directory", "I 1\nJ 1 0 ../INIT.SRV S.TXT @T @S\n"},
      {"the index", "I 1\nJ 1 0 CMD.IDX S.TXT @T @S\n"},
      {"the move's copy", "I 1\nM 1 1 S.TXT .~VOXTCOPY @S\n"},
      {"a category never begun", "J 1 0 OWN.TXT S.TXT @T @S\n"},
      {"another category than begun", "I 1\nJ 2 0 OWN.TXT S.TXT @T @S\n"},
      {"no such category", "I 7\n"},
      {"a control byte", "I 1\nJ 1 0 OWN.TXT S.TXT @T @S\x1b\n"},
      {"a line of another kind", "I 1\nX 1 OWN.TXT\n"},
      {"a source that is no archive", "I 1\nJ 1 0 OWN.TXT S.TXT @T @O\n"},
      {"a cut line in the middle", "I 1\nJ 1 0 OWN.TXT S.T"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    RecordBed bed;
    MemoryPlatform& p = bed.p;
    bed.ctx.category_count = 2;
    bed.ctx.categories[CategorySlot(2)].path_dir = kOut;
    // The operator's own file, not stamped by the server.
    p.add_file(kDir + "OWN.TXT", "the operator's own", test::kOldFileDate, make_dos_time(9, 0, 0));
    p.add_file(kDir + "S.TXT", "source", test::kOldFileDate, 0);
    std::string record = row.record;
    for (const auto& [mark, words] :
         {std::pair{std::string("@T"), ids(p, kDir + "OWN.TXT", false)},
          std::pair{std::string("@S"), ids(p, kDir + "S.TXT", true)},
          std::pair{std::string("@O"), ids(p, kDir + "OWN.TXT", true)}}) {
      for (std::size_t at; (at = record.find(mark)) != std::string::npos;) {
        record.replace(at, mark.size(), words);
      }
    }
    if (std::string(row.label) == "a cut line in the middle") record += "\nI 1\n";
    p.add_file(command_record_path(), record);
    const test::Tree before = test::snapshot(p);

    EXPECT_EQ(recover_command_run(bed.ctx).found, RecordFound::kSetAside);

    test::Tree after = test::snapshot(p);
    ASSERT_EQ(after.count("VOXTCMD.BAD"), 1u);
    EXPECT_EQ(after.at("VOXTCMD.BAD").bytes, record);
    after.erase("VOXTCMD.BAD");
    test::Tree expected = before;
    expected.erase(command_record_path());
    EXPECT_TRUE(after == expected);
    EXPECT_NE(p.errors().find("VOXTCMD.BAD"), std::string::npos) << p.errors();
  }
}

// A join that finished, then a rename that put another file under the
// source's name, then a kill: the next run leaves the target whole and the
// new file as it is. Likewise for the second source of a join. And a file
// renamed over the target keeps its own stamp.
TEST(KilledCommandRun, AFileALaterStepPutUnderAJoinedNameIsLeftAlone) {
  struct Row {
    const char* commands;
    const char* renamed_over;  // the joined name another file took
    const char* joined;        // what the target got
  };
  const Row rows[] = {
      {"@F T.TXT A.TXT\n@R X.TXT A.TXT\n", "A.TXT", "A"},
      {"@F T.TXT A.TXT B.TXT\n@R X.TXT B.TXT\n", "B.TXT", "AB"},
      {"@F T.TXT A.TXT\n@R T.TXT Y.TXT\n@R X.TXT T.TXT\n", "T.TXT", "A"},
  };
  for (const Row& row : rows) {
    for (const auto& rerun : kReruns) {
      SCOPED_TRACE(std::string(row.commands) + "then " + rerun.front());
      // Killed once the commands are all done, before the record goes.
      struct DiesWithTheRecord : KillingPlatform {
        bool killed = false;
        Status delete_file(std::string_view path) override {
          if (path == command_record_path() && !killed) {
            killed = true;
            throw Killed{};
          }
          return KillingPlatform::delete_file(path);
        }
      } p;
      install(p);
      const DosTime foreign = make_dos_time(11, 0, 0);
      p.add_file(kDir + "X.TXT", "X's own text\r\n", test::kOldFileDate, foreign);
      p.add_file("join.txt",
                 test::dos(std::string("SP VOXT < F6AAA\nCMD\n") + row.commands + "/EX\n"));
      const test::Tree before = test::snapshot(p);
      EXPECT_THROW(run_voxt(p, {"join.txt"}), Killed);
      p.revive();
      run_voxt(p, rerun);

      std::string joined = before.at(kDir + "T.TXT").bytes;
      for (const char ch : std::string(row.joined)) {
        joined += before.at(kDir + std::string(1, ch) + ".TXT").bytes;
      }
      const bool target_renamed = std::string(row.renamed_over) == "T.TXT";
      EXPECT_EQ(bytes_of(p, kDir + (target_renamed ? "Y.TXT" : "T.TXT")), joined);
      EXPECT_EQ(bytes_of(p, kDir + row.renamed_over), "X's own text\r\n");
      EXPECT_EQ(time_of(p, kDir + row.renamed_over), foreign);
      EXPECT_FALSE(p.has_file(kDir + "X.TXT"));
      EXPECT_FALSE(p.has_file(command_record_path()));
    }
  }
}

// A cut between the two flushes of a rename on FAT leaves the old entry
// naming the renamed file's clusters: its size, stamp and bytes. The rename
// stands, the ghost is left to fsck (deleting it frees the file's clusters)
// and the sysop is told once. Two files that only look alike are not one.
TEST(KilledCommandRun, TheOldEntryOfARenameCutOnFatStaysAndTheRenameStands) {
  struct Row {
    const char* label;
    bool old_there;
    const char* new_bytes;  // nullptr: R.TXT's own
    DosTime new_time;
    bool slot_order;
    bool stands;
    bool told;
  };
  const Row rows[] = {
      {"the old entry left by the cut", true, nullptr, 0, true, true, true},
      {"the rename done", false, nullptr, 0, true, true, false},
      {"another file under the new name", true, "other bytes\r\n", 0, true, false, false},
      {"another stamp", true, nullptr, make_dos_time(9, 0, 0), true, false, false},
      {"no slot order, no such cut", true, nullptr, 0, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MemoryPlatform p;
    install(p);
    p.set_keeps_slot_order(row.slot_order);
    const std::string text = test::command_file_text("R.TXT");
    p.add_file(kDir + "R2.TXT", row.new_bytes ? row.new_bytes : text, test::kOldFileDate,
               row.new_time);
    if (!row.old_there) {
      ASSERT_TRUE(p.delete_file(kDir + "R.TXT"));
    }
    const std::string told = "R.TXT renamed by F6AAA";
    p.add_file(command_record_path(), "I 1\nL 1 R R.TXT R2.TXT " + told + "\n");

    run_voxt(p, {"owner.txt"});

    const std::string import = bytes_of(p, "import.txt");
    EXPECT_EQ(import.find(told) != std::string::npos, row.stands) << import;
    EXPECT_EQ(test::import_blocks_problem(import), "");
    EXPECT_EQ(bytes_of(p, kDir + "R.TXT"), row.old_there ? text : "<none>");
    EXPECT_TRUE(p.has_file(kDir + "R2.TXT"));
    EXPECT_FALSE(p.has_file(command_record_path()));
    const std::string& errors = p.errors();
    const std::size_t at = errors.find("fsck.fat");
    EXPECT_EQ(at != std::string::npos, row.told) << errors;
    if (row.told) {
      EXPECT_EQ(errors.find("fsck.fat", at + 1), std::string::npos) << errors;
      EXPECT_NE(
          errors.find("voxt: '" + kDir + "R.TXT' is the old FAT entry of '" + kDir + "R2.TXT'"),
          std::string::npos)
          << errors;
    }
    EXPECT_EQ(bytes_of(p, kDir + "CMD.IDX"), rebuilt(p, kDir, "CMD.IDX"));
  }
}

// fsck.fat run at boot (-a) over such an old entry keeps the clusters under
// one name and empties the other, whichever it met second. Either way the
// rename is finished and its line stands; a file with bytes under each name
// is no such thing and stays.
TEST(KilledCommandRun, ARenameCutOnFatIsFinishedFromWhatFsckKept) {
  struct Row {
    const char* label;
    const char* old_bytes;  // nullptr: none; "*": R.TXT's own
    const char* new_bytes;
    const char* old_after;  // "<none>": gone
    const char* new_after;
    bool stands;
  };
  const Row rows[] = {
      {"the new name emptied", "*", "", "<none>", "*", true},
      {"the old name emptied", "", "*", "<none>", "*", true},
      {"both with bytes", "*", "other bytes\r\n", "*", "other bytes\r\n", false},
      {"both empty", "", "", "", "", false},
  };
  for (const bool slot_order : {true, false}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.label) + (slot_order ? ", FAT" : ", no slot order"));
      MemoryPlatform p;
      install(p);
      p.set_keeps_slot_order(slot_order);
      const std::string text = test::command_file_text("R.TXT");
      auto bytes = [&](const char* b) { return std::string(b) == "*" ? text : std::string(b); };
      ASSERT_TRUE(p.delete_file(kDir + "R.TXT"));
      p.add_file(kDir + "R.TXT", bytes(row.old_bytes), test::kOldFileDate, 0);
      p.add_file(kDir + "R2.TXT", bytes(row.new_bytes), test::kOldFileDate, 0);
      const std::string told = "R.TXT renamed by F6AAA";
      p.add_file(command_record_path(), "I 1\nL 1 R R.TXT R2.TXT " + told + "\n");

      run_voxt(p, {"owner.txt"});

      // Where no slot order is kept there is no such cut: nothing is touched.
      const bool finished = slot_order && row.stands;
      const std::string import = bytes_of(p, "import.txt");
      EXPECT_EQ(import.find(told) != std::string::npos, finished) << import;
      EXPECT_EQ(test::import_blocks_problem(import), "");
      EXPECT_EQ(bytes_of(p, kDir + "R.TXT"), finished ? "<none>" : bytes(row.old_bytes));
      EXPECT_EQ(bytes_of(p, kDir + "R2.TXT"), finished ? text : bytes(row.new_bytes));
      EXPECT_FALSE(p.has_file(command_record_path()));
      EXPECT_EQ(bytes_of(p, kDir + "CMD.IDX"), rebuilt(p, kDir, "CMD.IDX"));
    }
  }
}

}  // namespace
}  // namespace voxt
