// The entry of the server: the choice of run from the arguments, the storage,
// and the fixed order of the archive run and the command run.
#ifndef VOXT_APP_RUN_H
#define VOXT_APP_RUN_H

#include <string>
#include <vector>

#include "platform/platform.h"

namespace voxt {

// Runs VOXT with the arguments after the program name; gives the exit code.
int run_voxt(Platform& platform, const std::vector<std::string>& args);

}  // namespace voxt

#endif  // VOXT_APP_RUN_H
