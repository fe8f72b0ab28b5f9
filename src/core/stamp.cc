#include "core/stamp.h"

#include "core/services.h"

namespace voxt {

void stamp_file(RunContext& ctx, std::string_view path) {
  trace_step(ctx, Trace::kStampFile);
  auto file = ctx.platform.open_file(path, "rt");
  if (!file) {
    // Only ever given a file just written; one that is gone cannot be marked
    // and has no length.
    show_text(ctx, path);
    show_text(ctx, ctx.message(Text::kCannotReadDate));
    return;
  }
  DosDate date = 0;
  DosTime time = 0;
  if (!file->get_stamp(date, time)) {
    show_text(ctx, path);
    show_text(ctx, ctx.message(Text::kCannotReadDate));
  } else if (!file->set_stamp(date, 0)) {
    show_text(ctx, path);
    show_text(ctx, ctx.message(Text::kCannotWriteDate));
  }
  file->close().ignore_error();
}

}  // namespace voxt
