// Whole runs over hostile input: a DIRMES.SYS cut short or with bytes
// changed, lines far past the read limit in every text file the server reads,
// and command names and symbolic links that point out of the category
// directory. None may crash the server, end it with a code other than 0 or 1,
// or touch what the run has no business with.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/run.h"
#include "commands/operations_test_support.h"
#include "platform/posix_platform.h"
#include "report/spool_format.h"
#include "testing/fault_platform.h"
#include "testing/fault_test_support.h"
#include "testing/memory_platform.h"
#include "testing/record_test_support.h"

namespace voxt {
namespace {

namespace fs = std::filesystem;
using test::Tree;

const std::vector<std::string> kArchiveArgs = {"F", "60"};
const std::vector<std::string> kCommandArgs = {"msg.txt"};

// Files of the system directory a run may write besides the archives.
const std::set<std::string> kRunFiles = {"VOXT.SRV", "VOXT.LCK", "import.txt", "debug.jor"};

// ---- DIRMES.SYS ------------------------------------------------------------

// Header and three messages: one to archive, one to number, one to mark.
std::string three_records() {
  std::vector<test::RecordFields> records = test::archive_records();
  std::vector<test::RecordFields> three = {records[1], records[2], records[3]};
  return test::pack_dirmes(three.back().number, three);
}

// What a run over a damaged DIRMES.SYS may change: the archive directories,
// its own files, and in DIRMES.SYS the status byte ('A') and the title of a
// record it marks. Empty when so.
std::string damage_problem(const Tree& before, const Tree& after, const std::string& dirmes) {
  for (const auto& [path, state] : after) {
    if (test::starts_with(path, "ARCH/") || kRunFiles.count(path) || test::is_temp_name(path) ||
        path == "DIRMES.SYS")
      continue;
    auto it = before.find(path);
    if (it == before.end()) return path + " appeared";
    if (!(it->second == state)) return path + " changed";
  }
  for (const auto& [path, state] : before) {
    if (!test::starts_with(path, "ARCH/") && !after.count(path)) return path + " vanished";
  }
  const std::string now = after.at("DIRMES.SYS").bytes;
  if (now.size() != dirmes.size()) return "DIRMES.SYS changed its length";
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] == dirmes[i]) continue;
    const std::size_t off = i % kRecordSize;
    if (off == kOffStatus && now[i] == 'A') continue;
    if (off >= kOffTitle) continue;
    return "DIRMES.SYS byte " + std::to_string(i) + " changed";
  }
  const auto import = after.find("import.txt");
  if (import != after.end()) {
    if (std::string p = test::import_blocks_problem(import->second.bytes); !p.empty()) {
      return "import.txt: " + p;
    }
  }
  return {};
}

// Runs the archive fixture over one DIRMES.SYS image; false on a problem.
void run_over_dirmes(const std::string& dirmes, const std::string& row) {
  MemoryPlatform mem;
  test::install_archive_fixture(mem);
  mem.add_file("DIRMES.SYS", dirmes);
  const Tree before = test::snapshot(mem);
  const int rc = run_voxt(mem, kArchiveArgs);
  const std::string problem = damage_problem(before, test::snapshot(mem), dirmes);
  if ((rc != 0 && rc != 1) || !problem.empty()) {
    ADD_FAILURE() << row << ": exit code " << rc << ", " << problem;
  }
}

TEST(BadInput, DirmesCutAtEveryLength) {
  const std::string full = three_records();
  ASSERT_EQ(full.size(), 4 * kRecordSize);
  for (std::size_t len = 0; len <= full.size(); ++len) {
    run_over_dirmes(full.substr(0, len), "cut to " + std::to_string(len));
    if (HasFailure()) return;  // one row says enough
  }
  // The sound image itself archives, marks and moves the checkpoint.
  MemoryPlatform mem;
  test::install_archive_fixture(mem);
  mem.add_file("DIRMES.SYS", full);
  ASSERT_EQ(run_voxt(mem, kArchiveArgs), 0) << mem.console();
  EXPECT_TRUE(mem.has_file("ARCH/BULL/001002"));
  EXPECT_EQ(mem.contents("DIRMES.SYS")->at(3 * kRecordSize + kOffStatus), 'A');
  EXPECT_EQ(mem.contents("VOXT.SRV"), test::le32(1004));
}

