#include "commands/command_record.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/killed_record.h"
#include "core/diagnostics.h"
#include "core/services.h"
#include "platform/platform.h"
#include "report/import_file.h"
#include "report/owner_reports.h"

namespace voxt {
namespace {

// The record lies in the system directory, the one the run works in.
constexpr std::string_view kRecordDirectory = "";

std::string identity_words(const FileIdentity& id, bool whole) {
  std::string words = std::to_string(id.volume) + " " + std::to_string(id.serial);
  if (whole) {
    words += " " + std::to_string(id.size) + " " + std::to_string(id.date) + " " +
             std::to_string(id.time);
  }
  return words;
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
  bool written = text.empty() || (file->write(text) && file->flush());
  if (written && !text.empty()) unsynced_ = true;
  if (written && sync) written = sync_written();
  if (!written) file_.reset();
  return written;
}

bool CommandRecord::sync_written() {
  if (unsynced_ && !file_->sync()) return false;
  unsynced_ = false;
  // The record's own directory entry must be on disk too, not only its lines.
  if (name_unflushed_ && !ctx_.platform.sync_directory(kRecordDirectory)) return false;
  name_unflushed_ = false;
  return true;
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
  // On disk with the first step's line: before it, nothing the record
  // guards has changed.
  name_unflushed_ = true;
  begun_ = append_text("I " + std::to_string(c.number()) + "\n", false);
  return begun_;
}

std::string move_record_line(const RecordedMove& move) {
  return "M " + std::to_string(move.from.number()) + " " + std::to_string(move.to.number()) + " " +
         std::string(move.source) + " " + std::string(move.target) + " " +
         identity_words(move.source_id, true) + "\n";
}

std::string join_record_line(const RecordedJoin& join) {
  return "J " + std::to_string(join.category.number()) + " " + std::to_string(join.length) + " " +
         std::string(join.target) + " " + std::string(join.source) + " " +
         identity_words(join.target_id, false) + " " + identity_words(join.source_id, true) + "\n";
}

bool CommandRecord::note_move(const RecordedMove& move, bool sync) {
  return append_text(move_record_line(move), sync);
}

bool CommandRecord::note_join(const RecordedJoin& join, bool sync) {
  return append_text(join_record_line(join), sync);
}

std::string CommandRecord::unrecorded_lines(std::size_t end) {
  std::string text;
  for (std::size_t i = lines_; i < end; ++i) {
    text += report_record(ctx_.report[i], '-', "-", "-");
    order_.push_back(static_cast<std::ptrdiff_t>(i));
  }
  lines_ = std::max(lines_, end);
  return text;
}

void CommandRecord::report_lines() {
  if (!begun_) return;
  const std::string text = unrecorded_lines(ctx_.report.size());
  if (!text.empty()) append_text(text, false);
}

void CommandRecord::announce(CategorySlot c, const StepOfLine& step, const std::string& line) {
  if (!begun_) return;
  announced_.push_back({c, step.step, std::string(step.name), std::string(step.second), line});
}

void CommandRecord::announce_step(CategorySlot c, std::string record_line) {
  if (!begun_) return;
  announced_.push_back({c, RecordedStep::kMove, {}, {}, std::move(record_line), true});
}

bool CommandRecord::flush_announced() {
  if (!begun_ || announced_.empty()) return false;
  std::string text = unrecorded_lines(ctx_.report.size());
  const auto own_lines = std::count_if(announced_.begin(), announced_.end(),
                                       [](const Announced& a) { return a.own_line; });
  if (own_lines > 0) {
    text += "G " + std::to_string(announced_.front().c.number()) + " " + std::to_string(own_lines) +
            "\n";
  }
  const std::size_t placed = order_.size();
  for (Announced& a : announced_) {
    if (a.own_line) {
      text += a.line;
      continue;
    }
    text += report_record(ReportEntry{static_cast<std::int16_t>(a.c.number()), a.line},
                          static_cast<char>(a.step), a.name, a.second);
    a.slot = place_step_line();
  }
  if (append_text(text, true)) return true;
  announced_.clear();
  order_.resize(placed);
  return false;
}

bool CommandRecord::take_announced(CategorySlot c, const StepOfLine& step,
                                   const std::string* line) {
  // Steps come in the order announced; one whose check failed since never
  // comes, and the names of a group are all different.
  while (!announced_.empty()) {
    const Announced a = std::move(announced_.front());
    announced_.pop_front();
    if (!a.own_line && a.c == c && a.step == step.step && a.name == step.name &&
        a.second == step.second && (line == nullptr || a.line == *line)) {
      step_slot_ = static_cast<std::ptrdiff_t>(a.slot);
      return true;
    }
  }
  return false;
}

void CommandRecord::step_line(CategorySlot c, const StepOfLine& step, const std::string& line,
                              bool flush) {
  if (!begun_) return;
  if (take_announced(c, step, &line)) {
    report_lines();
    return;
  }
  std::string text = unrecorded_lines(ctx_.report.size());
  text += report_record(ReportEntry{static_cast<std::int16_t>(c.number()), line},
                        static_cast<char>(step.step), step.name, step.second);
  step_slot_ = static_cast<std::ptrdiff_t>(place_step_line());
  append_text(text, flush);
}

bool CommandRecord::step_announced(CategorySlot c, const StepOfLine& step) {
  if (!begun_ || !take_announced(c, step, nullptr)) return false;
  report_lines();
  return true;
}

std::size_t CommandRecord::place_step_line() {
  order_.push_back(-1);
  return order_.size() - 1;
}

std::vector<ReportEntry> CommandRecord::recorded_lines() const {
  std::vector<ReportEntry> lines;
  for (const std::ptrdiff_t i : order_) {
    if (i >= 0) lines.push_back(ctx_.report[static_cast<std::size_t>(i)]);
  }
  return lines;
}

bool CommandRecord::sync() { return file_ && sync_written(); }

void CommandRecord::flush() {
  if (!begun_) return;
  append_text(unrecorded_lines(ctx_.report.size()), true);
}

void CommandRecord::step_told(bool told) {
  const std::ptrdiff_t slot = step_slot_;
  step_slot_ = -1;
  if (!begun_ || !told || ctx_.report.empty()) return;
  // A line no step put on the record goes there as any other.
  if (slot < 0) return report_lines();
  const std::string text = unrecorded_lines(ctx_.report.size() - 1);
  order_[static_cast<std::size_t>(slot)] = static_cast<std::ptrdiff_t>(ctx_.report.size() - 1);
  lines_ = ctx_.report.size();
  if (!text.empty()) append_text(text, false);
}

void CommandRecord::done(bool flushed) {
  // What the record guarded must be on disk before the record goes.
  if (!flushed) ctx_.platform.sync_all().ignore_error();
  // The whole report on the record before the delivery begins, so that a
  // killed delivery is told to the next run as it was composed.
  report_lines();
  deliver_and_remove(begun_ ? recorded_lines() : ctx_.report, Delivery{});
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
  work_left_ = finish_killed_steps(ctx_, record);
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
