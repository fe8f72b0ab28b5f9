// The steps of the archive run that the scan calls for one eligible record.
#ifndef VOXT_ARCHIVE_ARCHIVE_STEPS_H
#define VOXT_ARCHIVE_ARCHIVE_STEPS_H

#include "archive/host_record.h"
#include "platform/platform.h"
#include "server/run_context.h"

namespace voxt {

// trace 28. The category of the record, or -1; creates its directory on first use.
int match_category(RunContext& ctx, ArchiveWork& work, int category_count);
// trace 26. 0 when the host's message file cannot be opened, 1 otherwise.
int archive_message(RunContext& ctx, ArchiveWork& work, int c);
// trace 10. Marks the record 'A' through dirmes (open "r+b", positioned just
// past the record) when its title holds the keyword. 0, or 1 for a fatal stop.
int delete_by_keyword(RunContext& ctx, ArchiveWork& work, File& dirmes, int c);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_ARCHIVE_STEPS_H
