#ifndef VOXT_INDEX_INDEX_NAME_H
#define VOXT_INDEX_INDEX_NAME_H

#include <string>
#include <string_view>

namespace voxt {

// The index name of a directory path: its last component, each '\' read as
// '/'. A path that is empty, lacks its final '/' or has no other '/' names
// none. Nothing is traced or reported here: the archive and command runs
// trace Trace::kIndexName and report a missing final '/'
// (report_path_without_slash) where they look a name up.
struct IndexName {
  bool named = false;  // name holds the index's name; empty for "A//"
  bool slash_missing = false;  // the path is empty or does not end with '/'
  std::string name;
};
IndexName index_name(std::string_view path);

// The names the server itself keeps in an archive directory whose index is
// index_name: the index (.IDX), the command run's work file (.XDI), the copy of
// the index move (TEMP.$$$) and its temporary files. An archive or a rename
// must never take one of them, or the next rebuild or update empties it.
// Compared without regard to case, as every name, the temporary prefix too:
// a lookup finds .~voxtcopy under .~VOXTCOPY.
bool is_server_own_name(std::string_view file_name, std::string_view index_name);

}  // namespace voxt

#endif  // VOXT_INDEX_INDEX_NAME_H