TEST(BadInput, DirmesWithEachByteChanged) {
  const std::string full = three_records();
  for (const int value : {0x00, 0xFF, 0x80}) {
    for (std::size_t i = 0; i < full.size(); ++i) {
      std::string bad = full;
      bad[i] = static_cast<char>(value);
      if (bad == full) continue;
      run_over_dirmes(bad, "byte " + std::to_string(i) + " = " + std::to_string(value));
      if (HasFailure()) return;
    }
  }
}

// ---- long lines --------------------------------------------------------------

// A file made of head, count times fill, and tail, written in pieces so that
// a 100 MiB file never stands in memory whole.
struct LongFile {
  std::string path;
  std::string head;
  char fill = 'X';
  std::size_t count = 0;
  std::string tail;
  std::string whole() const { return head + std::string(count, fill) + tail; }
};

// What a run must leave: its exit code, a text its console shows, and the
// size a file must have (or nullopt: the file must be gone).
struct Outcome {
  int rc = 0;
  std::string console;
  std::string file;
  std::optional<std::uint64_t> size;
};

// Reads of a line of n characters through a limit of `chars` per read: the
// line end, when there is one, takes a place too.
std::size_t parts(std::size_t n, bool line_end, std::size_t chars) {
  const std::size_t total = n + (line_end ? 1 : 0);
  return (total + chars - 1) / chars;
}

struct LongCase {
  std::string name;
  bool archive_run = true;  // else the command run
  LongFile file;
  Outcome outcome;
};

const std::string kArchiveHeader = "Weekly news bulletin\r\nfrom  F6KZZ  by  F1ABC\r\n";
// The end of an archive run that went through: the next message is 1007.
const std::string kRunEnd = test::shown(Text::kRunEndNextMessage, {1007});

