// An archive run or a command run that finds a fuzzed spool VOXT.SPL and a
// fuzzed record of a killed command run .~voxtcmd, on a fixed tree watched
// by GuardPlatform: whatever the two files say, the run touches nothing but
// the archive directories and its own files, sends reports only to owners
// of VOXT585.PAR, in whole blocks, and never changes the operator's own
// file or an outside one.
//
// The first byte chooses the run (bit 0: command run); the next two give
// the spool's length, low byte first; the spool follows, then the record.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/run.h"
#include "commands/command_record.h"
#include "fuzz_support.h"
#include "guard_platform.h"
#include "index/rebuild.h"
#include "report/spool_format.h"
#include "testing/record_test_support.h"

namespace {

using voxt::fuzz::check;
using voxt::fuzz::dos;
using voxt::fuzz::GuardPlatform;

constexpr voxt::DosDate kOld = voxt::make_dos_date(1990, 1, 1);
constexpr voxt::DosTime kForeign = voxt::make_dos_time(10, 15, 0);
const std::string kHand = dos("A la main\n");
const std::string kSecret = "not for the archive\n";
const std::string kImport = dos("#\nSP F6ZZZ\nearlier\n/ex\n");

// DIRMES.SYS: messages 100 to 102 to MATH, 103 to KEPS.
std::string dirmes() {
  std::vector<voxt::test::RecordFields> records;
  for (int n = 100; n <= 103; ++n) {
    voxt::test::RecordFields r;
    r.number = n;
    r.sender = "F6ABC";
    r.recipient = n == 103 ? "KEPS" : "MATH";
    r.title = "Titre " + std::to_string(n);
    records.push_back(r);
  }
  return voxt::test::pack_dirmes(103, records);
}

void build_tree(GuardPlatform& mp) {
  mp.set_today({1995, 3, 5});
  mp.add_file("INIT.SRV", voxt::fuzz::init_file());
  mp.add_file("VOXT585.PAR", dos("MATH * ARCH/MATH/ * NON 6 ZQ0XW\n"
                                 "KEPS * ARCH/KEPS/ @ OUI 0 F6ABC\n"));
  mp.add_file("VOXT585.MSG", voxt::fuzz::catalogue_file());
  mp.add_file("VOXT.SRV", voxt::test::le32(100));
  mp.add_file("DIRMES.SYS", dirmes());
  for (int n = 100; n <= 103; ++n) {
    std::string text = "Message " + std::to_string(n) + "\n";
    for (int i = 0; i < 12; ++i) text += "Une ligne de texte assez longue pour le fichier\n";
    mp.add_file("BBS/MAIL/MAIL" + std::to_string(n % 10) + "/M_000" + std::to_string(n) + ".MES",
                dos(text));
  }
  mp.add_file("IMPORT.TXT", kImport);
  mp.add_file("SECRET.TXT", kSecret);
  mp.add_file("ARCH/MATH/OLD.TXT", dos("Ancien\n"), kOld, 0);
  mp.add_file("ARCH/MATH/HAND.TXT", kHand, kOld, kForeign);
  mp.add_file("ARCH/MATH/.~voxt1.0", "a temporary");
  mp.add_file("ARCH/KEPS/001099", dos("Keps\n"), kOld, 0);
  mp.add_file("CMD.TXT", dos("SP VOXT < ZQ0XW\nMATH\n@D OLD.TXT\n/EX\n"));

  for (const char* dir : {"ARCH/MATH", "ARCH/KEPS"}) {
    mp.allow_below(dir, GuardPlatform::kAll);
    mp.allow_file(dir, GuardPlatform::kMakeDir | GuardPlatform::kSweep);
  }
  // Only read: the operator wrote it, the server did not.
  mp.allow_file("ARCH/MATH/HAND.TXT", 0);
  mp.allow_below("BBS/MAIL", GuardPlatform::kRead);
  mp.allow_file("DIRMES.SYS", GuardPlatform::kRead | GuardPlatform::kOpenUpdate);
  mp.allow_file("IMPORT.TXT", GuardPlatform::kRead | GuardPlatform::kModify);
  for (const std::string& own :
       {std::string("VOXT.SRV"), std::string("VOXT.LCK"), std::string(voxt::kSpoolFile),
        voxt::spool_temp_path(), std::string(voxt::kPendingIndexFile), voxt::pending_temp_path(),
        voxt::command_record_path(), std::string(voxt::kTempPrefix) + "VOXT.SRV",
        std::string("debug.jor")}) {
    mp.allow_file(own, GuardPlatform::kAll);
  }
  // Where a file no run wrote is set aside.
  for (const char* stem : {"VOXTSPL", "VOXTCMD"}) {
    mp.allow_file(std::string(stem) + ".BAD", GuardPlatform::kCreateNew | GuardPlatform::kRename);
  }
  for (const char* own : {"INIT.SRV", "VOXT585.PAR", "VOXT585.MSG", "CMD.TXT"}) {
    mp.allow_file(own, GuardPlatform::kRead);
  }
}

// What the import file gained: whole blocks, each to an owner of the table.
void check_import(const std::string& import) {
  check(import.compare(0, kImport.size(), kImport) == 0, "the import file lost its content");
  std::string_view rest = std::string_view(import).substr(kImport.size());
  while (!rest.empty()) {
    check(rest.substr(0, 6) == "#\r\nSP ", "the import file holds what is no block");
    const std::string_view who = rest.substr(6, rest.find("\r\n", 6) - 6);
    check(who == "ZQ0XW " || who == "F6ABC ", "a block to a call sign that owns no category");
    const std::size_t end = rest.find("/ex\r\n");
    check(end != std::string_view::npos, "a block is not closed");
    const std::size_t next = rest.find("#\r\nSP ", 1);
    check(next == std::string_view::npos || next > end, "a block is cut");
    rest.remove_prefix(end + 5);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return -1;
  const bool command = (data[0] & 1) != 0;
  const std::size_t spool_size = std::min<std::size_t>(size - 3, data[1] | (data[2] << 8));
  const std::string spool(reinterpret_cast<const char*>(data + 3), spool_size);
  const std::string record(reinterpret_cast<const char*>(data + 3 + spool_size),
                           size - 3 - spool_size);

  GuardPlatform mp;
  build_tree(mp);
  if (!spool.empty()) mp.add_file(voxt::kSpoolFile, spool);
  if (!record.empty()) mp.add_file(voxt::command_record_path(), record);

  const int rc = voxt::run_voxt(mp, command ? std::vector<std::string>{"CMD.TXT"}
                                            : std::vector<std::string>{"F", "60"});
  voxt::fuzz::show_run(mp);
  check(rc == 0 || rc == 1, "exit code 0 or 1");
  check(mp.contents("SECRET.TXT") == kSecret, "an outside file changed");
  check(mp.contents("ARCH/MATH/HAND.TXT") == kHand, "the operator's own file changed");
  voxt::DosDate date = 0;
  voxt::DosTime time = 0;
  check(mp.stamp_of("ARCH/MATH/HAND.TXT", date, time) && date == kOld && time == kForeign,
        "the operator's own file was stamped");
  check_import(mp.contents("IMPORT.TXT").value_or(""));
  return 0;
}
