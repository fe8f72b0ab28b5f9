// Lines for the sysop on standard error: why a run stopped or did nothing.
// The host reads only standard output, the files and the exit code, so none
// of these change what it sees.
#ifndef VOXT_CORE_DIAGNOSTICS_H
#define VOXT_CORE_DIAGNOSTICS_H

#include <cstdint>
#include <string>
#include <string_view>

#include "core/run_context.h"
#include "core/services.h"
#include "platform/platform.h"

namespace voxt {

// The reason of a failed open from the platform's last error.
std::string failure_reason(const Platform& platform);

// The one way a line reaches the sysop: "voxt: TEXT\n" on standard error,
// or, while --check runs, into its list of findings.
void tell(RunContext& ctx, std::string_view text);
// "VOXT585.PAR line N: WHAT; see voxt585.par(5)". line: the line of the
// file as an editor counts it.
void tell_parameter_line(RunContext& ctx, int line, std::string_view what);
// The host's message directory does not open: its path, where it came from.
void tell_unopened_dirmes(RunContext& ctx);
// The run lock cannot be had: held (for seconds) by holder (0: not known),
// or refused for another cause.
void tell_lock_waiting(RunContext& ctx, std::string_view path, long holder, int seconds);
void tell_lock_failed(RunContext& ctx, std::string_view path, int error, long holder,
                      int seconds);
// Each category directory on a FAT volume of a driver in user space, which
// loses the stamps the server's own files are known by.
void tell_user_space_fat(RunContext& ctx);

// "voxt: cannot open 'PATH': REASON; see voxt(1)" for the message file of a
// command run.
void tell_unopened_message(RunContext& ctx, std::string_view path);
// "voxt: cannot read 'PATH': REASON; ..." for a command message whose read
// failed part way.
void tell_unread_message(RunContext& ctx, std::string_view path, int error);
// One line naming one of the server's own files (INIT.SRV, VOXT585.PAR,
// VOXT585.MSG), its full path and the reason. read_failed: it opened but a
// read failed.
void tell_unreadable_file(RunContext& ctx, std::string_view name, bool read_failed = false);
// "voxt: stopped at message N: 'FULL PATH': REASON; HINT; the next run
// takes it up again": the scan stopped at a message it could not take.
// hint: what the sysop does about it, or empty.
void tell_scan_stopped(RunContext& ctx, std::int32_t number, std::string_view path, int error,
                       std::string_view hint);
// "voxt: cannot write the checkpoint 'FULL PATH': REASON; ..." when the
// checkpoint could not be put in force: the spool VOXT.SPL keeps what the
// next run needs to finish this one.
void tell_checkpoint_not_written(RunContext& ctx, std::string_view path, int error);
// "voxt: the index of 'DIR' is not rebuilt: 'PATH': REASON; ..." for an
// index left pending.
void tell_index_pending(RunContext& ctx, std::string_view dir, std::string_view path, int error);

// A file of the server's own (or the import file) that is no regular file,
// or that failed to open for another reason (error, errno-like; 0 unknown):
// a line on the console and one on standard error; kFatal.
Stop stop_own_file(RunContext& ctx, std::string_view name, int error);
// A file of the server's own in the system directory that holds what the
// server never writes (why says what): renamed, unchanged, to STEM.BAD (or
// STEM.B01 to STEM.B99 when that is taken), never over another file, and
// said on standard error. The new name, or empty when it could not be
// renamed and is still there.
std::string set_aside(RunContext& ctx, std::string_view name, std::string_view stem,
                      std::string_view why);
// A cut while a rename was written on FAT left the old entry (ghost) naming
// the clusters of the renamed file: what the sysop does about it.
void tell_rename_ghost(RunContext& ctx, std::string_view ghost, std::string_view file);
// What the archive run did with the messages it picked, for the sysop.
struct RunTally {
  int small_dropped = 0;  // at or under the minimum size
  int archived = 0;       // archive files written
};
// After an archive run: when messages were dropped for their size and none
// was archived, how many and why.
void tell_all_dropped(RunContext& ctx, const RunTally& tally, std::int16_t min_archive_size);

}  // namespace voxt

#endif  // VOXT_CORE_DIAGNOSTICS_H