// The table: for each text file the server reads, a long line of n
// characters with or without its line end, and what that must give.
std::vector<LongCase> long_cases(std::size_t n, bool line_end) {
  const std::string end = line_end ? "\r\n" : "";
  const std::string tag = std::to_string(n) + (line_end ? " with" : " without") + " a line end";
  std::vector<LongCase> out;

  // The catalogue: 81 characters a read, each part a text of its own; the
  // long line is the 57th text.
  {
    LongCase c{
        "VOXT585.MSG, " + tag, true, {"VOXT585.MSG", test::catalogue_file(56), 'X', n, end}, {}};
    const std::size_t p = parts(n, line_end, 81);
    if (p == 1) {
      c.outcome = {0, kRunEnd, "", std::nullopt};
    } else {
      c.outcome.rc = 1;
      c.outcome.console =
          test::shown(Text::kWrongTextCount, {static_cast<short>(55 + p), kCatalogueSize - 1});
    }
    out.push_back(c);
  }
  // The parameters: 81 characters a read; the rest of the line becomes a
  // category line of its own, which has too few words.
  {
    const std::string keps = "KEPS * ARCH/KEPS/ KEPS DEL 0 F6BBB ";
    LongCase c{
        "VOXT585.PAR, " + tag,
        true,
        {"VOXT585.PAR",
         test::dos("NEWS * ARCH/NEWS/ * NON 1 F6AAA\nBULL * ARCH/BULL/ @ OUI 0 F6AAA\n") + keps,
         'X', n - keps.size(), end},
        {}};
    if (parts(n, line_end, 81) == 1)
      c.outcome = {0, kRunEnd, "", std::nullopt};
    else
      c.outcome = {1, test::shown(Text::kIncompleteCategoryLine, {4}), "", std::nullopt};
    out.push_back(c);
  }
  // INIT.SRV: 79 characters a read, each part a counted line; a long first
  // line moves every value down, and DIRMES.SYS is then not found.
  if (line_end) {
    LongCase c{"INIT.SRV, " + tag,
               true,
               {"INIT.SRV", "", 'X', n,
                test::dos("\n2\n3\n4\n./\nmail/\n7\n8\n9\n10\n11\n12\n13\nimport.txt\n")},
               {}};
    if (parts(n, line_end, 79) == 1)
      c.outcome = {0, kRunEnd, "", std::nullopt};
    else
      c.outcome = {1, "DIRMES.SYS\n", "", std::nullopt};
    out.push_back(c);
  }
  // A host message: copied in chunks of 80, so the archive holds every byte.
  {
    LongCase c{"host message, " + tag,
               true,
               {test::message_path(1001), test::dos("R:950305/1200Z @F6KZZ.FRA.EU\n"), 'Y', n, end},
               {0, kRunEnd, "ARCH/NEWS/WEEKLY_N", kArchiveHeader.size() + n + end.size()}};
    out.push_back(c);
  }
  // The command message, 79 characters a read: a long header line gives its
  // rest as the key line, so no category is found and D.TXT stays; a long
  // last command line still runs its first part.
  {
    const std::string header = "SP VOXT < F6AAA ";
    const std::string d_text = test::command_file_text("D.TXT");
    LongCase c;
    c.name = "command message, " + tag;
    c.archive_run = false;
    if (line_end) {
      c.file = {"msg.txt", header, 'X', n - header.size(), test::dos("\nCMD\n@D D.TXT\n/EX\n")};
      const bool whole = parts(n, true, 79) == 1;
      c.outcome = {0, "", "ARCH/CMD/D.TXT",
                   whole ? std::nullopt : std::optional<std::uint64_t>(d_text.size())};
    } else {
      const std::string line = "@D D.TXT ";
      c.file = {"msg.txt", test::dos("SP VOXT < F6AAA\nCMD\n") + line, 'Z', n - line.size(), ""};
      c.outcome = {0, "", "ARCH/CMD/D.TXT", std::nullopt};
    }
    out.push_back(c);
  }
  // The index the command run updates, read in parts: a long line passes
  // whole, and the commands still act.
  {
    MemoryPlatform fixture;
    test::install_command_fixture(fixture);
    LongCase c;
    c.name = "CMD.IDX, " + tag;
    c.archive_run = false;
    c.file = {"ARCH/CMD/CMD.IDX", fixture.contents("ARCH/CMD/CMD.IDX").value_or("") + "NOTE ", 'X',
              n, end};
    c.outcome = {0, "", "ARCH/CMD/D.TXT", std::nullopt};
    out.push_back(c);
  }
  return out;
}

void install_for(MemoryPlatform& mem, const LongCase& c) {
  if (c.archive_run)
    test::install_archive_fixture(mem);
  else
    test::install_command_fixture(mem);
}

