#ifndef VOXT_CORE_STAMP_H
#define VOXT_CORE_STAMP_H

#include <string>
#include <string_view>

#include "core/run_context.h"

namespace voxt {

// Trace::kStampFile. Sets the file's time of day to 00:00:00, keeping its date
// (the mark of a file the server wrote). Texts kCannotReadDate and
// kCannotWriteDate after the path when the stamp cannot be read or set.
void stamp_file(RunContext& ctx, std::string_view path);

}  // namespace voxt

#endif  // VOXT_CORE_STAMP_H
