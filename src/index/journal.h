#ifndef VOXT_INDEX_JOURNAL_H
#define VOXT_INDEX_JOURNAL_H

#include <optional>
#include <string>
#include <string_view>

#include "server/run_context.h"

namespace voxt {

// Adds an entry and prints "%s  %s  %i\n" (mark, name, new counter).
void journal_record(RunContext& ctx, std::string_view mark, std::string_view name);
// The last entry's name becomes " " and the counter goes back by one.
void journal_withdraw(RunContext& ctx);
// Rewrites the category's index from the journal.
void update_index(RunContext& ctx, int category);
// trace 33. The line to write for one index line; nullopt drops it.
std::optional<std::string> update_index_line(RunContext& ctx, std::string_view line, int category);

}  // namespace voxt

#endif  // VOXT_INDEX_JOURNAL_H