// Spools no run writes, each planted before an archive run: the run sets
// it aside as it is and does what it does with no spool at all. Nothing
// outside the archive directories moves, no block is forged.
TEST(BadInput, PlantedSpoolIsSetAsideAndActedOnInNoWay) {
  auto u16 = [](std::size_t n) {
    return std::string{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF)};
  };
  // An archive record: number, flags, temp, path, category, line.
  auto archive = [&](const std::string& temp, const std::string& path) {
    return spool_record('A', test::le32(1002) + std::string(1, '\0') + u16(temp.size()) + temp +
                                 u16(path.size()) + path + u16(0));
  };
  auto line = [&](int c, const std::string& text) {
    return spool_record('L', u16(static_cast<std::size_t>(c)) + text);
  };
  const std::string checkpoint = spool_record('C', test::le32(1010));
  auto blocks = [&](const std::string& text) {
    return spool_record('D', std::string(8, '\0') + text);
  };
  struct Row {
    const char* label;
    std::string spool;
  };
  const Row rows[] = {
      {"an outside file as the temporary", archive("secret.txt", "ARCH/NEWS/STOLEN")},
      {"an outside file as the archive", archive("ARCH/NEWS/.~voxt1.0", "ARCH/../secret.txt")},
      {"the index as the archive", archive("ARCH/NEWS/.~voxt1.0", "ARCH/NEWS/NEWS.IDX") +
                                       spool_record('M', test::le32(1002))},
      {"a line holding a block", line(1, "x\n#\nSP F1EVIL\nforged\n/ex\n") + checkpoint},
      {"a line of no category", line(9, "x\n") + checkpoint},
      {"forged blocks", line(1, "x\n") + checkpoint + blocks("#\r\nSP F1EVIL\r\nforged\r\n/ex\r\n")},
  };
  MemoryPlatform clean;
  test::install_archive_fixture(clean);
  clean.add_file("secret.txt", "not for the archive");
  ASSERT_EQ(run_voxt(clean, kArchiveArgs), 0);
  Tree expected = test::snapshot(clean);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    MemoryPlatform p;
    test::install_archive_fixture(p);
    p.add_file("secret.txt", "not for the archive");
    p.add_file("ARCH/NEWS/.~voxt1.0", "a temporary");
    p.add_file("VOXT.SPL", row.spool);
    EXPECT_EQ(run_voxt(p, kArchiveArgs), 0);
    Tree after = test::snapshot(p);
    EXPECT_EQ(p.contents("VOXTSPL.BAD"), row.spool);
    after.erase("VOXTSPL.BAD");
    for (const auto& [path, state] : expected) {
      EXPECT_TRUE(after.count(path) == 1 && after.at(path) == state) << path;
    }
    for (const auto& [path, state] : after) EXPECT_EQ(expected.count(path), 1u) << path;
    EXPECT_EQ(p.contents("import.txt"), clean.contents("import.txt"));
    EXPECT_NE(p.errors().find("VOXTSPL.BAD"), std::string::npos) << p.errors();
  }
}

// A directory of far more files than a name list holds, and new messages
// for it: its owner learns in a few lines how many names and messages were
// refused, and every other owner's lines still reach the import file.
TEST(BadInput, OneDirectorysOverflowCrowdsOutNoOwner) {
  MemoryPlatform p;
  test::install_host(p);
  p.add_file("VOXT585.PAR", test::dos("BIG * ARCH/BIG/ @ NON 0 F6AAA\n"
                                      "NEWS * ARCH/NEWS/ @ NON 0 F6BBB\n"));
  for (int i = 0; i < 1600; ++i) {
    p.add_file("ARCH/BIG/F" + std::to_string(i), "x\r\n", test::kOldFileDate, test::kForeignTime);
  }
  p.add_directory("ARCH/NEWS");
  std::vector<test::RecordFields> records;
  for (int n = 1000; n <= 1006; ++n) {
    test::RecordFields r;
    r.number = n;
    r.recipient = n == 1006 ? "NEWS" : "BIG";
    records.push_back(r);
    p.add_file(test::message_path(n), test::host_text(n, 3));
  }
  p.add_file("DIRMES.SYS", test::pack_dirmes(1006, records));
  p.add_file("VOXT.SRV", test::le32(1000));

  EXPECT_EQ(run_voxt(p, kArchiveArgs), 0);

  const std::string import = p.contents("import.txt").value_or("");
  EXPECT_TRUE(p.has_file("ARCH/NEWS/001006"));
  EXPECT_NE(import.find("SP F6BBB"), std::string::npos) << import;
  EXPECT_NE(import.find("001006 "), std::string::npos) << import;
  std::string big = import.substr(import.find("SP F6AAA"));
  big = big.substr(0, big.find("/ex"));
  EXPECT_NE(big.find("1097 autres fichiers"), std::string::npos) << big;
  EXPECT_NE(big.find("plein : nouveaux messages non archives"), std::string::npos) << big;
  EXPECT_NE(big.find("3 autres messages"), std::string::npos) << big;
  EXPECT_LT(std::count(big.begin(), big.end(), '\n'), 20) << big;
  EXPECT_NE(p.errors().find("ARCH/BIG/ holds 1100 files more"), std::string::npos) << p.errors();
  EXPECT_NE(p.errors().find("6 new messages for ARCH/BIG/ not archived"), std::string::npos)
      << p.errors();
}

