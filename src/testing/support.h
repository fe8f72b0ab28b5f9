// A small catalogue for server tests: every text is short and names its slot,
// and the format slots carry the conversions of their arguments.
#ifndef VOXT_TESTING_SUPPORT_H
#define VOXT_TESTING_SUPPORT_H

#include <string>

#include "core/run_context.h"

namespace voxt::test {

inline std::string catalogue_text(int n) {
  switch (n) {
    case 0: return "B0 %s\n";
    case 1: return "M1 %d %d\n";
    case 2: return "M2 %d\n";
    case 3: return "M3 %s\n";
    case 41: return "M41 %s\n";
    case 44: return "M44 %s\n";
    case 45: return "M45 %ld\n";
    case 49: return "M49 %s\n";
    default: return "m" + std::to_string(n) + "\n";
  }
}

// The message file of the first count texts, CR LF as on disk.
inline std::string catalogue_file(int count = kCatalogueSize) {
  std::string out;
  for (int n = 0; n < count; ++n) {
    std::string text = catalogue_text(n < kCatalogueSize ? n : 0);
    text.insert(text.size() - 1, "\r");
    out += text;
  }
  return out;
}

inline void fill_catalogue(RunContext& ctx) {
  for (int n = 0; n < kCatalogueSize; ++n) ctx.catalogue[static_cast<std::size_t>(n)] = catalogue_text(n);
}

// Turns LF line ends into CR LF.
inline std::string dos(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace voxt::test

#endif  // VOXT_TESTING_SUPPORT_H
