// The four file operations of a command message, run on the archive directory
// of one category on behalf of its owner. Every outcome becomes a report line
// of the category; what the index must learn goes to the operation journal.
#ifndef VOXT_COMMANDS_OPERATIONS_H
#define VOXT_COMMANDS_OPERATIONS_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "commands/command_record.h"
#include "commands/operation_journal.h"
#include "core/run_context.h"

namespace voxt {

// Longest name a command line may give; a longer one names no file.
inline constexpr std::size_t kMaxCommandName = 29;

// The temporary name of a move's copy in a group, in the destination's
// directory: one per source, which the next run finds by the record.
std::string group_copy_path(std::string_view dir, std::string_view source);

// Where a move copies its source, and how.
struct MoveCopy {
  std::string target_path;
  std::string target_dir;
  std::string temp_path;    // the copy's name until it is whole and stamped
  bool target_fat = false;  // the destination keeps slot order
  bool fat = false;         // either directory does: each step flushed
  bool stamped = false;     // the source's stamp was read
  DosDate date = 0;
  DosTime time = 0;
};

// A command of a group, with what its checks found and, for a move or a
// join, what its copies and appends came to before any name changes.
struct GroupCommand {
  char letter = '\0';
  std::vector<std::string> names;
  MoveCopy copy;                      // @M
  std::vector<std::int64_t> lengths;  // @F: the target's length before each source
  bool failed = false;                // @M: no copy in place; @F: the target did not open
  bool unopened = false;              // @M: the source did not open; @F: the next source
  bool taken = false;                 // @M: the destination's name was taken meanwhile
  bool changed = false;               // @F: the target was appended to
  bool stamp_lost = false;            // @F: cut back since it was stamped
  std::size_t appended = 0;           // @F: sources appended, from the first
  int error = 0;                      // @F: why the next source was not
};

// A group of steps whose record lines reach the disk in one flush, before
// the first of them: its commands, the names its steps take, and the journal
// entries they will make. With a move or a join (copies) the group runs in
// phases: every copy and append, one flush, then the commands in order, one
// flush.
struct StepGroup {
  std::vector<GroupCommand> commands;
  std::unordered_set<std::string> names;
  std::size_t journal_entries = 0;
  // A move or a join: the group runs in phases.
  bool copies() const {
    return std::any_of(commands.begin(), commands.end(),
                       [](const GroupCommand& c) { return c.letter == 'M' || c.letter == 'F'; });
  }
};

// The operations of one command message on the directory of its category,
// for the category's owner (sender, the call sign of the message header):
// each step noted in the journal, and announced on the record before it.
class Operations {
 public:
  Operations(RunContext& ctx, OperationJournal& journal, CommandRecord& record, CategorySlot c,
             std::string_view sender)
      : ctx_(ctx), journal_(journal), record_(record), c_(c), sender_(sender) {}

  // Names are those of the command line (1 to 5, upper case, in order).

  // @D: deletes, from the last name to the first, each file the server wrote.
  void remove(const std::vector<std::string>& names);
  // @F: appends the files named 2 to k, in text mode, to the file named 1.
  void join(const std::vector<std::string>& names);
  // @M: moves the file named k - 1 into the archive directory of a category
  // of the sender, as the destination named k.
  void move(const std::vector<std::string>& names);
  // @R: renames the file named k - 1 to the name k.
  void rename(const std::vector<std::string>& names);
  // The command of that letter ('D', 'F', 'M', 'R'); false for another.
  bool run(char letter, const std::vector<std::string>& names);

  // Where no slot order is kept: when every check of the command with these
  // names passes now and its steps take no name of the group's, their lines
  // are announced on the record and the command joins the group (true); run
  // with it, its steps flush no line of their own. A step that would fill
  // the journal tells the owner so, and never joins.
  bool announce(char letter, const std::vector<std::string>& names, StepGroup& group);
  // Runs the group's commands, its lines flushed first, and empties it.
  void run_group(StepGroup& group);

  CategorySlot category() const { return c_; }

 private:
  // What a join did to its target so far.
  struct JoinTarget {
    File& file;
    const std::string& name;
    const std::string& path;
    bool fat;                    // its directory keeps slot order: each step flushed
    bool changed = false;        // its size or date may differ now
    bool stamp_on_disk = false;  // the last append flushed with its stamp
  };

