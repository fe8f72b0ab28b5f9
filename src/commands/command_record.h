// What a command run is about to change, kept on disk in the system directory
// so that the next run (of either kind) can finish a run that was killed: it
// cuts a half-joined @F target back, completes an @M whose source outlived
// its copy, and rebuilds the indexes the killed run may have left behind.
//
// One line per step, each flushed before the step it announces:
//   I c                  the commands of category c begin (flushed with
//                        the first step's line)
//   M c k SRC DST id     SRC of category c, whose identity is id, is moved to
//                        DST in category k's directory
//   J c LEN T S tid sid  S (identity sid) is about to be appended to T
//                        (volume and serial tid), which is LEN bytes long
//   G c n                the next n M and J lines are those of a group,
//                        flushed together before any of its steps
// An identity is "volume serial size date time" (tid: "volume serial").
// Only the last whole line, or every line of the group it ends, can describe
// a step that did not finish, and only on the very files it names: a file a
// later step put under one of the names is not the one the line tells of,
// and is left alone.
//
// Besides them, the owner's report as it grows, and where it goes:
//   L c K A B TEXT       a report line of category c; K is '-' for a line
//                        that tells of no step, else the step it tells of
//                        (D A, R A B, F A, M A: a delete, a rename, a join
//                        of source A, a move of A), written before the step;
//                        where no slot order is kept, the lines of a group
//                        of commands whose names no other step of the group
//                        takes are flushed together, before the first of
//                        them; a run delivers its report in the order of
//                        these lines, as a next run reads them back
//   D AT                 the report is about to go into the import file at AT
// so that the report of a killed run reaches its owner, once: a line whose
// step the next run finds not done goes.
//
// A record that is not one a run writes (a line of another form, a control
// byte, a name outside the category directories or one of the server's
// own, a category that the line before did not begin) is set aside whole
// and nothing of it is done.
#ifndef VOXT_COMMANDS_COMMAND_RECORD_H
#define VOXT_COMMANDS_COMMAND_RECORD_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"

namespace voxt {

// The record's path: a temporary name, which no directory search lists.
std::string command_record_path();

// The steps a report line can tell of.
// kNone: a line that tells of no step.
enum class RecordedStep : char {
  kNone = '-',
  kDelete = 'D',
  kRename = 'R',
  kJoin = 'F',
  kMove = 'M'
};

enum class RecordFound {
  kNone,      // no record: nothing was left
  kFinished,  // a killed run's record, finished and removed
  kSetAside,  // a record no run wrote, renamed aside untouched
  kStuck,     // such a record, which could not be renamed aside
};

// An @M about to copy source, of category from, to target in category to's
// directory.
struct RecordedMove {
  CategorySlot from;
  CategorySlot to;
  std::string_view source;
  std::string_view target;
  FileIdentity source_id;
};

// An @F about to append source to target, length bytes long, in category's
// directory.
struct RecordedJoin {
  CategorySlot category;
  std::int64_t length = 0;
  std::string_view target;
  std::string_view source;
  FileIdentity target_id;
  FileIdentity source_id;
};

// The record's lines of a move and of a join.
std::string move_record_line(const RecordedMove& move);
std::string join_record_line(const RecordedJoin& join);

// The step a report line tells of, and the names it takes.
struct StepOfLine {
  RecordedStep step;
  std::string_view name;
  std::string_view second = "-";
};

// The record of one command run: kept open while it grows, with how many
// of the report table's lines it holds.
class CommandRecord {
 public:
  explicit CommandRecord(RunContext& ctx) : ctx_(ctx) {}

