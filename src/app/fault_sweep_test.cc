// Every disk call of a whole run made to fail in turn, once and from then on.
// After each faulted run the disk must hold only whole files under their
// final names, and a clean run after it must finish the work.
//
// The invariants, and why the code can keep them:
// - Archives are written under a temporary name and renamed into place, so
//   each archive file is absent or exactly what a clean run writes.
// - The checkpoint goes through a temporary file and one replace: it holds
//   the old 4 bytes or the new 4 bytes.
// - Owner reports are cut back off the import file when a write fails: it
//   holds whole blocks only.
// - DIRMES.SYS changes in the status byte and title of marked records only.
// - The index of a rebuild must land in the slot freed for it, so it is
//   written in place; a failed write deletes it again. It is the old one,
//   absent with a report, or true to its directory, except that it may miss
//   the line of a file the run reported it could not read. The
//   index of a command run goes through a work file and one replace: each of
//   its lines is a whole old or new line.
// - A command never loses data: a joined source is deleted only once its text
//   is in the target, a moved file only once its copy is whole, a renamed file
//   exists under one of its two names.
// - A temporary failure (a full disk, an I/O error) stops the scan at its
//   message: the checkpoint is saved there and the run fails.
// - After the faulted archive run, a clean run leaves every message above the
//   old checkpoint archived whole (in NON mode a second copy may take a ".1"
//   name). A permanent failure passes its message over for good, so a
//   message may be missing only when the faulted run reported it to the
//   owner (or, when the report failed too, on the console).
// Problems that faults found by this sweep still cause are listed in
// kKnownFaults and shown as "[ KNOWN ]" lines instead of failing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "app/run.h"
#include "core/catalogue.h"
#include "core/category_table.h"
#include "core/host_config.h"
#include "index/index_line.h"
#include "testing/fault_platform.h"
#include "testing/fault_test_support.h"
#include "testing/memory_platform.h"

namespace voxt {
namespace {

using test::FileState;
using test::Tree;

constexpr FaultKind kAllKinds[] = {
    FaultKind::kOpen,   FaultKind::kRead,     FaultKind::kWrite,         FaultKind::kRename,
    FaultKind::kDelete, FaultKind::kSetStamp, FaultKind::kMakeDirectory, FaultKind::kSync,
    FaultKind::kList,   FaultKind::kGetStamp};

const std::vector<std::string> kArchiveArgs = {"F", "60"};

bool is_index(const std::string& path) {
  const std::string name = test::base_name(path);
  return name.size() > 4 && name.substr(name.size() - 4) == ".IDX";
}

// Bytes of a path in a tree, or nothing.
const FileState* find(const Tree& tree, const std::string& path) {
  auto it = tree.find(path);
  return it == tree.end() ? nullptr : &it->second;
}

std::string describe(const std::string& bytes) {
  std::string out;
  for (char ch : bytes.substr(0, 60)) {
    if (ch == '\r')
      out += "\\r";
    else if (ch == '\n')
      out += "\\n";
    else
      out += ch;
  }
  if (bytes.size() > 60) out += "...";
  return "[" + std::to_string(bytes.size()) + "] " + out;
}

// DIRMES.SYS may differ from before only in the status byte and the title of
// the records the clean run marked.
std::string dirmes_problem(const std::string& before, const std::string& now,
                           const std::string& clean) {
  if (now.size() != before.size()) return "DIRMES.SYS changed its length";
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] == before[i]) continue;
    const std::size_t rec = i / kRecordSize;
    const std::size_t off = i % kRecordSize;
    const bool marked = clean[rec * kRecordSize + kOffStatus] == 'A' &&
                        before[rec * kRecordSize + kOffStatus] != 'A';
    if (!marked || (off != kOffStatus && off < kOffTitle)) {
      return "DIRMES.SYS byte " + std::to_string(i) + " changed";
    }
  }
  return {};
}

// After the rerun every record the clean run marked carries 'A'. A torn
// write may have left its title upper-cased only in part: the rerun passes
// over a record already marked, and the case of a title is no loss.
std::string marks_problem(const std::string& now, const std::string& clean) {
  if (now.size() != clean.size()) return "DIRMES.SYS changed its length";
  for (std::size_t i = 0; i < now.size(); ++i) {
    const auto a = static_cast<unsigned char>(now[i]);
    const auto b = static_cast<unsigned char>(clean[i]);
    const bool title = i % kRecordSize >= kOffTitle;
    if (a == b || (title && std::toupper(a) == std::toupper(b))) continue;
    return "DIRMES.SYS byte " + std::to_string(i) + " differs from a clean run after the rerun";
  }
  return {};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) {
      out.push_back(text.substr(pos));  // no line end: a cut line
      break;
    }
    out.push_back(text.substr(pos, end + 2 - pos));
    pos = end + 2;
  }
  return out;
}

