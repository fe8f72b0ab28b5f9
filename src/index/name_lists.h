// Directory name lists of the archive run: per archive directory, the names
// it holds and the names given in this run; categories with one path_dir share
// the list of the first of them.
#ifndef VOXT_INDEX_NAME_LISTS_H
#define VOXT_INDEX_NAME_LISTS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"

namespace voxt {

// The slot whose list category c uses.
CategorySlot name_list_slot(const RunContext& ctx, CategorySlot c);
// The list category c uses. Its order may be changed there (a rebuild sorts
// it); names come and go through the functions below.
std::vector<std::string>& name_list(RunContext& ctx, CategorySlot c);
// True when category c uses the list of another slot (the same path_dir).
bool shares_name_list(const RunContext& ctx, CategorySlot c);
// True when the list category c uses holds kMaxNames names: it refuses any
// name offered.
bool name_list_full(RunContext& ctx, CategorySlot c);
// Trace::kNoteDirectoryName. True when added; false when present already or the
// list is full.
bool note_directory_name(RunContext& ctx, std::string_view name, CategorySlot c);
void drop_directory_name(RunContext& ctx, std::string_view name, CategorySlot c);
void clear_directory_names(RunContext& ctx, CategorySlot c);
void show_directory_names(RunContext& ctx, CategorySlot c);

// A directory whose list is full gives its owner one line for each of the
// first few names it refuses, then counts: its overflow never fills the
// report table that every owner shares.
inline constexpr int kRefusalsTold = 3;

// By the slot of a full name list (archive run): the new messages it refused,
// the category of the first of them, and the last (each rule of the naming
// chain refuses it in turn, and it counts once).
struct RefusedMessages {
  PerSlot<int> count;
  PerSlot<CategorySlot> first_category;
  PerSlot<std::string> last_message;
};

// The "no name" line of a new message of category c that the naming could
// not file: one of the first kRefusalsTold of its directory when its list is
// full, or counted in refused for report_refused_messages.
void report_message_refused(RunContext& ctx, RefusedMessages& refused,
                            std::string_view message_path, CategorySlot c);
// At the end of the scan: for each directory that refused more new messages
// than were told, one line with how many more, and a line on standard error.
void report_refused_messages(RunContext& ctx, const RefusedMessages& refused);

}  // namespace voxt

#endif  // VOXT_INDEX_NAME_LISTS_H
