// The archive run's spool VOXT.SPL as the run writes it, line by line, so
// that a killed run leaves the line of everything it did. A run that finds
// a spool finishes that run's work first (archive/spool_recovery.h): its
// checkpoint, then the blocks, each owner's exactly once.
#ifndef VOXT_REPORT_SPOOL_WRITER_H
#define VOXT_REPORT_SPOOL_WRITER_H

#include <cstdint>
#include <string>

#include "core/run_context.h"

namespace voxt {

// Starts this run's spool with the lines and finished messages a killed run
// left (already in ctx.report and ctx.done_messages); from then on every
// report line and finished message is added as it comes (nothing flushed).
void open_spool(RunContext& ctx);
// Adds one line, or one finished message, to the open spool.
void spool_line(RunContext& ctx, const ReportEntry& line);
void spool_done(RunContext& ctx, std::int32_t number);
// Puts the lines waiting in the buffer on the spool, after a step the next
// run would not do again (a file deleted): a kill then loses none of them.
void spool_settle(RunContext& ctx);
// Before an archive's temporary file is created.
void spool_temp(RunContext& ctx, std::int32_t number, const std::string& temp);
// Before the archive temp takes its name path: the rename and the line that
// tells of it (or none), in one record, so that a run killed on either side
// of the rename is finished by the next one without archiving it again.
void spool_archive(RunContext& ctx, std::int32_t number, const std::string& temp,
                   const std::string& path, bool replace, const ReportEntry* line);
// Before the mark of number's record at offset in DIRMES.SYS, with its line.
void spool_mark(RunContext& ctx, std::int32_t number, std::int64_t offset, const ReportEntry* line);
// Before the index rebuild moves name (as dir's listing gives it) behind
// the index, with the line that tells of it: the next run keeps the line
// when it finds the file no longer first.
void spool_move(RunContext& ctx, const std::string& dir, const std::string& name,
                const ReportEntry& line);
// Before the purge deletes path, with the line that tells of it: the next
// run keeps the line when it finds the file gone.
void spool_purge(RunContext& ctx, const std::string& path, const ReportEntry& line);
// The rename or the mark announced for number failed.
void spool_cancel(RunContext& ctx, std::int32_t number);
// The end of the scan: the checkpoint that passes the spooled messages.
void spool_checkpoint(RunContext& ctx, std::int32_t checkpoint);

}  // namespace voxt

#endif  // VOXT_REPORT_SPOOL_WRITER_H
