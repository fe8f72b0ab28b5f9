#include "archive/scan.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "archive/checkpoint.h"
#include "archive/commit.h"
#include "archive/delete_mark.h"
#include "archive/host_record.h"
#include "archive/match.h"
#include "archive/writer.h"
#include "core/diagnostics.h"
#include "core/fixed_texts.h"
#include "core/format.h"
#include "core/services.h"
#include "index/name_lists.h"
#include "report/report_table.h"
#include "report/spool_writer.h"

namespace voxt {

namespace {

bool read_record(File& file, HostMessageRecord& record) {
  return file.read(reinterpret_cast<char*>(record.bytes.data()), kRecordSize) == kRecordSize;
}

// A DIRMES.SYS that cannot hold a header and a last record is as
// inconsistent as one whose two numbers differ.
Stop stop_inconsistent(RunContext& ctx, File& dirmes, bool banner) {
  if (banner) show_banner(ctx);
  show_format(ctx, ctx.message(Text::kFirstLastDiffer), {ctx.host.dirmes_path});
  dirmes.close().ignore_error();
  return Stop::kFatal;
}

// Whether a category of the table marks records in DIRMES.SYS.
bool marks_records(const RunContext& ctx) {
  for (const CategorySlot c : ctx.loaded_slots()) {
    if (ctx.category(c).overwrite_mode == OverwriteMode::kDelete) return true;
  }
  return false;
}
// The start of the scan: the checkpoint, or the sysop's answer when there
// is none. kGoOn with start set, or the stop.
Stop read_start(RunContext& ctx, std::int32_t& start) {
  Platform& platform = ctx.platform;
  const CheckpointRead checkpoint = load_checkpoint(platform, start);
  // A checkpoint that is there but cannot be read is no missing one: asking
  // (or starting from 1 unattended) would archive the whole host again.
  if (checkpoint == CheckpointRead::kUnreadable) return stop_missing_file(ctx, kCheckpointFile);
  if (checkpoint == CheckpointRead::kMissing) {
    show_text(ctx, ctx.message(Text::kNoCheckpoint));
    show_text(ctx, ctx.message(Text::kAskFirstMessage));
    std::string answer;
    if (platform.console_read_line(answer)) scan_long(answer, start);
  }
  return Stop::kGoOn;
}

// DIRMES.SYS (length bytes): its header and last record, which must give the same number,
// below the highest there is. kGoOn with header_number set and the file
// just past the header; otherwise the file is closed.
Stop check_dirmes(RunContext& ctx, File& dirmes, std::int64_t length, HostMessageRecord& record,
                  std::int32_t& header_number) {
  const auto size = static_cast<std::int64_t>(kRecordSize);
  if (length < size || !dirmes.seek(0) || !read_record(dirmes, record)) {
    return stop_inconsistent(ctx, dirmes, true);
  }
  header_number = record_number(record.bytes.data());
  if (ctx.debug_mode) trace_free_memory(ctx);

  if (!dirmes.seek(length - size) || !read_record(dirmes, record)) {
    return stop_inconsistent(ctx, dirmes, true);
  }
  const std::int32_t last_number = record_number(record.bytes.data());
  if (last_number != header_number) return stop_inconsistent(ctx, dirmes, false);
  // No checkpoint can pass the highest number there is: it would wrap to
  // the lowest, and every later run would archive the whole host again.
  if (header_number == INT32_MAX) {
    dirmes.close().ignore_error();
    show_format(ctx, fixed::kLastMessageNumberMax, {printable_text(ctx.host.dirmes_path)});
    return Stop::kFatal;
  }
  if (!dirmes.seek(size)) return stop_inconsistent(ctx, dirmes, true);
  return Stop::kGoOn;
}

// Where the scan stands in DIRMES.SYS: the numbers it takes and the lowest
// one still to do after a temporary failure stopped it.
struct ScanWindow {
  std::int32_t start = 0;
  std::int32_t header_number = 0;
  std::int32_t resume = 0;
};

// Passes over, in one read-ahead block, the records there is nothing to do
// with; the index in the block of the first to work on, or count.
std::size_t records_to_pass(const ArchiveRun& run, ScanWindow& window, const unsigned char* bytes,
                            std::size_t count) {
  // Only work on a record changes these.
  const bool stopped = run.scan.stop.stopped;
  const bool debug = run.ctx.debug_mode;
  const std::vector<std::int32_t>& done = run.spool.done_messages();
  std::size_t i = 0;
  for (; i < count; ++i, bytes += kRecordSize) {
    const std::int32_t number = record_number(bytes);
    // Past the header's number the checkpoint could not follow: a message
    // handled there would be handled again by every later run.
    if (number > window.header_number) continue;
    if (stopped) {
      if (number >= window.start && number < window.resume) window.resume = number;
      continue;
    }
    if (number < window.start && !debug) continue;
    // Finished by a run that was killed before its checkpoint.
    if (number >= window.start && !done.empty() &&
        std::find(done.begin(), done.end(), number) != done.end()) {
      continue;
    }
    break;
  }
  return i;
}

// One record from the start on: its category, then its archive or its mark.
void work_on_record(ArchiveRun& run, ArchiveWork& work, File& dirmes, ScanWindow& window) {
  RunContext& ctx = run.ctx;
  const HostMessageRecord& record = work.record;
  show_format(ctx, fixed::kProcessingMessage, {static_cast<long>(record.msg_number)});
  const bool skipped = record.msg_status == 'K' || record.msg_type == 'P' || record.msg_type == 'T';
  const CategorySlot c = skipped ? kNoSlot : match_category(run, work);
  if (!c.is_none()) {
    // The mark of a running archive run on disk before the first change:
    // a record this run marks may reach the disk before the spool that
    // tells of it, and the next run must then know that it was killed.
    // Before any archive takes its name, so that the flush commits none.
    if (!run.scan.changed && marks_records(ctx)) ctx.platform.sync_file(kLockFile).ignore_error();
    run.scan.changed = true;
    Category& cat = ctx.category(c);
    if (cat.overwrite_mode == OverwriteMode::kDelete) {
      delete_by_keyword(run, work, dirmes, c);
    } else if (archive_message(run, work, c) != Archived::kNoHostFile && !cat.keeps_index() &&
               !cat.index_needed) {
      cat.index_needed = true;
    }
  }
  if (run.scan.stop.stopped) {
    run.scan.changed = true;
    window.resume = run.scan.stop.number;
  } else if (!c.is_none()) {
    run.spool.done(record.msg_number);
  }
}

}  // namespace

Stop scan_host_directory(ArchiveRun& run, std::int32_t start_number) {
  RunContext& ctx = run.ctx;
  Platform& platform = ctx.platform;
  ScanWindow window;
  window.start = start_number;
  if (auto s = read_start(ctx, window.start); s != Stop::kGoOn) return s;

  platform.console_hide_cursor();
  platform.console_ignore_break();

  std::unique_ptr<File> dirmes = platform.open_file(ctx.host.dirmes_path, "r+b");
  if (!dirmes) {
    tell_unopened_dirmes(ctx);
    return stop_missing_file(ctx, ctx.host.dirmes_path);
  }

  ArchiveWork work;
  HostMessageRecord& record = work.record;
  const std::int64_t length = dirmes->length();
  if (auto s = check_dirmes(ctx, *dirmes, length, record, window.header_number); s != Stop::kGoOn) {
    return s;
  }
  show_text(ctx, fixed::kScanningDirmes);

  // Only the records there at the start: one the host appends meanwhile may
  // not have its message file yet, and waits for the next run.
  const std::int64_t records = length / static_cast<std::int64_t>(kRecordSize) - 1;
  std::int64_t read_count = 0;
  while (read_count < records) {
    // Records come a read-ahead at a time and are looked at where they lie:
    // most are only counted past. One to work on is copied and decoded, the
    // rest of the block given back first, so that the file stands just past
    // it, where a mark expects it.
    const std::string_view block =
        dirmes->read_records(kRecordSize, static_cast<std::size_t>(records - read_count));
    if (block.empty()) break;
    const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
    const std::size_t count = block.size() / kRecordSize;
    const std::size_t i = records_to_pass(run, window, bytes, count);
    read_count += static_cast<std::int64_t>(i);
    if (i == count) continue;
    ++read_count;
    dirmes->unread((count - i - 1) * kRecordSize);
    std::memcpy(record.bytes.data(), bytes + i * kRecordSize, kRecordSize);
    decode_record(record);
    if (ctx.debug_mode) {
      show_format(ctx, "%i-  %c %c %li %s %s",
                  {29, record.msg_type, record.msg_status, static_cast<long>(record.msg_number),
                   printable_text(record.sender), printable_text(record.recipient)});
    }
    if (record.msg_number >= window.start) work_on_record(run, work, *dirmes, window);
    if (ctx.debug_mode) show_text(ctx, "\n");
  }

  // A read error is not the end of the file: the records after it were never
  // seen, so no checkpoint may pass them.
  if (dirmes->error()) {
    dirmes->close().ignore_error();
    return stop_missing_file(ctx, ctx.host.dirmes_path);
  }
  const bool stopped_before = run.scan.stop.stopped;
  if (auto s = name_written_archives(run); s != Stop::kGoOn) {
    dirmes->close().ignore_error();
    return s;
  }
  if (run.scan.stop.stopped && (!stopped_before || run.scan.stop.number < window.resume)) {
    window.resume = run.scan.stop.number;
  }
  // The host's last number + 1, whatever the old checkpoint said; or the
  // message a temporary failure stopped at.
  const std::int32_t next = run.scan.stop.stopped ? window.resume : window.header_number + 1;
  dirmes->close().ignore_error();
  // The lines go to the spool and the checkpoint is made ready; both take
  // effect at the end of the run, once a flush has taken the archives and
  // marks they pass to disk.
  report_refused_messages(ctx, run.refused);
  if (auto s = prepare_commit(run, next); s != Stop::kGoOn) return s;
  show_format(ctx, ctx.message(Text::kRunEndNextMessage), {static_cast<long>(next)});
  return Stop::kGoOn;
}

}  // namespace voxt
