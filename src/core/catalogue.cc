#include "core/catalogue.h"

#include <memory>
#include <string>
#include <string_view>

#include "core/diagnostics.h"
#include "core/fixed_texts.h"
#include "core/line_parts.h"
#include "core/services.h"

namespace voxt {

Stop load_message_catalogue(RunContext& ctx) {
  trace_step(ctx, Trace::kLoadMessageCatalogue);
  std::unique_ptr<File> file = ctx.platform.open_file(kMessageFile, "rt");
  if (!file) {
    tell_unreadable_file(ctx, kMessageFile);
    show_format(ctx, fixed::kCatalogueNotFound, {kMessageFile});
    return Stop::kFatal;
  }
  int count = 0;
  // A part of 80 or 81 characters is kept whole: nothing limits a slot here.
  LineParts parts(*file, 82);
  std::string_view line;
  while (parts.next(line)) {
    if (!line.empty() && line[0] == '#') continue;
    if (count < kCatalogueSize) ctx.catalogue[static_cast<std::size_t>(count)] = line;
    ++count;
  }
  file->close().ignore_error();
  // A read error is not the end of the file: the texts after it were never
  // seen.
  if (file->error()) {
    tell_unreadable_file(ctx, kMessageFile, true);
    show_format(ctx, fixed::kCatalogueNotFound, {kMessageFile});
    return Stop::kFatal;
  }
  if (count == kCatalogueSize) return Stop::kGoOn;
  tell(ctx, std::string(kMessageFile) + " holds " + std::to_string(count) + " texts, not " +
                std::to_string(kCatalogueSize) +
                " (a line of more than 81 characters counts as two); copy the delivered one"
                " from share/voxt; see voxt(1)");
  show_banner(ctx);
  show_format(ctx, ctx.message(Text::kWrongTextCount),
              {static_cast<short>(count - 1), static_cast<short>(56)});
  return Stop::kFatal;
}

}  // namespace voxt
