// Delete-marking: in a DEL category a message whose title holds the keyword
// gets status 'A' in its own record of DIRMES.SYS.
#ifndef VOXT_ARCHIVE_DELETE_MARK_H
#define VOXT_ARCHIVE_DELETE_MARK_H

#include "archive/archive_run.h"
#include "archive/host_record.h"
#include "platform/platform.h"

namespace voxt {

// Trace::kDeleteByKeyword. Marks the record 'A' through dirmes (open "r+b",
// positioned just past the record) when its title holds the keyword. A mark
// that could not be written stops the scan (run.scan.stop).
void delete_by_keyword(ArchiveRun& run, ArchiveWork& work, File& dirmes, CategorySlot c);

// Trace::kMarkHostRecord. Reads the record again through dirmes (positioned
// just past it, and there again on return), and when it is still this message
// and neither 'A' nor 'K' writes its status 'A' and, with upper_title, its
// title in upper case: only the bytes that change. Reports the mark. A record
// that could not be read or written stops the scan (run.scan.stop).
void mark_host_record(ArchiveRun& run, ArchiveWork& work, File& dirmes, CategorySlot c,
                      bool upper_title);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_DELETE_MARK_H
