// The operation journal of a command run and the index update it drives.
//
// Entries name a file of the command category's directory, or, for a file an
// @M brought into another directory, that directory followed by the name.
// Marks (JournalMark): the file left, NEW then OLD a rename, the file came or
// its contents changed (an @M destination, an @F target).
#ifndef VOXT_INDEX_JOURNAL_H
#define VOXT_INDEX_JOURNAL_H

#include <string>
#include <string_view>

#include "server/run_context.h"

namespace voxt {

// The mark as the console line shows it: "R0" to "R3", "  " once consumed.
std::string_view mark_text(JournalMark mark);

// Adds an entry and prints "%s  %s  %i\n" (mark, name, new counter). Once the
// journal is full, the index of the command category (and of any directory
// whose entry it refuses) is rebuilt whole at the end of the run, and a line
// under category, when one is given, tells the owner.
void journal_record(RunContext& ctx, JournalMark mark, std::string_view name,
                    int category = 0);
// The last entry's name becomes " " and the counter goes back by one.
void journal_withdraw(RunContext& ctx);

// Rewrites the category's index from the journal: every file an entry names
// gets the line a rebuild would write for it now, or none when it is gone;
// every other line stays as it is.
void update_index(RunContext& ctx, int category);
// The end of a command run for category c: its index, and the index of every
// directory a move went to, brought up to date. An index whose entries the
// full journal refused is rebuilt whole instead, and the report says so.
void update_indexes(RunContext& ctx, int category);
// Rebuilds the index of category k's directory from what the directory holds
// now (the name list is read from the disk first).
void rebuild_from_directory(RunContext& ctx, int k);

}  // namespace voxt

#endif  // VOXT_INDEX_JOURNAL_H
