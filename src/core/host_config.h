// The three values the server takes from the host's INIT.SRV, by line position.
#ifndef VOXT_CORE_HOST_CONFIG_H
#define VOXT_CORE_HOST_CONFIG_H

#include <string_view>

#include "core/run_context.h"
#include "core/services.h"

namespace voxt {

inline constexpr std::string_view kHostConfigFile = "INIT.SRV";

// Fills ctx.host from counted lines 5, 6 and 14, or stops the run (the file
// does not open).
Stop read_host_configuration(RunContext& ctx);

}  // namespace voxt

#endif  // VOXT_CORE_HOST_CONFIG_H
