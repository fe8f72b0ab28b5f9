#ifndef VOXT_COMMANDS_INTAKE_H
#define VOXT_COMMANDS_INTAKE_H

#include <string>

#include "core/run_context.h"
#include "platform/platform.h"

namespace voxt {

// Reads the command message up to /EX and closes it, runs the commands of an
// authorised sender, updates the index and mails the report. False when a
// read of the message failed: the commands after it were not done.
bool run_command_message(RunContext& ctx, File& message);
// The category an owner's message may act on, or 0.
int find_command_category(const RunContext& ctx, const std::string& sender, const std::string& key);

}  // namespace voxt

#endif  // VOXT_COMMANDS_INTAKE_H
