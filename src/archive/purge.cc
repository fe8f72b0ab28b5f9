#include "archive/purge.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "core/diagnostics.h"
#include "core/fixed_texts.h"
#include "core/services.h"
#include "index/index_line.h"
#include "index/name_lists.h"
#include "report/report_table.h"
#include "report/spool_writer.h"

namespace voxt {

std::int32_t day_number(int year, int month, int day) {
  return static_cast<std::int32_t>(year) * 360 + static_cast<std::int32_t>(month) * 30 +
         static_cast<std::int32_t>(day);
}

int keep_months_value(const Category& category) {
  int k = 0;
  for (char ch : category.keep_months) {
    if (ch < '0' || ch > '9') break;
    k = k * 10 + (ch - '0');
  }
  return k;
}

int directory_keep_months(const RunContext& ctx, CategorySlot c) {
  const Category& cat = ctx.category(c);
  int k = keep_months_value(cat);
  for (const CategorySlot j : ctx.loaded_slots()) {
    const Category& other = ctx.category(j);
    // A DEL category archives nothing: its retention keeps nothing.
    if (j == c || other.path_dir != cat.path_dir || other.overwrite_mode == OverwriteMode::kDelete)
      continue;
    const int kj = keep_months_value(other);
    k = (k == 0 || kj == 0) ? 0 : std::max(k, kj);
  }
  return k;
}

namespace {

// A directory holds more files than its list takes: how many names were
// refused past those told, and that no new message can be filed there.
void tell_directory_full(RunContext& ctx, CategorySlot c, int over) {
  const std::string& dir = ctx.category(c).path_dir;
  if (over > kRefusalsTold) {
    report_in_directory(ctx, format_text(fixed::kOtherFiles, {over - kRefusalsTold}), c);
  }
  add_report_line(
      ctx,
      {.name = dir, .column = " ", .text = fixed::kDirectoryFull, .detail = "\n", .category = c});
  tell(ctx, printable_text(dir) + " holds " + std::to_string(over) + " files more than the " +
                std::to_string(kMaxNames) +
                " names voxt lists for a directory; no new message can be archived there"
                " until it holds fewer");
}

}  // namespace

int purge_directory(RunContext& ctx, SpoolWriter& spool, CategorySlot c, std::string* failed_path,
                    ArchiveWriter* writer) {
  trace_step(ctx, Trace::kPurgeDirectory);
  const Category& cat = ctx.category(c);
  const std::string& dir = cat.path_dir;
  if (writer && ctx.platform.keeps_slot_order(dir)) writer = nullptr;

  const int k = directory_keep_months(ctx, c);
  const CalendarDate now = ctx.platform.today();
  const std::int32_t d0 = day_number(now.year, now.month, now.day);

  // One entry at a time, whatever the size of the directory: a deletion
  // touches only the entry just found, which the search has passed.
  FoundFile f;
  int over = 0;  // names a full list refused
  auto search = ctx.platform.find_first(dir + "*.*", kAttrPlain, f);
  // A directory that is not there (or holds nothing) lists nothing; one that
  // could not be read may hold any name.
  int error = search ? 0 : ctx.platform.last_error();
  if (error == ENOENT || error == ENOTDIR) error = 0;
  for (bool more = search != nullptr; more; more = ctx.platform.find_next(*search, f)) {
    if (!names_an_index(f.name)) {
      const bool full = name_list_full(ctx, c);
      if (!note_directory_name(ctx, f.name, c)) {
        // Past the first few, a full list's refusals are only counted.
        if (!full || ++over <= kRefusalsTold) report_in_directory(ctx, f.name, c);
      } else if (ctx.debug_mode) {
        show_format(ctx, fixed::kPurgeListed, {c.number(), dir, f.name});
      }
    }
    if (f.time != 0) continue;  // not written by the server
    if (ctx.debug_mode) {
      show_format(ctx, " %s  %i  : ", {f.name, static_cast<int>(f.time)});
    }
    const std::int32_t limit =
        day_number(1980 + dos_years(f.date), dos_month(f.date) + k, dos_day(f.date));
    if (d0 < limit || k == 0) continue;
    const std::string path = dir + f.name;
    // Its line on the spool before the file goes: a run killed in between
    // leaves the next one to keep it (the file is gone) or to purge again.
    const ReportLine deleted_line{.name = path,
                                  .column = " ",
                                  .text = ctx.message(Text::kExpiredDeleted),
                                  .detail = "\n",
                                  .category = c};
    spool.purge(path, report_entry(deleted_line));
    if (writer) {
      drop_directory_name(ctx, f.name, c);
      const std::size_t report_at = ctx.report.size();
      const bool reported = add_report_line(ctx, deleted_line, !spool.is_open());
      writer->add_waiting({.report_at = static_cast<std::uint32_t>(report_at),
                            .category = static_cast<std::uint8_t>(c.number()),
                            .reported = reported,
                            .purge = true},
                           f.name);
      spool.settle();
      continue;
    }
    if (const Status deleted = ctx.platform.delete_file(path); !deleted) {
      // The next run tries again only if it takes this message again: a
      // failure that may pass, or a directory that may not be written (no
      // archive could go there either), stops the walk and the scan.
      if (deleted.temporary() || deleted.error() == EACCES) {
        error = deleted.error();
        if (failed_path) *failed_path = path;
        break;
      }
      add_report_line(ctx, {.name = path,
                            .column = " ",
                            .text = ctx.message(Text::kCannotDeleteExpired),
                            .detail = "\n",
                            .category = c});
    } else {
      drop_directory_name(ctx, f.name, c);
      add_report_line(ctx, deleted_line, !spool.is_open());
    }
    spool.settle();
  }
  if (error == 0 && search && search->error_code() != 0) error = search->error_code();
  // Whatever a killed run left half-written goes: the walk, which passes
  // over such files, has told the platform whether there is any.
  search.reset();
  ctx.platform.remove_temp_files(dir);
  if (error != 0 && failed_path && failed_path->empty()) *failed_path = dir;
  if (error != 0) ctx.name_lists.incomplete[name_list_slot(ctx, c)] = true;
  if (over > 0) tell_directory_full(ctx, c, over);
  if (ctx.debug_mode) {
    show_directory_names(ctx, c);
  }
  return error;
}

}  // namespace voxt
