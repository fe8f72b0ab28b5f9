#include "commands/operation_journal.h"

#include <string>

#include "core/services.h"
#include "index/index_update.h"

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

void journal_record(RunContext& ctx, JournalMark mark, std::string_view name, int category) {
  trace_step(ctx, Trace::kJournalRecord);
  // A full journal takes no more entries: the operation itself still runs,
  // and the index its entry was for is rebuilt whole at the end.
  if (ctx.journal.size() >= static_cast<std::size_t>(kMaxJournalEntries)) {
    note_journal_full(ctx, entry_dir(name), category);
    return;
  }
  ctx.journal.push_back(JournalEntry{mark, std::string(name)});
  const int counter = static_cast<int>(ctx.journal.size()) - 1;
  show_format(ctx, "%s  %s  %i\n", {mark_text(mark), name, counter});
  // Told now, while the report table may still have room: the operations
  // that filled the journal have filled most of it too.
  if (ctx.journal.size() == static_cast<std::size_t>(kMaxJournalEntries)) {
    note_journal_full(ctx, {}, category);
  }
}

void journal_withdraw(RunContext& ctx) {
  // Only the "R2" of a failed rename is ever withdrawn; when that entry was
  // refused by a full journal, the last entry belongs to another operation.
  if (ctx.journal.empty() || ctx.journal.back().mark != JournalMark::kRenamedTo) return;
  ctx.journal.back().name = " ";
  ctx.journal.pop_back();
}

}  // namespace voxt
