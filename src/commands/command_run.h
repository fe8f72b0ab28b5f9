// The command run: one command message, run on the directory of the
// sender's category. It owns what only it uses: the operation journal and
// the record of the run in progress; the shared context holds the rest.
#ifndef VOXT_COMMANDS_COMMAND_RUN_H
#define VOXT_COMMANDS_COMMAND_RUN_H

#include "commands/command_record.h"
#include "commands/operation_journal.h"
#include "core/run_context.h"
#include "platform/platform.h"

namespace voxt {

class CommandRun {
 public:
  explicit CommandRun(RunContext& ctx) : ctx_(ctx), journal_(ctx), record_(ctx) {}

  // Room for a full journal; throws std::bad_alloc.
  void reserve() { journal_.reserve(); }
  // Finishes what a killed command run left, through this run's record.
  RecordFound recover_killed_run() { return record_.recover(); }
  // Reads the command message up to /EX and closes it, runs the commands of
  // an authorised sender, updates the index and mails the report. False
  // when a read of the message failed: the commands after it were not done.
  bool run_message(File& message);

  const OperationJournal& journal() const { return journal_; }

 private:
  RunContext& ctx_;
  OperationJournal journal_;
  CommandRecord record_;
};

}  // namespace voxt

#endif  // VOXT_COMMANDS_COMMAND_RUN_H
