// Power cuts at every disk call of an archive run. The in-memory disk keeps
// only what was flushed; after the cut the run is started again, and the
// disk must then hold what one uncut run leaves:
// - every message archived exactly once, under its name, with the server's
//   stamp (no NON copy ".1" of a message archived before the cut);
// - each report line delivered exactly once, in whole blocks;
// - the checkpoint past the last message, the marks made;
// - every index listing exactly the files of its directory;
// - no temporary file, spool or move note left.
// CI cuts at a sample of the calls; VOXT_POWER_SWEEP=all cuts at every one
// of them, and after each cut a second time at a sample of the rerun's calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/memory_platform.h"
#include "server/fault_test_support.h"
#include "server/run.h"

namespace voxt {
namespace {

using test::FileState;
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

// The report lines of the blocks after the fixture's own, each counted.
std::map<std::string, int> report_lines(const std::string& import) {
  std::map<std::string, int> out;
  std::size_t pos = std::min(import.size(), test::kOldImport.size());
  int in_head = 0;
  while (pos < import.size()) {
    std::size_t end = import.find("\r\n", pos);
    if (end == std::string::npos) end = import.size();
    const std::string line = import.substr(pos, end - pos);
    pos = end + 2;
    if (line == "#") {
      in_head = 5;  // "#", SP, the title, message 48, the empty line
    }
    if (in_head > 0) {
      --in_head;
      continue;
    }
    if (line != "/ex") ++out[line];
  }
  return out;
}

struct Outcome {
  Tree tree;
  int rc = 0;
};

class PowerCutSweep : public ::testing::Test {
 protected:
  static void install(MemoryPlatform& mem) {
    test::install_archive_fixture(mem);
    mem.start_power_model();
  }

  void SetUp() override {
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
      if (path.back() == '/' || is_index(path)) continue;
      if (!clean_.count(path)) add(path + " is there, and not after an uncut run");
    }
    const auto have = report_lines(bytes_of(now, "import.txt"));
    const auto want = report_lines(bytes_of(clean_, "import.txt"));
    for (const auto& [line, n] : want) {
      const auto it = have.find(line);
      const int got = it == have.end() ? 0 : it->second;
      if (got < n) add("report line lost: " + line);
    }
    for (const auto& [line, n] : have) {
      const auto it = want.find(line);
      const int wanted = it == want.end() ? 0 : it->second;
      if (n > wanted) add("report line sent " + std::to_string(n - wanted) + " time(s) too often: " + line);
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
  Outcome cut_and_rerun(long cut, long second_cut) const {
    MemoryPlatform mem;
    install(mem);
    mem.cut_power_after(cut);
    run_voxt(mem, kArgs);
    mem.restore_power();
    if (second_cut > 0) {
      mem.cut_power_after(second_cut);
      run_voxt(mem, kArgs);
      mem.restore_power();
    }
    Outcome out;
    out.rc = run_voxt(mem, kArgs);
    out.tree = test::snapshot(mem);
    return out;
  }

  Tree clean_;
  long calls_ = 0;
  long flushes_ = 0;
};

TEST_F(PowerCutSweep, ArchiveRunLosesAndRepeatsNothing) {
  const bool all = full_sweep();
  long points = 0, reruns = 0, breaks = 0;
  for (long cut = 1; cut <= calls_; ++cut) {
    if (!all && cut % 3 != 0 && cut + 6 < calls_) continue;
    std::vector<long> seconds = {0};
    if (all) {
      for (long k = 1; k <= calls_ + 10; k += 4) seconds.push_back(k);
    }
    for (const long second : seconds) {
      ++points;
      reruns += second > 0 ? 2 : 1;
      const Outcome o = cut_and_rerun(cut, second);
      std::vector<std::string> found = problems(o.tree);
      if (o.rc != 0) found.push_back("the rerun ended with " + std::to_string(o.rc));
      if (!found.empty()) ++breaks;
      std::string text;
      for (const std::string& p : found) text += "\n  " + p;
      EXPECT_TRUE(found.empty()) << "cut after call " << cut
                                 << (second > 0 ? ", then after call " + std::to_string(second) +
                                                      " of the rerun"
                                                : std::string())
                                 << ":" << text;
    }
  }
  std::cout << "[ SWEEP    ] archive run: " << calls_ << " disk calls, " << flushes_
            << " flushes; " << points << " cuts, " << reruns << " reruns, " << breaks
            << " invariant breaks\n";
}

}  // namespace
}  // namespace voxt
