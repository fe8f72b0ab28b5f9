// The index update the operation journal of a command run drives
// (commands/operation_journal.h records the entries).
//
// Entries name a file of the command category's directory, or, for a file an
// @M brought into another directory, that directory followed by the name.
// Marks (JournalMark): the file left, NEW then OLD a rename, the file came or
// its contents changed (an @M destination, an @F target).
#ifndef VOXT_INDEX_INDEX_UPDATE_H
#define VOXT_INDEX_INDEX_UPDATE_H

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/run_context.h"

namespace voxt {

// What an operation of the command run did to a file, for the index update.
enum class JournalMark : std::int8_t {
  kLeft,         // R0: the file went
  kRenamedFrom,  // R1: the old name of a rename, after its kRenamedTo
  kRenamedTo,    // R2: the new name of a rename
  kChanged,      // R3: the file came or its contents changed
  kConsumed,     // "  ": taken already, passed over
};

struct JournalEntry {
  JournalMark mark = JournalMark::kConsumed;
  std::string name;
};

// What the operation journal holds, as the update reads it.
struct JournalView {
  std::span<const JournalEntry> entries;
  // The directories whose entries a full journal refused ("" for the
  // command category's own): their indexes are rebuilt whole.
  std::span<const std::string> refused;
};

// The directory part of an entry's name, with its '/': empty for a file of the
// command category's own directory.
std::string_view entry_dir(std::string_view name);
// Tells the owner of category that the index of dir ("" for the category's
// own directory) is rebuilt whole at the end of the run.
void report_rebuilt_whole(RunContext& ctx, std::string_view dir, CategorySlot category);

// Rewrites the category's index from the journal: every file an entry names
// gets the line a rebuild would write for it now, or none when it is gone;
// every other line stays as it is.
void update_index(RunContext& ctx, const JournalView& journal, CategorySlot category);
// The end of a command run for category c: its index, and the index of every
// directory a move went to, brought up to date. An index whose entries the
// full journal refused is rebuilt whole instead, and the report says so.
void update_indexes(RunContext& ctx, const JournalView& journal, CategorySlot category);
// Rebuilds the index of category k's directory from what the directory holds
// now (the name list is read from the disk first). True when the directory
// was left pending: work left to a later archive run.
bool rebuild_from_directory(RunContext& ctx, CategorySlot k);
// After update_indexes: flushes what the command run for category changed,
// and that alone: the names and the index of its directory and of every
// directory the journal names or refused (the data of each file a command
// wrote was flushed by its own step). False when that is not all the run
// changed (a whole rebuild on a volume that keeps slot order moves files) or
// a flush failed: then only a flush of everything will do.
bool flush_command_changes(RunContext& ctx, const JournalView& journal, CategorySlot category);

}  // namespace voxt

#endif  // VOXT_INDEX_INDEX_UPDATE_H
