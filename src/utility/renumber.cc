// VOXT_UTI: renames every file of one archive directory (six-digit numbers from
// 000100, or ROOT.0, ROOT.1, ...) and rebuilds the directory's index.
#include "utility/renumber.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/fixed_texts.h"
#include "core/format.h"
#include "index/index_line.h"
#include "platform/text.h"

namespace voxt {

namespace {

constexpr std::size_t kMaxFiles = 1000;
constexpr int kFirstNumber = 100;

void say(Platform& platform, std::string_view text) { platform.console_write(text); }

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  upper_case(out);
  return out;
}

void show_usage(Platform& platform) {
  say(platform, fixed::kUtiUsage);
}

// Six digits: 000100 .. 009999 .. 099999, a larger number as it comes.
std::string six_digits(int number) {
  std::string digits = std::to_string(number);
  if (digits.size() < 6) digits.insert(0, 6 - digits.size(), '0');
  return digits;
}

// The new path of the file that receives the running number.
std::string new_path(const std::string& dir, const std::string* root, int number) {
  if (root == nullptr) return dir + six_digits(number);
  return dir + *root + "." + std::to_string(number);
}

}  // namespace

int run_voxt_uti(Platform& platform, const std::vector<std::string>& args) {
  if (args.size() != 2 && args.size() != 3) {
    show_usage(platform);
    return 1;
  }
  std::string dir = upper_ascii(args[0]);
  // The directory is a prefix joined by plain concatenation: it must end with
  // its separator, or every path would run into the directory's own name. An
  // empty one is the current directory, as on DOS, never the root.
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  const std::string index_arg = upper_ascii(args[1]);
  std::string root_text;
  const std::string* root = nullptr;
  if (args.size() == 3) {
    root_text = upper_ascii(args[2]);
    root = &root_text;
    say(platform, format_text(fixed::kUtiRenameByRoot, {dir, root_text}));
  } else {
    say(platform, format_text(fixed::kUtiRenumber, {dir}));
  }
  say(platform, format_text(fixed::kUtiIndexToUpdate, {dir, index_arg}));
  say(platform, fixed::kUtiConfirm);

  std::string answer;
  const bool answered = platform.console_read_line(answer);
  if (!answered || answer.empty() || (answer[0] != 'o' && answer[0] != 'O')) {
    say(platform, fixed::kUtiAbandoned);
    return 1;
  }
  say(platform, " \n");

  // The console shows the directory upper-cased; the sysop typed it otherwise.
  if (!platform.directory_exists(dir)) {
    platform.error_write("voxt_uti: '" + args[0] + "': no such directory\n");
    return 1;
  }

  // Listing, in the order the directory keeps its entries.
  std::string index_path = dir + index_arg + ".IDX";
  std::vector<std::string> entries;
  FoundFile found;
  std::unique_ptr<DirSearch> search = platform.find_first(dir + "*.*", kAttrArchive, found);
  if (search) {
    do {
      if (names_an_index(found.name)) {
        index_path = dir + found.name;
        say(platform, format_text(fixed::kUtiIndexFound, {index_path, index_arg}));
        continue;
      }
      if (entries.size() == kMaxFiles) {
        say(platform, fixed::kUtiTooManyFiles);
        return 1;
      }
      entries.push_back(dir + found.name);
    } while (platform.find_next(*search, found));
  }
  search.reset();

  // Nothing listed: no rename, no index. A mistyped directory ends here too,
  // so the caller is told the work was not done.
  if (entries.empty()) {
    platform.error_write("voxt_uti: '" + args[0] + "' holds no file to rename\n");
    return 1;
  }

  std::sort(entries.begin(), entries.end());

  // From the greatest name down: when the names shift upward (000099, 000100
  // become 000100, 000101) each target was freed by the rename before it.
  const int count = static_cast<int>(entries.size());
  int number = count - 1 + (root == nullptr ? kFirstNumber : 0);
  for (int p = count - 1; p >= 0; --p, --number) {
    std::string& entry = entries[static_cast<std::size_t>(p)];
    std::string target = new_path(dir, root, number);
    if (platform.rename_file(entry, target)) {
      say(platform, format_text(fixed::kUtiRenamed, {target, entry}));
      entry = std::move(target);
    } else {
      say(platform, format_text(fixed::kUtiNotRenamed, {entry}));
    }
  }

  std::unique_ptr<File> index = platform.open_file(index_path, "w+t");
  if (!index) {
    say(platform, format_text(fixed::kUtiIndexNotWritten, {index_path, index_arg}));
    return 1;
  }
  bool written = static_cast<bool>(index->write("\n"));
  written = index->write(fixed::kUtiIndexColumnTitles) && written;
  written = index->write("\n") && written;
  for (int p = count - 1; p >= 0; --p) {
    const std::string& entry = entries[static_cast<std::size_t>(p)];
    IndexFacts facts;
    if (!read_index_facts(platform, entry, facts)) {
      index->close().ignore_error();
      say(platform, format_text(fixed::kUtiLeftOutOfIndex, {entry}));
      return 1;
    }
    written = index->write(build_index_line(std::string_view(entry).substr(dir.size()), facts)) &&
              written;
  }
  // A short write (disk full) leaves a cut index: say so rather than end as if
  // it were whole.
  written = index->sync() && written;
  if (!index->close() || !written) {
    say(platform, format_text(fixed::kUtiIndexNotWritten, {index_path, index_arg}));
    return 1;
  }
  // The new names on disk with the index that lists them: on FAT a renamed
  // entry holds its file's size and clusters only once the file is flushed,
  // which a flush of the whole volume does.
  if (!platform.sync_all()) {
    say(platform, format_text(fixed::kUtiIndexNotWritten, {index_path, index_arg}));
    return 1;
  }
  return 0;
}

}  // namespace voxt
