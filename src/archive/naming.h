// The three naming rules of an archive file: from the message's title, from
// its number, or from the category's fixed root. Each gives true when
// work.archive_name holds a name now in the category's name list, false when
// no name could be given (a report line has then been added).
#ifndef VOXT_ARCHIVE_NAMING_H
#define VOXT_ARCHIVE_NAMING_H

#include <string>
#include <string_view>

#include "archive/host_record.h"
#include "core/run_context.h"
#include "index/name_lists.h"

namespace voxt {

// Trace::kSkipTitlePrefixes. Drops each leading group of at most two characters
// closed by '_', as long as the text has at least 8 characters before the drop.
std::string skip_title_prefixes(RunContext& ctx, std::string_view title);

// The base of the counted variants of a title name: the name cut before its
// first '.' that follows a character other than '.'.
std::string title_variant_base(std::string_view name);

// The name-taking step shared by the rules. NON: offer first, then base + "."
// + k for k = 1..500. OUI: a full list fails, else first is offered and
// taken. A failure adds a report_in_directory line for message_file_path.
bool take_archive_name(RunContext& ctx, RefusedMessages& refused, ArchiveWork& work, CategorySlot c,
                       const std::string& first, const std::string& base);

// take_title: copy the record's title into title_copy first. The chain passes
// false to the rules after the first, so title_copy keeps the title as read.
// Trace::kNameByTitle: rule '*'. Upper-cases and cleans the record's title in
// place. Gives false, with no report line, when the title leaves no name or one
// of dots only.
bool name_by_title(RunContext& ctx, RefusedMessages& refused, ArchiveWork& work, CategorySlot c,
                   bool take_title = true);
// Trace::kNameByNumber: rule '@'.
bool name_by_number(RunContext& ctx, RefusedMessages& refused, ArchiveWork& work, CategorySlot c,
                    bool take_title = true);
// Trace::kNameByRoot: any other rule, and the last resort of the chain.
bool name_by_root(RunContext& ctx, RefusedMessages& refused, ArchiveWork& work, CategorySlot c,
                  bool take_title = true);

// The chain chosen by the first character of the category's name_rule:
// '*' title, number, root; '@' number, root; else root. True when a rule
// named the file.
bool name_archive(RunContext& ctx, RefusedMessages& refused, ArchiveWork& work, CategorySlot c);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_NAMING_H
