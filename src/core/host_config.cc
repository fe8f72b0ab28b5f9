#include "core/host_config.h"

#include <memory>
#include <string>

#include "core/diagnostics.h"
#include "core/services.h"

namespace voxt {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The word "%s" would read: leading blanks skipped, up to the next blank.
// Kept whole whatever its length, since it is a path.
std::string first_word(const std::string& line) {
  std::size_t begin = 0;
  while (begin < line.size() && is_blank(line[begin])) ++begin;
  std::size_t end = begin;
  while (end < line.size() && !is_blank(line[end])) ++end;
  return line.substr(begin, end - begin);
}

}  // namespace

Stop read_host_configuration(RunContext& ctx) {
  std::unique_ptr<File> file = ctx.platform.open_file(kHostConfigFile, "rt");
  if (!file) {
    tell_unreadable_file(ctx, kHostConfigFile);
    return stop_missing_file(ctx, kHostConfigFile);
  }
  int number = 0;
  std::string line;
  // A file that ends early reads as if its missing lines were empty; the
  // parts that use the values report the failure, with a name to show.
  ctx.host.dirmes_path = "DIRMES.SYS";
  while (file->read_line(line, 80)) {
    if (!line.empty() && line[0] == '#') continue;
    ++number;
    if (number == 5) {
      ctx.host.dirmes_path = first_word(line) + "DIRMES.SYS";
    } else if (number == 6) {
      ctx.host.mail_dir = first_word(line);
    } else if (number == 14) {
      ctx.host.import_path = first_word(line);
      break;
    }
  }
  file->close().ignore_error();
  // Values never read must not pass for a short file.
  if (file->error()) {
    tell_unreadable_file(ctx, kHostConfigFile, true);
    return stop_missing_file(ctx, kHostConfigFile);
  }
  return Stop::kGoOn;
}

}  // namespace voxt