  // The target of a join is there and the server's: false, told, if not.
  bool join_target_ready(const std::string& target_name);
  // Appends one source and deletes it. False: the join stops here.
  bool join_source(JoinTarget& target, const std::string& name);
  // The source's text appended to the target and flushed; false, told,
  // when not, the target cut back to its length before.
  bool append_source(JoinTarget& target, const std::string& name, std::int64_t before);
  // The target's stamp and journal entry once its sources are done.
  void finish_join_target(const JoinTarget& target);

  // The source copied whole and stamped under the temporary name; false
  // when not, the copy gone.
  // Without flush the copy waits for a flush of the group's.
  bool copy_to_temp(std::unique_ptr<File> source, const MoveCopy& copy, bool flush = true);
  // The copy in place under its name: the source goes, the journal and the
  // report tell of it.
  void leave_source(const MoveCopy& copy, const std::string& source_name,
                    const std::string& target_name);
  // The source gone once its copy is on disk under its name; false, told,
  // when it stays.
  bool drop_source(const MoveCopy& copy, const std::string& source_name,
                   const std::string& target_name);

  // The phases of a group with copies.
  void run_phases(StepGroup& group);
  void copy_for_group(GroupCommand& command);
  void append_for_group(GroupCommand& command);
  // A flush that failed: nothing copied or appended may stand.
  void undo_for_group(GroupCommand& command, int error);
  // The copy under its name: false, failed, when not.
  bool place_copy(GroupCommand& command);
  // The command's names change and its lines are told; true when a name changed.
  bool leave_for_group(GroupCommand& command);
  bool join_for_group(const GroupCommand& command);

  // The checks of a rename, before the disk is asked whether it can.
  bool may_rename(const std::string& old_name, const std::string& new_name) const;
  // A step announced for a group, before it is.
  struct Announcement {
    StepOfLine step;
    std::string line;
    std::string record_line;  // a move's or a join's own, before its report line
  };
  // Each gives the steps' lines, and the names they take as paths.
  using Taken = std::vector<std::string>;
  bool announce_remove(const GroupCommand& command, std::vector<Announcement>& steps, Taken& taken);
  bool announce_rename(const GroupCommand& command, std::vector<Announcement>& steps, Taken& taken);
  bool announce_move(GroupCommand& command, std::vector<Announcement>& steps, Taken& taken);
  bool announce_join(GroupCommand& command, std::vector<Announcement>& steps, Taken& taken);
  // A path as the group compares names: case-blind.
  std::string group_name(std::string_view path) const;

  std::string path_of(std::string_view name) const;
  const std::string& own_dir() const;
  // The report line that tells of a step done for the sender, and the
  // same line put in the report.
  std::string sender_detail() const;
  std::string done_line(std::string_view name, Text text) const;
  bool tell_done(std::string_view name, Text text);
  // The line tell_owner puts in the report without a detail.
  std::string owner_line(std::string_view name, Text text) const;
  // A line of the category's report: the name, then the text and detail.
  bool tell_owner(std::string_view name, Text text, std::string_view detail = "\n");
  // A step the disk refused after the checks passed: the owner is told,
  // with the cause, and the file stays as it was.
  void tell_not_done(const std::string& name, int error);
  // A file that did not open: missing when the disk says so, else the cause.
  void tell_unopened(const std::string& name, Text missing_text, int error);

  RunContext& ctx_;
  OperationJournal& journal_;
  CommandRecord& record_;
  CategorySlot c_;
  std::string_view sender_;
  bool names_checked_ = false;  // a group runs: its new names are free, its steps announced
};

// True for a name that may designate a file of an archive directory: not
// empty, at most kMaxCommandName characters, no ':', '/', '\' or control
// character, and not made of dots only.
bool is_plain_file_name(std::string_view name);

// True for a name no command may give in the category's directory, in any
// role: one that is no plain file name, or one the server keeps for itself
// there (its index, the update's work file, its temporary files), in any
// case.
bool is_refused_name(const Category& category, std::string_view name);

// True for a name a DOS machine holds as it is: 8.3 (one to eight
// characters, then at most one '.' and one to three), DOS's own characters
// (letters, digits, bytes from 0x80 and ! # $ % & ' ( ) - @ ^ _ ` { } ~),
// and no device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9) whatever
// its extension.
bool is_dos_name(std::string_view name);

// The path an @M destination may be written to: a category of the sender's
// directory followed by a plain file name. Empty when the destination is
// anywhere else.
std::string allowed_move_destination(const RunContext& ctx, std::string_view destination,
                                     std::string_view sender);

}  // namespace voxt

#endif  // VOXT_COMMANDS_OPERATIONS_H
