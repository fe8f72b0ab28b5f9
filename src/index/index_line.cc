#include "index/index_line.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace voxt {
namespace {

// Enough for the 43 characters of the subject and its line end.
constexpr std::size_t kFirstLineLimit = 140;
constexpr std::size_t kSubjectWidth = 43;

void pad_with_dots(std::string& line, std::size_t width) {
  if (line.size() < width) line.append(width - line.size(), '.');
}

}  // namespace

bool read_index_facts(Platform& platform, std::string_view path, IndexFacts& facts,
                      int* error) {
  auto failed = [error](int cause) {
    if (error) *error = cause != 0 ? cause : EIO;
    return false;
  };
  std::unique_ptr<File> file = platform.open_file(path, "rt");
  if (!file) return failed(platform.last_error() != 0 ? platform.last_error() : ENOENT);
  DosDate date = 0;
  DosTime time = 0;
  // A date, a subject or a size the disk could not give would be listed as
  // if it were the file's.
  if (!file->get_stamp(date, time)) return failed(file->error_code());
  facts.date = date;
  facts.first_line.clear();
  if (!file->read_line(facts.first_line, kFirstLineLimit)) facts.first_line.clear();
  const std::int64_t length = file->length();
  if (length < 0) return failed(file->error_code());
  facts.length = length;
  file->close().ignore_error();
  if (file->error()) return failed(file->error_code());
  return true;
}

std::string build_index_line(std::string_view name, const IndexFacts& facts) {
  std::string line(name);
  line += ' ';
  pad_with_dots(line, 15);
  line += ' ';
  // Kept wide: a 16-bit count would show a file over 32 MB with a negative size.
  line += std::to_string(facts.length / 1000 + 1);
  line += "k ";
  pad_with_dots(line, 23);
  line += ' ';
  line += std::to_string(dos_day(facts.date));
  line += '/';
  line += std::to_string(dos_month(facts.date));
  line += '/';
  line += std::to_string(dos_years(facts.date) + 80);
  line += ' ';
  pad_with_dots(line, 35);
  line += ' ';
  // The subject is a C string: a NUL ends it, and the line end comes below.
  const std::string_view first(facts.first_line);
  line.append(first.substr(0, std::min(first.find('\0'), kSubjectWidth)));
  if (line.find('\n') == std::string::npos) line += '\n';
  return line;
}

}  // namespace voxt
