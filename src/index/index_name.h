#ifndef VOXT_INDEX_INDEX_NAME_H
#define VOXT_INDEX_INDEX_NAME_H

#include <string>
#include <string_view>

#include "core/run_context.h"

namespace voxt {

// trace 16. The index name of a directory path: its last component. Every '\'
// becomes '/'; a path that is empty or does not end with '/' adds a message 16
// line (name = the path with '/') under the category and gives false; a path
// with no other '/' gives false silently.
bool index_name(RunContext& ctx, std::string_view path, int category, std::string& name);

// The names the server itself keeps in an archive directory whose index is
// index_name: the index (.IDX), the command run's work file (.XDI), the copy of
// the index move (TEMP.$$$) and its temporary files. An archive or a rename
// must never take one of them, or the next rebuild or update empties it.
// Compared without regard to case, as every name, the temporary prefix too:
// a lookup finds .~voxtcopy under .~VOXTCOPY.
bool is_server_own_name(std::string_view file_name, std::string_view index_name);

}  // namespace voxt

#endif  // VOXT_INDEX_INDEX_NAME_H
