#include "index/index_line.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace voxt {
namespace {

// Enough for the 43 characters of the subject and its line end.
constexpr std::size_t kFirstLineLimit = 140;
constexpr std::size_t kSubjectWidth = 43;
constexpr char kCtrlZ = 0x1A;
// In the first byte of a packed note, beside the name's length.
constexpr unsigned kNoteWithdrawn = 0x80;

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

IndexFacts written_index_facts(std::string_view text, DosDate date, std::int64_t length) {
  IndexFacts facts;
  facts.date = date;
  facts.length = length;
  // As a text-mode read_line gives it: CRs dropped, a Ctrl-Z ends the file,
  // the line end kept, at most kFirstLineLimit - 1 bytes.
  for (const char c : text) {
    if (facts.first_line.size() >= kFirstLineLimit - 1) break;
    if (c == '\r') continue;
    if (c == kCtrlZ) break;
    facts.first_line.push_back(c);
    if (c == '\n') break;
  }
  return facts;
}

std::size_t note_written_facts(std::string& packed, std::string_view name,
                               const IndexFacts& facts) {
  // The high bit of the name's length marks a note withdrawn.
  if (name.size() >= kNoteWithdrawn) return kFactsNotNoted;
  // Room for a directory's worth at once: grown step by step, the copies
  // would leave the heap larger than the notes.
  constexpr std::size_t kRoomAtOnce = 500 * 64;
  if (packed.capacity() < kRoomAtOnce) packed.reserve(kRoomAtOnce);
  const std::size_t at = packed.size();
  // Only what build_index_line looks at: the subject to its width.
  const std::string_view subject = std::string_view(facts.first_line).substr(0, kSubjectWidth);
  packed.push_back(static_cast<char>(name.size()));
  packed.append(name);
  packed.push_back(static_cast<char>(subject.size()));
  packed.append(subject);
  char date[sizeof facts.date];
  std::memcpy(date, &facts.date, sizeof facts.date);
  packed.append(date, sizeof date);
  // The line shows the thousands only: a byte for an archive under 128 kB,
  // seven bits a byte.
  auto thousands = static_cast<std::uint64_t>(facts.length) / 1000;
  for (; thousands >= 0x80; thousands >>= 7)
    packed.push_back(static_cast<char>(0x80 | (thousands & 0x7F)));
  packed.push_back(static_cast<char>(thousands));
  return at;
}

void withdraw_written_facts(std::string& packed, std::size_t at) {
  if (at < packed.size()) packed[at] = static_cast<char>(packed[at] | kNoteWithdrawn);
}

std::unordered_map<std::string_view, IndexFacts> unpack_written_facts(std::string_view packed) {
  std::unordered_map<std::string_view, IndexFacts> out;
  while (!packed.empty()) {
    const auto head = static_cast<unsigned char>(packed[0]);
    const bool withdrawn = (head & kNoteWithdrawn) != 0;
    const std::size_t name_size = head & (kNoteWithdrawn - 1);
    if (packed.size() < 2u + name_size) break;
    const std::string_view name = packed.substr(1, name_size);
    packed.remove_prefix(1u + name_size);
    const auto subject_size = static_cast<unsigned char>(packed[0]);
    if (packed.size() < 1u + subject_size + sizeof(DosDate) + 1) break;
    const std::string_view subject = packed.substr(1, subject_size);
    DosDate date = 0;
    std::memcpy(&date, packed.data() + 1 + subject_size, sizeof date);
    packed.remove_prefix(1u + subject_size + sizeof date);
    std::uint64_t thousands = 0;
    for (unsigned shift = 0; !packed.empty() && shift < 64; shift += 7) {
      const auto byte = static_cast<unsigned char>(packed[0]);
      packed.remove_prefix(1);
      thousands |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if ((byte & 0x80) == 0) break;
    }
    if (withdrawn) continue;
    IndexFacts& facts = out[name];
    facts.first_line.assign(subject);
    facts.date = date;
    facts.length = static_cast<std::int64_t>(thousands * 1000);
  }
  return out;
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
