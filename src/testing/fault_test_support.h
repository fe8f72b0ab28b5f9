// Whole-run fixtures for the fault sweep and the bad-input tables: a host
// system directory on a MemoryPlatform, an archive run with every kind of
// category, a command run over a stamped directory, and a snapshot of the
// whole tree to compare runs with.
#ifndef VOXT_TESTING_FAULT_TEST_SUPPORT_H
#define VOXT_TESTING_FAULT_TEST_SUPPORT_H

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/host_record.h"
#include "index/index_line.h"
#include "testing/memory_platform.h"
#include "testing/record_test_support.h"
#include "testing/support.h"

namespace voxt::test {

struct FileState {
  std::string bytes;
  DosDate date = 0;
  DosTime time = 0;
  bool operator==(const FileState&) const = default;
};

// Every file of the tree by its path ("ARCH/NEWS/NEWS.IDX"); a directory
// shows as its path with a final '/' and no bytes.
using Tree = std::map<std::string, FileState>;

inline void snapshot_into(const MemoryPlatform& p, const std::string& dir, Tree& out) {
  for (const std::string& entry : p.entries(dir)) {
    const std::string path = dir.empty() ? entry : dir + "/" + entry;
    if (p.has_directory(path)) {
      out[path + "/"] = FileState{};
      snapshot_into(p, path, out);
      continue;
    }
    FileState state;
    state.bytes = p.contents(path).value_or("");
    p.stamp_of(path, state.date, state.time);
    out[path] = state;
  }
}

inline Tree snapshot(const MemoryPlatform& p) {
  Tree out;
  snapshot_into(p, "", out);
  return out;
}

inline bool starts_with(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

inline std::string base_name(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

inline std::string dir_of(const std::string& path) {
  const std::size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

inline bool is_temp_name(const std::string& path) {
  return starts_with(base_name(path), std::string(kTempPrefix));
}

inline constexpr DosDate kFixtureDate = make_dos_date(1995, 3, 5);
inline constexpr DosDate kOldFileDate = make_dos_date(1994, 7, 14);
inline constexpr DosTime kForeignTime = make_dos_time(10, 15, 0);

// What lies in the host's system directory for either run: the catalogue,
// INIT.SRV (DIRMES.SYS here, messages under mail/, reports to import.txt)
// and an import file that already holds one block of an earlier run.
inline const std::string kOldImport = "#\r\nSP F6ZZZ\r\nearlier\r\n/ex\r\n";

inline void install_host(MemoryPlatform& p) {
  p.add_file("VOXT585.MSG", "# test catalogue\r\n" + catalogue_file());
  p.add_file("INIT.SRV", dos("1\n2\n3\n4\n./\nmail/\n7\n8\n9\n10\n11\n12\n13\nimport.txt\n"));
  p.add_file("import.txt", kOldImport);
  p.add_directory("mail");
}

// A host message text: R: lines, then a body with one line longer than 80.
inline std::string host_text(int n, std::size_t body_lines) {
  std::string text = "R:950305/1200Z @F6KZZ.FRA.EU\nR:950305/1100Z @F1ABC.FRA.EU\n";
  text += "Message " + std::to_string(n) + "\n";
  text += std::string(95, static_cast<char>('a' + n % 26)) + "\n";
  for (std::size_t i = 0; i < body_lines; ++i) {
    text += "line " + std::to_string(i) + " of message " + std::to_string(n) + "\n";
  }
  return dos(text);
}

inline std::string message_path(int n) {
  return "mail/" + std::to_string(n % 10) + "/M_00" + std::to_string(n) + ".MES";
}

// The archive run: a title-named NON category with an old index and a file
// the purge removes, a number-named OUI category whose directory the run
// creates, a DEL category (owned by another call sign), a checkpoint at 1001
// that leaves message 1000 behind, and one message too small to be kept.
// Run it with {"F", "60"}.
inline constexpr std::int32_t kOldCheckpoint = 1001;
inline constexpr std::int32_t kLastMessage = 1006;

inline std::vector<RecordFields> archive_records() {
  auto rec = [](std::int32_t n, const char* to, const char* title) {
    RecordFields r;
    r.number = n;
    r.recipient = to;
    r.title = title;
    return r;
  };
  return {
      rec(1000, "NEWS", "Below the checkpoint"),
      rec(1001, "NEWS", "Weekly news bulletin"),
      rec(1002, "BULL", "Bulletin one"),
      rec(1003, "KEPS", "weekly keps"),
      rec(1004, "NEWS", "Tiny"),
      rec(1005, "BULL", "Bulletin two"),
      rec(kLastMessage, "KEPS", "Orbital elements"),
  };
}

inline std::string old_index(const std::vector<std::string>& lines) {
  std::string out = dos("\n" + catalogue_text(Text::kIndexColumnTitles) + "\n");
  for (const std::string& line : lines) out += dos(line);
  return out;
}

inline void install_archive_fixture(MemoryPlatform& p) {
  install_host(p);
  p.add_file("VOXT585.PAR", dos("NEWS * ARCH/NEWS/ * NON 1 F6AAA\n"
                                "BULL * ARCH/BULL/ @ OUI 0 F6AAA\n"
                                "KEPS * ARCH/KEPS/ KEPS DEL 0 F6BBB\n"));
  p.add_file("DIRMES.SYS", pack_dirmes(kLastMessage, archive_records()));
  p.add_file("VOXT.SRV", le32(kOldCheckpoint));
  for (const RecordFields& r : archive_records()) {
    p.add_file(message_path(r.number), r.title == "Tiny" ? dos("ok\n") : host_text(r.number, 3));
  }
  IndexFacts facts;
  facts.date = kOldFileDate;
  facts.length = 120;
  facts.first_line = "old file\n";
  p.add_file("ARCH/NEWS/NEWS.IDX", old_index({build_index_line("OLD.TXT", facts)}), kOldFileDate);
  p.add_file("ARCH/NEWS/OLD.TXT", dos("old file\nwritten by the server long ago\n"), kOldFileDate,
             0);
  p.add_directory("ARCH");
  // Should a failed open of the checkpoint make the scan ask, this is the answer.
  p.set_input(std::to_string(kOldCheckpoint) + "\n");
}

// The command run: F6AAA's category CMD over ARCH/CMD/ with server-stamped
// files, one foreign file and an index; a second category of the same owner
// receives the move.
inline const std::vector<std::string> kCommandFiles = {"T.TXT", "A.TXT", "B.TXT", "D.TXT",
                                                       "E.TXT", "M.TXT", "R.TXT"};

inline std::string command_file_text(const std::string& name) {
  return dos("Subject of " + name + "\n" + std::string(50, name[0]) + "\nend\n");
}

inline void install_command_fixture(MemoryPlatform& p) {
  install_host(p);
  p.add_file("VOXT585.PAR", dos("CMD * ARCH/CMD/ * NON 0 F6AAA\nOUT * ARCH/OUT/ * NON 0 F6AAA\n"));
  p.add_directory("ARCH/OUT");
  std::vector<std::string> lines;
  for (auto it = kCommandFiles.rbegin(); it != kCommandFiles.rend(); ++it) {
    IndexFacts facts;
    facts.date = kOldFileDate;
    facts.length = static_cast<std::int64_t>(command_file_text(*it).size());
    facts.first_line = "Subject of " + *it + "\n";
    lines.push_back(build_index_line(*it, facts));
  }
  p.add_file("ARCH/CMD/CMD.IDX", old_index(lines), kOldFileDate);
  for (const std::string& name : kCommandFiles) {
    p.add_file("ARCH/CMD/" + name, command_file_text(name), kOldFileDate,
               name == "E.TXT" ? kForeignTime : 0);
  }
  p.add_file("msg.txt", dos("SP VOXT < F6AAA\n"
                            "CMD maintenance\n"
                            "@D D.TXT E.TXT\n"
                            "@F T.TXT A.TXT B.TXT\n"
                            "@M M.TXT ARCH/OUT/M.TXT\n"
                            "@R R.TXT R2.TXT\n"
                            "/EX\n"));
}

// The import file after the fixture's own block: whole blocks only, each
// "#" CR LF "SP " ... "/ex" CR LF. Empty when so; else what is wrong.
inline std::string import_blocks_problem(const std::string& import) {
  if (!starts_with(import, kOldImport)) return "the earlier block is gone";
  std::size_t pos = kOldImport.size();
  while (pos < import.size()) {
    if (import.compare(pos, 6, "#\r\nSP ") != 0)
      return "a block does not begin at " + std::to_string(pos);
    const std::size_t end = import.find("/ex\r\n", pos);
    if (end == std::string::npos) return "a block is not closed at " + std::to_string(pos);
    const std::size_t next = import.find("#\r\nSP ", pos + 1);
    if (next != std::string::npos && next < end) return "a block is cut at " + std::to_string(pos);
    pos = end + 5;
  }
  return {};
}

// The report lines of the owners' blocks after the fixture's own, each
// counted: a line lost or delivered twice shows in its count.
inline std::map<std::string, int> report_lines(const std::string& import) {
  std::map<std::string, int> out;
  std::size_t pos = std::min(import.size(), kOldImport.size());
  int in_head = 0;
  while (pos < import.size()) {
    std::size_t end = import.find("\r\n", pos);
    if (end == std::string::npos) end = import.size();
    const std::string line = import.substr(pos, end - pos);
    pos = end + 2;
    if (line == "#") in_head = 5;  // "#", SP, the title, Text::kArchiveRunHeading, the empty line
    if (in_head > 0) {
      --in_head;
      continue;
    }
    if (line != "/ex") ++out[line];
  }
  return out;
}

}  // namespace voxt::test

#endif  // VOXT_TESTING_FAULT_TEST_SUPPORT_H
