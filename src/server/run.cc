/*
 * Chooses between an archive run and a command run from the arguments and takes the chosen one
 * through its steps. Both reserve memory, then load the message catalogue, the host configuration
 * and the category table in that order, and a nonzero result from one of these ends the run as its
 * exit code. An archive run then scans, rebuilds the indexes that need it and sends the reports; a
 * command run carries out the one message it was given. The steps share their state through the
 * RunContext, so its mode and size fields must be set before the first step.
 */
#include "server/run.h"

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "archive/scan.h"
#include "commands/intake.h"
#include "index/rebuild.h"
#include "report/owner_reports.h"
#include "server/catalogue.h"
#include "server/category_table.h"
#include "server/host_config.h"
#include "server/run_context.h"
#include "server/run_steps.h"
#include "server/services.h"

namespace voxt {

// The minimum size option: a decimal long the way the 16-bit run time read
// it (leading blanks, a sign, digits; 32-bit, saturating), then its low 16
// bits as a signed value; 0 means the default.
std::int16_t parse_min_size(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  std::int64_t value = 0;
  constexpr std::int64_t kLongMax = 2147483647;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    value = value * 10 + (text[pos] - '0');
    // Held one above the largest long, so that more digits cannot overflow the 64-bit value and
    // -2147483648 can still be reached once the sign is applied. A positive value loses the extra
    // one below.
    if (value > kLongMax + 1) value = kLongMax + 1;
  }
  if (negative) value = -value;
  if (value > kLongMax) value = kLongMax;
  // Only the low 16 bits count: 70000 gives 4464, 40000 gives -25536, and 3000000000, first cut to
  // 2147483647, gives -1. Both 65536 and a text without digits give 0, hence 500.
  const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(
      static_cast<std::uint64_t>(value) & 0xFFFFu));
  return low == 0 ? static_cast<std::int16_t>(500) : low;
}

int reserve_working_storage(RunContext& ctx) {
  trace_step(ctx, 5);
  // Reserving the full sizes here makes a shortage of memory stop the run before the catalogue,
  // configuration and categories are loaded. A command run needs the journal but neither the share
  // marks nor the name lists, so it leaves early.
  try {
    trace_step(ctx, 51);
    ctx.report.reserve(static_cast<std::size_t>(kMaxReportLines));
    if (ctx.command_mode == 1) ctx.journal.reserve(static_cast<std::size_t>(kMaxJournalEntries));
    if (ctx.debug_mode == 1) trace_free_memory(ctx);
    if (ctx.command_mode == 1) return 0;
    ctx.share_mark.fill(0);
    for (int c = 1; c < kCategorySlots; ++c) {
      ctx.name_lists[static_cast<std::size_t>(c)].reserve(static_cast<std::size_t>(kMaxNames));
    }
    if (ctx.debug_mode == 1) trace_free_memory(ctx);
  } catch (const std::bad_alloc&) {
    return stop_out_of_memory(ctx);
  }
  return 0;
}

int finish_archive_run(RunContext& ctx) {
  const int count = ctx.category_count;
  show_text(ctx, ctx.message(50));
  // Slot 0 and slot count are both visited, so a table with 3 categories is checked at 0, 1, 2 and
  // 3.
  for (int i = 0; i <= count; ++i) {
    const Category& cat = ctx.categories[static_cast<std::size_t>(i)];
    if (cat.index_needed.empty() || cat.index_needed[0] != '1') continue;
    ctx.platform.console_clear_to_eol();
    show_text(ctx, cat.path_dir + "\r");
    rebuild_index(ctx, i);
  }
  // Tested after the rebuilds, so that lines they add to the report are sent too.
  if (!ctx.report.empty()) {
    show_text(ctx, ctx.message(51));
    make_owner_reports(ctx, count);
  }
  if (ctx.debug_mode == 1) trace_free_memory(ctx);
  ctx.platform.console_show_cursor();
  ctx.platform.console_clear_to_eol();
  return 0;
}

namespace {

int archive_run(RunContext& ctx) {
  if (int rc = reserve_working_storage(ctx)) return rc;
  if (int rc = load_message_catalogue(ctx)) return rc;
  if (int rc = read_host_configuration(ctx)) return rc;
  show_format(ctx, ctx.message(49), {kVersion});
  show_format(ctx, "Taille MINIMUM des fichiers  archives : %i\n", {ctx.min_archive_size});
  if (int rc = load_category_table(ctx)) return rc;
  const int count = ctx.category_count;
  if (int rc = scan_host_directory(ctx, 1, count)) return rc;
  return finish_archive_run(ctx);
}

int command_run(RunContext& ctx, File& message) {
  // Set before the storage is reserved, which reads it to choose what to reserve.
  ctx.command_mode = 1;
  if (int rc = reserve_working_storage(ctx)) return rc;
  if (int rc = load_message_catalogue(ctx)) return rc;
  if (int rc = read_host_configuration(ctx)) return rc;
  if (int rc = load_category_table(ctx)) return rc;
  run_command_message(ctx, message, ctx.category_count);
  return 0;
}

}  // namespace

int run_voxt(Platform& platform, const std::vector<std::string>& args) {
  RunContext ctx(platform);
  // The match is exact and needs a lone argument: any other single word, "F" included, is opened
  // as a message file.
  if (args.size() == 1 && args[0] == "D") {
    ctx.debug_mode = 1;
    trace_free_memory(ctx);
    return archive_run(ctx);
  }
  if (args.size() == 1) {
    std::unique_ptr<File> message = platform.open_file(args[0], "rt");
    if (!message) {
      beep_alarm(ctx);
      beep_alarm(ctx);
      return 1;
    }
    return command_run(ctx, *message);
  }
  // No arguments, or a set that fits no form above, also end in an archive run, with the minimum
  // size left as the context was built.
  if (args.size() == 2 && args[0] == "F") ctx.min_archive_size = parse_min_size(args[1]);
  return archive_run(ctx);
}

}  // namespace voxt
