#include "commands/command_record.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "commands/command_lines.h"
#include "commands/operations.h"
#include "core/diagnostics.h"
#include "core/stamp.h"
#include "index/index_update.h"
#include "index/name_lists.h"
#include "platform/platform.h"
#include "report/import_file.h"
#include "report/owner_reports.h"

namespace voxt {
namespace {

// Lines of the record are short; a longer one was never written by a run.
constexpr std::size_t kRecordLineLimit = 256;

// The record lies in the system directory, the one the run works in.
constexpr std::string_view kRecordDirectory = "";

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

// The slot of a loaded category, or none.
CategorySlot category_of(const RunContext& ctx, const std::string& text) {
  std::int64_t c = 0;
  if (!to_number(text, c) || c < 1 || c > ctx.last_slot().number()) return kNoSlot;
  return CategorySlot(static_cast<int>(c));
}

std::string path_in(const RunContext& ctx, CategorySlot c, const std::string& name) {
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

// On FAT a rename changes two entries, often in two sectors: its file's
// flush writes the new one whole, its directory's then deletes the old one.
// A cut between them leaves the old entry naming the same clusters, which no
// order of flushes avoids (the other order loses the file). Such a ghost has
// the file's size, stamp and bytes; deleting it would free the clusters the
// new name holds.
bool is_rename_ghost(RunContext& ctx, CategorySlot c, const std::string& ghost,
                     const std::string& file) {
  Platform& platform = ctx.platform;
  FileIdentity g, f;
  if (!platform.keeps_slot_order(ctx.category(c).path_dir) || !platform.file_identity(ghost, g) ||
      !platform.file_identity(file, f) || g.size <= 0 || g.size != f.size || g.date != f.date ||
      g.time != f.time) {
    return false;
  }
  return same_bytes(platform, ghost, file);
}

// One step of the record, read back.
struct Step {
  char kind = 'I';
  CategorySlot c;
  CategorySlot k;             // M: the destination's category
  std::int64_t length = 0;    // J: the target's length before
  std::string first, second;  // M: source, destination; J: target, source
  FileIdentity first_id, second_id;
};

// A line as a run writes it, or false.
bool read_step(const RunContext& ctx, const std::string& line, CategorySlot begun, Step& step) {
  for (const char ch : line) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  const std::vector<std::string> words = split_words(line, 13);
  if (words.empty() || words[0].size() != 1) return false;
  step.kind = words[0][0];
  step.c = words.size() >= 2 ? category_of(ctx, words[1]) : kNoSlot;
  if (step.c.is_none()) return false;
  if (step.kind == 'I') return words.size() == 2 && begun.is_none();
  if (step.c != begun) return false;
  if (step.kind == 'M' && words.size() == 10) {
    step.k = category_of(ctx, words[2]);
    step.first = words[3];
    step.second = words[4];
    return !step.k.is_none() && !is_refused_name(ctx.category(step.c), step.first) &&
           !is_refused_name(ctx.category(step.k), step.second) &&
           read_identity(words, 5, true, step.first_id);
  }
  if (step.kind == 'J' && words.size() == 12) {
    step.first = words[3];
    step.second = words[4];
    // A source passed the stamp test before its line was written.
    return to_number(words[2], step.length) && !is_refused_name(ctx.category(step.c), step.first) &&
           !is_refused_name(ctx.category(step.c), step.second) && step.first != step.second &&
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
  if (!platform.file_identity(source, s) || s != step.first_id || !platform.is_plain_file(target))
    return;
  if (same_bytes(platform, source, target)) {
    platform.delete_file(source).ignore_error();
    return;
  }
  // The destination did not exist when the step began: empty beside a
  // whole source, it is the entry a cut left without its clusters (FAT).
  FileIdentity t;
  if (s.size > 0 && platform.file_identity(target, t) && t.size == 0) {
    platform.delete_file(target).ignore_error();
  }
}

// The step of a line whose names no run's step takes.
constexpr char kNeverDone = 'X';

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

// A report line of the record ("L c K A B TEXT", "D AT"), kept in report;
// false when the line is none.
bool read_report_line(const RunContext& ctx, const std::string& line, CategorySlot begun,
                      RecordedReport& report) {
  if (line.size() < 3 || line[1] != ' ' || begun.is_none()) return false;
  if (line[0] == 'D') {
    report.delivering = to_number(line.substr(2), report.at);
    return report.delivering;
  }
  if (line[0] != 'L') return false;
  // Five words, then the line as the report has it.
  std::size_t at = 2;
  std::vector<std::string> head;
  while (head.size() < 4 && at < line.size()) {
    const std::size_t space = line.find(' ', at);
    if (space == std::string::npos) break;
    head.push_back(line.substr(at, space - at));
    at = space + 1;
  }
  if (head.size() != 4 || head[1].size() != 1) return false;
  // A line of no category (slot 0) tells of no step.
  const char step = head[1][0];
  const CategorySlot c = head[0] == "0" && step == '-' ? kNoSlot : category_of(ctx, head[0]);
  if (c.is_none() && head[0] != "0") return false;
  if (step == '-') {
    if (head[2] != "-" || head[3] != "-") return false;
  } else {
    // Only the steps a run tells of, on names of its own directory.
    const bool two = step == static_cast<char>(RecordedStep::kRename);
    if ((step != static_cast<char>(RecordedStep::kDelete) &&
         step != static_cast<char>(RecordedStep::kJoin) &&
         step != static_cast<char>(RecordedStep::kMove) && !two) ||
        c != begun || (!two && head[3] != "-")) {
      return false;
    }
  }
  // A name no step of a run takes is never looked up: its line goes.
  const bool refused =
      step != '-' && (is_refused_name(ctx.category(c), head[2]) ||
                      (head[3] != "-" && is_refused_name(ctx.category(c), head[3])));
  report.lines.push_back(
      ReportEntry{static_cast<std::int16_t>(c.number()), line.substr(at) + "\n"});
  report.steps.push_back({refused ? kNeverDone : step, head[2], head[3]});
  return true;
}

// A killed run's record as read back.
struct KilledRecord {
  std::vector<Step> steps;
  RecordedReport report;
  bool torn = false;  // the last line is cut: the step before it finished
};

// Reads the record whole before anything is done: a record is a run's, or
// none of it is acted on. Gives why it is none, or nothing.
std::string read_killed_record(const RunContext& ctx, File& file, KilledRecord& record) {
  std::string line;
  std::string why;
  CategorySlot begun = kNoSlot;
  bool torn_report = false;  // a report line cut: the last step may not be
  while (why.empty() && file.read_line(line, kRecordLineLimit)) {
    if (record.torn || torn_report) why = "a line cut short before another";
    if (line.back() != '\n') {
      // Only the last line may be cut: the kill came while it was written,
      // before the step it announces (a report line announces none).
      if (line.size() + 1 >= kRecordLineLimit) why = "a line longer than any it writes";
      record.torn = line[0] != 'L' && line[0] != 'D';
      if (!record.torn) torn_report = true;
      continue;
    }
    line.pop_back();
    Step step;
    if (read_report_line(ctx, line, begun, record.report)) continue;
    if (!read_step(ctx, line, begun, step)) {
      why = "a line not of its forms";
    } else {
      if (step.kind == 'I') begun = step.c;
      record.steps.push_back(std::move(step));
    }
  }
  if (why.empty() && file.error()) why = "a part that cannot be read";
  return why;
}

// The last step, when its line is whole, may not have finished.
void finish_last_step(RunContext& ctx, const KilledRecord& record) {
  if (record.steps.empty() || record.torn) return;
  const Step& last = record.steps.back();
  if (last.kind == 'J') finish_join(ctx, last);
  if (last.kind == 'M') finish_move(ctx, last);
}

// A join stamps its target at its end; one cut short may not have. Only
// the target itself: a file a later step put under its name keeps its
// stamp.
void stamp_join_targets(RunContext& ctx, const std::vector<Step>& steps) {
  std::set<std::pair<CategorySlot, std::string>> stamped;
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    if (it->kind != 'J' || !stamped.emplace(it->c, it->first).second) continue;
    const std::string target = path_in(ctx, it->c, it->first);
    FileIdentity now;
    if (ctx.platform.file_identity(target, now) && same_file(now, it->first_id)) {
      stamp_file(ctx, target);
    }
  }
}

// True when an index was left pending.
bool rebuild_touched_indexes(RunContext& ctx, const std::vector<Step>& steps) {
  std::set<CategorySlot> touched;
  for (const Step& step : steps) {
    touched.insert(step.c);
    if (step.kind == 'M') touched.insert(step.k);
  }
  bool work_left = false;
  for (const CategorySlot c : touched) {
    if (rebuild_from_directory(ctx, c)) work_left = true;
    // The archive run builds its name lists itself.
    clear_directory_names(ctx, c);
  }
  return work_left;
}

// A line stands when its step was done. From the last step back, each
// one found done is undone in thought, so that an earlier step on the
// same names is judged as the names were after it.
std::vector<ReportEntry> standing_lines(RunContext& ctx, RecordedReport& report) {
  std::map<std::string, bool> was_there;
  auto there = [&](const std::string& where) {
    const auto it = was_there.find(where);
    return it != was_there.end() ? it->second : ctx.platform.is_plain_file(where);
  };
  std::vector<bool> stands(report.lines.size(), true);
  for (std::size_t i = report.lines.size(); i-- > 0;) {
    const RecordedStepOf& step = report.steps[i];
    if (step.step == '-') continue;
    if (step.step == kNeverDone) {
      stands[i] = false;
      continue;
    }
    const CategorySlot c(report.lines[i].category);
    const std::string name = path_in(ctx, c, step.name);
    if (step.step == static_cast<char>(RecordedStep::kRename)) {
      const std::string second = path_in(ctx, c, step.second);
      stands[i] = !there(name) && there(second);
      if (!stands[i] && !was_there.contains(name) && !was_there.contains(second) &&
          there(name) && there(second) && is_rename_ghost(ctx, c, name, second)) {
        stands[i] = true;
        tell_rename_ghost(ctx, name, second);
      }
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
  return lines;
}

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

}  // namespace

std::string command_record_path() { return std::string(kTempPrefix) + "cmd"; }

// Each text reaches the system at once (a kill loses none of it), through
// the record kept open: a command run appends to it at every step.
bool CommandRecord::append_text(const std::string& text, bool sync) {
  if (!file_) file_ = ctx_.platform.open_own_file(command_record_path(), "ab");
  File* file = file_.get();
  if (!file) return false;
  const bool written = file->write(text) && file->flush() && (!sync || file->sync());
  if (!written) file_.reset();
  return written;
}

bool CommandRecord::append_line(const std::string& line) { return append_text(line + "\n", true); }

// The owner's blocks of lines into the import file at its end (or where a
// killed run began them), flushed; then the record goes. The record stays
// when the import file takes nothing: the next run delivers.
void CommandRecord::deliver_and_remove(const std::vector<ReportEntry>& lines,
                                       const Delivery& delivery) {
  Platform& platform = ctx_.platform;
  std::string blocks;
  // A killed run's report, finished by either run, is a command run's.
  if (!lines.empty())
    blocks = with_crlf(compose_owner_reports(ctx_, {.lines = lines, .of_command_run = true}));
  if (!blocks.empty()) {
    const bool again = delivery.begun;
    const std::int64_t at = again ? delivery.at : import_end(platform, ctx_.host.import_path);
    // Where the blocks go, on disk with the lines before the import file
    // changes: a run killed from here on neither loses nor doubles them.
    // A run that could make no record delivers without: no later run could.
    const bool recorded = delivery.of_killed_run || begun_;
    if (!again && recorded && !append_line("D " + std::to_string(at))) {
      show_format(ctx_, ctx_.message(Text::kImportFileUnopenable), {});
      return;
    }
    if (deliver_blocks(platform, ctx_.host.import_path, at, blocks) != 0 ||
        !platform.sync_file(ctx_.host.import_path)) {
      show_format(ctx_, ctx_.message(Text::kImportFileUnopenable), {});
      return;
    }
  }
  if (file_) file_->close().ignore_error();
  file_.reset();
  platform.delete_file(command_record_path()).ignore_error();
}

bool CommandRecord::start(CategorySlot c) {
  // The record's own directory entry must be on disk too, not only its line.
  begun_ = append_line("I " + std::to_string(c.number())) &&
           ctx_.platform.sync_directory(kRecordDirectory);
  return begun_;
}

bool CommandRecord::note_move(const RecordedMove& move, bool sync) {
  return append_text("M " + std::to_string(move.from.number()) + " " +
                         std::to_string(move.to.number()) + " " + std::string(move.source) + " " +
                         std::string(move.target) + " " + identity_words(move.source_id, true) +
                         "\n",
                     sync);
}

bool CommandRecord::note_join(const RecordedJoin& join, bool sync) {
  return append_text("J " + std::to_string(join.category.number()) + " " +
                         std::to_string(join.length) + " " + std::string(join.target) + " " +
                         std::string(join.source) + " " + identity_words(join.target_id, false) +
                         " " + identity_words(join.source_id, true) + "\n",
                     sync);
}

std::string CommandRecord::unrecorded_lines(std::size_t end) {
  std::string text;
  for (std::size_t i = lines_; i < end; ++i) text += report_record(ctx_.report[i], '-', "-", "-");
  lines_ = std::max(lines_, end);
  return text;
}

void CommandRecord::report_lines() {
  if (!begun_) return;
  const std::string text = unrecorded_lines(ctx_.report.size());
  if (!text.empty()) append_text(text, false);
}

void CommandRecord::step_line(CategorySlot c, const StepOfLine& step, const std::string& line,
                              bool flush) {
  if (!begun_) return;
  std::string text = unrecorded_lines(ctx_.report.size());
  text += report_record(ReportEntry{static_cast<std::int16_t>(c.number()), line},
                        static_cast<char>(step.step), step.name, step.second);
  append_text(text, flush);
}

bool CommandRecord::sync() { return file_ && file_->sync(); }

void CommandRecord::flush() {
  if (!begun_) return;
  append_text(unrecorded_lines(ctx_.report.size()), true);
}

void CommandRecord::step_told(bool told) {
  if (!begun_ || !told || ctx_.report.empty()) return;
  const std::string text = unrecorded_lines(ctx_.report.size() - 1);
  lines_ = ctx_.report.size();
  if (!text.empty()) append_text(text, false);
}

void CommandRecord::done(bool flushed) {
  // What the record guarded must be on disk before the record goes.
  if (!flushed) ctx_.platform.sync_all().ignore_error();
  // The whole report on the record before the delivery begins, so that a
  // killed delivery is told to the next run as it was composed.
  report_lines();
  deliver_and_remove(ctx_.report, Delivery{});
}

RecordFound CommandRecord::recover() {
  Platform& platform = ctx_.platform;
  const std::string path = command_record_path();
  if (!platform.file_exists(path)) return RecordFound::kNone;
  std::unique_ptr<File> file = platform.open_own_file(path, "rb");
  if (!file) return RecordFound::kNone;

  KilledRecord record;
  const std::string why = read_killed_record(ctx_, *file, record);
  file->close().ignore_error();
  file.reset();
  if (!why.empty()) {
    return set_aside(ctx_, path, "VOXTCMD", why).empty() ? RecordFound::kStuck
                                                         : RecordFound::kSetAside;
  }
  finish_last_step(ctx_, record);
  stamp_join_targets(ctx_, record.steps);
  work_left_ = rebuild_touched_indexes(ctx_, record.steps);
  const std::vector<ReportEntry> lines = standing_lines(ctx_, record.report);
  // What the record guarded must be on disk before the record goes.
  platform.sync_all().ignore_error();
  deliver_and_remove(lines, Delivery{true, record.report.delivering, record.report.at});
  return RecordFound::kFinished;
}

KilledCommandRun recover_command_run(RunContext& ctx) {
  CommandRecord record(ctx);
  const RecordFound found = record.recover();
  return {found, record.work_left()};
}

}  // namespace voxt