TEST(BadInput, LongLinesInEveryTextFile) {
  struct Size {
    std::size_t n;
    bool line_end;
  };
  std::vector<Size> sizes;
  // Around each limit (79, 80 and 81 characters a read), both ways.
  for (std::size_t n = 77; n <= 83; ++n) {
    sizes.push_back({n, true});
    sizes.push_back({n, false});
  }
  sizes.push_back({std::size_t{1} << 20, false});
  sizes.push_back({std::size_t{1} << 20, true});
  for (const Size& size : sizes) {
    for (const LongCase& c : long_cases(size.n, size.line_end)) {
      SCOPED_TRACE(c.name);
      MemoryPlatform mem;
      install_for(mem, c);
      mem.add_file(c.file.path, c.file.whole());
      const int rc = run_voxt(mem, c.archive_run ? kArchiveArgs : kCommandArgs);
      EXPECT_EQ(rc, c.outcome.rc) << mem.console().substr(0, 2000);
      EXPECT_NE(mem.console().find(c.outcome.console), std::string::npos)
          << mem.console().substr(0, 2000);
      if (!c.outcome.file.empty()) {
        const std::optional<std::string> bytes = mem.contents(c.outcome.file);
        if (c.outcome.size) {
          ASSERT_TRUE(bytes);
          EXPECT_EQ(bytes->size(), *c.outcome.size);
        } else {
          EXPECT_FALSE(bytes);
        }
      }
      if (c.file.path == "ARCH/CMD/CMD.IDX") {
        const std::string tail = "NOTE " + std::string(size.n, 'X') + (size.line_end ? "\r\n" : "");
        const std::string index = mem.contents(c.file.path).value_or("");
        EXPECT_TRUE(index.size() > tail.size() &&
                    index.compare(index.size() - tail.size(), tail.size(), tail) == 0);
      }
      if (c.file.path == test::message_path(1001)) {
        EXPECT_EQ(mem.contents(c.outcome.file),
                  kArchiveHeader + std::string(size.n, 'Y') + (size.line_end ? "\r\n" : ""));
      }
    }
  }
}

// ---- on a real disk ------------------------------------------------------------

// A PosixPlatform whose console is kept for the test.
class QuietPosix : public PosixPlatform {
 public:
  void console_write(std::string_view bytes) override {
    if (console.size() < 65536) console.append(bytes.substr(0, 65536 - console.size()));
  }
  std::string console;
};

