// The head of a command message: who sent it, and the category it names.
#ifndef VOXT_COMMANDS_INTAKE_H
#define VOXT_COMMANDS_INTAKE_H

#include <string>

#include "core/run_context.h"
#include "platform/platform.h"

namespace voxt {

struct CommandHeader {
  std::string sender;  // word 4 of line 1
  std::string key;     // word 1 of line 2
};

// Reads the two header lines of the message.
CommandHeader read_command_header(File& message);
// The category an owner's message may act on, or none.
CategorySlot find_command_category(const RunContext& ctx, const std::string& sender,
                                   const std::string& key);

}  // namespace voxt

#endif  // VOXT_COMMANDS_INTAKE_H
