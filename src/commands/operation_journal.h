// The operation journal of a command run: what each operation did to which
// file, for the index update at the end of the run (index/index_update.h).
#ifndef VOXT_COMMANDS_OPERATION_JOURNAL_H
#define VOXT_COMMANDS_OPERATION_JOURNAL_H

#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "index/index_update.h"

namespace voxt {

inline constexpr int kMaxJournalEntries = 500;

// The mark as the console line shows it: "R0" to "R3", "  " once consumed.
std::string_view mark_text(JournalMark mark);

class OperationJournal {
 public:
  explicit OperationJournal(RunContext& ctx) : ctx_(ctx) {}

  // Room for a full journal; throws std::bad_alloc.
  void reserve() { entries_.reserve(static_cast<std::size_t>(kMaxJournalEntries)); }

  // Adds an entry and prints "%s  %s  %i\n" (mark, name, new counter). Once
  // the journal is full, the index of the command category (and of any
  // directory whose entry it refuses) is rebuilt whole at the end of the
  // run, and a line under category, when one is given, tells the owner.
  void record(JournalMark mark, std::string_view name, CategorySlot category = kNoSlot);
  // The last entry's name becomes " " and the counter goes back by one.
  void withdraw();

  // The counter is entries().size() - 1.
  const std::vector<JournalEntry>& entries() const { return entries_; }
  // The directories whose entries a full journal refused ("" for the command
  // category's own), in the order refused.
  const std::vector<std::string>& refused() const { return refused_; }
  JournalView view() const { return JournalView{entries_, refused_}; }

 private:
  // A full journal refused an entry of dir: told once per directory.
  void note_full(std::string_view dir, CategorySlot category);

  RunContext& ctx_;
  std::vector<JournalEntry> entries_;
  std::vector<std::string> refused_;
};

}  // namespace voxt

#endif  // VOXT_COMMANDS_OPERATION_JOURNAL_H
