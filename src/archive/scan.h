#ifndef VOXT_ARCHIVE_SCAN_H
#define VOXT_ARCHIVE_SCAN_H

#include <cstdint>

#include "archive/archive_run.h"
#include "core/services.h"

namespace voxt {

// Walks DIRMES.SYS from the checkpoint, archives or marks every eligible
// record, spools the report lines and prepares the next checkpoint, which
// commit_archive_run (archive/commit.h) puts in force; or stops the run.
Stop scan_host_directory(ArchiveRun& run, std::int32_t start_number);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_SCAN_H