// Faults the code is known to mishandle, found by this sweep and reported:
// the problems they cause are listed at the end instead of failing. Take an
// entry out once its fault is mended, and the sweep holds the code to it.
struct KnownFault {
  FaultKind kind;
  const char* on;       // part of the path of the first failed call
  const char* problem;  // part of the problem text
  const char* what;
};
// None now: every fault the sweep found so far is mended.
const std::vector<KnownFault> kKnownFaults = {};

class Problems {
 public:
  Problems(FaultKind kind, std::string failure) : kind_(kind), failure_(std::move(failure)) {}
  void add(const std::string& problem) {
    for (const KnownFault& k : kKnownFaults) {
      if (k.kind == kind_ && failure_.find(k.on) != std::string::npos &&
          problem.find(k.problem) != std::string::npos) {
        known_.insert(k.what);
        // VOXT_SWEEP_VERBOSE=1 shows each problem a known fault causes.
        if (std::getenv("VOXT_SWEEP_VERBOSE")) {
          std::cout << "[ KNOWN    ]   " << failure_ << ": " << problem << "\n";
        }
        return;
      }
    }
    open_.push_back(problem);
  }
  bool empty() const { return open_.empty(); }
  std::string text() const {
    std::string out;
    for (const std::string& p : open_) out += "\n  " + p;
    return out;
  }
  const std::set<std::string>& known() const { return known_; }

 private:
  FaultKind kind_;
  std::string failure_;
  std::vector<std::string> open_;
  std::set<std::string> known_;
};

class FaultSweep : public ::testing::Test {
 protected:
  // Runs the fixture once without faults; keeps its start, its end and its
  // call counts.
  template <typename Install>
  void learn(Install install, const std::vector<std::string>& args) {
    MemoryPlatform mem;
    install(mem);
    before_ = test::snapshot(mem);
    FaultPlatform fp(mem);
    ASSERT_EQ(run_voxt(fp, args), 0) << mem.console();
    clean_ = test::snapshot(mem);
    for (FaultKind kind : kAllKinds) totals_[static_cast<std::size_t>(kind)] = fp.calls(kind);
    named_ = std::count_if(fp.path_log().begin(), fp.path_log().end(),
                           [](const std::string& entry) { return test::starts_with(entry, "name "); });
  }

  long total(FaultKind kind) const { return totals_[static_cast<std::size_t>(kind)]; }

  void TearDown() override {
    for (const std::string& k : known_) std::cout << "[ KNOWN    ] " << k << "\n";
  }

  std::string bytes(const Tree& t, const std::string& path) const {
    const FileState* s = find(t, path);
    return s ? s->bytes : "<none>";
  }

  // Files outside the archive directories change only where a run may write.
  void check_outside(const Tree& now, const std::set<std::string>& writable,
                     Problems& problems) const {
    for (const auto& [path, state] : now) {
      if (test::starts_with(path, "ARCH/") || writable.count(path) || test::is_temp_name(path))
        continue;
      const FileState* old = find(before_, path);
      if (!old)
        problems.add(path + " appeared");
      else if (!(*old == state))
        problems.add(path + " changed");
    }
    for (const auto& [path, state] : before_) {
      if (!test::starts_with(path, "ARCH/") && !find(now, path)) problems.add(path + " vanished");
    }
  }

  // The archive directories after a faulted archive run. told is what the
  // run told the owners and the console.
  void check_archives(MemoryPlatform& mem, const Tree& now, const std::string& told,
                      Problems& problems) const {
    for (const auto& [path, state] : now) {
      if (!test::starts_with(path, "ARCH/") || path.back() == '/' || test::is_temp_name(path))
        continue;
      const FileState* old = find(before_, path);
      const FileState* clean = find(clean_, path);
      if (old && old->bytes == state.bytes) continue;
      if (is_index(path)) {
        if (std::string p = index_problem(mem, path, state.bytes, told); !p.empty())
          problems.add(p);
        continue;
      }
      if (clean && clean->bytes == state.bytes) continue;
      if (test::base_name(path) == "temp.$$$" && holds_elsewhere(now, path)) continue;
      problems.add(path + " holds " + describe(state.bytes));
    }
  }

