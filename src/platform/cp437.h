// Code page 437, the character set of every text the programs show, decoded
// for a UTF-8 terminal.
#ifndef VOXT_PLATFORM_CP437_H
#define VOXT_PLATFORM_CP437_H

#include <string>
#include <string_view>

namespace voxt {

// Bytes below 0x80 pass unchanged; 0x80-0xFF become their UTF-8 characters.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace voxt

#endif  // VOXT_PLATFORM_CP437_H
