// ASCII case helpers: DOS names and the server's comparisons fold a to z only,
// whatever the locale. And the one turn of a DOS path separator into '/'.
#ifndef VOXT_PLATFORM_TEXT_H
#define VOXT_PLATFORM_TEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace voxt {

inline constexpr char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline void upper_case(std::string& text) {
  for (char& c : text) c = ascii_upper(c);
}

// Equal without regard to the case of a to z.
inline bool same_blind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

// A DOS path separator read as the POSIX one: the host's files and the
// sysop's parameters may write paths either way.
inline constexpr char slashed(char c) { return c == '\\' ? '/' : c; }

inline std::string slashed(std::string_view path) {
  std::string out(path);
  for (char& c : out) c = slashed(c);
  return out;
}

}  // namespace voxt

#endif  // VOXT_PLATFORM_TEXT_H
