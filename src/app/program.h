// The program voxt as the host starts it: help, or one run.
#ifndef VOXT_APP_PROGRAM_H
#define VOXT_APP_PROGRAM_H

#include <string>
#include <vector>

#include "platform/platform.h"

namespace voxt {

// --help, -h and --version of voxt, unless a file of that name exists (the
// argument is then the message of a command run). True when handled; the
// exit code is then 0.
bool voxt_help(Platform& platform, const std::vector<std::string>& args);

// The whole program: help, or the run; a run stopped outside a host system
// directory leaves no VOXT.LCK behind.
int voxt_main(Platform& platform, const std::vector<std::string>& args);

}  // namespace voxt

#endif  // VOXT_APP_PROGRAM_H