  // Each gives false when the line could not be written (and, with sync,
  // flushed). A move or a join written without sync is flushed by the caller
  // before its step changes anything but a temporary file.
  bool start(CategorySlot c);
  bool note_move(const RecordedMove& move, bool sync = true);
  bool note_join(const RecordedJoin& join, bool sync = true);
  // Puts the report lines added since the last call on the record (not
  // flushed: the next flush of the record takes them).
  void report_lines();
  // Just before the step: the line that will tell of it (line) goes on the
  // record with the step, after the report's lines not there yet, and with
  // flush the record is flushed too. A delete or a rename always flushes: on
  // FAT the step's own flush makes it durable, and a journalled file system
  // may commit its name change at any instant. A join or a move flushes here
  // on FAT; elsewhere its caller flushes the record before it changes a name.
  void step_line(CategorySlot c, const StepOfLine& step, const std::string& line, bool flush);
  // step_line for a delete or a rename of a group, whose line is made of the
  // step and its names alone: true when the step was announced (its line is
  // on disk already, and none needs making); false when step_line must be
  // given the line.
  bool step_announced(CategorySlot c, const StepOfLine& step);
  // Before a group of steps (Operations::announce): the line that will
  // tell of the step goes on the record with the next flush_announced, and
  // the step's own step_line then writes nothing more.
  void announce(CategorySlot c, const StepOfLine& step, const std::string& line);
  // A move's or a join's own line (move_record_line, join_record_line) for
  // the same flush, under a G line that counts them.
  void announce_step(CategorySlot c, std::string record_line);
  // The announced lines on disk in one flush, after the report's lines not
  // there yet. False when there is no record or it failed: each step then
  // writes and flushes its own.
  bool flush_announced();
  // The group is over: an announced step that never came is forgotten. Its
  // line stays on the record, where the next run finds its step not done.
  void end_group() { announced_.clear(); }
  // The record as written so far on disk: false when it could not be.
  bool sync();
  // The report's lines not on the record yet go there, and the record is
  // flushed: before the flush that makes the steps durable.
  void flush();
  // After the step, once its line is in the report (told): that line is on
  // the record already, the lines added before it go there now.
  void step_told(bool told);
  // The run got to its end: every index it touched is true again. What the
  // record guarded is flushed first, unless the caller flushed it already;
  // then the owner's report goes into the import file, flushed, and the
  // record goes.
  void done(bool flushed = false);

  // Finishes what a killed command run left. Needs the category table.
  RecordFound recover();
  // After recover: an index it rebuilt was left pending for a later run.
  bool work_left() const { return work_left_; }

 private:
  // Whose report a delivery takes: this run's, or a killed run's, which
  // may have begun it at at.
  struct Delivery {
    bool of_killed_run = false;
    bool begun = false;
    std::int64_t at = 0;
  };

  // A step announced before its group, as it was announced.
  struct Announced {
    CategorySlot c;
    RecordedStep step;
    std::string name, second, line;
    bool own_line = false;  // line is a move's or a join's own record line
    std::size_t slot = 0;   // where a report line stands in order_
  };

  bool append_text(const std::string& text, bool sync);
  // What was written reaches the disk, with the record's own name after
  // its first line.
  bool sync_written();
  // True when this step was announced: its line is on disk already.
  // line: the step's line, or null when the step and its names tell it.
  bool take_announced(CategorySlot c, const StepOfLine& step, const std::string* line);
  bool append_line(const std::string& line);
  // The records of the report's lines from the last on the record to end.
  std::string unrecorded_lines(std::size_t end);
  // A step's line on the record, told later: its place in order_.
  std::size_t place_step_line();
  // This run's lines to deliver, in the record's order.
  std::vector<ReportEntry> recorded_lines() const;
  void deliver_and_remove(const std::vector<ReportEntry>& lines, const Delivery& delivery);

  RunContext& ctx_;
  bool begun_ = false;  // its first line is written
  // Its name must still reach the disk, with the first flush: nothing
  // before the first step needs it there.
  bool name_unflushed_ = false;
  bool unsynced_ = false;  // written since the last flush
  std::unique_ptr<File> file_;
  std::deque<Announced> announced_;
  std::size_t lines_ = 0;  // of the report table, on the record
  // The report's lines in the order the record holds them: an index of the
  // report table, or -1 for a step's line not told (yet). A killed run's
  // report is read back in this order, so the run delivers in it too.
  std::vector<std::ptrdiff_t> order_;
  std::ptrdiff_t step_slot_ = -1;  // the line of the step last written or taken
  bool work_left_ = false;
};

// The archive run's way in: what a killed command run left is finished
// through a record of its own; an index it left pending leaves work to a
// later run.
struct KilledCommandRun {
  RecordFound found = RecordFound::kNone;
  bool work_left = false;
};
KilledCommandRun recover_command_run(RunContext& ctx);

}  // namespace voxt

#endif  // VOXT_COMMANDS_COMMAND_RECORD_H
