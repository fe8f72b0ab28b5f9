#include "commands/command_record.h"

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "archive/name_lists.h"
#include "commands/command_lines.h"
#include "commands/operations.h"
#include "core/stamp.h"
#include "index/journal.h"
#include "platform/platform.h"

namespace voxt {
namespace {

// Lines of the record are short; a longer one was never written by a run.
constexpr std::size_t kRecordLineLimit = 256;

// The record lies in the system directory, the one the run works in.
constexpr std::string_view kRecordDirectory = "";

bool append_line(RunContext& ctx, const std::string& line) {
  std::unique_ptr<File> file = ctx.platform.open_file(command_record_path(), "ab");
  if (!file) return false;
  const bool written = file->write(line + "\n") && file->sync();
  return file->close() && written;
}

bool to_number(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  return true;
}

// Category c of the table, or 0.
int category_of(const RunContext& ctx, const std::string& text) {
  std::int64_t c = 0;
  if (!to_number(text, c) || c < 1 || c > ctx.last_slot()) return 0;
  return static_cast<int>(c);
}

std::string path_in(const RunContext& ctx, int c, const std::string& name) {
  return ctx.category(c).path_dir + name;
}

bool same_bytes(Platform& platform, const std::string& a, const std::string& b) {
  std::unique_ptr<File> fa = platform.open_file(a, "rb");
  std::unique_ptr<File> fb = platform.open_file(b, "rb");
  if (!fa || !fb) return false;
  char ba[4096];
  char bb[4096];
  for (;;) {
    const std::size_t na = fa->read(ba, sizeof ba);
    const std::size_t nb = fb->read(bb, sizeof bb);
    if (fa->error() || fb->error() || na != nb) return false;
    if (na == 0) return true;
    if (std::string_view(ba, na) != std::string_view(bb, nb)) return false;
  }
}

// The join S -> T was cut short: while S is still there, T loses what it
// got of S (T is stamped afterwards with every target of the record).
void finish_join(RunContext& ctx, int c, std::int64_t length, const std::string& target_name,
                 const std::string& source_name) {
  Platform& platform = ctx.platform;
  const std::string target = path_in(ctx, c, target_name);
  const std::string source = path_in(ctx, c, source_name);
  if (!platform.is_plain_file(target)) return;
  if (platform.is_plain_file(source)) {
    std::unique_ptr<File> file = platform.open_file(target, "r+b");
    if (!file) return;
    const std::int64_t now = file->length();
    if (now > length) file->truncate(length).ignore_error();
    file->close().ignore_error();
  }
}

// The move SRC -> DST was cut short: a whole copy under the destination's
// name makes the source a duplicate; a copy under the temporary name is
// incomplete or unconfirmed and goes.
void finish_move(RunContext& ctx, int c, int k, const std::string& source_name,
                 const std::string& target_name) {
  Platform& platform = ctx.platform;
  const std::string& dir = ctx.category(k).path_dir;
  const std::string temp = dir + std::string(kTempPrefix) + "copy";
  if (platform.is_plain_file(temp)) platform.delete_file(temp).ignore_error();
  const std::string source = path_in(ctx, c, source_name);
  const std::string target = dir + target_name;
  if (platform.is_plain_file(source) && platform.is_plain_file(target) &&
      same_bytes(platform, source, target)) {
    platform.delete_file(source).ignore_error();
  }
}

}  // namespace

std::string command_record_path() { return std::string(kTempPrefix) + "cmd"; }

bool record_commands_start(RunContext& ctx, int c) {
  // The record's own directory entry must be on disk too, not only its line.
  return append_line(ctx, "I " + std::to_string(c)) &&
         ctx.platform.sync_directory(kRecordDirectory);
}

bool record_move(RunContext& ctx, int c, int k, std::string_view source, std::string_view target) {
  return append_line(ctx, "M " + std::to_string(c) + " " + std::to_string(k) + " " +
                              std::string(source) + " " + std::string(target));
}

bool record_join(RunContext& ctx, int c, std::int64_t length, std::string_view target,
                 std::string_view source) {
  return append_line(ctx, "J " + std::to_string(c) + " " + std::to_string(length) + " " +
                              std::string(target) + " " + std::string(source));
}

void record_commands_done(RunContext& ctx, bool flushed) {
  // What the record guarded must be on disk before the record goes.
  if (!flushed) ctx.platform.sync_all().ignore_error();
  ctx.platform.delete_file(command_record_path()).ignore_error();
}

bool recover_command_run(RunContext& ctx) {
  Platform& platform = ctx.platform;
  const std::string path = command_record_path();
  if (!platform.is_plain_file(path)) return false;
  std::unique_ptr<File> file = platform.open_file(path, "rb");
  if (!file) return false;

  std::set<int> touched;
  std::set<std::pair<int, std::string>> joined;  // the targets of every join begun
  std::vector<std::string> last;                 // the words of the last whole line
  std::string line;
  bool whole = true;
  while (file->read_line(line, kRecordLineLimit)) {
    const bool starts = whole;
    whole = line.back() == '\n';
    if (!starts || !whole) {
      if (!whole) last.clear();  // cut, or too long to be the run's own
      continue;
    }
    last = split_words(line, 7);
    if (last.size() >= 2 && (last[0] == "I" || last[0] == "M" || last[0] == "J")) {
      if (int c = category_of(ctx, last[1])) touched.insert(c);
    }
    if (last.size() >= 3 && last[0] == "M") {
      if (int k = category_of(ctx, last[2])) touched.insert(k);
    }
    if (last.size() == 5 && last[0] == "J" && is_plain_file_name(last[3])) {
      if (int c = category_of(ctx, last[1])) joined.emplace(c, last[3]);
    }
  }
  file->close().ignore_error();
  file.reset();

  // Names are checked as the commands check them: nothing outside the
  // category directories is ever touched.
  if (last.size() == 5 && last[0] == "J" && is_plain_file_name(last[3]) &&
      is_plain_file_name(last[4])) {
    std::int64_t length = 0;
    if (int c = category_of(ctx, last[1]); c != 0 && to_number(last[2], length)) {
      finish_join(ctx, c, length, last[3], last[4]);
    }
  } else if (last.size() == 5 && last[0] == "M" && is_plain_file_name(last[3]) &&
             is_plain_file_name(last[4])) {
    const int c = category_of(ctx, last[1]);
    const int k = category_of(ctx, last[2]);
    if (c != 0 && k != 0) finish_move(ctx, c, k, last[3], last[4]);
  }

  // A join stamps its target at its end; one cut short may not have.
  for (const auto& [c, target] : joined) {
    if (platform.is_plain_file(path_in(ctx, c, target))) stamp_file(ctx, path_in(ctx, c, target));
  }
  for (int c : touched) {
    rebuild_from_directory(ctx, c);
    // The archive run builds its name lists itself.
    clear_directory_names(ctx, c);
  }
  record_commands_done(ctx);
  return true;
}

}  // namespace voxt
