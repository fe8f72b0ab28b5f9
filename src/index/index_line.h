// The file line of an index (.IDX), shared by the server's rebuild, its
// line-by-line update and the renumbering utility.
#ifndef VOXT_INDEX_INDEX_LINE_H
#define VOXT_INDEX_INDEX_LINE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/platform.h"

namespace voxt {

// A name with ".IDX" anywhere is taken for a directory's index: never listed
// as an archive, never purged.
inline bool names_an_index(std::string_view name) {
  return name.find(".IDX") != std::string_view::npos;
}

// What an index line says of a file.
struct IndexFacts {
  DosDate date = 0;         // last-write date
  std::int64_t length = 0;  // bytes
  std::string first_line;   // as read in text mode, line end included if read
};

// Opens the file "rt" and reads its date, its first line and its length.
// False when it cannot be opened or read whole; error, when given, then gets
// the errno-like cause (ENOENT: the file is not there).
bool read_index_facts(Platform& platform, std::string_view path, IndexFacts& facts,
                      int* error = nullptr);

// What read_index_facts reads back from a file this process has just
// written in text mode from text (its first line at least), stamped date and
// length bytes long.
IndexFacts written_index_facts(std::string_view text, DosDate date, std::int64_t length);

// The facts of the archives a run wrote, packed one after the other in a
// string per name list (some forty bytes each, the subject and the length
// cut to what an index line shows), so that a rebuild takes them instead of reading each
// archive back. Gives where the note starts in packed, or kFactsNotNoted
// for a name too long to pack (the rebuild reads that file back).
inline constexpr std::size_t kFactsNotNoted = static_cast<std::size_t>(-1);
std::size_t note_written_facts(std::string& packed, std::string_view name,
                               const IndexFacts& facts);
// The note at at (as note_written_facts gave it) no longer counts: its
// archive did not take its name. The notes around it stay as they were.
void withdraw_written_facts(std::string& packed, std::size_t at);
// The facts packed, by name: the last noted of a name that was not
// withdrawn counts. A length comes back to the thousand below it, all that
// build_index_line shows of it.
std::unordered_map<std::string_view, IndexFacts> unpack_written_facts(std::string_view packed);

// name, dots to 15, size in thousands + 1 with "k ", dots to 23, d/m/yy+80,
// dots to 35, the subject cut to 43 characters, "\n" when it has none.
std::string build_index_line(std::string_view name, const IndexFacts& facts);

}  // namespace voxt

#endif  // VOXT_INDEX_INDEX_LINE_H