// A fresh directory under /tmp that is the current directory while it lives.
class DiskDir {
 public:
  DiskDir() {
    char tmpl[] = "/tmp/voxt-bad-XXXXXX";
    if (mkdtemp(tmpl)) root_ = tmpl;
    old_ = fs::current_path();
  }
  ~DiskDir() {
    std::error_code ec;
    fs::current_path(old_, ec);
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  DiskDir(const DiskDir&) = delete;
  DiskDir& operator=(const DiskDir&) = delete;
  const std::string& root() const { return root_; }
  void enter(const std::string& sub = "") { fs::current_path(root_ + sub); }

 private:
  std::string root_;
  fs::path old_;
};

// Lays a memory tree out on disk under dir, with the stamps it has.
void copy_to_disk(const MemoryPlatform& mem, const std::string& dir) {
  PosixPlatform disk;
  for (const auto& [path, state] : test::snapshot(mem)) {
    const std::string target = dir + "/" + path;
    if (path.back() == '/') {
      fs::create_directories(target);
      continue;
    }
    fs::create_directories(fs::path(target).parent_path());
    auto f = disk.open_file(target, "wb");
    ASSERT_TRUE(f) << target;
    ASSERT_TRUE(f->write(state.bytes));
    ASSERT_TRUE(f->set_stamp(state.date, state.time));
    ASSERT_TRUE(f->close());
  }
}

void write_long_file(const LongFile& file, const std::string& dir) {
  std::ofstream out(dir + "/" + file.path, std::ios::binary | std::ios::trunc);
  out << file.head;
  const std::string piece(std::size_t{1} << 20, file.fill);
  for (std::size_t left = file.count; left > 0;) {
    const std::size_t n = std::min(left, piece.size());
    out.write(piece.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out << file.tail;
}

long resident_bytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// 100 MiB lines on disk, each run in a child process so that its peak memory
// can be told from the test's own: reading a line in parts must not hold it.
TEST(BadInput, HundredMebibyteLinesInBoundedMemory) {
  constexpr std::size_t kHuge = std::size_t{100} << 20;
  constexpr long kBound = 64L << 20;
  std::vector<LongCase> cases = long_cases(kHuge, false);
  for (const LongCase& c : long_cases(kHuge, true)) {
    if (c.file.path == "INIT.SRV") cases.push_back(c);  // its long line is its first
  }
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.name);
    DiskDir dir;
    ASSERT_FALSE(dir.root().empty());
    MemoryPlatform mem;
    install_for(mem, c);
    copy_to_disk(mem, dir.root());
    ASSERT_FALSE(HasFatalFailure());
    write_long_file(c.file, dir.root());

    const long before = resident_bytes();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int rc = 99;
      if (::chdir(dir.root().c_str()) == 0) {
        QuietPosix disk;
        rc = run_voxt(disk, c.archive_run ? kArchiveArgs : kCommandArgs);
        std::ofstream(dir.root() + "/console.out", std::ios::binary) << disk.console;
      }
      _exit(rc);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    ASSERT_TRUE(WIFEXITED(status));
    const long growth = usage.ru_maxrss * 1024L - before;
    EXPECT_LT(growth, kBound) << "peak " << usage.ru_maxrss << " KiB";
    EXPECT_EQ(WEXITSTATUS(status), c.outcome.rc);
    std::ifstream in(dir.root() + "/console.out", std::ios::binary);
    const std::string console((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(console.find(c.outcome.console), std::string::npos) << console.substr(0, 2000);
    if (!c.outcome.file.empty()) {
      std::error_code ec;
      const std::string path = dir.root() + "/" + c.outcome.file;
      if (c.outcome.size)
        EXPECT_EQ(fs::file_size(path, ec), *c.outcome.size);
      else
        EXPECT_FALSE(fs::exists(path));
    }
  }
}

// ---- names and links out of the category directory --------------------------

// Every file under root (links not followed) with its bytes, except those
// under skip and the run's own files in sys/.
std::map<std::string, std::string> hash_tree(const std::string& root, const std::string& skip) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string path = it->path().string();
    if (test::starts_with(path, skip)) continue;
    const std::string rel = path.substr(root.size());
    if (rel == "/sys/import.txt" || rel == "/sys/VOXT.LCK" || rel == "/sys/debug.jor") continue;
    if (it->is_symlink()) {
      out[rel] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      std::ifstream in(path, std::ios::binary);
      out[rel] = std::string((std::istreambuf_iterator<char>(in)), {});
    } else {
      out[rel] = "dir";
    }
  }
  return out;
}

class OutOfTheDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.root().empty());
    root_ = dir_.root();
    MemoryPlatform mem;
    test::install_command_fixture(mem);
    copy_to_disk(mem, root_ + "/sys");
    ASSERT_FALSE(HasFatalFailure());
    cat_ = root_ + "/sys/ARCH/CMD";
    fs::create_directories(root_ + "/outside");
    std::ofstream(root_ + "/outside/VICTIM.TXT") << "victim\n";
    std::ofstream(root_ + "/outside/INDEX.TXT")
        << "\noutside index\n\nSECRET.TXT ... secret line\n";
    std::ofstream(root_ + "/sys/X") << "x in the system directory\n";
    std::ofstream(root_ + "/sys/ARCH/X") << "x beside the category\n";
    // Links planted in the category directory, each to something outside.
    fs::create_symlink(root_ + "/sys/X", cat_ + "/LINK.TXT");
    fs::create_symlink(root_ + "/outside", cat_ + "/LDIR");
    fs::create_symlink(root_ + "/outside/CREATED.TXT", cat_ + "/DANGLE.TXT");
    dir_.enter("/sys");
  }

  // Each path the run opened, deleted, renamed or created must lie in the
  // category directory and must not be one of the links; the system files of
  // the run are the exception.
  void check_paths(const FaultPlatform& fp, const std::set<std::string>& links) const {
    const std::set<std::string> system = {"VOXT585.MSG", "INIT.SRV",  "VOXT585.PAR", "msg.txt",
                                          "import.txt",  "debug.jor", "VOXT.LCK",    ".~voxtcmd"};
    const std::string real_cat = fs::canonical(cat_).string();
    for (const std::string& entry : fp.path_log()) {
      std::vector<std::string> paths;
      const std::size_t sp = entry.find(' ');
      const std::string op = entry.substr(0, sp);
      std::string rest = entry.substr(sp + 1);
      if (op == "rename") {
        // Names hold no blanks here: the two paths split at the blank.
        const std::size_t mid = rest.find(' ');
        paths = {rest.substr(0, mid), rest.substr(mid + 1)};
      } else {
        paths = {rest};
      }
      for (const std::string& path : paths) {
        if (system.count(path)) continue;
        std::string slashed = path;
        for (char& ch : slashed) {
          if (ch == '\\') ch = '/';
        }
        const fs::path p = fs::absolute(slashed);
        std::error_code ec;
        const fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
        EXPECT_EQ(parent.string(), real_cat) << entry;
        if (op == "open") {
          EXPECT_FALSE(links.count(p.filename().string())) << entry << " goes through a link";
        }
      }
    }
  }

  DiskDir dir_;
  std::string root_;
  std::string cat_;
};