  // The copy a move_to_end left behind is harmless while its file is whole.
  static bool holds_elsewhere(const Tree& now, const std::string& path) {
    for (const auto& [p, s] : now) {
      if (p != path && test::dir_of(p) == test::dir_of(path) && s.bytes == now.at(path).bytes)
        return true;
    }
    return false;
  }

  // A rebuilt index is whole and true to its directory. It may miss the line
  // of a file the run reported it could not read.
  static std::string index_problem(MemoryPlatform& mem, const std::string& path,
                                   const std::string& index, const std::string& told) {
    const std::string dir = test::dir_of(path);
    const std::vector<std::string> want = lines_of(expected_index(mem, dir));
    const std::vector<std::string> have = lines_of(index);
    std::size_t w = 0;
    for (std::size_t h = 0; h < have.size(); ++h) {
      while (w < want.size() && want[w] != have[h]) {
        const std::string name = want[w].substr(0, want[w].find(' '));
        if (w < 3 || told.find(dir + name) == std::string::npos)
          return path + " misses the line of " + name + ": " + describe(index);
        ++w;
      }
      if (w == want.size()) return path + " holds " + describe(have[h]);
      ++w;
    }
    return {};
  }

  // The index a rebuild makes of the directory as it is.
  static std::string expected_index(MemoryPlatform& mem, const std::string& dir) {
    std::vector<std::string> names;
    FoundFile found;
    auto search = mem.find_first(dir + "*.*", kAttrPlain, found);
    if (search) {
      do {
        if (found.name.find(".IDX") == std::string::npos && found.name != "TEMP.$$$")
          names.push_back(found.name);
      } while (mem.find_next(*search, found));
    }
    std::sort(names.rbegin(), names.rend());
    std::string out = "\n" + test::catalogue_text(Text::kIndexColumnTitles) + "\n";
    for (const std::string& name : names) {
      IndexFacts facts;
      if (read_index_facts(mem, dir + name, facts)) out += build_index_line(name, facts);
    }
    return test::dos(out);
  }

  // After the clean rerun every archive of the clean run is there whole,
  // under its name or, in NON mode, under a variant of it. A message whose
  // archive failed is passed over for good, as every failure but a fatal one
  // is: that is allowed only when the faulted run told the owner (a line
  // naming its host file) or, when the report failed too, the console
  // (Text::kImportFileUnopenable).
  void check_archived_whole(const Tree& now, const std::string& told, Problems& problems) const {
    const bool report_failed =
        told.find(test::lead_of(Text::kImportFileUnopenable)) != std::string::npos;
    for (const auto& [path, state] : clean_) {
      if (!test::starts_with(path, "ARCH/") || path.back() == '/' || is_index(path)) continue;
      const FileState* old = find(before_, path);
      if (old && old->bytes == state.bytes) continue;
      const std::string number = state.bytes.substr(state.bytes.find("Message ") + 8, 4);
      const std::string host_file = number.substr(3) + "\\M_00" + number + ".MES";
      if (report_failed || told.find(host_file) != std::string::npos) continue;
      const std::string name = test::base_name(path);
      const std::string base = name.substr(0, name.find('.'));
      bool found = false;
      for (const auto& [p, s] : now) {
        if (test::dir_of(p) != test::dir_of(path)) continue;
        const std::string n = test::base_name(p);
        if ((n == name || test::starts_with(n, base + ".")) && s.bytes == state.bytes) found = true;
      }
      if (!found) problems.add(path + " is not archived whole after the rerun");
    }
    // Every index lists the files of its directory, unless the faulted run
    // reported why it could not.
    for (const auto& [path, state] : now) {
      if (!is_index(path) || report_failed) continue;
      std::set<std::string> listed;
      for (const std::string& line : lines_of(state.bytes))
        listed.insert(line.substr(0, line.find(' ')));
      for (const auto& [p, s] : now) {
        if (test::dir_of(p) != test::dir_of(path) || p.back() == '/' || is_index(p) ||
            test::is_temp_name(p) || test::base_name(p) == "temp.$$$")
          continue;
        if (!listed.count(test::base_name(p)) && told.find(p) == std::string::npos &&
            told.find(path) == std::string::npos)
          problems.add(path + " does not list " + test::base_name(p) + " after the rerun");
      }
    }
  }

