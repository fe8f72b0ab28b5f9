// The archive run over a fuzzed DIRMES.SYS, on a fixed host tree. The first
// byte chooses the arguments (bits 0-1), the checkpoint (bits 2-3) and whether
// the header number is set to the last record's, so that most inputs pass the
// consistency test (bit 4); the rest is DIRMES.SYS.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "archive/checkpoint.h"
#include "archive/host_record.h"
#include "commands/command_record.h"
#include "fuzz_support.h"
#include "guard_platform.h"
#include "index/rebuild.h"
#include "report/spool_format.h"

namespace {

using voxt::fuzz::check;
using voxt::fuzz::GuardPlatform;

constexpr voxt::DosDate kToday = voxt::make_dos_date(1995, 3, 5);
constexpr voxt::DosDate kOld = voxt::make_dos_date(1990, 1, 1);
constexpr voxt::DosTime kForeign = voxt::make_dos_time(10, 15, 0);

const char* const kCategoryDirs[] = {"ARCH/MATH", "ARCH/KEPS", "ARCH/ZQ9AB",
                                     "ARCH/DEL",  "ARCH/JUNK", "ARCH/TECH"};

std::string parameter_file() {
  return voxt::fuzz::dos(
      "# categories\n"
      "MATH     *      arch/math/      *        NON  6  ZQ0XW\n"
      "KEPS     *      arch/keps/      @        OUI  12 ZQ0XW\n"
      "*        ZQ9AB  arch/zq9ab/     BUL      NON  0  VOID\n"
      "ALL      *      arch/math/      *        OUI  6  ZQ0XW\n"
      "SPAM     *      arch/del/       PUB      DEL  0  ZQ0XW\n"
      "JUNK     *      arch/junk/      *        DEL  0  ZQ0XW\n"
      "TECH     *      arch/tech/      ROOT$    NON  1  F6ABC\n");
}

std::string message_text(int n, bool small) {
  std::string text = "R:950301/1200Z @:F6KZZ.FRA.EU\nR:950301/1100Z @:F1ABC\n\n";
  text += "Message " + std::to_string(n) + "\n";
  const int lines = small ? 1 : 12;
  for (int i = 0; i < lines; ++i) {
    text += "Une ligne de texte assez longue pour remplir le fichier d'archive n" +
            std::to_string(i) + "\n";
  }
  if (n % 3 == 0) text += std::string(200, 'X') + "\n";  // longer than one read
  return voxt::fuzz::dos(text);
}

void build_tree(GuardPlatform& mp, unsigned control) {
  mp.set_today({1995, 3, 5});
  mp.set_clock(kToday, kForeign);
  mp.add_file("INIT.SRV", voxt::fuzz::init_file());
  mp.add_file("VOXT585.PAR", parameter_file());
  mp.add_file("VOXT585.MSG", voxt::fuzz::catalogue_file());
  switch ((control >> 2) & 3) {
    case 0: mp.add_file("VOXT.SRV", std::string("\x64\0\0\0", 4)); break;
    case 1: mp.set_input("100\n"); break;
    case 2: mp.add_file("VOXT.SRV", ""); break;
    default: mp.set_input("x\n"); break;
  }
  for (int n = 100; n < 112; ++n) {
    const std::string digits = std::to_string(n);
    mp.add_file("BBS/MAIL/MAIL" + digits.substr(digits.size() - 1) + "/M_000" + digits + ".MES",
                message_text(n, n % 4 == 1));
  }
  mp.add_directory("ARCH");
  // An expired file of the server, one of somebody else, a stale index.
  mp.add_file("ARCH/MATH/OLD.TXT", voxt::fuzz::dos("Ancien\nfrom  X  by  Y\ntexte\n"), kOld, 0);
  mp.add_file("ARCH/MATH/HAND.TXT", voxt::fuzz::dos("A la main\n"), kOld, kForeign);
  mp.add_file("ARCH/MATH/MATH.IDX", voxt::fuzz::dos("\nFichier\nOLD.TXT ...\n"), kOld, 0);
  mp.add_file("ARCH/TECH/ROOT", voxt::fuzz::dos("Racine\n"), kOld, 0);

  for (const char* dir : kCategoryDirs) {
    mp.allow_below(dir, GuardPlatform::kAll);
    mp.allow_file(dir, GuardPlatform::kMakeDir | GuardPlatform::kSweep);
  }
  mp.allow_below("BBS/MAIL", GuardPlatform::kRead | GuardPlatform::kOpenUpdate);
  mp.allow_file("DIRMES.SYS",
                GuardPlatform::kRead | GuardPlatform::kOpenUpdate | GuardPlatform::kModify);
  mp.allow_file("VOXT.SRV", GuardPlatform::kAll);
  mp.allow_file("VOXT.LCK", GuardPlatform::kAll);  // the run lock
  mp.allow_file(std::string(voxt::kTempPrefix) + "VOXT.SRV", GuardPlatform::kAll);
  mp.allow_file("IMPORT.TXT", GuardPlatform::kRead | GuardPlatform::kModify);
  mp.allow_file("debug.jor", GuardPlatform::kModify);
  // What the run keeps beside the checkpoint: the report spool, the list of
  // indexes still to rebuild, the record of a killed command run.
  mp.allow_file(voxt::kSpoolFile, GuardPlatform::kAll);
  mp.allow_file(std::string(voxt::kTempPrefix) + std::string(voxt::kSpoolFile),
                GuardPlatform::kAll);
  mp.allow_file(voxt::kPendingIndexFile, GuardPlatform::kAll);
  mp.allow_file(std::string(voxt::kTempPrefix) + std::string(voxt::kPendingIndexFile),
                GuardPlatform::kAll);
  mp.allow_file(voxt::command_record_path(), GuardPlatform::kRead);
  for (const char* own : {"INIT.SRV", "VOXT585.PAR", "VOXT585.MSG"}) {
    mp.allow_file(own, GuardPlatform::kRead);
  }
}

std::int32_t number_at(const std::string& bytes, std::size_t record_start) {
  return voxt::record_number(reinterpret_cast<const unsigned char*>(bytes.data()) + record_start);
}

// The server's temporary files never outlive the run.
void check_no_temp(const GuardPlatform& mp, const std::string& dir) {
  for (const std::string& entry : mp.entries(dir)) {
    const std::string path = dir.empty() ? entry : dir + "/" + entry;
    check(entry.compare(0, voxt::kTempPrefix.size(), voxt::kTempPrefix) != 0,
          "a temporary file was left behind");
    check(entry != "temp.$$$", "temp.$$$ was left behind");
    if (mp.has_directory(path)) check_no_temp(mp, path);
  }
}

// Archives this run wrote carry today's date and the time 00:00:00; none of
// them is at most the minimum size.
void check_archives(const GuardPlatform& mp, long min_size) {
  for (const char* dir : kCategoryDirs) {
    for (const std::string& entry : mp.entries(dir)) {
      const std::string path = std::string(dir) + "/" + entry;
      voxt::DosDate date = 0;
      voxt::DosTime time = 0;
      if (!mp.stamp_of(path, date, time) || entry.find(".IDX") != std::string::npos) continue;
      if (date != kToday || time != 0) continue;
      const auto length = static_cast<long>(mp.contents(path).value_or("").size());
      check(length > min_size, "an archive no larger than the minimum size was kept");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const unsigned control = data[0];
  std::string dirmes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t record = voxt::kRecordSize;
  if ((control & 0x10) != 0 && dirmes.size() >= record) {
    dirmes.replace(voxt::kOffNumber, 4, dirmes, dirmes.size() - record + voxt::kOffNumber, 4);
  }

  GuardPlatform mp;
  build_tree(mp, control);
  mp.add_file("DIRMES.SYS", dirmes);

  std::vector<std::string> args;
  long min_size = 500;
  switch (control & 3) {
    case 1: args = {"D"}; break;
    case 2:
      args = {"F", "100"};
      min_size = 100;
      break;
    case 3:
      args = {"F", "-1"};
      min_size = -1;
      break;
    default: break;
  }
  const int rc = voxt::run_voxt(mp, args);
  voxt::fuzz::show_run(mp);
  check(rc == 0 || rc == 1, "exit code 0 or 1");

  // Only status bytes and titles of complete message records may change.
  const std::string after = mp.contents("DIRMES.SYS").value_or("");
  check(after.size() == dirmes.size(), "DIRMES.SYS changed length");
  const std::size_t records = dirmes.size() / record;
  for (std::size_t i = 0; i < dirmes.size(); ++i) {
    const std::size_t r = i / record;
    const std::size_t off = i % record;
    const bool writable =
        r >= 1 && r < records && (off == voxt::kOffStatus || off >= voxt::kOffTitle);
    if (!writable) check(after[i] == dirmes[i], "DIRMES.SYS changed outside status and title");
  }

  if (rc == 0) {
    check(records >= 1, "a run over a DIRMES.SYS without a record succeeded");
    // The header's number as the run read it: the records past it wait.
    const std::int32_t header = number_at(dirmes, 0);
    // The checkpoint is written as its 4 raw bytes.
    const std::optional<std::string> saved = mp.contents(voxt::kCheckpointFile);
    check(saved.has_value() && saved->size() == 4, "no 4-byte checkpoint after a good run");
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>((*saved)[i])) << (8 * i);
    }
    check(value == static_cast<std::uint32_t>(header) + 1u,
          "checkpoint is not the header's number + 1");
  }
  check_no_temp(mp, "");
  check_archives(mp, min_size);
  return 0;
}
