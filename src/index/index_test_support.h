// Shared set-up of the index unit tests.
#ifndef VOXT_INDEX_INDEX_TEST_SUPPORT_H
#define VOXT_INDEX_INDEX_TEST_SUPPORT_H

#include <string>
#include <string_view>

#include "core/run_context.h"
#include "testing/support.h"

namespace voxt::index_test {

inline void fill_catalogue(RunContext& ctx) {
  ctx.catalogue[slot_of(Text::kFailure)] = "ECHEC\n";
  ctx.catalogue[slot_of(Text::kCannotOpenForCopy)] = "LECTURE IMPOSSIBLE\n";
  ctx.catalogue[slot_of(Text::kMovedToEnd)] = "DEPLACE\n";
  ctx.catalogue[slot_of(Text::kPathWithoutSlash)] = "CHEMIN SANS /\n";
  ctx.catalogue[slot_of(Text::kNoIndexName)] = "PAS D'INDEX\n";
  ctx.catalogue[slot_of(Text::kIndexColumnTitles)] = "Fichier  Taille  Date  Sujet\n";
  ctx.catalogue[slot_of(Text::kIndexedFileMissing)] = "ABSENT\n";
}

// A report line as the report table lays it out, column blank.
inline std::string report_text(std::string_view name, std::string_view text,
                               std::string_view detail) {
  return test::report_line(name, "", text, detail);
}

inline std::string failure_text(std::string_view name, std::string_view detail) {
  return report_text(name, "ECHEC\n", detail);
}

}  // namespace voxt::index_test

#endif  // VOXT_INDEX_INDEX_TEST_SUPPORT_H
