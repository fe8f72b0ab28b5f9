#include "commands/command_lines.h"

#include "platform/text.h"
#include "report/report_table.h"

namespace voxt {

bool read_command_line(File& message, std::string& line) {
  if (!message.read_line(line, kCommandLineLimit)) return false;
  // The line is a C string: a NUL ends it, and only its line end is kept.
  if (const std::size_t nul = line.find('\0'); nul != std::string::npos) {
    const bool ended = line.back() == '\n';
    line.resize(nul);
    if (ended) line += '\n';
  }
  upper_case(line);
  return true;
}

std::vector<std::string> split_words(std::string_view line, std::size_t max_words) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (words.size() < max_words) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\n')) ++i;
    if (i >= line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n') ++i;
    words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::string cut_line(std::string_view line) {
  // Only a line end goes: the last line of a file may have none.
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::string cut(line.substr(0, 20));
  cut += " ..";
  return cut;
}

namespace {

// Commands of a group wait to be run until the group ends; past this many
// the group ends all the same.
constexpr std::size_t kGroupLimit = 1000;

}  // namespace

void run_command_lines(RunContext& ctx, File& message, Operations& operations,
                       CommandRecord& record) {
  const CategorySlot c = operations.category();
  // Consecutive commands on names of their own wait as a group, whose
  // lines reach the record in one flush before the first of them.
  StepGroup group;
  auto joins = [&](char letter, const std::vector<std::string>& names) {
    return group.commands.size() < kGroupLimit && operations.announce(letter, names, group);
  };
  std::string line;
  // A file that ends before /EX ends the commands all the same.
  while (read_command_line(message, line)) {
    // Without a line end only at the end of the file: a part is 79 long.
    if (line == "/EX\n" || line == "/EX") break;
    if (line.empty() || line.front() != '@') continue;
    std::vector<std::string> words = split_words(line, 6);
    if (words.size() < 2) {
      operations.run_group(group);
      add_report_line(ctx, {cut_line(line), " ", ctx.message(Text::kIncompleteCommand), "\n", c});
      continue;
    }
    const std::string& command = words.front();
    const char letter = command.size() >= 2 ? command[1] : '\0';
    const std::vector<std::string> names(words.begin() + 1, words.end());
    if (joins(letter, names)) continue;
    // Taken by the group, or checked against the names it will leave: the
    // group goes first, then the command alone or in a new group.
    const bool after_group = !group.commands.empty();
    operations.run_group(group);
    if (after_group && joins(letter, names)) continue;
    if (!operations.run(letter, names))
      add_report_line(ctx, {cut_line(line), " ", ctx.message(Text::kUnknownCommand), "\n", c});
    // Its lines, for the owner of a run killed later.
    record.report_lines();
  }
  operations.run_group(group);
}

}  // namespace voxt
