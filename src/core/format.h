// The printf conversions of the catalogue texts, interpreted against typed
// arguments. Catalogue texts are operator input, so they never reach printf:
// a conversion with no argument left, or whose kind does not fit the argument,
// is written out as its literal text; %n is never honoured; nothing is read
// past the arguments given.
#ifndef VOXT_CORE_FORMAT_H
#define VOXT_CORE_FORMAT_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace voxt {

struct FormatArg {
  enum class Kind { Signed, Unsigned, String, Char };
  Kind kind;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  std::string_view s;

  FormatArg(int v) : kind(Kind::Signed), i(v) {}                             // NOLINT
  FormatArg(long v) : kind(Kind::Signed), i(v) {}                            // NOLINT
  FormatArg(long long v) : kind(Kind::Signed), i(v) {}                       // NOLINT
  FormatArg(short v) : kind(Kind::Signed), i(v) {}                           // NOLINT
  FormatArg(unsigned v) : kind(Kind::Unsigned), u(v) {}                      // NOLINT
  FormatArg(unsigned long v) : kind(Kind::Unsigned), u(v) {}                 // NOLINT
  FormatArg(unsigned long long v) : kind(Kind::Unsigned), u(v) {}            // NOLINT
  FormatArg(char c) : kind(Kind::Char), i(static_cast<unsigned char>(c)) {}  // NOLINT
  FormatArg(std::string_view v) : kind(Kind::String), s(v) {}                // NOLINT
  FormatArg(const char* v) : kind(Kind::String), s(v) {}                     // NOLINT
  FormatArg(const std::string& v) : kind(Kind::String), s(v) {}              // NOLINT
};

// Flags "-+ #0", a decimal width and precision, the sizes h and l (ll too),
// the conversions d i u o x X c s, and %%. Integer conversions take Signed,
// Unsigned or Char arguments (h cuts the value to 16 bits the way a 16-bit
// int would); %c takes an integer or Char; %s takes a String.
std::string format_text(std::string_view format, std::initializer_list<FormatArg> args);

// "%ld" as the 16-bit run time's scanf read it: leading blanks, a sign,
// digits, saturating at the 32-bit limits. False when no digit comes, leaving
// value alone.
bool scan_long(std::string_view text, std::int32_t& value);

}  // namespace voxt

#endif  // VOXT_CORE_FORMAT_H
