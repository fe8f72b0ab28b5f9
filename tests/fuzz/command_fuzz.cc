// The command run over a fuzzed command message, on a fixed tree watched by
// GuardPlatform: a message may act only on the directory of the category its
// sender owns, and move a file out only to a plain name in an archive
// directory of another category of the same owner, whose index then lists it.
//
// The first byte chooses the header (bits 0-2) and, with bit 3, a disk that
// keeps no slot order (where commands in a row run as a group); the rest is
// the message body from line 3 on. Header 6 takes the whole input as the
// message.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/run.h"
#include "fuzz_support.h"
#include "guard_platform.h"

namespace {

using voxt::fuzz::check;
using voxt::fuzz::dos;
using voxt::fuzz::GuardPlatform;

constexpr voxt::DosDate kOld = voxt::make_dos_date(1994, 7, 14);
constexpr voxt::DosTime kForeign = voxt::make_dos_time(10, 15, 0);

struct Header {
  const char* text;
  const char* own_dir;    // the category the message acts on, or null
  const char* other_dir;  // the sender's other category, a move destination
};

const Header kHeaders[] = {
    {"SP VOXT DE F6ABC\nARCH\n", "ARCH/BBS", "ARCH/TECH"},
    {"SP VOXT DE F6ABC\nTECH\n", "ARCH/TECH", "ARCH/BBS"},
    {"sp voxt de f1xyz\narch\n", "OTHER", nullptr},
    {"SP\tVOXT  DE   F6ABC encore\n  arch  \n", "ARCH/BBS", "ARCH/TECH"},
    {"SP VOXT DE ZZ9ZZ\nARCH\n", nullptr, nullptr},
    {"SP VOXT DE F6ABC\nOTHER\n", nullptr, nullptr},
    {nullptr, nullptr, nullptr},
    {"SP VOXT DE F6ABCDEFGH\nLONG\n", "ARCH/LONG", nullptr},
};

const char* const kDirs[] = {"ARCH/BBS", "ARCH/TECH", "OTHER", "ARCH/LONG"};

std::string parameter_file() {
  return dos(
      "ARCH     *      ARCH/BBS/       *        NON  0  F6ABC\n"
      "TECH     *      arch/tech/      *        NON  0  F6ABC\n"
      "ARCH     *      OTHER/          *        NON  0  F1XYZ\n"
      "LONG     *      ARCH/LONG/      *        NON  0  F6ABCDEFGH\n");
}

void add_category(GuardPlatform& mp, const std::string& dir, const std::string& index_name) {
  mp.add_directory(dir);
  std::string index = dos("\nFichier       Taille     Date       Sujet\n\n");
  for (const char* name : {"A.TXT", "B.TXT", "NEWS.TXT", "NEWS.TX", "C.TXT"}) {
    index += dos(std::string(name) + " ........ 1k ...... 14/7/94 ..... Sujet de " + name + "\n");
  }
  index += dos("\n");
  mp.add_file(dir + "/" + index_name + ".IDX", index, kOld, kForeign);
  mp.add_file(dir + "/A.TXT", dos("Titre A\nfrom  F6KZZ  by  F1ABC\nTexte A\n"), kOld, 0);
  mp.add_file(dir + "/B.TXT", dos("Titre B\nfrom  F6KZZ  by  F1ABC\nTexte B\n"), kOld, 0);
  mp.add_file(dir + "/NEWS.TXT", dos("Nouvelles\n"), kOld, 0);
  mp.add_file(dir + "/NEWS.TX", "", kOld, 0);
  mp.add_file(dir + "/C.TXT", dos("Ecrit a la main " + dir + "\n"), kOld, kForeign);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  const Header& header = kHeaders[data[0] & 7];
  const std::string_view body = voxt::fuzz::as_bytes(data + 1, size - 1);
  std::string message = header.text ? dos(header.text) : std::string();
  message += body;

  GuardPlatform mp;
  mp.set_keeps_slot_order((data[0] & 8) == 0);
  mp.set_today({1995, 3, 5});
  mp.add_file("INIT.SRV", voxt::fuzz::init_file());
  mp.add_file("VOXT585.PAR", parameter_file());
  mp.add_file("VOXT585.MSG", voxt::fuzz::catalogue_file());
  mp.add_file("MSG.TXT", message);
  const std::string import_before = dos("#\nSP F1AAA\nUn autre compte rendu\n/ex\n");
  mp.add_file("IMPORT.TXT", import_before);
  mp.add_file("SECRET.TXT", dos("Hors de toute categorie\n"), kOld, 0);
  add_category(mp, "ARCH/BBS", "BBS");
  add_category(mp, "ARCH/TECH", "TECH");
  add_category(mp, "OTHER", "OTHER");
  add_category(mp, "ARCH/LONG", "LONG");

  for (const char* own : {"INIT.SRV", "VOXT585.PAR", "VOXT585.MSG", "MSG.TXT"}) {
    mp.allow_file(own, GuardPlatform::kRead);
  }
  mp.allow_file("IMPORT.TXT", GuardPlatform::kRead | GuardPlatform::kModify);
  mp.allow_file("debug.jor", GuardPlatform::kModify);
  mp.allow_file("VOXT.LCK", GuardPlatform::kAll);   // the run lock
  mp.allow_file(".~voxtcmd", GuardPlatform::kAll);  // what a killed run leaves to finish
  if (header.text == nullptr) {
    for (const char* dir : kDirs) mp.allow_below(dir, GuardPlatform::kAll);
  } else {
    if (header.own_dir) mp.allow_below(header.own_dir, GuardPlatform::kAll);
    if (header.own_dir) mp.allow_file(header.own_dir, GuardPlatform::kSweep);
    if (header.other_dir) {
      mp.allow_children(header.other_dir, GuardPlatform::kCreateNew);
      // A file moved in gets its line in that directory's index.
      const std::string other(header.other_dir);
      const std::string stem = other.substr(other.rfind('/') + 1);
      mp.allow_file(other + "/" + stem + ".IDX", GuardPlatform::kAll);
      mp.allow_file(other + "/" + stem + ".XDI", GuardPlatform::kAll);
    }
  }

  const std::map<std::string, std::string> before = voxt::fuzz::files_of(mp);

  const int rc = voxt::run_voxt(mp, {"MSG.TXT"});
  voxt::fuzz::show_run(mp);
  check(rc == 0, "a command run whose message opens exits 0");

  std::map<std::string, std::string> after = voxt::fuzz::files_of(mp);

  // The host reads the import file at any time: it only ever grows at its end.
  const std::string import_after = after["IMPORT.TXT"];
  check(import_after.compare(0, import_before.size(), import_before) == 0,
        "the import file lost what it held");
  if (header.text != nullptr && header.own_dir == nullptr) {
    check(before == after, "a message without authority changed a file");
  }

  // A file the server did not write may be moved or renamed, never lost: its
  // bytes are still in one of the files of the tree.
  for (const auto& [path, bytes] : before) {
    if (path.size() < 6 || path.compare(path.size() - 6, 6, "/C.TXT") != 0) continue;
    bool kept = false;
    for (const auto& [p, b] : after) kept = kept || b == bytes;
    check(kept, "a file the server did not write was lost");
  }
  for (const auto& [path, bytes] : after) {
    const std::size_t slash = path.rfind('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    check(leaf.compare(0, voxt::kTempPrefix.size(), voxt::kTempPrefix) != 0 && leaf != "temp.$$$",
          "a temporary file was left behind");
  }
  return 0;
}
