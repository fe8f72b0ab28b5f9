// I/O errors in whole archive runs: a checkpoint that cannot be prepared or
// put in force, an archive or a directory that cannot be read for its
// index. The run fails, and the next runs finish its work with no message
// archived twice, every report line delivered once and every index whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/run.h"
#include "commands/command_record.h"
#include "testing/fault_platform.h"
#include "testing/fault_test_support.h"
#include "testing/memory_platform.h"

namespace voxt {
namespace {

const std::vector<std::string> kArgs = {"F", "60"};
const std::string kTempCheckpoint = std::string(kTempPrefix) + "VOXT.SRV";

// The archive files, by path, with their bytes.
std::map<std::string, std::string> archives(const MemoryPlatform& p) {
  std::map<std::string, std::string> out;
  for (const auto& [path, state] : test::snapshot(p)) {
    if (test::starts_with(path, "ARCH/") && path.back() != '/' && !test::is_temp_name(path) &&
        path.find(".IDX") == std::string::npos) {
      out[path] = state.bytes;
    }
  }
  return out;
}

TEST(CheckpointFailure, TheNextRunsFinishTheWorkOnce) {
  MemoryPlatform clean;
  test::install_archive_fixture(clean);
  ASSERT_EQ(run_voxt(clean, kArgs), 0) << clean.console();
  const auto want_archives = archives(clean);
  const auto want_lines = test::report_lines(clean.contents("import.txt").value_or(""));
  ASSERT_FALSE(want_archives.empty());
  ASSERT_FALSE(want_lines.empty());

  const struct {
    const char* name;
    FaultKind kind;  // on the temporary checkpoint
    int error;
  } rows[] = {
      {"write ENOSPC", FaultKind::kWrite, ENOSPC},   {"write EIO", FaultKind::kWrite, EIO},
      {"write EAGAIN", FaultKind::kWrite, EAGAIN},   {"open EIO", FaultKind::kOpen, EIO},
      {"open ENOSPC", FaultKind::kOpen, ENOSPC},     {"open EAGAIN", FaultKind::kOpen, EAGAIN},
      {"replace EIO", FaultKind::kRename, EIO},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryPlatform disk;
    test::install_archive_fixture(disk);
    {
      FaultPlatform faults(disk);
      faults.only_paths([](std::string_view path) { return path == kTempCheckpoint; });
      faults.fail_at(row.kind, 1, true, row.error);
      EXPECT_EQ(run_voxt(faults, kArgs), 1) << disk.console();
    }
    EXPECT_NE(disk.console().find("VOXT : point de reprise VOXT.SRV non ecrit"),
              std::string::npos)
        << disk.console();
    EXPECT_NE(disk.errors().find("voxt: cannot write the checkpoint '.~voxtVOXT.SRV': "),
              std::string::npos)
        << disk.errors();
    EXPECT_TRUE(disk.has_file("VOXT.SPL"));
    disk.clear_console();
    EXPECT_EQ(run_voxt(disk, kArgs), 0) << disk.console();
    EXPECT_EQ(run_voxt(disk, kArgs), 0) << disk.console();
    EXPECT_EQ(archives(disk), want_archives);
    EXPECT_EQ(test::report_lines(disk.contents("import.txt").value_or("")), want_lines);
    EXPECT_EQ(disk.contents("VOXT.SRV"), clean.contents("VOXT.SRV"));
    EXPECT_FALSE(disk.has_file("VOXT.SPL"));
  }
}

// An archive that is there but cannot be read, or a directory that cannot
// be listed: no index line is dropped silently. The directory stays pending,
// its owner and the console are told, the run fails, and the next run puts
// the index right.
TEST(IndexReadError, LeavesTheDirectoryPendingAndTells) {
  // An archive of an earlier run, which the rebuild reads.
  auto install = [](MemoryPlatform& p) {
    test::install_archive_fixture(p);
    p.add_file("ARCH/NEWS/KEPT.TXT", test::dos("Kept a while\nfrom an earlier run\n"),
               make_dos_date(1995, 3, 1), 0);
  };
  MemoryPlatform clean;
  install(clean);
  ASSERT_EQ(run_voxt(clean, kArgs), 0) << clean.console();
  const std::string want_index = clean.contents("ARCH/NEWS/NEWS.IDX").value_or("");
  ASSERT_NE(want_index.find("KEPT.TXT"), std::string::npos);

  const std::string index_told =
      "VOXT : index de ARCH/NEWS/ non refait, ARCH/NEWS/KEPT.TXT : erreur d'entree-sortie ;"
      " refait a la prochaine execution\n";
  const struct {
    const char* name;
    FaultKind kind;
    const char* path;
    std::string told;  // on the console
  } rows[] = {
      {"open", FaultKind::kOpen, "ARCH/NEWS/KEPT.TXT", index_told},
      {"read", FaultKind::kRead, "ARCH/NEWS/KEPT.TXT", index_told},
      {"stamp", FaultKind::kGetStamp, "ARCH/NEWS/KEPT.TXT", index_told},
      {"purge listing", FaultKind::kList, "ARCH/NEWS/*.*",
       "VOXT : arret au message n\xF8 1001, ARCH/NEWS/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryPlatform disk;
    install(disk);
    {
      FaultPlatform faults(disk);
      const std::string path = row.path;
      faults.only_paths([path](std::string_view p) { return p == path; });
      faults.fail_at(row.kind, 1, false, EIO);
      EXPECT_EQ(run_voxt(faults, kArgs), 1) << disk.console();
      EXPECT_GT(faults.failures(), 0);
    }
    EXPECT_NE(disk.console().find(row.told), std::string::npos) << disk.console();
    EXPECT_FALSE(disk.errors().empty());
    if (row.kind != FaultKind::kList) {
      EXPECT_EQ(disk.contents("VOXTIDX.PND"), "ARCH/NEWS/\r\n");
      const std::string line =
          test::report_line("ARCH/NEWS/KEPT.TXT", " ", "Index non refait\n",
                            "(erreur d'entree-sortie), refait a la prochaine execution");
      EXPECT_NE(disk.contents("import.txt").value_or("").find(line), std::string::npos)
          << disk.contents("import.txt").value_or("");
    }
    EXPECT_EQ(run_voxt(disk, kArgs), 0) << disk.console();
    EXPECT_EQ(disk.contents("ARCH/NEWS/NEWS.IDX"), want_index);
    EXPECT_FALSE(disk.has_file("VOXTIDX.PND"));
    EXPECT_EQ(archives(disk), archives(clean));
  }
}

// Reports the import file will not take: the run fails, the spool keeps
// them, and the next run delivers each line once.
TEST(ImportFileFailure, TheNextRunDeliversTheReportsOnce) {
  MemoryPlatform clean;
  test::install_archive_fixture(clean);
  ASSERT_EQ(run_voxt(clean, kArgs), 0) << clean.console();
  const auto want_lines = test::report_lines(clean.contents("import.txt").value_or(""));

  MemoryPlatform disk;
  test::install_archive_fixture(disk);
  {
    FaultPlatform faults(disk);
    faults.only_paths([](std::string_view path) { return path == "import.txt"; });
    faults.fail_at(FaultKind::kWrite, 1, true, EIO);
    EXPECT_EQ(run_voxt(faults, kArgs), 1) << disk.console();
  }
  EXPECT_NE(disk.console().find(test::shown(Text::kImportFileUnopenable)), std::string::npos)
      << disk.console();
  EXPECT_TRUE(disk.has_file("VOXT.SPL"));
  EXPECT_EQ(disk.contents("import.txt"), test::kOldImport);
  EXPECT_EQ(run_voxt(disk, kArgs), 0) << disk.console();
  EXPECT_EQ(run_voxt(disk, kArgs), 0) << disk.console();
  EXPECT_EQ(test::report_lines(disk.contents("import.txt").value_or("")), want_lines);
  EXPECT_FALSE(disk.has_file("VOXT.SPL"));
}

// An index the command run cannot bring up to date stays pending: the next
// archive run rebuilds it from the directory.
TEST(CommandIndexFailure, LeavesTheIndexPending) {
  MemoryPlatform disk;
  test::install_command_fixture(disk);
  disk.add_file("DIRMES.SYS", test::pack_dirmes(100, {}));  // for the archive run after
  disk.add_file("VOXT.SRV", test::le32(101));
  {
    FaultPlatform faults(disk);
    faults.only_paths([](std::string_view path) { return path == "ARCH/CMD/CMD.XDI"; });
    faults.fail_at(FaultKind::kWrite, 1, true, EIO);
    EXPECT_EQ(run_voxt(faults, {"msg.txt"}), 0) << disk.console();
  }
  EXPECT_EQ(disk.contents("VOXTIDX.PND"), "ARCH/CMD/\r\n");
  EXPECT_EQ(run_voxt(disk, kArgs), 0) << disk.console();
  EXPECT_FALSE(disk.has_file("VOXTIDX.PND"));
  // The index lists exactly the files of its directory.
  std::set<std::string> listed;
  const std::string index = disk.contents("ARCH/CMD/CMD.IDX").value_or("");
  for (std::size_t pos = 0, n = 0; pos < index.size(); ++n) {
    std::size_t end = index.find("\r\n", pos);
    if (end == std::string::npos) end = index.size();
    if (n >= 3 && end > pos) listed.insert(index.substr(pos, index.find(' ', pos) - pos));
    pos = end + 2;
  }
  std::set<std::string> files;
  for (const std::string& name : disk.entries("ARCH/CMD"))
    if (name.find(".IDX") == std::string::npos) files.insert(name);
  EXPECT_EQ(listed, files);
}

// A command message that cannot be read whole is no message without
// commands: the run fails and says so.
TEST(CommandMessageReadError, FailsTheRun) {
  MemoryPlatform disk;
  test::install_command_fixture(disk);
  const test::Tree before = test::snapshot(disk);
  FaultPlatform faults(disk);
  faults.only_paths([](std::string_view path) { return path == "msg.txt"; });
  faults.fail_at(FaultKind::kRead, 1, true, EIO);
  EXPECT_EQ(run_voxt(faults, {"msg.txt"}), 1);
  EXPECT_NE(disk.errors().find("voxt: cannot read 'msg.txt': Input/output error; the commands "
                               "after the failure were not done"),
            std::string::npos)
      << disk.errors();
  test::Tree now = test::snapshot(disk);
  now.erase("VOXT.LCK");
  test::Tree was = before;
  was.erase("VOXT.LCK");
  EXPECT_EQ(now, was);
}

// A command run whose record cannot be made still mails its owner what it
// did: with no record on disk no later run could.
TEST(CommandRecordFailure, TheReportIsDeliveredAllTheSame) {
  MemoryPlatform disk;
  test::install_command_fixture(disk);
  {
    FaultPlatform faults(disk);
    faults.only_paths([](std::string_view path) { return path == command_record_path(); });
    faults.fail_at(FaultKind::kOpen, 1, true, EIO);
    run_voxt(faults, {"msg.txt"});
  }
  EXPECT_FALSE(disk.has_file(command_record_path()));
  EXPECT_FALSE(disk.has_file("ARCH/CMD/R.TXT")) << "the rename was not made";
  const std::map<std::string, int> lines =
      test::report_lines(disk.contents("import.txt").value_or(""));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
    return line.first.rfind("R.TXT", 0) == 0 && line.second == 1;
  })) << disk.contents("import.txt").value_or("");
}

