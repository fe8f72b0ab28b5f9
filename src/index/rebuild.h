#ifndef VOXT_INDEX_REBUILD_H
#define VOXT_INDEX_REBUILD_H

#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "report/spool_writer.h"

namespace voxt {

// Directories whose index rebuild failed (disk full, I/O error), kept in the
// system directory until a later run rebuilds them.
inline constexpr std::string_view kPendingIndexFile = "VOXTIDX.PND";

// The temporary file the pending list is written in, beside it.
std::string pending_temp_path();

// An index written under its temporary name, waiting to replace the old one.
struct RebuiltIndex {
  CategorySlot category;
  std::string temp;
  std::string index_path;
  std::string path_dir;
};

// What the archive run lends the rebuild: its spool, on which a move and
// its line go before the move is made, and the index facts of the archives
// it wrote, by name list, taken instead of reading each archive back.
struct RebuildHelp {
  SpoolWriter* spool = nullptr;
  const PerSlot<std::string>* written_facts = nullptr;
};
// Trace::kRebuildIndex. Rebuilds the .IDX of the category's directory from its
// name list. On a volume that keeps slot order (FAT) it makes the index the
// first entry a search of the directory gives; elsewhere it replaces the index
// whole and touches nothing else. A failed rebuild leaves the directory
// pending, and gives true: work left to a later run. With later, an index
// that would replace the old one whole is only written, unflushed, and added
// to later for install_rebuilt_indexes.
[[nodiscard]] bool rebuild_index(RunContext& ctx, CategorySlot category,
                                 std::vector<RebuiltIndex>* later = nullptr,
                                 const RebuildHelp& help = {});
// One flush for all the indexes of later, then each replaces its old index
// (failures reported, left pending), and the pending list is written once.
// True when one was left pending.
[[nodiscard]] bool install_rebuilt_indexes(RunContext& ctx,
                                           const std::vector<RebuiltIndex>& rebuilt);
// A file of the category's directory (or the directory itself) could not be
// read: its owner and the console are told, and the directory stays pending
// for the next archive run. True when it stays pending (it exists).
bool leave_index_pending(RunContext& ctx, CategorySlot category, const std::string& dir,
                         const std::string& path, int error);
// After a failure to update the directory's index (told already): the
// directory stays pending for the next archive run, which rebuilds it whole;
// not for a link planted under the index's names (ELOOP), left as it is.
// True when it stays pending.
bool keep_index_pending(RunContext& ctx, const std::string& dir, int error);
// Before the rebuilds of an archive run: flags a category of every directory
// left pending, with its names read from the directory when no message of the
// run went there.
void flag_pending_indexes(RunContext& ctx);

}  // namespace voxt

#endif  // VOXT_INDEX_REBUILD_H
