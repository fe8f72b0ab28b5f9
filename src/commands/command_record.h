// What a command run is about to change, kept on disk in the system directory
// so that the next run (of either kind) can finish a run that was killed: it
// cuts a half-joined @F target back, completes an @M whose source outlived
// its copy, and rebuilds the indexes the killed run may have left behind.
//
// One line per step, each flushed before the step it announces:
//   I c                  the commands of category c begin
//   M c k SRC DST id     SRC of category c, whose identity is id, is moved to
//                        DST in category k's directory
//   J c LEN T S tid sid  S (identity sid) is about to be appended to T
//                        (volume and serial tid), which is LEN bytes long
// An identity is "volume serial size date time" (tid: "volume serial").
// Only the last whole line can describe a step that did not finish, and
// only on the very files it names: a file a later step put under one of the
// names is not the one the line tells of, and is left alone.
//
// A record that is not one a run writes (a line of another form, a control
// byte, a name outside the category directories or one of the server's
// own, a category that the line before did not begin) is set aside whole
// and nothing of it is done.
#ifndef VOXT_COMMANDS_COMMAND_RECORD_H
#define VOXT_COMMANDS_COMMAND_RECORD_H

#include <cstdint>
#include <string>
#include <string_view>

#include "core/run_context.h"

namespace voxt {

// The record's path: a temporary name, which no directory search lists.
std::string command_record_path();

// Each gives false when the line could not be written and flushed.
bool record_commands_start(RunContext& ctx, int c);
bool record_move(RunContext& ctx, int c, int k, std::string_view source, std::string_view target,
                 const FileIdentity& source_id);
bool record_join(RunContext& ctx, int c, std::int64_t length, std::string_view target,
                 std::string_view source, const FileIdentity& target_id,
                 const FileIdentity& source_id);
// The run got to its end: every index it touched is true again. What the
// record guarded is flushed first, unless the caller flushed it already.
void record_commands_done(RunContext& ctx, bool flushed = false);

enum class RecordFound {
  kNone,      // no record: nothing was left
  kFinished,  // a killed run's record, finished and removed
  kSetAside,  // a record no run wrote, renamed aside untouched
  kStuck,     // such a record, which could not be renamed aside
};

// Finishes what a killed command run left. Needs the category table.
RecordFound recover_command_run(RunContext& ctx);

}  // namespace voxt

#endif  // VOXT_COMMANDS_COMMAND_RECORD_H
