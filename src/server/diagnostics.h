// Lines for the sysop on standard error: why a run stopped or did nothing.
// The host reads only standard output, the files and the exit code, so none
// of these change what it sees.
#ifndef VOXT_SERVER_DIAGNOSTICS_H
#define VOXT_SERVER_DIAGNOSTICS_H

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "server/run_context.h"

namespace voxt {

// The reason of a failed open from the platform's last error.
std::string failure_reason(const Platform& platform);

// "voxt: cannot open 'PATH': REASON; see voxt(1)" for the message file of a
// command run.
void tell_unopened_message(RunContext& ctx, std::string_view path);
// One line naming one of the server's own files (INIT.SRV, VOXT585.PAR,
// VOXT585.MSG), its full path and the reason. read_failed: it opened but a
// read failed.
void tell_unreadable_file(RunContext& ctx, std::string_view name, bool read_failed = false);
// After an archive run: when messages were dropped for their size and none
// was archived, how many and why.
void tell_all_dropped(RunContext& ctx);

// --help, -h and --version of voxt, unless a file of that name exists (the
// argument is then the message of a command run). True when handled; the
// exit code is then 0.
bool voxt_help(Platform& platform, const std::vector<std::string>& args);

// The whole program: help, or the run; a run stopped outside a host system
// directory leaves no VOXT.LCK behind.
int voxt_main(Platform& platform, const std::vector<std::string>& args);

}  // namespace voxt

#endif  // VOXT_SERVER_DIAGNOSTICS_H
