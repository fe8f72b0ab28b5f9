// What most tests share: two small catalogues whose texts name their slots,
// and a report line laid out as the report table lays it out.
#ifndef VOXT_TESTING_SUPPORT_H
#define VOXT_TESTING_SUPPORT_H

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/run_context.h"
#include "core/services.h"

namespace voxt::test {

// Text t of the catalogue most tests load: its slot after "m", or after "M"
// (B for the banner) followed by its conversions when it takes arguments.
inline std::string catalogue_text(Text t) {
  switch (t) {
    case Text::kBanner: return "B0 %s\n";
    case Text::kWrongTextCount: return "M1 %d %d\n";
    case Text::kIncompleteCategoryLine: return "M2 %d\n";
    case Text::kFileNotFound: return "M3 %s\n";
    case Text::kCreatingDirectory: return "M41 %s\n";
    case Text::kFirstLastDiffer: return "M44 %s\n";
    case Text::kRunEndNextMessage: return "M45 %ld\n";
    case Text::kVersion: return "M49 %s\n";
    default: return "m" + std::to_string(slot_of(t)) + "\n";
  }
}

// The message file of the first count texts, CR LF as on disk.
inline std::string catalogue_file(int count = kCatalogueSize) {
  std::string out;
  for (int n = 0; n < count; ++n) {
    std::string text = catalogue_text(static_cast<Text>(n < kCatalogueSize ? n : 0));
    text.insert(text.size() - 1, "\r");
    out += text;
  }
  return out;
}

inline void fill_catalogue(RunContext& ctx) {
  for (int n = 0; n < kCatalogueSize; ++n)
    ctx.catalogue[static_cast<std::size_t>(n)] = catalogue_text(static_cast<Text>(n));
}

// Text t of the catalogue whose text n is "Tn\n", for tests that only
// place texts.
inline std::string tagged(Text t) { return "T" + std::to_string(slot_of(t)) + "\n"; }
inline void fill_tagged_catalogue(RunContext& ctx) {
  for (std::size_t n = 0; n < ctx.catalogue.size(); ++n) {
    ctx.catalogue[n] = tagged(static_cast<Text>(n));
  }
}

// A report line: the name to 27, a blank, the column to 6, two blanks, the
// text with its line end made a blank, then the detail.
inline std::string report_line(std::string_view name, std::string_view column,
                               std::string_view text, std::string_view detail) {
  std::string line(name);
  if (line.size() < 27) line.resize(27, ' ');
  std::string col(column);
  if (col.size() < 6) col.resize(6, ' ');
  std::string body(text);
  if (!body.empty()) body.back() = ' ';
  return line + " " + col + "  " + body + std::string(detail);
}

// What the console shows of text t of that catalogue, formatted with args.
inline std::string shown(Text t, std::initializer_list<FormatArg> args = {}) {
  return format_text(catalogue_text(t), args);
}
inline std::string shown(Text t, std::string_view arg) { return shown(t, {FormatArg(arg)}); }
// Text t up to its first conversion, to look for it whatever its arguments.
inline std::string lead_of(Text t) {
  const std::string text = catalogue_text(t);
  return text.substr(0, text.find('%'));
}
// Text t as a report line holds it: its line end made a blank.
inline std::string in_report(Text t) {
  std::string text = catalogue_text(t);
  text.back() = ' ';
  return text;
}

// The console of stop_missing_file for name: the banner, then the name.
inline std::string missing_file_console(std::string_view name) {
  return shown(Text::kBanner, kSignature) + shown(Text::kFileNotFound, name);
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
