#include "commands/operation_journal.h"

#include <algorithm>
#include <string>

#include "core/services.h"

namespace voxt {

std::string_view mark_text(JournalMark mark) {
  switch (mark) {
    case JournalMark::kLeft: return "R0";
    case JournalMark::kRenamedFrom: return "R1";
    case JournalMark::kRenamedTo: return "R2";
    case JournalMark::kChanged: return "R3";
    case JournalMark::kConsumed: break;
  }
  return "  ";
}

void OperationJournal::note_full(std::string_view dir, CategorySlot category) {
  if (std::find(refused_.begin(), refused_.end(), dir) != refused_.end()) return;
  refused_.emplace_back(dir);
  report_rebuilt_whole(ctx_, dir, category);
}

void OperationJournal::record(JournalMark mark, std::string_view name, CategorySlot category) {
  trace_step(ctx_, Trace::kJournalRecord);
  // A full journal takes no more entries: the operation itself still runs,
  // and the index its entry was for is rebuilt whole at the end.
  if (entries_.size() >= static_cast<std::size_t>(kMaxJournalEntries)) {
    note_full(entry_dir(name), category);
    return;
  }
  entries_.push_back(JournalEntry{mark, std::string(name)});
  const int counter = static_cast<int>(entries_.size()) - 1;
  show_format(ctx_, "%s  %s  %i\n", {mark_text(mark), name, counter});
  // Told now, while the report table may still have room: the operations
  // that filled the journal have filled most of it too.
  if (entries_.size() == static_cast<std::size_t>(kMaxJournalEntries)) note_full({}, category);
}

void OperationJournal::withdraw() {
  // Only the "R2" of a failed rename is ever withdrawn; when that entry was
  // refused by a full journal, the last entry belongs to another operation.
  if (entries_.empty() || entries_.back().mark != JournalMark::kRenamedTo) return;
  entries_.back().name = " ";
  entries_.pop_back();
}

}  // namespace voxt
