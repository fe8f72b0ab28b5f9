#include "commands/killed_record.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_lines.h"
#include "commands/operations.h"
#include "core/diagnostics.h"
#include "core/stamp.h"
#include "index/index_update.h"
#include "index/name_lists.h"
#include "platform/platform.h"

namespace voxt {
namespace {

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

// A line as a run writes it, or false.
bool read_step(const RunContext& ctx, const std::string& line, CategorySlot begun,
               KilledStep& step) {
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
  if (step.kind == 'G') return words.size() == 3 && to_number(words[2], step.length);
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
void finish_join(RunContext& ctx, const KilledStep& step) {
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
// name makes the source a duplicate; a copy under a temporary name is
// incomplete or unconfirmed and goes.
void finish_move(RunContext& ctx, const KilledStep& step) {
  Platform& platform = ctx.platform;
  const std::string& dir = ctx.category(step.k).path_dir;
  for (const std::string& temp :
       {dir + std::string(kTempPrefix) + "copy", group_copy_path(dir, step.first)}) {
    if (platform.is_plain_file(temp)) platform.delete_file(temp).ignore_error();
  }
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

}  // namespace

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
    KilledStep step;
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

namespace {

// The last step, when its line is whole, may not have finished.
// fsck.fat run on its own (at boot, -a) over the old entry of a rename cut
// on FAT (is_rename_ghost) keeps the clusters under one of the two names
// and truncates the other to nothing. The rename is finished from what it
// kept: an empty new name takes the old one's file, an empty old name goes
// (it names no cluster). Two files with bytes are left as they are.
void finish_rename_after_fsck(RunContext& ctx, const RecordedReport& report) {
  if (report.steps.empty() || report.steps.back().step != static_cast<char>(RecordedStep::kRename))
    return;
  Platform& platform = ctx.platform;
  const RecordedStepOf& step = report.steps.back();
  const CategorySlot c(report.lines.back().category);
  const std::string old_path = path_in(ctx, c, step.name);
  const std::string new_path = path_in(ctx, c, step.second);
  FileIdentity was, now;
  if (!platform.keeps_slot_order(ctx.category(c).path_dir) ||
      !platform.file_identity(old_path, was) || !platform.file_identity(new_path, now)) {
    return;
  }
  if (was.size > 0 && now.size == 0 && platform.replace_file(old_path, new_path)) {
    // As the rename's own: the file's flush writes the entry whole.
    platform.sync_file(new_path).ignore_error();
    platform.sync_directory(ctx.category(c).path_dir).ignore_error();
  } else if (was.size == 0 && now.size > 0 && platform.delete_file(old_path)) {
    platform.sync_directory(ctx.category(c).path_dir).ignore_error();
  }
}

// The steps that may not have finished: the last, or when it ends a group
// every move and join of the group (from the G line on, all its own).
std::size_t first_unfinished(const std::vector<KilledStep>& steps) {
  for (std::size_t i = steps.size(); i-- > 0;) {
    if (steps[i].kind != 'G') continue;
    const std::size_t after = steps.size() - i - 1;
    return after > 0 && static_cast<std::int64_t>(after) <= steps[i].length ? i + 1
                                                                            : steps.size() - 1;
  }
  return steps.size() - 1;
}

void finish_last_step(RunContext& ctx, const KilledRecord& record) {
  if (record.torn) return;
  finish_rename_after_fsck(ctx, record.report);
  if (record.steps.empty()) return;
  // From the last back: a join's target is cut back source by source.
  const std::size_t first = first_unfinished(record.steps);
  for (std::size_t i = record.steps.size(); i-- > first;) {
    const KilledStep& step = record.steps[i];
    if (step.kind == 'J') finish_join(ctx, step);
    if (step.kind == 'M') finish_move(ctx, step);
  }
}

// A join stamps its target at its end; one cut short may not have. Only
// the target itself: a file a later step put under its name keeps its
// stamp.
void stamp_join_targets(RunContext& ctx, const std::vector<KilledStep>& steps) {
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
bool rebuild_touched_indexes(RunContext& ctx, const std::vector<KilledStep>& steps) {
  std::set<CategorySlot> touched;
  for (const KilledStep& step : steps) {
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

}  // namespace

bool finish_killed_steps(RunContext& ctx, const KilledRecord& record) {
  finish_last_step(ctx, record);
  stamp_join_targets(ctx, record.steps);
  return rebuild_touched_indexes(ctx, record.steps);
}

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
      if (!stands[i] && !was_there.contains(name) && !was_there.contains(second) && there(name) &&
          there(second) && is_rename_ghost(ctx, c, name, second)) {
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

}  // namespace voxt
