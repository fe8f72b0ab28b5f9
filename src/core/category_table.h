// The categories of VOXT585.PAR: what is archived, where, how and for whom.
#ifndef VOXT_CORE_CATEGORY_TABLE_H
#define VOXT_CORE_CATEGORY_TABLE_H

#include <string_view>

#include "core/run_context.h"
#include "core/services.h"

namespace voxt {

inline constexpr std::string_view kParameterFile = "VOXT585.PAR";

// Trace::kLoadCategoryTable. Fills slots 1..n of ctx.categories (and, in the
// archive run, the shared name lists), with ctx.category_count = n; or stops
// the run.
Stop load_category_table(RunContext& ctx);

}  // namespace voxt

#endif  // VOXT_CORE_CATEGORY_TABLE_H
