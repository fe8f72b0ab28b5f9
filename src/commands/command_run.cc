#include "commands/command_run.h"

#include "commands/command_lines.h"
#include "commands/intake.h"
#include "commands/operations.h"
#include "index/index_update.h"

namespace voxt {

bool CommandRun::run_message(File& message) {
  const CommandHeader header = read_command_header(message);
  const CategorySlot category = find_command_category(ctx_, header.sender, header.key);
  if (!category.is_none()) {
    // A run killed from here on is finished by the next one.
    record_.start(category);
    Operations operations(ctx_, journal_, record_, category, header.sender);
    run_command_lines(ctx_, message, operations, record_);
  }
  // A read error is no end of the message: what follows it was not done.
  const bool read_whole = !message.error();
  message.close().ignore_error();
  if (category.is_none()) return read_whole;
  // The steps' lines on disk before anything flushes the steps.
  record_.flush();
  update_indexes(ctx_, journal_.view(), category);
  // What the commands changed, alone, is cheaper to flush than the whole
  // file system when that is busy. The owner's report goes with the record.
  record_.done(flush_command_changes(ctx_, journal_.view(), category));
  return read_whole;
}

}  // namespace voxt