  // Every fault of the archive run, archives written with no name until
  // complete (unnamed) or under a temporary name.
  void sweep_archive_run(bool unnamed);
  void sweep_command_run(bool keeps_order);

  Tree before_;
  Tree clean_;
  long named_ = 0;  // archives the clean run named from unnamed files
  std::array<long, kFaultKinds> totals_{};
  std::set<std::string> known_;
};

void install_archive(MemoryPlatform& mem, bool unnamed) {
  test::install_archive_fixture(mem);
  mem.set_unnamed_files(unnamed);
}

TEST_F(FaultSweep, ArchiveRun) { sweep_archive_run(false); }
TEST_F(FaultSweep, ArchiveRunWithUnnamedFiles) { sweep_archive_run(true); }

void FaultSweep::sweep_archive_run(bool unnamed) {
  learn([unnamed](MemoryPlatform& mem) { install_archive(mem, unnamed); }, kArchiveArgs);
  ASSERT_FALSE(HasFatalFailure());
  // The fixture does what it is for.
  ASSERT_TRUE(find(clean_, "ARCH/BULL/001002"));
  ASSERT_TRUE(find(clean_, "ARCH/NEWS/WEEKLY_N"));
  ASSERT_FALSE(find(clean_, "ARCH/NEWS/OLD.TXT"));
  ASSERT_FALSE(find(clean_, "ARCH/NEWS/BELOW_TH"));
  ASSERT_FALSE(find(clean_, "ARCH/NEWS/TINY"));
  // NON archives take the unnamed way where the disk has it; OUI ones, which
  // replace a file, a temporary name.
  if (unnamed) {
    ASSERT_GT(named_, 0);
  } else {
    ASSERT_EQ(named_, 0);
  }
  ASSERT_EQ(bytes(clean_, "VOXT.SRV"), test::le32(test::kLastMessage + 1));
  ASSERT_TRUE(test::import_blocks_problem(bytes(clean_, "import.txt")).empty());
  const std::string dirmes_before = bytes(before_, "DIRMES.SYS");
  const std::string dirmes_clean = bytes(clean_, "DIRMES.SYS");
  ASSERT_EQ(dirmes_clean[4 * kRecordSize + kOffStatus], 'A');  // 1003, weekly keps

  int runs = 0;
  for (FaultKind kind : kAllKinds) {
    for (const bool persistent : {false, true}) {
      for (long n = 1; n <= total(kind) + 1; ++n) {
        MemoryPlatform mem;
        install_archive(mem, unnamed);
        FaultPlatform fp(mem);
        fp.fail_at(kind, n, persistent);
        const int rc = run_voxt(fp, kArchiveArgs);
        ++runs;
        SCOPED_TRACE(std::string(fault_kind_name(kind)) + " #" + std::to_string(n) +
                     (persistent ? " from then on" : " once") + ": " + fp.first_failure());
        EXPECT_EQ(fp.failures() > 0, n <= total(kind));
        EXPECT_TRUE(rc == 0 || rc == 1) << rc;

        Problems problems(kind, fp.first_failure());
        const Tree now = test::snapshot(mem);
        const std::string import = bytes(now, "import.txt");
        const std::string told =
            import.substr(std::min(import.size(), test::kOldImport.size())) + mem.console();
        check_outside(now,
                      {"VOXT.SRV", "VOXT.LCK", "import.txt", "debug.jor", "DIRMES.SYS",
                       "VOXTIDX.PND", "VOXT.SPL"},
                      problems);
        check_archives(mem, now, told, problems);
        // The old checkpoint, the new one, or the message a temporary
        // failure stopped the scan at, when the run said so and failed.
        const std::string srv = bytes(now, "VOXT.SRV");
        bool srv_ok =
            srv == test::le32(test::kOldCheckpoint) || srv == test::le32(test::kLastMessage + 1);
        for (std::int32_t m = test::kOldCheckpoint + 1; !srv_ok && m <= test::kLastMessage; ++m) {
          srv_ok = srv == test::le32(m) && rc == 1 &&
                   mem.console().find("arret au message n\xF8 " + std::to_string(m) + ",") !=
                       std::string::npos;
        }
        if (!srv_ok) problems.add("VOXT.SRV holds " + describe(srv));
        if (std::string p = test::import_blocks_problem(import); !p.empty())
          problems.add("import.txt: " + p);
        if (std::string p = dirmes_problem(dirmes_before, bytes(now, "DIRMES.SYS"), dirmes_clean);
            !p.empty())
          problems.add(p);

        // The next run, without faults, finishes the work.
        const int rerun = run_voxt(mem, kArchiveArgs);
        if (rerun != 0) problems.add("the rerun ended with " + std::to_string(rerun));
        const Tree after = test::snapshot(mem);
        check_archived_whole(after, told, problems);
        // The rerun delivered whatever the faulted run left in its spool.
        if (find(after, "VOXT.SPL")) problems.add("VOXT.SPL is left after the rerun");
        // An index whose rebuild failed is rebuilt by the rerun.
        if (find(after, "VOXTIDX.PND")) problems.add("an index rebuild is still pending");
        for (const auto& [path, state] : clean_) {
          if (is_index(path) && find(after, test::dir_of(path)) && !find(after, path))
            problems.add(path + " is missing after the rerun");
        }
        if (std::string p = marks_problem(bytes(after, "DIRMES.SYS"), dirmes_clean); !p.empty())
          problems.add(p);
        if (std::string p = test::import_blocks_problem(bytes(after, "import.txt")); !p.empty())
          problems.add("import.txt after the rerun: " + p);
        EXPECT_TRUE(problems.empty()) << problems.text();
        known_.insert(problems.known().begin(), problems.known().end());
      }
    }
  }
  EXPECT_GT(runs, 50);
}

