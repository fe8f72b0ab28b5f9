// Delete-marking: in a DEL category a message whose title holds the keyword
// gets status 'A' in its own record of DIRMES.SYS.
#ifndef VOXT_ARCHIVE_DELETE_MARK_H
#define VOXT_ARCHIVE_DELETE_MARK_H

#include "archive/host_record.h"
#include "archive/archive_run.h"
#include "platform/platform.h"

namespace voxt {

// Trace::kDeleteByKeyword. Marks the record 'A' through dirmes (open "r+b",
// positioned just past the record) when its title holds the keyword. kStopped
// when the mark could not be written (ctx.scan_stop set).
ScanStep delete_by_keyword(ArchiveRun& run, ArchiveWork& work, File& dirmes, int c);

// Trace::kMarkHostRecord. Reads the record again through dirmes (positioned
// just past it, and there again on return), and when it is still this message
// and neither 'A' nor 'K' writes its status 'A' and, with upper_title, its
// title in upper case: only the bytes that change. Reports the mark. kStopped
// when the record could not be read or written (ctx.scan_stop set).
ScanStep mark_host_record(ArchiveRun& run, ArchiveWork& work, File& dirmes, int c,
                          bool upper_title);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_DELETE_MARK_H
