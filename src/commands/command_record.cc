#include "commands/command_record.h"

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "archive/name_lists.h"
#include "commands/command_lines.h"
#include "commands/operations.h"
#include "core/diagnostics.h"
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
  std::unique_ptr<File> file = ctx.platform.open_own_file(command_record_path(), "ab");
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

bool to_unsigned(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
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

std::string identity_words(const FileIdentity& id, bool whole) {
  std::string words = std::to_string(id.volume) + " " + std::to_string(id.serial);
  if (whole) {
    words += " " + std::to_string(id.size) + " " + std::to_string(id.date) + " " +
             std::to_string(id.time);
  }
  return words;
}

// The identity in words[at..]: volume and serial, and with whole the size,
// date and time too.
bool read_identity(const std::vector<std::string>& words, std::size_t at, bool whole,
                   FileIdentity& id) {
  std::uint64_t date = 0, time = 0;
  id = FileIdentity{};
  if (!to_unsigned(words[at], id.volume) || !to_unsigned(words[at + 1], id.serial)) return false;
  if (!whole) return true;
  return to_number(words[at + 2], id.size) && to_unsigned(words[at + 3], date) &&
         to_unsigned(words[at + 4], time) && date <= 0xFFFF && time <= 0xFFFF &&
         (id.date = static_cast<DosDate>(date), id.time = static_cast<DosTime>(time), true);
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.serial == b.serial;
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

// One step of the record, read back.
struct Step {
  char kind = 'I';
  int c = 0;
  int k = 0;                 // M: the destination's category
  std::int64_t length = 0;   // J: the target's length before
  std::string first, second; // M: source, destination; J: target, source
  FileIdentity first_id, second_id;
};

// A line as a run writes it, or false.
bool read_step(const RunContext& ctx, const std::string& line, int begun, Step& step) {
  for (const char ch : line) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  const std::vector<std::string> words = split_words(line, 13);
  if (words.empty() || words[0].size() != 1) return false;
  step.kind = words[0][0];
  step.c = words.size() >= 2 ? category_of(ctx, words[1]) : 0;
  if (step.c == 0) return false;
  if (step.kind == 'I') return words.size() == 2 && begun == 0;
  if (step.c != begun) return false;
  if (step.kind == 'M' && words.size() == 10) {
    step.k = category_of(ctx, words[2]);
    step.first = words[3];
    step.second = words[4];
    return step.k != 0 && !is_refused_name(ctx, step.c, step.first) &&
           !is_refused_name(ctx, step.k, step.second) &&
           read_identity(words, 5, true, step.first_id);
  }
  if (step.kind == 'J' && words.size() == 12) {
    step.first = words[3];
    step.second = words[4];
    // A source passed the stamp test before its line was written.
    return to_number(words[2], step.length) && !is_refused_name(ctx, step.c, step.first) &&
           !is_refused_name(ctx, step.c, step.second) && step.first != step.second &&
           read_identity(words, 5, false, step.first_id) &&
           read_identity(words, 7, true, step.second_id) && step.second_id.time == 0;
  }
  return false;
}

// The join S -> T was cut short while S, the very file the line names, is
// still there: T loses what it got of S. A T that is another file now, or
// longer than S could have made it, is left alone.
void finish_join(RunContext& ctx, const Step& step) {
  Platform& platform = ctx.platform;
  const std::string target = path_in(ctx, step.c, step.first);
  const std::string source = path_in(ctx, step.c, step.second);
  FileIdentity t, s;
  if (!platform.file_identity(target, t) || !same_file(t, step.first_id)) return;
  if (!platform.file_identity(source, s) || s != step.second_id) return;
  // Text mode makes at most two bytes of each.
  if (t.size <= step.length || t.size - step.length > 2 * step.second_id.size) return;
  std::unique_ptr<File> file = platform.open_file(target, "r+b");
  if (!file) return;
  file->truncate(step.length).ignore_error();
  file->close().ignore_error();
}

// The move SRC -> DST was cut short: a whole copy under the destination's
// name makes the source a duplicate; a copy under the temporary name is
// incomplete or unconfirmed and goes.
void finish_move(RunContext& ctx, const Step& step) {
  Platform& platform = ctx.platform;
  const std::string& dir = ctx.category(step.k).path_dir;
  const std::string temp = dir + std::string(kTempPrefix) + "copy";
  if (platform.is_plain_file(temp)) platform.delete_file(temp).ignore_error();
  const std::string source = path_in(ctx, step.c, step.first);
  const std::string target = dir + step.second;
  FileIdentity s;
  if (platform.file_identity(source, s) && s == step.first_id && platform.is_plain_file(target) &&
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

bool record_move(RunContext& ctx, int c, int k, std::string_view source, std::string_view target,
                 const FileIdentity& source_id) {
  return append_line(ctx, "M " + std::to_string(c) + " " + std::to_string(k) + " " +
                              std::string(source) + " " + std::string(target) + " " +
                              identity_words(source_id, true));
}

bool record_join(RunContext& ctx, int c, std::int64_t length, std::string_view target,
                 std::string_view source, const FileIdentity& target_id,
                 const FileIdentity& source_id) {
  return append_line(ctx, "J " + std::to_string(c) + " " + std::to_string(length) + " " +
                              std::string(target) + " " + std::string(source) + " " +
                              identity_words(target_id, false) + " " +
                              identity_words(source_id, true));
}

void record_commands_done(RunContext& ctx, bool flushed) {
  // What the record guarded must be on disk before the record goes.
  if (!flushed) ctx.platform.sync_all().ignore_error();
  ctx.platform.delete_file(command_record_path()).ignore_error();
}

RecordFound recover_command_run(RunContext& ctx) {
  Platform& platform = ctx.platform;
  const std::string path = command_record_path();
  if (!platform.file_exists(path)) return RecordFound::kNone;
  std::unique_ptr<File> file = platform.open_own_file(path, "rb");
  if (!file) return RecordFound::kNone;

  // Read whole before anything is done: a record is a run's, or none of it
  // is acted on.
  std::vector<Step> steps;
  std::string line;
  std::string why;
  int begun = 0;
  bool torn = false;  // the last line is cut: the step before it finished
  while (why.empty() && file->read_line(line, kRecordLineLimit)) {
    if (torn) why = "a line cut short before another";
    if (line.back() != '\n') {
      // Only the last line may be cut: the kill came while it was written,
      // before the step it announces.
      if (line.size() + 1 >= kRecordLineLimit) why = "a line longer than any it writes";
      torn = true;
      continue;
    }
    line.pop_back();
    Step step;
    if (!read_step(ctx, line, begun, step)) {
      why = "a line not of its forms";
    } else {
      if (step.kind == 'I') begun = step.c;
      steps.push_back(std::move(step));
    }
  }
  if (why.empty() && file->error()) why = "a part that cannot be read";
  file->close().ignore_error();
  file.reset();
  if (!why.empty()) {
    return set_aside(ctx, path, "VOXTCMD", why).empty() ? RecordFound::kStuck
                                                       : RecordFound::kSetAside;
  }

  std::set<int> touched;
  for (const Step& step : steps) {
    touched.insert(step.c);
    if (step.kind == 'M') touched.insert(step.k);
  }
  if (!steps.empty() && !torn) {
    const Step& last = steps.back();
    if (last.kind == 'J') finish_join(ctx, last);
    if (last.kind == 'M') finish_move(ctx, last);
  }
  // A join stamps its target at its end; one cut short may not have. Only
  // the target itself: a file a later step put under its name keeps its
  // stamp.
  std::set<std::pair<int, std::string>> stamped;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (it->kind != 'J' || !stamped.emplace(it->c, it->first).second) continue;
    const std::string target = path_in(ctx, it->c, it->first);
    FileIdentity now;
    if (platform.file_identity(target, now) && same_file(now, it->first_id)) {
      stamp_file(ctx, target);
    }
  }
  for (int c : touched) {
    rebuild_from_directory(ctx, c);
    // The archive run builds its name lists itself.
    clear_directory_names(ctx, c);
  }
  record_commands_done(ctx);
  return RecordFound::kFinished;
}

}  // namespace voxt
