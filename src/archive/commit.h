// The archive run's commit: the checkpoint that passes the scanned messages
// is put in force only once everything the run wrote is on disk, and the
// owners' blocks go into the import file only after it, through the spool
// (report/spool_format.h), each owner's exactly once.
#ifndef VOXT_ARCHIVE_COMMIT_H
#define VOXT_ARCHIVE_COMMIT_H

#include <cstdint>
#include <string>

#include "archive/archive_run.h"
#include "core/run_context.h"
#include "core/services.h"

namespace voxt {

// The end of the scan: spools the run's lines (if any) with next, and
// prepares the checkpoint next beside VOXT.SRV; or stops the run.
Stop prepare_commit(ArchiveRun& run, std::int32_t next);
// The end of the archive run, after the index rebuilds: the owners' blocks
// (LF line ends, as compose_owner_reports gives them) join the spool, one
// flush takes archives, marks, indexes and spool to disk, the checkpoint is
// put in force, the blocks go into the import file, a second flush, and the
// spool goes. kFatal when the disk refused a flush or the checkpoint.
Stop commit_archive_run(ArchiveRun& run, const std::string& blocks);

// The console line of a flush the disk refused (error errno-like): the
// checkpoint does not pass, the next run takes the work up.
void say_not_flushed(RunContext& ctx, int error);
// The checkpoint could not be prepared or put in force: the spool, which
// holds it with the run's lines, stays for the next run to finish the work.
// Always kFatal; an error of 0 is told as EIO.
Stop stop_checkpoint_not_written(RunContext& ctx, int error);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_COMMIT_H
