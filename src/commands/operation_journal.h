// The operation journal of a command run: what each operation did to which
// file, for the index update at the end of the run (index/index_update.h).
#ifndef VOXT_COMMANDS_OPERATION_JOURNAL_H
#define VOXT_COMMANDS_OPERATION_JOURNAL_H

#include <string_view>

#include "core/run_context.h"

namespace voxt {

// The mark as the console line shows it: "R0" to "R3", "  " once consumed.
std::string_view mark_text(JournalMark mark);

// Adds an entry and prints "%s  %s  %i\n" (mark, name, new counter). Once the
// journal is full, the index of the command category (and of any directory
// whose entry it refuses) is rebuilt whole at the end of the run, and a line
// under category, when one is given, tells the owner.
void journal_record(RunContext& ctx, JournalMark mark, std::string_view name, int category = 0);
// The last entry's name becomes " " and the counter goes back by one.
void journal_withdraw(RunContext& ctx);

}  // namespace voxt

#endif  // VOXT_COMMANDS_OPERATION_JOURNAL_H