// The command run: the index is the old one or made of whole old and new
// lines, and no command loses data.
TEST_F(FaultSweep, CommandRun) { sweep_command_run(true); }
// Where no slot order is kept the join, the move and the rename run as a
// group, which fails as a whole when its one flush does.
TEST_F(FaultSweep, CommandRunWithoutSlotOrder) { sweep_command_run(false); }

void FaultSweep::sweep_command_run(bool keeps_order) {
  const std::vector<std::string> args = {"msg.txt"};
  auto install = [keeps_order](MemoryPlatform& p) {
    test::install_command_fixture(p);
    p.set_keeps_slot_order(keeps_order);
  };
  learn(install, args);
  ASSERT_FALSE(HasFatalFailure());
  const std::string dir = "ARCH/CMD/";
  const std::string t0 = bytes(before_, dir + "T.TXT");
  const std::string a = bytes(before_, dir + "A.TXT");
  const std::string b = bytes(before_, dir + "B.TXT");
  const std::string m = bytes(before_, dir + "M.TXT");
  const std::string r = bytes(before_, dir + "R.TXT");
  // The fixture does what it is for.
  ASSERT_EQ(bytes(clean_, dir + "T.TXT"), t0 + a + b);
  ASSERT_EQ(bytes(clean_, "ARCH/OUT/M.TXT"), m);
  ASSERT_EQ(bytes(clean_, dir + "R2.TXT"), r);
  ASSERT_EQ(bytes(clean_, dir + "D.TXT"), "<none>");
  ASSERT_EQ(bytes(clean_, dir + "E.TXT"), bytes(before_, dir + "E.TXT"));
  ASSERT_NE(bytes(clean_, dir + "CMD.IDX"), bytes(before_, dir + "CMD.IDX"));

  std::set<std::string> known_lines;
  for (const std::string& l : lines_of(bytes(before_, dir + "CMD.IDX"))) known_lines.insert(l);
  for (const std::string& l : lines_of(bytes(clean_, dir + "CMD.IDX"))) known_lines.insert(l);

  for (FaultKind kind : kAllKinds) {
    for (const bool persistent : {false, true}) {
      for (long n = 1; n <= total(kind) + 1; ++n) {
        MemoryPlatform mem;
        install(mem);
        FaultPlatform fp(mem);
        fp.fail_at(kind, n, persistent);
        const int rc = run_voxt(fp, args);
        SCOPED_TRACE(std::string(fault_kind_name(kind)) + " #" + std::to_string(n) +
                     (persistent ? " from then on" : " once") + ": " + fp.first_failure());
        EXPECT_EQ(fp.failures() > 0, n <= total(kind));
        EXPECT_TRUE(rc == 0 || rc == 1) << rc;

        Problems problems(kind, fp.first_failure());
        const Tree now = test::snapshot(mem);
        check_outside(now, {"VOXT.LCK", "import.txt", "debug.jor", "VOXTIDX.PND"}, problems);
        if (std::string p = test::import_blocks_problem(bytes(now, "import.txt")); !p.empty())
          problems.add("import.txt: " + p);

        for (const auto& [path, state] : now) {
          if (!test::starts_with(path, "ARCH/") || path.back() == '/' || test::is_temp_name(path))
            continue;
          if (test::base_name(path) == "CMD.XDI") continue;  // the work file of a stopped update
          if (!find(before_, path) && !find(clean_, path)) problems.add(path + " appeared");
        }
        // The index: whole lines, each an old or a new one.
        for (const std::string& l : lines_of(bytes(now, dir + "CMD.IDX"))) {
          if (!known_lines.count(l)) problems.add("CMD.IDX holds " + describe(l));
        }
        // Delete: gone or untouched; never the foreign file.
        const std::string d = bytes(now, dir + "D.TXT");
        if (d != "<none>" && d != bytes(before_, dir + "D.TXT")) problems.add("D.TXT changed");
        if (bytes(now, dir + "E.TXT") != bytes(before_, dir + "E.TXT"))
          problems.add("E.TXT changed");
        // Join: the target grows by whole sources, in order; a source goes
        // only once its text is in the target.
        const std::string t = bytes(now, dir + "T.TXT");
        if (t != t0 && t != t0 + a && t != t0 + a + b && t != t0 + b)
          problems.add("T.TXT holds " + describe(t.substr(std::min(t.size(), t0.size()))));
        if (bytes(now, dir + "A.TXT") == "<none>" && t.find(a) == std::string::npos)
          problems.add("A.TXT was lost");
        if (bytes(now, dir + "B.TXT") == "<none>" && t.find(b) == std::string::npos)
          problems.add("B.TXT was lost");
        // Move: the copy is whole or absent; the source goes only after it.
        const std::string moved = bytes(now, "ARCH/OUT/M.TXT");
        if (moved != "<none>" && moved != m) problems.add("ARCH/OUT/M.TXT is cut");
        if (bytes(now, dir + "M.TXT") == "<none>" && moved != m) problems.add("M.TXT was lost");
        // Rename: under one of its names.
        const std::string r1 = bytes(now, dir + "R.TXT");
        const std::string r2 = bytes(now, dir + "R2.TXT");
        if (!((r1 == r && r2 == "<none>") || (r1 == "<none>" && r2 == r)))
          problems.add("R.TXT/R2.TXT: " + describe(r1) + " / " + describe(r2));
        EXPECT_TRUE(problems.empty()) << problems.text();
        known_.insert(problems.known().begin(), problems.known().end());
      }
    }
  }
}

