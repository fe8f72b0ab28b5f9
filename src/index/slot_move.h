// The move of a file out of its slot of a directory that keeps slot order
// (FAT), so that the index can take the first one: the file is copied to
// temp.$$$, a note beside it keeps its name and stamp, the file is deleted,
// then the copy takes its name and stamp back. A run killed in between
// leaves the note, from which the next run gives the file back.
#ifndef VOXT_INDEX_SLOT_MOVE_H
#define VOXT_INDEX_SLOT_MOVE_H

#include <string>
#include <string_view>

#include "core/run_context.h"

namespace voxt {

// The copy's name in the directory while the file is out of its slot.
inline constexpr std::string_view kMoveTemp = "temp.$$$";

// A file on its way out of its slot: the copy under the temporary name holds
// its bytes, and the file itself is deleted.
struct PendingMove {
  std::string source;
  std::string temp;
  std::string dir;
  DosDate date = 0;
  DosTime time = 0;
};

// Trace::kMoveToEnd. Copies the file to the temporary name and deletes it.
// False, reported under category, when the file stays where it was.
bool start_move(RunContext& ctx, std::string_view dir, std::string_view name, CategorySlot category,
                PendingMove& move);
// Gives the copy the file's name and its date and time back, and reports
// Text::kMovedToEnd; the line goes on the spool unless spooled says it is
// there already. False, reported, when the copy keeps the bytes.
bool finish_move(RunContext& ctx, const PendingMove& move, CategorySlot category,
                 bool spooled = true);
// Trace::kMoveToEnd. Moves a file of the directory to another slot; true when
// moved.
bool move_to_end(RunContext& ctx, std::string_view dir, std::string_view name,
                 CategorySlot category);
// After a run killed during a move: gives a file that lives only as its copy
// temp.$$$ its name and stamp back. True when a file was given back.
// With index_path, a move cut short after its file left the first slot
// claims that slot for the index first, as the rebuild would have.
bool recover_move(RunContext& ctx, std::string_view dir, std::string_view index_path = {});

}  // namespace voxt

#endif  // VOXT_INDEX_SLOT_MOVE_H
