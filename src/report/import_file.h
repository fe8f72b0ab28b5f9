// The host's import file, where the owners' reports go as messages: the
// archive run's blocks and the command run's report.
#ifndef VOXT_REPORT_IMPORT_FILE_H
#define VOXT_REPORT_IMPORT_FILE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace voxt {

// Where the next block goes: the end of the import file, before a final
// Ctrl-Z (a DOS reader stops there).
std::int64_t import_end(Platform& platform, const std::string& import_path);
// Blocks as composed (LF line ends) the way the import file takes them.
std::string with_crlf(const std::string& text);
// The import file's bytes as they will be after blocks go in at at: already
// there (0), or appended now (0); errno-like otherwise, the file as it was.
int deliver_blocks(Platform& platform, const std::string& import_path, std::int64_t at,
                   std::string_view blocks);

}  // namespace voxt

#endif  // VOXT_REPORT_IMPORT_FILE_H
