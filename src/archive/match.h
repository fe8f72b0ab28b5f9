// Category matching: the first category whose two filters accept the record's
// sender and recipient takes it (match_category, in archive/archive_steps.h).
#ifndef VOXT_ARCHIVE_MATCH_H
#define VOXT_ARCHIVE_MATCH_H

#include <string_view>

#include "archive/archive_steps.h"

namespace voxt {

// A filter accepts a value equal to it byte for byte, or any value when its
// first character is '*'.
bool filter_accepts(std::string_view filter, std::string_view value);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_MATCH_H
