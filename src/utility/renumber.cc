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

// What the sysop asked for, as the console shows it.
struct Request {
  std::string dir;        // upper-cased, ends with its separator (or empty)
  std::string index_arg;  // upper-cased, without ".IDX"
  std::string root;       // upper-cased; empty: six-digit numbers
  bool by_root = false;
};

Request read_request(const std::vector<std::string>& args) {
  Request request;
  request.dir = upper_ascii(args[0]);
  // The directory is a prefix joined by plain concatenation: it must end with
  // its separator, or every path would run into the directory's own name. An
  // empty one is the current directory, as on DOS, never the root.
  std::string& dir = request.dir;
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  request.index_arg = upper_ascii(args[1]);
  if (args.size() == 3) {
    request.root = upper_ascii(args[2]);
    request.by_root = true;
  }
  return request;
}

// The new path of the file that receives the running number.
std::string new_path(const Request& request, int number) {
  if (!request.by_root) return request.dir + six_digits(number);
  return request.dir + request.root + "." + std::to_string(number);
}

// Tells what will be done and asks; true once the sysop said yes.
bool confirmed(Platform& platform, const Request& request) {
  if (request.by_root) {
    say(platform, format_text(fixed::kUtiRenameByRoot, {request.dir, request.root}));
  } else {
    say(platform, format_text(fixed::kUtiRenumber, {request.dir}));
  }
  say(platform, format_text(fixed::kUtiIndexToUpdate, {request.dir, request.index_arg}));
  say(platform, fixed::kUtiConfirm);

  std::string answer;
  const bool answered = platform.console_read_line(answer);
  if (!answered || answer.empty() || (answer[0] != 'o' && answer[0] != 'O')) {
    say(platform, fixed::kUtiAbandoned);
    return false;
  }
  say(platform, " \n");
  return true;
}

// The files of the directory, in the order it keeps its entries, and the
// index found among them (index_path). False, told, when there are too many.
bool list_files(Platform& platform, const Request& request, std::string& index_path,
                std::vector<std::string>& entries) {
  const std::string& dir = request.dir;
  FoundFile found;
  std::unique_ptr<DirSearch> search = platform.find_first(dir + "*.*", kAttrArchive, found);
  if (!search) return true;
  do {
    if (names_an_index(found.name)) {
      index_path = dir + found.name;
      say(platform, format_text(fixed::kUtiIndexFound, {index_path, request.index_arg}));
      continue;
    }
    if (entries.size() == kMaxFiles) {
      say(platform, fixed::kUtiTooManyFiles);
      return false;
    }
    entries.push_back(dir + found.name);
  } while (platform.find_next(*search, found));
  return true;
}

// From the greatest name down: when the names shift upward (000099, 000100
// become 000100, 000101) each target was freed by the rename before it.
// Each entry becomes its new path, or stays when its rename failed.
void rename_all(Platform& platform, const Request& request, std::vector<std::string>& entries) {
  const int count = static_cast<int>(entries.size());
  int number = count - 1 + (request.by_root ? 0 : kFirstNumber);
  for (int p = count - 1; p >= 0; --p, --number) {
    std::string& entry = entries[static_cast<std::size_t>(p)];
    std::string target = new_path(request, number);
    if (platform.rename_file(entry, target)) {
      say(platform, format_text(fixed::kUtiRenamed, {target, entry}));
      entry = std::move(target);
    } else {
      say(platform, format_text(fixed::kUtiNotRenamed, {entry}));
    }
  }
}

// The index of the files, greatest name first, written whole and flushed
// with the new names. False, told, when it could not be.
bool write_index(Platform& platform, const Request& request, const std::string& index_path,
                 const std::vector<std::string>& entries) {
  const std::string not_written =
      format_text(fixed::kUtiIndexNotWritten, {index_path, request.index_arg});
  // On FAT a renamed entry stays empty on disk until its file is flushed,
  // and the index's own flush writes the entries beside its own: the
  // renamed files go to disk first.
  if (platform.keeps_slot_order(request.dir) && !platform.sync_all()) {
    say(platform, not_written);
    return false;
  }
  std::unique_ptr<File> index = platform.open_file(index_path, "w+t");
  if (!index) {
    say(platform, not_written);
    return false;
  }
  bool written = static_cast<bool>(index->write("\n"));
  written = index->write(fixed::kUtiIndexColumnTitles) && written;
  written = index->write("\n") && written;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string& entry = *it;
    IndexFacts facts;
    if (!read_index_facts(platform, entry, facts)) {
      index->close().ignore_error();
      say(platform, format_text(fixed::kUtiLeftOutOfIndex, {entry}));
      return false;
    }
    written =
        index->write(build_index_line(std::string_view(entry).substr(request.dir.size()), facts)) &&
        written;
  }
  // A short write (disk full) leaves a cut index: say so rather than end as if
  // it were whole.
  written = index->sync() && written;
  if (!index->close() || !written) {
    say(platform, not_written);
    return false;
  }
  // The new names on disk with the index that lists them: on FAT a renamed
  // entry holds its file's size and clusters only once the file is flushed,
  // which a flush of the whole volume does.
  if (!platform.sync_all()) {
    say(platform, not_written);
    return false;
  }
  return true;
}

}  // namespace

int run_voxt_uti(Platform& platform, const std::vector<std::string>& args) {
  if (args.size() != 2 && args.size() != 3) {
    show_usage(platform);
    return 1;
  }
  const Request request = read_request(args);
  if (!confirmed(platform, request)) return 1;

  // The console shows the directory upper-cased; the sysop typed it otherwise.
  if (!platform.directory_exists(request.dir)) {
    platform.error_write("voxt_uti: '" + args[0] + "': no such directory\n");
    return 1;
  }
  std::string index_path = request.dir + request.index_arg + ".IDX";
  std::vector<std::string> entries;
  if (!list_files(platform, request, index_path, entries)) return 1;

  // Nothing listed: no rename, no index. A mistyped directory ends here too,
  // so the caller is told the work was not done.
  if (entries.empty()) {
    platform.error_write("voxt_uti: '" + args[0] + "' holds no file to rename\n");
    return 1;
  }
  std::sort(entries.begin(), entries.end());
  rename_all(platform, request, entries);
  return write_index(platform, request, index_path, entries) ? 0 : 1;
}

}  // namespace voxt
