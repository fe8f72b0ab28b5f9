// The steps of the archive run that the scan calls for one eligible record.
#ifndef VOXT_ARCHIVE_ARCHIVE_STEPS_H
#define VOXT_ARCHIVE_ARCHIVE_STEPS_H

#include <string>

#include "archive/host_record.h"
#include "platform/platform.h"
#include "server/run_context.h"

namespace voxt {

// trace 28. The category of the record, or -1; creates its directory on first
// use (a temporary failure to create it stops the scan: -1, ctx.scan_stop set).
int match_category(RunContext& ctx, ArchiveWork& work);
// What archive_message did with the record.
enum class [[nodiscard]] Archived {
  kNoHostFile,   // the host's message file does not open: reported, nothing done
  kDone,         // archived, or refused and reported
  kScanStopped,  // a temporary failure stopped the scan here (see stop_scan_at)
};

// trace 26.
Archived archive_message(RunContext& ctx, ArchiveWork& work, int c);
// Notes the temporary failure (error on path) that stops the scan at the
// record in work: ctx.scan_stop, a line for the owner of c, one console
// line (no line for the owner when report is false: the caller wrote one).
void stop_scan_at(RunContext& ctx, const ArchiveWork& work, int c, int error,
                  const std::string& path, bool report = true);
// trace 10. Marks the record 'A' through dirmes (open "r+b", positioned just
// past the record) when its title holds the keyword. 0, or 1 when the mark
// could not be written (the scan stops at the record, ctx.scan_stop set).
int delete_by_keyword(RunContext& ctx, ArchiveWork& work, File& dirmes, int c);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_ARCHIVE_STEPS_H
