// The archive writer: finds the host's file of a message, has the file named
// and writes it into the category's directory.
#ifndef VOXT_ARCHIVE_WRITER_H
#define VOXT_ARCHIVE_WRITER_H

#include <string>

#include "archive/archive_run.h"
#include "archive/host_record.h"
#include "platform/platform.h"

namespace voxt {

// What archive_message did with the record.
enum class [[nodiscard]] Archived{
    kNoHostFile,  // the host's message file does not open: nothing done (reported,
                  // or the scan stopped)
    kDone,        // archived, refused and reported, or the scan stopped (run.scan.stop)
};

// Trace::kArchiveMessage.
Archived archive_message(ArchiveRun& run, ArchiveWork& work, CategorySlot c);

// Trace::kBuildMessageFilePath. Sets work.message_file_path: mail_dir, its last
// component, the last digit of the number, "\", "M_" and the number padded to
// six digits, ".MES".
void build_message_file_path(RunContext& ctx, ArchiveWork& work, CategorySlot c);

// Trace::kWriteArchive. Writes the archive file path_dir + archive_name from
// the host file (positioned at the start of the text), stamps it and reports
// it, or drops it when it is no larger than run.min_archive_size. A
// temporary failure stops the scan (run.scan.stop).
void write_archive(ArchiveRun& run, ArchiveWork& work, CategorySlot c, File& host);

// Where no slot order is kept, the end of the scan: one flush for the
// archives written and the spool, then each takes its name in the spool's
// order. A failed rename is told as it would have been during the scan; one
// that stops the scan leaves the archives after it to the next run. kFatal
// when the flush failed (the next run finishes the renames).
Stop name_written_archives(ArchiveRun& run);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_WRITER_H
