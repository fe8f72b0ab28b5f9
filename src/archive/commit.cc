#include "archive/commit.h"

#include <cerrno>

#include "archive/checkpoint.h"
#include "core/diagnostics.h"
#include "core/fixed_texts.h"
#include "core/format.h"
#include "report/import_file.h"
#include "report/spool_format.h"
#include "report/spool_writer.h"

namespace voxt {

namespace {

// The cause a failed action carries, EIO when it knew none.
int cause_of(const Status& failed) { return failed.error() != 0 ? failed.error() : EIO; }

// The blocks are in the import file: once they are on disk the spool goes.
// A flush or a removal that fails leaves it for the next run, which finds
// them delivered; the run says so and fails.
Stop remove_delivered_spool(RunContext& ctx) {
  Platform& platform = ctx.platform;
  if (const Status synced = platform.sync_all(); !synced) {
    say_not_flushed(ctx, cause_of(synced));
    return Stop::kFatal;
  }
  if (const Status removed = platform.delete_file(kSpoolFile); !removed) {
    show_text(ctx, format_text(fixed::kSpoolNotRemoved, {error_words(cause_of(removed))}));
    return Stop::kFatal;
  }
  return Stop::kGoOn;
}

// Nothing to finish from a killed run, the checkpoint where it was, no line,
// no record reached a category (no archive, no mark) and no index rebuilt:
// what the run wrote is its own bookkeeping, which the next run needs
// neither way.
bool changed_nothing(const ArchiveRun& run, const std::string& blocks) {
  const RunContext& ctx = run.ctx;
  if (run.found_unfinished || run.commit.checkpoint_moves || !blocks.empty() ||
      !ctx.report.empty() || !run.spool.done_messages().empty() || run.scan.changed) {
    return false;
  }
  for (const CategorySlot c : SlotRange(kNoSlot, ctx.last_slot())) {
    if (ctx.category(c).index_needed) return false;
  }
  return true;
}

}  // namespace

void say_not_flushed(RunContext& ctx, int error) {
  show_text(ctx, format_text(fixed::kNotFlushed, {error_words(error)}));
}

Stop stop_checkpoint_not_written(RunContext& ctx, int error) {
  if (error == 0) error = EIO;
  show_text(ctx, format_text(fixed::kCheckpointNotWritten, {error_words(error)}));
  tell_checkpoint_not_written(ctx, checkpoint_temp_path(), error);
  return Stop::kFatal;
}

Stop prepare_commit(ArchiveRun& run, std::int32_t next) {
  RunContext& ctx = run.ctx;
  Platform& platform = ctx.platform;
  run.spool.checkpoint(next);
  bool kept = run.spool.is_open();  // a spool holds the checkpoint
  if (!run.spool.is_open() && (!ctx.report.empty() || run.spool.broken())) {
    if (!ctx.report.empty() && write_spool(platform, ctx.report, next) != 0) {
      return stop_missing_file(ctx, kSpoolFile);
    }
    kept = !ctx.report.empty();
    if (ctx.report.empty()) platform.delete_file(kSpoolFile).ignore_error();
  }
  // A checkpoint that stays where it was is not written again: the file
  // says it already, whenever the run stops.
  run.commit.checkpoint_moves = !checkpoint_holds(platform, next);
  int error = 0;
  if (run.commit.checkpoint_moves && !prepare_checkpoint(platform, next, &error)) {
    // The spool carries the checkpoint instead: the next run puts it in
    // force before anything else, archives nothing again and delivers the
    // lines once. Even with no line, it says the messages are done.
    run.spool.drop();
    if (!kept) kept = write_spool(platform, ctx.report, next) == 0;
    // What it passes goes to disk before this run gives up.
    if (kept) platform.sync_all().ignore_error();
    return stop_checkpoint_not_written(ctx, error);
  }
  run.commit.pending = true;
  run.commit.checkpoint = next;
  return Stop::kGoOn;
}

Stop commit_archive_run(ArchiveRun& run, const std::string& blocks) {
  if (!run.commit.pending) return Stop::kGoOn;
  run.commit.pending = false;
  RunContext& ctx = run.ctx;
  Platform& platform = ctx.platform;
  const bool spooled = run.spool.is_open();
  if (!run.spool.close()) {
    say_not_flushed(ctx, EIO);
    return Stop::kFatal;
  }
  const std::string crlf = with_crlf(blocks);
  const std::int64_t at = crlf.empty() ? 0 : import_end(platform, ctx.host.import_path);
  if (!crlf.empty()) {
    // Lines the index rebuilds added are in the blocks: a spool is needed
    // even when the scan had none.
    int error = spooled || platform.file_exists(kSpoolFile)
                    ? 0
                    : write_spool(platform, ctx.report, run.commit.checkpoint);
    if (error == 0) error = add_spool_blocks(platform, at, crlf);
    if (error != 0) {
      say_not_flushed(ctx, error);
      return Stop::kFatal;
    }
  }
  // One flush for all the run wrote; only then does the checkpoint pass it.
  // A run that changed nothing has nothing to put before anything: no
  // flush, which on a busy disk is the longest wait of such a run.
  if (!changed_nothing(run, crlf)) {
    if (const Status synced = platform.sync_all(); !synced) {
      say_not_flushed(ctx, cause_of(synced));
      remove_prepared_checkpoint(platform);  // the spool, if any, holds it
      return Stop::kFatal;
    }
  }
  if (run.commit.checkpoint_moves) {
    if (const Status installed = install_checkpoint(platform); !installed) {
      return stop_checkpoint_not_written(ctx, cause_of(installed));
    }
  }
  if (crlf.empty()) {
    platform.delete_file(kSpoolFile).ignore_error();  // no line, or lines for the console only
    return Stop::kGoOn;
  }
  if (deliver_blocks(platform, ctx.host.import_path, at, crlf) != 0) {
    // The spool keeps them: the next run delivers them. Until then the
    // run's work is not done.
    show_format(ctx, ctx.message(Text::kImportFileUnopenable), {});
    return Stop::kFatal;
  }
  // The blocks are on disk before the spool that holds them goes.
  return remove_delivered_spool(ctx);
}

}  // namespace voxt
