// Directory name lists of the archive run: per archive directory, the names
// it holds and the names given in this run; categories with one path_dir share
// the list of the first of them.
#ifndef VOXT_ARCHIVE_NAME_LISTS_H
#define VOXT_ARCHIVE_NAME_LISTS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"

namespace voxt {

// The slot whose list category c uses.
int name_list_slot(const RunContext& ctx, int c);
// The list category c uses. Its order may be changed there (a rebuild sorts
// it); names come and go through the functions below.
std::vector<std::string>& name_list(RunContext& ctx, int c);
// True when category c uses the list of another slot (the same path_dir).
bool shares_name_list(const RunContext& ctx, int c);
// True when the list category c uses holds kMaxNames names: it refuses any
// name offered.
bool name_list_full(RunContext& ctx, int c);
// trace 32. True when added; false when present already or the list is full.
bool note_directory_name(RunContext& ctx, std::string_view name, int c);
void drop_directory_name(RunContext& ctx, std::string_view name, int c);
void clear_directory_names(RunContext& ctx, int c);
void show_directory_names(RunContext& ctx, int c);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_NAME_LISTS_H
