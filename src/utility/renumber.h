#ifndef VOXT_UTILITY_RENUMBER_H
#define VOXT_UTILITY_RENUMBER_H

#include <string>
#include <vector>

#include "platform/platform.h"

namespace voxt {

// Runs VOXT_UTI with the arguments after the program name; gives the exit code.
int run_voxt_uti(Platform& platform, const std::vector<std::string>& args);

}  // namespace voxt

#endif  // VOXT_UTILITY_RENUMBER_H
