// Category matching: the first category whose two filters accept the record's
// sender and recipient takes it.
#ifndef VOXT_ARCHIVE_MATCH_H
#define VOXT_ARCHIVE_MATCH_H

#include <string_view>

#include "archive/archive_run.h"
#include "archive/host_record.h"

namespace voxt {

// A filter accepts a value equal to it byte for byte, or any value when its
// first character is '*'.
bool filter_accepts(std::string_view filter, std::string_view value);

// Trace::kMatchCategory. The category of the record, or kNoSlot; creates
// its directory on first use (a temporary failure to create it stops the
// scan: kNoSlot, run.scan.stop set).
CategorySlot match_category(ArchiveRun& run, ArchiveWork& work);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_MATCH_H
