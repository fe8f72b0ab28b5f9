// A temporary failure, or one the sysop must mend, that stops the archive
// run's scan at one record: the steps of the scan note it in the run's
// scan stop, the one sign of it the scan looks at.
#ifndef VOXT_ARCHIVE_SCAN_STOP_H
#define VOXT_ARCHIVE_SCAN_STOP_H

#include <string>
#include <string_view>

#include "archive/archive_run.h"
#include "archive/host_record.h"

namespace voxt {

// Notes the failure (error on path) that stops the scan at the record in
// work, a temporary one or one the sysop must mend: run.scan.stop, a line
// for the owner of c, one console line, one line on standard error with
// hint, what to do (no line for the owner when report is false: the caller
// wrote one).
void stop_scan_at(ArchiveRun& run, const ArchiveWork& work, CategorySlot c, int error,
                  const std::string& path, bool report = true, std::string_view hint = {});

}  // namespace voxt

#endif  // VOXT_ARCHIVE_SCAN_STOP_H
