#ifndef VOXT_INDEX_REBUILD_H
#define VOXT_INDEX_REBUILD_H

#include <string_view>

#include "server/run_context.h"

namespace voxt {

// trace 17. Rebuilds the .IDX of the category's directory from its name list
// and makes it the first entry a search of the directory gives.
void rebuild_index(RunContext& ctx, int category);
// trace 15. Moves a file of the directory to another slot; 0 moved, 1 not.
int move_to_end(RunContext& ctx, std::string_view dir, std::string_view name, int category);
// After a run killed during a move: gives a file that lives only as its copy
// temp.$$$ its name and stamp back. 1 when a file was given back.
int recover_move(RunContext& ctx, std::string_view dir);

}  // namespace voxt

#endif  // VOXT_INDEX_REBUILD_H
