// Code page 437, the character set of every text the programs show, decoded
// for a UTF-8 terminal.
#ifndef VOXT_PLATFORM_CP437_H
#define VOXT_PLATFORM_CP437_H

#include <string>
#include <string_view>

namespace voxt {

// Bytes below 0x80 pass unchanged; 0x80-0xFF become their UTF-8 characters.
std::string cp437_to_utf8(std::string_view bytes);

// The console for a log (the system log, a cron mail): UTF-8, and every line
// ended by a line feed. A CR that a progress line ends with becomes LF; a
// CR LF stays one LF, also when the LF comes in the next write
// (cr_pending carries that from one write to the next).
std::string cp437_to_log_lines(std::string_view bytes, bool& cr_pending);

}  // namespace voxt

#endif  // VOXT_PLATFORM_CP437_H
