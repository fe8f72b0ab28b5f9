#include "archive/delete_mark.h"

#include <array>
#include <cstdint>
#include <string>

#include "archive/scan_stop.h"
#include "core/services.h"
#include "platform/text.h"
#include "report/report_table.h"
#include "report/spool_writer.h"

namespace voxt {

namespace {

void upper_title_field(unsigned char* record) {
  for (std::size_t i = kOffTitle; i < kOffTitle + kWidthTitle && record[i] != 0; ++i) {
    if (record[i] >= 'a' && record[i] <= 'z')
      record[i] = static_cast<unsigned char>(record[i] - 'a' + 'A');
  }
}

// Writes what of now differs from was, at the record starting at offset
// start: the changed span of the title in one write, then the status byte
// (the mark itself). A run killed in between leaves the record unmarked with
// its title whole, and the next run marks it again.
bool write_changes(File& dirmes, std::int64_t start, const unsigned char* was,
                   const unsigned char* now) {
  std::size_t lo = kRecordSize;
  std::size_t hi = 0;
  for (std::size_t i = 0; i < kRecordSize; ++i) {
    if (i == kOffStatus || was[i] == now[i]) continue;
    if (lo == kRecordSize) lo = i;
    hi = i + 1;
  }
  auto put = [&](std::size_t from, std::size_t to) {
    return dirmes.seek(start + static_cast<std::int64_t>(from)) &&
           dirmes.write(std::string_view(reinterpret_cast<const char*>(now + from), to - from)) &&
           dirmes.flush();
  };
  if (lo < hi && !put(lo, hi)) return false;
  return was[kOffStatus] == now[kOffStatus] || put(kOffStatus, kOffStatus + 1);
}

// The line of a marked record; the caller spools it with the mark.
bool add_marked_line(RunContext& ctx, std::int32_t number, CategorySlot c) {
  return add_report_line(ctx,
                         {.name = std::to_string(number),
                          .column = " ",
                          .text = ctx.message(Text::kMessageMarked),
                          .detail = "\n",
                          .category = c},
                         false);
}

}  // namespace

void mark_host_record(ArchiveRun& run, ArchiveWork& work, File& dirmes, CategorySlot c,
                      bool upper_title) {
  RunContext& ctx = run.ctx;
  trace_step(ctx, Trace::kMarkHostRecord);
  HostMessageRecord& record = work.record;
  if (record.msg_status == 'A') {
    // A killed run marked it, and its line may not have reached the disk
    // with the mark: it is told now (a record found marked is passed over
    // silently otherwise). The line the spool of that run kept stands
    // instead, and its message is passed over before it comes here.
    if (run.killed) {
      const bool reported = add_marked_line(ctx, record.msg_number, c);
      run.spool.mark(record.msg_number, dirmes.tell() - static_cast<std::int64_t>(kRecordSize),
                     reported ? &ctx.report.back() : nullptr);
      if (reported) run.writer.mark_lines.push_back(ctx.report.size() - 1);
    }
    return;
  }

  const std::int64_t end = dirmes.tell();
  const auto size = static_cast<std::int64_t>(kRecordSize);
  // The host may have changed the record since the scan's read-ahead took
  // it (killed it, edited it): it is read again just before marking, and
  // only the status byte and the upper-cased title are written, so nothing
  // else of what the host wrote is undone.
  std::array<unsigned char, kRecordSize> fresh{};
  bool ok = end >= size && dirmes.seek(end - size) &&
            dirmes.read(reinterpret_cast<char*>(fresh.data()), kRecordSize) == kRecordSize;
  if (ok && record_number(fresh.data()) == record.msg_number && fresh[kOffStatus] != 'A' &&
      fresh[kOffStatus] != 'K') {
    std::array<unsigned char, kRecordSize> changed = fresh;
    changed[kOffStatus] = 'A';
    if (upper_title) upper_title_field(changed.data());
    // The line goes to the spool with the mark it tells of, before the mark:
    // a run killed on either side of it neither loses the line nor sends it
    // twice (the next run looks at the status byte).
    const bool reported = add_marked_line(ctx, record.msg_number, c);
    run.spool.mark(record.msg_number, end - size, reported ? &ctx.report.back() : nullptr);
    ok = write_changes(dirmes, end - size, fresh.data(), changed.data());
    if (ok) {
      record.bytes = changed;
      decode_record(record);
      if (reported) run.writer.mark_lines.push_back(ctx.report.size() - 1);
    } else {
      if (reported) ctx.report.pop_back();
      run.spool.cancel(record.msg_number);
    }
  }
  ok = dirmes.seek(end) && ok;
  if (!ok) {
    // The checkpoint stays at this record: the next run marks it again.
    add_report_line(ctx, {.name = ctx.host.dirmes_path,
                          .column = " ",
                          .text = ctx.message(Text::kMarkingInterrupted),
                          .detail = "\n",
                          .category = c});
    stop_scan_at(run, work, c, dirmes.error_code(), ctx.host.dirmes_path, false);
  }
}

void delete_by_keyword(ArchiveRun& run, ArchiveWork& work, File& dirmes, CategorySlot c) {
  RunContext& ctx = run.ctx;
  trace_step(ctx, Trace::kDeleteByKeyword);
  const std::string& keyword = ctx.category(c).name_rule;
  if (!keyword.empty() && keyword.front() == '*') {
    mark_host_record(run, work, dirmes, c, false);
    return;
  }
  std::string& title = work.record.title;
  upper_case(title);
  if (title.find(keyword) != std::string::npos) mark_host_record(run, work, dirmes, c, true);
}

}  // namespace voxt
