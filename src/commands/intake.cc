#include "commands/intake.h"

#include "commands/command_lines.h"
#include "commands/command_record.h"
#include "index/index_update.h"

namespace voxt {

namespace {

// The n-th word (0-based) of the next header line; empty when the file ended
// or the line has fewer words.
std::string header_word(File& message, std::size_t n) {
  std::string line;
  if (!read_command_line(message, line)) return {};
  std::vector<std::string> words = split_words(line, n + 1);
  return words.size() > n ? words[n] : std::string();
}

}  // namespace

int find_command_category(const RunContext& ctx, const std::string& sender,
                          const std::string& key) {
  // A missing header authorises nothing, whatever the categories hold.
  if (sender.empty()) return 0;
  const int count = ctx.last_slot();
  for (int k = 1; k <= count; ++k) {
    const Category& cat = ctx.category(k);
    if (cat.owner == sender && cat.to_filter == key) return k;
  }
  return 0;
}

bool run_command_message(RunContext& ctx, File& message) {
  const std::string sender = header_word(message, 3);
  const std::string key = header_word(message, 0);
  const int category = find_command_category(ctx, sender, key);
  if (category != 0) {
    // A run killed from here on is finished by the next one.
    record_commands_start(ctx, category);
    run_command_lines(ctx, message, category, sender);
  }
  // A read error is no end of the message: what follows it was not done.
  const bool read_whole = !message.error();
  message.close().ignore_error();
  if (category == 0) return read_whole;
  // The steps' lines on disk before anything flushes the steps.
  record_flush(ctx);
  update_indexes(ctx, category);
  // What the commands changed, alone, is cheaper to flush than the whole
  // file system when that is busy. The owner's report goes with the record.
  record_commands_done(ctx, flush_command_changes(ctx, category));
  return read_whole;
}

}  // namespace voxt
