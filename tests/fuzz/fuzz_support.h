// What the fuzz targets share: a small catalogue whose format slots carry the
// conversions of their arguments, and DOS text helpers.
#ifndef VOXT_TESTS_FUZZ_FUZZ_SUPPORT_H
#define VOXT_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/run_context.h"

namespace voxt::fuzz {

inline std::string_view as_bytes(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A broken property of the code under test: say which, then stop hard so the
// fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz property broken: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// VOXT_FUZZ_SHOW=1 prints what a run did, for looking into one input.
inline bool showing() {
  static const bool show = std::getenv("VOXT_FUZZ_SHOW") != nullptr;
  return show;
}

inline void show(std::string_view what, std::string_view text) {
  if (!showing()) return;
  std::fprintf(stderr, "---- %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(text.size()), text.data());
}

// Text n of the catalogue, with its line end.
inline std::string catalogue_text(int n) {
  switch (n) {
    case 0: return "VOXT %s\n";
    case 1: return "M1 %d %d\n";
    case 2: return "M2 %d\n";
    case 3: return "M3 %s introuvable\n";
    case 18: return "Fichier       Taille     Date       Sujet\n";
    case 41: return "M41 %s\n";
    case 44: return "M44 %s\n";
    case 45: return "M45 %ld\n";
    case 47: return "Compte rendu VOXT\n";
    case 49: return "VOXT version %s\n";
    default: return "m" + std::to_string(n) + "\n";
  }
}

// Turns LF line ends into CR LF, as text files lie on disk.
inline std::string dos(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// VOXT585.MSG as it lies on disk: a comment, then the 57 texts.
inline std::string catalogue_file() {
  std::string out = "# textes du serveur\n";
  for (int n = 0; n < kCatalogueSize; ++n) out += catalogue_text(n);
  return dos(out);
}

inline void fill_catalogue(RunContext& ctx) {
  for (int n = 0; n < kCatalogueSize; ++n) {
    ctx.catalogue[static_cast<std::size_t>(n)] = catalogue_text(n);
  }
}

// INIT.SRV naming "./" for DIRMES.SYS, "BBS/MAIL/" for the messages and
// IMPORT.TXT for the reports.
inline std::string init_file() {
  return dos(
      "# hote\nZQ0XW\nJN18\n0\n100\n./\nBBS/MAIL/\nhelp/\nusers/\nlog/\nyapp/\ndocs/\n20\n30\n"
      "IMPORT.TXT\n");
}

}  // namespace voxt::fuzz

#endif  // VOXT_TESTS_FUZZ_FUZZ_SUPPORT_H
