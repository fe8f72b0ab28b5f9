// The purge by age: loads a directory's name list from the directory and
// deletes the files the server wrote (time 00:00:00) once older than the
// category's retention.
#ifndef VOXT_ARCHIVE_PURGE_H
#define VOXT_ARCHIVE_PURGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive_run.h"

#include "core/run_context.h"
#include "platform/platform.h"
#include "report/spool_writer.h"

namespace voxt {

// Day number on the calendar of 30-day months and 360-day years.
std::int32_t day_number(int year, int month, int day);

// The leading decimal digits of keep_months (0 when there are none).
int keep_months_value(const Category& category);

// The retention of the category's directory: categories that share it keep a
// file as long as any of them would keep it (0, for ever, when one says 0).
int directory_keep_months(const RunContext& ctx, CategorySlot c);

// Trace::kPurgeDirectory. Lists the directory into the name list and deletes
// the expired files. 0, or the errno-like cause when the directory could not be
// listed whole or an expired file could not be deleted for a cause that may
// pass (the list is then marked incomplete, failed_path names what failed).
// Each deletion and its line go on spool first. Given the writer, a
// directory that keeps no slot order has its deletions wait among its
// archives, their lines told (name_written_archives deletes them after one
// flush).
int purge_directory(RunContext& ctx, SpoolWriter& spool, CategorySlot c,
                    std::string* failed_path = nullptr,
                    ArchiveWriter* writer = nullptr);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_PURGE_H