TEST_F(OutOfTheDirectory, HostileNamesAndLinksInACommandRun) {
  std::string nul_name = "@D A";
  nul_name += '\0';
  nul_name += "B.TXT\n";
  std::ofstream(root_ + "/sys/msg.txt", std::ios::binary)
      << "SP VOXT < F6AAA\r\nCMD\r\n"
      << "@D .. ../X /X A/B ..\\X\r\n"
      << "@D C:\\X ./X LINK.TXT DANGLE.TXT LDIR\r\n"
      << "@D LDIR/VICTIM.TXT LDIR\\VICTIM.TXT\r\n"
      << "@D T.TXT\rX\r\n"
      << nul_name << "@D " << std::string(4096, 'N') << "\r\n"
      << "@F T.TXT LINK.TXT\r\n"
      << "@F LINK.TXT T.TXT\r\n"
      << "@F T.TXT ../X\r\n"
      << "@M LINK.TXT ARCH/CMD/Z.TXT\r\n"
      << "@M A.TXT ../X\r\n"
      << "@M A.TXT /tmp/VOXT-OUT.TXT\r\n"
      << "@M A.TXT ARCH/CMD/DANGLE.TXT\r\n"
      << "@M A.TXT ARCH/CMD/LDIR/NEW.TXT\r\n"
      << "@M A.TXT ..\\X\r\n"
      << "@R LINK.TXT NEW.TXT\r\n"
      << "@R B.TXT ../Y\r\n"
      << "@R B.TXT LDIR/Y\r\n"
      << "@R B.TXT DANGLE.TXT\r\n"
      << "@R B.TXT C:\\Y\r\n"
      << "@R ../X Y\r\n"
      << "/EX\r\n";
  const auto before = hash_tree(root_, cat_ + "/");
  QuietPosix disk;
  FaultPlatform fp(disk);
  EXPECT_EQ(run_voxt(fp, kCommandArgs), 0) << disk.console;
  EXPECT_EQ(hash_tree(root_, cat_ + "/"), before);
  EXPECT_FALSE(fs::exists("/tmp/VOXT-OUT.TXT"));
  check_paths(fp, {"LINK.TXT", "LDIR", "DANGLE.TXT"});
  // The links are still links, and the files the lines named are untouched.
  EXPECT_TRUE(fs::is_symlink(cat_ + "/LINK.TXT"));
  EXPECT_TRUE(fs::is_symlink(cat_ + "/DANGLE.TXT"));
  EXPECT_TRUE(fs::exists(cat_ + "/T.TXT"));
  EXPECT_TRUE(fs::exists(cat_ + "/A.TXT"));
  EXPECT_TRUE(fs::exists(cat_ + "/B.TXT"));
  // The report reached the owner.
  std::ifstream in(root_ + "/sys/import.txt", std::ios::binary);
  const std::string import((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(test::import_blocks_problem(import).empty());
  EXPECT_NE(import.find("SP F6AAA"), std::string::npos);
}

// The operations themselves, with names no message line can carry whole.
TEST_F(OutOfTheDirectory, HostileNamesGivenToTheOperations) {
  const auto before = hash_tree(root_, cat_ + "/");
  QuietPosix disk;
  FaultPlatform fp(disk);
  RunContext ctx(fp);
  test::fill_catalogue(ctx);
  Category& cat = ctx.categories[CategorySlot(1)];
  cat.to_filter = "CMD";
  cat.owner = "F6AAA";
  cat.path_dir = "ARCH/CMD/";
  ctx.category_count = 1;
  ctx.command_mode = true;
  test::CommandParts parts(ctx);
  const std::vector<std::string> hostile = {std::string(4096, 'N'),
                                            std::string("A\0B", 3),
                                            "A\rB",
                                            "..",
                                            "../X",
                                            "/X",
                                            "A/B",
                                            "..\\X",
                                            "C:\\X",
                                            "LINK.TXT",
                                            "LDIR",
                                            "DANGLE.TXT",
                                            std::string(4096, '.')};
  for (const std::string& name : hostile) {
    parts.on(1, "F6AAA").remove({name});
    parts.on(1, "F6AAA").join({"T.TXT", name});
    parts.on(1, "F6AAA").join({name, "A.TXT"});
    parts.on(1, "F6AAA").move({name, "ARCH/CMD/Z.TXT"});
    parts.on(1, "F6AAA").move({"A.TXT", name});
    parts.on(1, "F6AAA").rename({name, "Y.TXT"});
    parts.on(1, "F6AAA").rename({"B.TXT", name});
  }
  EXPECT_EQ(hash_tree(root_, cat_ + "/"), before);
  check_paths(fp, {"LINK.TXT", "LDIR", "DANGLE.TXT"});
  EXPECT_TRUE(fs::exists(cat_ + "/A.TXT"));
  EXPECT_TRUE(fs::exists(cat_ + "/B.TXT"));
}

// The index update reads the index and writes its work file beside it: a
// link planted under either name must not carry it out of the directory.
TEST_F(OutOfTheDirectory, LinkedIndexOrWorkFile) {
  for (const char* name : {"CMD.XDI", "CMD.IDX"}) {
    SCOPED_TRACE(name);
    const std::string link = cat_ + "/" + name;
    const std::string saved = cat_ + "/CMD.IDX.SAVED";
    const bool index = std::string(name) == "CMD.IDX";
    if (index) fs::rename(link, saved);
    fs::create_symlink(root_ + (index ? "/outside/INDEX.TXT" : "/outside/VICTIM.TXT"), link);
    std::ofstream(root_ + "/sys/msg.txt", std::ios::binary)
        << "SP VOXT < F6AAA\r\nCMD\r\n@D D.TXT\r\n/EX\r\n";
    const auto before = hash_tree(root_, cat_ + "/");
    QuietPosix disk;
    FaultPlatform fp(disk);
    EXPECT_EQ(run_voxt(fp, kCommandArgs), 0) << disk.console;
    EXPECT_EQ(hash_tree(root_, cat_ + "/"), before);
    check_paths(fp, {name, "LINK.TXT", "LDIR", "DANGLE.TXT"});
    // Nothing of the file outside came into the directory.
    for (const auto& entry : fs::directory_iterator(cat_)) {
      if (entry.is_symlink() || !entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), {});
      EXPECT_EQ(bytes.find("outside index"), std::string::npos) << entry.path();
    }
    if (fs::is_symlink(link)) fs::remove(link);
    if (fs::exists(saved)) {
      std::error_code ec;
      fs::remove(link, ec);
      fs::rename(saved, link);
    }
  }
}

}  // namespace
}  // namespace voxt
