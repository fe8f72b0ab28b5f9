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

void run_command_lines(RunContext& ctx, File& message, Operations& operations,
                       CommandRecord& record) {
  const CategorySlot c = operations.category();
  std::string line;
  // A file that ends before /EX ends the commands all the same.
  while (read_command_line(message, line)) {
    // Without a line end only at the end of the file: a part is 79 long.
    if (line == "/EX\n" || line == "/EX") return;
    if (line.empty() || line.front() != '@') continue;
    std::vector<std::string> words = split_words(line, 6);
    if (words.size() < 2) {
      add_report_line(ctx, {cut_line(line), " ", ctx.message(Text::kIncompleteCommand), "\n", c});
      continue;
    }
    const std::string& command = words.front();
    const char letter = command.size() >= 2 ? command[1] : '\0';
    const std::vector<std::string> names(words.begin() + 1, words.end());
    switch (letter) {
      case 'D': operations.remove(names); break;
      case 'F': operations.join(names); break;
      case 'M': operations.move(names); break;
      case 'R': operations.rename(names); break;
      default:
        add_report_line(ctx, {cut_line(line), " ", ctx.message(Text::kUnknownCommand), "\n", c});
        break;
    }
    // Its lines, for the owner of a run killed later.
    record.report_lines();
  }
}

}  // namespace voxt
