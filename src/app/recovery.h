// What the archive run does after a run that did not get to its end.
#ifndef VOXT_APP_RECOVERY_H
#define VOXT_APP_RECOVERY_H

#include <string_view>

#include "core/run_context.h"
#include "platform/platform.h"

namespace voxt {

// True when the last archive run stopped between its scan and the end of its
// reports (the lock file holds its byte).
bool archive_run_unfinished(Platform& platform);
// Sets (running) or clears the mark of an unfinished archive run.
void note_archive_run(Platform& platform, bool running);
// The spare copy a killed index move left in category c's directory goes,
// or takes a free name when it is the file's only content.
void drop_spare_move_copy(RunContext& ctx, CategorySlot c);
// After an unfinished run, every directory that holds archives has its index
// rebuilt.
void flag_every_index(RunContext& ctx);

}  // namespace voxt

#endif  // VOXT_APP_RECOVERY_H
