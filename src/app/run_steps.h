// The steps of the two runs, for run.cc and its tests.
#ifndef VOXT_APP_RUN_STEPS_H
#define VOXT_APP_RUN_STEPS_H

#include <cstdint>
#include <string>
#include <vector>

#include "commands/command_run.h"
#include "core/run_context.h"
#include "core/services.h"

namespace voxt {

// The value of the "F" option: 0 becomes the default 500.
std::int16_t parse_min_size(const std::string& text);
// Trace::kReserveWorkingStorage and Trace::kReserveCommonStorage, the report
// table, the operation journal of commands (the command run), the name lists
// (archive run); or stop_out_of_memory.
Stop reserve_working_storage(RunContext& ctx, CommandRun* commands = nullptr);

// The server's own files in the system directory and the host's import
// file, which a run takes only as regular files: those of the command run,
// or of the archive run.
std::vector<std::string> own_file_names(const RunContext& ctx, bool command_run);

// The longest wait for the run lock VOXT.LCK.
inline constexpr int kLockTimeoutSeconds = 600;
// The wait for the lock: a shorter one given as decimal seconds (the value of
// VOXT_LOCK_TIMEOUT), else kLockTimeoutSeconds.
int lock_timeout_seconds(const char* text);
// run_voxt with the given wait for the lock.
int run_server(Platform& platform, const std::vector<std::string>& args, int lock_timeout);

}  // namespace voxt

#endif  // VOXT_APP_RUN_STEPS_H