// The archive run that finishes a killed command run rebuilds, at its
// end, an index the finish had to leave pending: once that is done no work
// is left, and the run says so by its exit status.
TEST(KilledCommandRunIndex, LeftPendingAndRebuiltByTheSameRunIsNoWorkLeft) {
  MemoryPlatform clean;
  test::install_archive_fixture(clean);
  clean.add_file(command_record_path(), "I 1\n");
  ASSERT_EQ(run_voxt(clean, kArgs), 0) << clean.console();
  MemoryPlatform disk;
  test::install_archive_fixture(disk);
  disk.add_file(command_record_path(), "I 1\n");
  {
    FaultPlatform faults(disk);
    faults.only_paths([](std::string_view path) { return path == "ARCH/NEWS/OLD.TXT"; });
    faults.fail_at(FaultKind::kOpen, 1, false, EIO);
    EXPECT_EQ(run_voxt(faults, kArgs), 0) << disk.console();
    EXPECT_GT(faults.failures(), 0);
  }
  EXPECT_FALSE(disk.has_file("VOXTIDX.PND"));
  EXPECT_FALSE(disk.has_file(command_record_path()));
  EXPECT_EQ(disk.contents("ARCH/NEWS/NEWS.IDX"), clean.contents("ARCH/NEWS/NEWS.IDX"));
}

}  // namespace
}  // namespace voxt
