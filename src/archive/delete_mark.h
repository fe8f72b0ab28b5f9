// Delete-marking: in a DEL category a message whose title holds the keyword
// gets status 'A' in its own record of DIRMES.SYS (delete_by_keyword, in
// archive/archive_steps.h).
#ifndef VOXT_ARCHIVE_DELETE_MARK_H
#define VOXT_ARCHIVE_DELETE_MARK_H

#include "archive/archive_steps.h"

namespace voxt {

// trace 9. Writes the record back with status 'A' in place through dirmes
// (positioned just past it, and there again on return) and reports it. A
// record already 'A' is left alone. 0, or 1 when the record could not be
// written back: the run must stop.
int mark_host_record(RunContext& ctx, ArchiveWork& work, File& dirmes, int c);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_DELETE_MARK_H
