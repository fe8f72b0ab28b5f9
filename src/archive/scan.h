#ifndef VOXT_ARCHIVE_SCAN_H
#define VOXT_ARCHIVE_SCAN_H

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/host_record.h"
#include "core/run_context.h"
#include "core/services.h"

namespace voxt {

// Notes the failure (error on path) that stops the scan at the record in
// work, a temporary one or one the sysop must mend: ctx.scan_stop, a line
// for the owner of c, one console line, one line on standard error with
// hint, what to do (no line for the owner when report is false: the caller
// wrote one).
void stop_scan_at(RunContext& ctx, const ArchiveWork& work, int c, int error,
                  const std::string& path, bool report = true, std::string_view hint = {});

// Walks DIRMES.SYS from the checkpoint, archives or marks every eligible
// record, spools the report lines and prepares the next checkpoint, which
// commit_archive_run (report/spool.h) puts in force; or stops the run.
Stop scan_host_directory(RunContext& ctx, std::int32_t start_number);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_SCAN_H
