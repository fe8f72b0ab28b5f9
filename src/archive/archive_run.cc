/*
 * Ends an archive run after the scan: flagged categories get their indexes rebuilt one by one, the
 * results are installed together, and only then are the owner reports composed and the run
 * committed. A failed index step sets work_left and goes on; the returned Stop comes from the
 * commit alone.
 */
#include "archive/archive_run.h"

#include <string>
#include <vector>

#include "archive/commit.h"
#include "core/services.h"
#include "index/rebuild.h"
#include "report/owner_reports.h"

namespace voxt {

Stop finish_archive_run(ArchiveRun& run) {
  RunContext& ctx = run.ctx;
  flag_pending_indexes(ctx);
  show_text(ctx, ctx.message(Text::kUpdatingIndexes));
  std::vector<RebuiltIndex> rebuilt;
  for (const CategorySlot i : SlotRange(kNoSlot, ctx.last_slot())) {
    const Category& cat = ctx.category(i);
    if (!cat.index_needed) continue;
    ctx.platform.console_clear_to_eol();
    show_text(ctx, cat.path_dir + "\r");
    if (rebuild_index(ctx, i, &rebuilt, {&run.spool, &run.writer.written_facts}))
      run.work_left = true;
  }
  if (install_rebuilt_indexes(ctx, rebuilt)) run.work_left = true;
  std::string blocks;
  // Tested only after the rebuilds, which can add report lines too.
  if (!ctx.report.empty()) {
    show_text(ctx, ctx.message(Text::kSendingReports));
    blocks = compose_owner_reports(ctx);
  }
  const Stop stop = commit_archive_run(run, blocks);
  if (ctx.debug_mode) trace_free_memory(ctx);
  ctx.platform.console_show_cursor();
  ctx.platform.console_clear_to_eol();
  return stop;
}

}  // namespace voxt
