#include "commands/intake.h"

#include <vector>

#include "commands/command_lines.h"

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

CommandHeader read_command_header(File& message) {
  CommandHeader header;
  header.sender = header_word(message, 3);
  header.key = header_word(message, 0);
  return header;
}

CategorySlot find_command_category(const RunContext& ctx, const std::string& sender,
                                   const std::string& key) {
  // A missing header authorises nothing, whatever the categories hold.
  if (sender.empty()) return kNoSlot;
  for (const CategorySlot k : ctx.loaded_slots()) {
    const Category& cat = ctx.category(k);
    if (cat.owner == sender && cat.to_filter == key) return k;
  }
  return kNoSlot;
}

}  // namespace voxt