// A read error part way through a text file the run loads stops the run: the
// lines after it were never seen, and a shorter file would pass for whole.
TEST(ReadErrorInALoadedFile, StopsTheRun) {
  // More than one read of the stream: the error hits after the first part.
  const std::string padding = std::string(5000, '#') + "\r\n";
  std::string catalogue = test::catalogue_file(30) + padding;
  for (int n = 30; n < kCatalogueSize; ++n) catalogue += "t\r\n";
  std::string init;
  for (int n = 1; n <= 14; ++n)
    init += (n == 4 ? padding : "") + "line" + std::to_string(n) + "\r\n";
  const std::string parameters =
      "MATH * ARCH/MATH/ * NON 6 ZQ0XW\r\n" + padding + "KEPS * ARCH/KEPS/ KEPS NON 0 ZQ0XW\r\n";
  const struct {
    const char* file;
    std::string bytes;
    Stop (*load)(RunContext&);
    std::string shown;
  } rows[] = {
      {"VOXT585.MSG", catalogue, load_message_catalogue, "VOXT585.MSG non trouve !"},
      {"INIT.SRV", init, read_host_configuration, test::missing_file_console("INIT.SRV")},
      {"VOXT585.PAR", parameters, load_category_table, test::missing_file_console("VOXT585.PAR")},
  };
  for (const auto& row : rows) {
    for (const bool fault : {false, true}) {
      SCOPED_TRACE(std::string(row.file) + (fault ? " with a read error" : ""));
      MemoryPlatform mem;
      mem.add_file(row.file, row.bytes);
      FaultPlatform faulty(mem);
      if (fault) faulty.fail_at(FaultKind::kRead, 2);
      RunContext ctx(faulty);
      test::fill_catalogue(ctx);
      EXPECT_EQ(row.load(ctx), fault ? Stop::kFatal : Stop::kGoOn);
      EXPECT_EQ(mem.console(), fault ? row.shown : "");
    }
  }
}

}  // namespace
}  // namespace voxt
