// The command lines of a command message, from line 3 up to the line /EX.
#ifndef VOXT_COMMANDS_COMMAND_LINES_H
#define VOXT_COMMANDS_COMMAND_LINES_H

#include <string>
#include <string_view>
#include <vector>

#include "commands/command_record.h"
#include "commands/operations.h"
#include "core/run_context.h"
#include "platform/platform.h"

namespace voxt {

// One read of the message: at most 79 characters, a longer line comes in parts.
inline constexpr std::size_t kCommandLineLimit = 80;

// Reads the next line of the message (or part of one) upper-cased (a-z only).
// False at the end of the file.
bool read_command_line(File& message, std::string& line);
// The words of a line, separated by blanks, tabs and the line end; at most
// max_words of them.
std::vector<std::string> split_words(std::string_view line, std::size_t max_words);
// The line without its line end, cut to 20 characters, then " ..".
std::string cut_line(std::string_view line);
// Reads and runs the command lines through operations up to the line /EX or
// the end of the file, the report lines of each on the record.
void run_command_lines(RunContext& ctx, File& message, Operations& operations,
                       CommandRecord& record);

}  // namespace voxt

#endif  // VOXT_COMMANDS_COMMAND_LINES_H
