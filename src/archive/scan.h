#ifndef VOXT_ARCHIVE_SCAN_H
#define VOXT_ARCHIVE_SCAN_H

#include <cstdint>

#include "server/run_context.h"

namespace voxt {

// Walks DIRMES.SYS from the checkpoint, archives or marks every eligible
// record, spools the report lines and prepares the next checkpoint, which
// commit_archive_run (report/spool.h) puts in force. 0 when the run goes on,
// otherwise the exit code of a fatal stop (1).
int scan_host_directory(RunContext& ctx, std::int32_t start_number, int category_count);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_SCAN_H
