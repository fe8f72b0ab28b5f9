#include "report/spool_writer.h"

#include "report/spool_format.h"

namespace voxt {

namespace {

// Puts records on the open spool, as far as the system: a kill loses none.
// Records that may wait (a line, a finished message) stay in the buffer
// until the next record that must not: whatever a kill loses of them, the
// next run does again, and nothing it told of was done.
void to_open_spool(RunContext& ctx, const std::string& records, bool may_wait = false) {
  if (!ctx.spool) return;
  bool ok = static_cast<bool>(ctx.spool->write(records));
  if (ok && !may_wait) {
    ok = static_cast<bool>(ctx.spool->flush());
    ctx.spool_lines_waiting = false;
  }
  if (!ok) {
    ctx.spool.reset();
    ctx.spool_broken = true;
  }
}

}  // namespace

void open_spool(RunContext& ctx) {
  std::string records;
  for (const ReportEntry& line : ctx.report) records += spool_line_record(line);
  for (const std::int32_t n : ctx.done_messages) records += spool_done_record(n);
  if (records.empty()) {
    ctx.spool = ctx.platform.open_own_file(kSpoolFile, "wb");
  } else {
    // What a killed run left is carried over whole or not at all: a run
    // killed in turn while it starts its spool loses none of it.
    const std::string temp = spool_temp_path();
    if (write_spool_records(ctx.platform, temp, records, "wb") == 0 &&
        ctx.platform.replace_file(temp, kSpoolFile)) {
      ctx.spool = ctx.platform.open_own_file(kSpoolFile, "ab");
    } else {
      ctx.platform.delete_file(temp).ignore_error();
    }
  }
  ctx.spool_broken = !ctx.spool;
}

void spool_line(RunContext& ctx, const ReportEntry& line) {
  if (!ctx.spool) return;
  // Past the scan (the checkpoint record is there) no message is done
  // again: a line goes at once.
  const bool may_wait = !ctx.commit_pending;
  to_open_spool(ctx, spool_line_record(line), may_wait);
  ctx.spool_lines_waiting = may_wait;
}

void spool_settle(RunContext& ctx) {
  if (ctx.spool && ctx.spool_lines_waiting) to_open_spool(ctx, {});
}

void spool_done(RunContext& ctx, std::int32_t number) {
  // A message whose lines are spooled is done with them in one write: the
  // next run neither loses them nor tells them twice. One that left no line
  // may wait: an archive's own record tells it was done.
  if (ctx.spool) to_open_spool(ctx, spool_done_record(number), !ctx.spool_lines_waiting);
}

void spool_archive(RunContext& ctx, std::int32_t number, const std::string& temp,
                   const std::string& path, bool replace, const ReportEntry* line) {
  if (!ctx.spool) {
    if (line) spool_line(ctx, *line);  // no spool: nothing to say, or written whole later
    return;
  }
  to_open_spool(ctx, spool_archive_record(number, temp, path, replace, line));
}

void spool_mark(RunContext& ctx, std::int32_t number, std::int64_t offset,
                const ReportEntry* line) {
  if (!ctx.spool) return;
  to_open_spool(ctx, spool_mark_record(number, offset, line));
}

void spool_move(RunContext& ctx, const std::string& dir, const std::string& name,
                const ReportEntry& line) {
  if (!ctx.spool) return;
  to_open_spool(ctx, spool_move_record(dir, name, line));
}

void spool_purge(RunContext& ctx, const std::string& path, const ReportEntry& line) {
  if (!ctx.spool) return;
  to_open_spool(ctx, spool_purge_record(path, line));
}

void spool_temp(RunContext& ctx, std::int32_t number, const std::string& temp) {
  if (!ctx.spool) return;
  to_open_spool(ctx, spool_temp_record(number, temp));
}

void spool_cancel(RunContext& ctx, std::int32_t number) {
  if (ctx.spool) to_open_spool(ctx, spool_cancel_record(number));
}

void spool_checkpoint(RunContext& ctx, std::int32_t checkpoint) {
  if (ctx.spool) to_open_spool(ctx, spool_checkpoint_record(checkpoint));
}

}  // namespace voxt
