// The four file operations of a command message, run on the archive directory
// of one category on behalf of its owner. Every outcome becomes a report line
// of the category; what the index must learn goes to the operation journal.
#ifndef VOXT_COMMANDS_OPERATIONS_H
#define VOXT_COMMANDS_OPERATIONS_H

#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"

namespace voxt {

// Longest name a command line may give; a longer one names no file.
inline constexpr std::size_t kMaxCommandName = 29;

// Names are those of the command line (1 to 5, upper case, in order); sender is
// the call sign of the message header.

// @D: deletes, from the last name to the first, each file the server wrote.
void command_delete(RunContext& ctx, const std::vector<std::string>& names, int c,
                    std::string_view sender);
// @F: appends the files named 2 to k, in text mode, to the file named 1.
void command_join(RunContext& ctx, const std::vector<std::string>& names, int c,
                  std::string_view sender);
// @M: moves the file named k - 1 into the archive directory of a category of
// the sender, as the destination named k.
void command_move(RunContext& ctx, const std::vector<std::string>& names, int c,
                  std::string_view sender);
// @R: renames the file named k - 1 to the name k.
void command_rename(RunContext& ctx, const std::vector<std::string>& names, int c,
                    std::string_view sender);

// True for a name that may designate a file of an archive directory: not
// empty, at most kMaxCommandName characters, no ':', '/', '\' or control
// character, and not made of dots only.
bool is_plain_file_name(std::string_view name);

// True for a name no command may give in category c's directory, in any
// role: one that is no plain file name, or one the server keeps for itself
// there (its index, the update's work file, its temporary files), in any
// case.
bool is_refused_name(const RunContext& ctx, int c, std::string_view name);

// True for a name a DOS machine holds as it is: 8.3 (one to eight
// characters, then at most one '.' and one to three), DOS's own characters
// (letters, digits, bytes from 0x80 and ! # $ % & ' ( ) - @ ^ _ ` { } ~),
// and no device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9) whatever
// its extension.
bool is_dos_name(std::string_view name);

// The path an @M destination may be written to: a category of the sender's
// directory followed by a plain file name. Empty when the destination is
// anywhere else.
std::string allowed_move_destination(const RunContext& ctx, std::string_view destination,
                                     std::string_view sender);

}  // namespace voxt

#endif  // VOXT_COMMANDS_OPERATIONS_H
