// The checkpoint VOXT.SRV: the number of the first host message the next
// archive run considers, 4 bytes of a signed 32-bit number, low byte first.
#ifndef VOXT_ARCHIVE_CHECKPOINT_H
#define VOXT_ARCHIVE_CHECKPOINT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace voxt {

inline constexpr std::string_view kCheckpointFile = "VOXT.SRV";

// The temporary file a checkpoint is prepared in, beside VOXT.SRV.
std::string checkpoint_temp_path();

enum class CheckpointRead { kLoaded, kMissing, kUnreadable };

// Reads VOXT.SRV over start. Exactly 4 bytes are raw; a longer file is the
// text-mode form older runs wrote (0x0A stored as 0x0D 0x0A); a shorter one
// fills only the low bytes of start, an empty one none. kMissing when there is
// no such file, kUnreadable when it exists but cannot be opened or read
// (start is then left alone).
CheckpointRead load_checkpoint(Platform& platform, std::int32_t& start);

// True when VOXT.SRV is the 4 raw bytes of value: saving value again would
// change nothing.
bool checkpoint_holds(Platform& platform, std::int32_t value);

// Writes the 4 raw bytes of next to a temporary file beside VOXT.SRV (not
// flushed). A failure carries its errno-like cause; error, when given, gets
// it too.
Status prepare_checkpoint(Platform& platform, std::int32_t next, int* error = nullptr);
// Puts the prepared checkpoint in place in one step (the caller has flushed
// it and everything it passes). When it fails the old checkpoint is
// untouched.
Status install_checkpoint(Platform& platform);
// Drops a prepared checkpoint that is not to take effect.
void remove_prepared_checkpoint(Platform& platform);
// prepare_checkpoint, every file flushed, install_checkpoint; a failure
// carries the cause of the step that failed.
Status save_checkpoint(Platform& platform, std::int32_t next);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_CHECKPOINT_H
