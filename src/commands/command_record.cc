#include "commands/command_record.h"

#include <algorithm>
#include <map>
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
#include "report/owner_reports.h"
#include "report/spool.h"

namespace voxt {
namespace {

// Lines of the record are short; a longer one was never written by a run.
constexpr std::size_t kRecordLineLimit = 256;

// The record lies in the system directory, the one the run works in.
constexpr std::string_view kRecordDirectory = "";

// Each text reaches the system at once (a kill loses none of it), through
// the record kept open: a command run appends to it at every step.
bool append_text(RunContext& ctx, const std::string& text, bool sync) {
  if (!ctx.command_record) ctx.command_record = ctx.platform.open_file(command_record_path(), "ab");
  File* file = ctx.command_record.get();
  if (!file) return false;
  const bool written = file->write(text) && file->flush() && (!sync || file->sync());
  if (!written) ctx.command_record.reset();
  return written;
}

bool append_line(RunContext& ctx, const std::string& line) {
  return append_text(ctx, line + "\n", true);
}

// The report lines of a killed run, and where their delivery began.
struct RecordedStepOf {
  char step = '-';
  std::string name;
  std::string second;
};
struct RecordedReport {
  std::vector<ReportEntry> lines;
  std::vector<RecordedStepOf> steps;  // of each line
  bool delivering = false;
  std::int64_t at = 0;
};

// The owner's blocks of lines into the import file at its end (or at at,
// where a killed run began them), flushed; then the record goes. The
// record stays when the import file takes nothing: the next run delivers.
void deliver_and_remove(RunContext& ctx, const std::vector<ReportEntry>& lines,
                        const RecordedReport* killed) {
  Platform& platform = ctx.platform;
  std::string blocks;
  if (!lines.empty()) {
    std::vector<ReportEntry> own = lines;
    std::swap(own, ctx.report);
    const bool command_mode = ctx.command_mode;
    ctx.command_mode = true;  // the heading of a command run's report
    blocks = with_crlf(compose_owner_reports(ctx));
    ctx.command_mode = command_mode;
    std::swap(own, ctx.report);
  }
  if (!blocks.empty()) {
    const bool again = killed != nullptr && killed->delivering;
    const std::int64_t at = again ? killed->at : import_end(platform, ctx.host.import_path);
    // Where the blocks go, on disk with the lines before the import file
    // changes: a run killed from here on neither loses nor doubles them.
    if (!again && !append_line(ctx, "D " + std::to_string(at))) {
      show_format(ctx, ctx.message(Text::kImportFileUnopenable), {});
      return;
    }
    if (deliver_blocks(platform, ctx.host.import_path, at, blocks) != 0 ||
        !platform.sync_file(ctx.host.import_path)) {
      show_format(ctx, ctx.message(Text::kImportFileUnopenable), {});
      return;
    }
  }
  if (ctx.command_record) ctx.command_record->close().ignore_error();
  ctx.command_record.reset();
  platform.delete_file(command_record_path()).ignore_error();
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
  ctx.commands_recorded =
      append_line(ctx, "I " + std::to_string(c)) && ctx.platform.sync_directory(kRecordDirectory);
  return ctx.commands_recorded;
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

namespace {

// The record's line of a report line, empty when the record cannot hold it
// (it is then not kept for a killed run).
std::string report_record(const ReportEntry& entry, char step, std::string_view name,
                          std::string_view second) {
  const std::string_view line = entry.text;
  std::string out = "L " + std::to_string(entry.category) + " " + step + " " + std::string(name) +
                    " " + std::string(second) + " ";
  if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1 ||
      out.size() + line.size() > kRecordLineLimit - 1) {
    return {};
  }
  return out + entry.text;
}

std::string unrecorded_lines(RunContext& ctx, std::size_t end) {
  std::string text;
  for (std::size_t i = ctx.recorded_lines; i < end; ++i)
    text += report_record(ctx.report[i], '-', "-", "-");
  ctx.recorded_lines = std::max(ctx.recorded_lines, end);
  return text;
}

}  // namespace

void record_report_lines(RunContext& ctx) {
  if (!ctx.commands_recorded) return;
  const std::string text = unrecorded_lines(ctx, ctx.report.size());
  if (!text.empty()) append_text(ctx, text, false);
}

void record_step_line(RunContext& ctx, int c, RecordedStep step, const std::string& line,
                      std::string_view name, std::string_view second) {
  if (!ctx.commands_recorded) return;
  std::string text = unrecorded_lines(ctx, ctx.report.size());
  text += report_record(ReportEntry{static_cast<std::int16_t>(c), line}, static_cast<char>(step),
                        name, second);
  // A join or a move flushes its own step at once; so does every step on
  // FAT. Elsewhere a delete or a rename waits for the end of the commands,
  // when the record is flushed first.
  const bool flushed_step = step == RecordedStep::kJoin || step == RecordedStep::kMove;
  append_text(ctx, text, flushed_step || ctx.platform.keeps_slot_order(ctx.category(c).path_dir));
}

void record_flush(RunContext& ctx) {
  if (!ctx.commands_recorded) return;
  append_text(ctx, unrecorded_lines(ctx, ctx.report.size()), true);
}

void record_step_told(RunContext& ctx, bool told) {
  if (!ctx.commands_recorded || !told || ctx.report.empty()) return;
  const std::string text = unrecorded_lines(ctx, ctx.report.size() - 1);
  ctx.recorded_lines = ctx.report.size();
  if (!text.empty()) append_text(ctx, text, false);
}

void record_commands_done(RunContext& ctx, bool flushed) {
  // What the record guarded must be on disk before the record goes.
  if (!flushed) ctx.platform.sync_all().ignore_error();
  // The whole report on the record before the delivery begins, so that a
  // killed delivery is told to the next run as it was composed.
  record_report_lines(ctx);
  deliver_and_remove(ctx, ctx.report, nullptr);
}

bool recover_command_run(RunContext& ctx) {
  Platform& platform = ctx.platform;
  const std::string path = command_record_path();
  if (!platform.is_plain_file(path)) return false;
  std::unique_ptr<File> file = platform.open_file(path, "rb");
  if (!file) return false;

  std::set<int> touched;
  std::set<std::pair<int, std::string>> joined;  // the targets of every join begun
  std::vector<std::string> last;                 // the words of the last whole step
  RecordedReport report;
  std::string line;
  bool whole = true;
  while (file->read_line(line, kRecordLineLimit)) {
    const bool starts = whole;
    whole = line.back() == '\n';
    if (!starts || !whole) {
      if (!whole) last.clear();  // cut, or too long to be the run's own
      continue;
    }
    if (line.size() > 2 && line[0] == 'L' && line[1] == ' ') {
      // "L c K A B TEXT": five words, then the line as the report has it.
      std::size_t at = 2;
      std::vector<std::string> head;
      while (head.size() < 4 && at < line.size()) {
        const std::size_t space = line.find(' ', at);
        if (space == std::string::npos) break;
        head.push_back(line.substr(at, space - at));
        at = space + 1;
      }
      std::int64_t c = 0;
      if (head.size() == 4 && head[1].size() == 1 && to_number(head[0], c) &&
          c <= ctx.last_slot()) {
        report.lines.push_back(ReportEntry{static_cast<std::int16_t>(c), line.substr(at)});
        report.steps.push_back({head[1][0], head[2], head[3]});
      }
      continue;
    }
    if (line.size() > 2 && line[0] == 'D' && line[1] == ' ') {
      std::string at = line.substr(2);
      at.pop_back();
      report.delivering = to_number(at, report.at);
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
    name_list(ctx, c).clear();
  }
  // A line stands when its step was done. From the last step back, each
  // one found done is undone in thought, so that an earlier step on the
  // same names is judged as the names were after it.
  std::map<std::string, bool> was_there;
  auto there = [&](const std::string& where) {
    const auto it = was_there.find(where);
    return it != was_there.end() ? it->second : platform.is_plain_file(where);
  };
  std::vector<bool> stands(report.lines.size(), true);
  for (std::size_t i = report.lines.size(); i-- > 0;) {
    const RecordedStepOf& s = report.steps[i];
    if (s.step == '-') continue;
    const int c = report.lines[i].category;
    if (c < 1 || !is_plain_file_name(s.name)) {
      stands[i] = false;
      continue;
    }
    const std::string name = path_in(ctx, c, s.name);
    if (s.step == static_cast<char>(RecordedStep::kRename)) {
      const std::string second = path_in(ctx, c, s.second);
      stands[i] = is_plain_file_name(s.second) && !there(name) && there(second);
      if (stands[i]) {
        was_there[name] = true;
        was_there[second] = false;
      }
    } else {
      stands[i] = !there(name);
      if (stands[i]) was_there[name] = true;
    }
  }
  std::vector<ReportEntry> lines;
  for (std::size_t i = 0; i < report.lines.size(); ++i) {
    if (stands[i]) lines.push_back(std::move(report.lines[i]));
  }
  // What the record guarded must be on disk before the record goes.
  platform.sync_all().ignore_error();
  deliver_and_remove(ctx, lines, &report);
  return true;
}

}  // namespace voxt
