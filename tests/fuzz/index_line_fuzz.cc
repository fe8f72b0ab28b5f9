// The index update over a fuzzed journal and a fuzzed index.
// Input: one byte n (entries, n % 12), then per entry a mark byte and a name
// byte (a name of the table, or that many raw bytes that follow); the rest is
// the category's index for one whole update_index.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "fuzz_support.h"
#include "index/index_update.h"
#include "testing/memory_platform.h"

namespace {

using voxt::fuzz::check;
using voxt::fuzz::dos;

constexpr voxt::DosDate kOld = voxt::make_dos_date(1994, 7, 14);

const voxt::JournalMark kMarks[] = {voxt::JournalMark::kLeft, voxt::JournalMark::kRenamedFrom,
                                    voxt::JournalMark::kRenamedTo, voxt::JournalMark::kChanged,
                                    voxt::JournalMark::kConsumed};
const char* const kNames[] = {"A.TXT", "A.TX",          "NEWS.TXT",        "NEW.TXT",  "B.TXT",
                              " ",     "MISSING.TXT",   "EMPTY",           "LONG.TXT", "BBS.IDX",
                              "",      "../SECRET.TXT", "ARCH/TECH/T.TXT", "BBS.XDI",  "a.txt"};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  unsigned byte() { return pos_ < size_ ? data_[pos_++] : 0u; }
  std::string take(std::size_t n) {
    const std::size_t k = n < size_ - pos_ ? n : size_ - pos_;
    std::string out(reinterpret_cast<const char*>(data_ + pos_), k);
    pos_ += k;
    return out;
  }
  std::string rest() { return take(size_ - pos_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  voxt::MemoryPlatform mp;
  mp.add_file("ARCH/BBS/A.TXT", dos("Titre A\nfrom  F6KZZ  by  F1ABC\nTexte\n"), kOld, 0);
  mp.add_file("ARCH/BBS/NEW.TXT", dos("Nouveau nom\n"), kOld, 0);
  mp.add_file("ARCH/BBS/NEWS.TXT", dos("Nouvelles du jour\n"), kOld, 0);
  mp.add_file("ARCH/BBS/EMPTY", "", kOld, 0);
  mp.add_file("ARCH/BBS/LONG.TXT", std::string(300, 'T') + "\r\n" + std::string(5000, 'x'), kOld,
              0);
  mp.add_file("SECRET.TXT", dos("Hors categorie\n"), kOld, 0);

  voxt::RunContext ctx(mp);
  voxt::fuzz::fill_catalogue(ctx);
  ctx.command_mode = true;
  ctx.category_count = 1;
  voxt::Category& cat = ctx.categories[voxt::CategorySlot(1)];
  cat.to_filter = "ARCH";
  cat.from_filter = "*";
  cat.path_dir = "ARCH/BBS/";
  cat.owner = "F6ABC";
  cat.overwrite_mode = voxt::OverwriteMode::kNewName;
  cat.keep_months = "0";
  cat.index_needed = false;

  std::vector<voxt::JournalEntry> journal;
  const unsigned entries = in.byte() % 12;
  for (unsigned e = 0; e < entries && !in.empty(); ++e) {
    const unsigned mark = in.byte();
    const unsigned name = in.byte();
    constexpr unsigned kTable = sizeof kNames / sizeof kNames[0];
    voxt::JournalEntry entry;
    entry.mark = kMarks[mark % 5];
    entry.name = name < kTable ? std::string(kNames[name]) : in.take((name - kTable) % 20);
    journal.push_back(entry);
  }
  const std::string text = in.rest();
  mp.add_file("ARCH/BBS/BBS.IDX", text, kOld, 0);
  voxt::update_index(ctx, voxt::JournalView{journal, {}}, voxt::CategorySlot(1));
  check(mp.contents("SECRET.TXT").has_value(), "the update reached outside the directory");
  check(!mp.has_file("ARCH/BBS/BBS.XDI"), "the work file was left behind");
  const std::string out = mp.contents("ARCH/BBS/BBS.IDX").value_or("");
  // The index is read in text mode, which drops every CR: "Hors \rcategorie"
  // in the old index comes out as the outside file's subject.
  std::string read_text;
  for (const char c : text)
    if (c != '\r') read_text.push_back(c);
  check(out.find("Hors categorie") == std::string::npos ||
            read_text.find("Hors categorie") != std::string::npos,
        "a file outside the directory was listed");
  return 0;
}
