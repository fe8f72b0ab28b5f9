// The 57 texts of VOXT585.MSG, read once at the start of both runs.
#ifndef VOXT_CORE_CATALOGUE_H
#define VOXT_CORE_CATALOGUE_H

#include <string_view>

#include "core/run_context.h"
#include "core/services.h"

namespace voxt {

inline constexpr std::string_view kMessageFile = "VOXT585.MSG";

// Trace::kLoadMessageCatalogue. Fills ctx.catalogue, or stops the run.
Stop load_message_catalogue(RunContext& ctx);

}  // namespace voxt

#endif  // VOXT_CORE_CATALOGUE_H
