#include "archive/match.h"

#include <algorithm>
#include <string>

#include "archive/scan_stop.h"
#include "core/services.h"
#include "report/report_table.h"

namespace voxt {

bool filter_accepts(std::string_view filter, std::string_view value) {
  return (!filter.empty() && filter.front() == '*') || filter == value;
}

CategorySlot match_category(ArchiveRun& run, ArchiveWork& work) {
  RunContext& ctx = run.ctx;
  trace_step(ctx, Trace::kMatchCategory);
  const HostMessageRecord& record = work.record;
  // Slot 0 is no category (no directory, no owner): a record with an empty
  // sender and recipient would match its empty filters, so it is not tried.
  CategorySlot c = kNoSlot;
  for (const CategorySlot k : ctx.loaded_slots()) {
    const Category& cat = ctx.category(k);
    if (filter_accepts(cat.from_filter, record.sender) &&
        filter_accepts(cat.to_filter, record.recipient)) {
      c = k;
      break;
    }
  }
  if (c.is_none()) return kNoSlot;
  if (run.dir_created[c]) return c;

  std::string dir = ctx.category(c).path_dir;
  if (!dir.empty()) dir.pop_back();  // the trailing '/'
  const Status made = ctx.platform.make_directory(dir);
  if (made) {
    show_format(ctx, ctx.message(Text::kCreatingDirectory), {dir});
    run.dir_created[c] = true;
    return c;
  }
  const int rc = made.error();
  // A missing parent stops every message of the category, not this one: the
  // record waits for the sysop to make it.
  if (rc == kErrorNoSuchPath) {
    report_failure(ctx, dir, ctx.message(Text::kCannotCreateDirectory), c);
    stop_scan_at(run, work, c, rc, dir, false,
                 "the archive directory's parent is missing: create it, or correct the "
                 "category's directory in VOXT585.PAR (see voxt585.par(5))");
    return kNoSlot;
  }
  // A full disk or an I/O error is no missing parent: the record waits.
  if (made.temporary()) {
    stop_scan_at(run, work, c, rc, dir);
    return kNoSlot;
  }
  // Above all the directory exists already; the record goes through.
  return c;
}

}  // namespace voxt
