// The parts a command run gives its operations, for the tests that run
// the operations alone.
#ifndef VOXT_COMMANDS_OPERATIONS_TEST_SUPPORT_H
#define VOXT_COMMANDS_OPERATIONS_TEST_SUPPORT_H

#include <string_view>
#include <vector>

#include "commands/command_record.h"
#include "commands/operation_journal.h"
#include "commands/operations.h"
#include "core/run_context.h"

namespace voxt::test {

// The journal and the record a command run gives its operations, over a
// test's context.
struct CommandParts {
  explicit CommandParts(RunContext& context) : ctx(context), journal(context), record(context) {}
  Operations on(int c, std::string_view sender) {
    return Operations(ctx, journal, record, CategorySlot(c), sender);
  }
  const std::vector<JournalEntry>& entries() const { return journal.entries(); }

  RunContext& ctx;
  OperationJournal journal;
  CommandRecord record;
};

}  // namespace voxt::test

#endif  // VOXT_COMMANDS_OPERATIONS_TEST_SUPPORT_H
