#include "app/run.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/recovery.h"
#include "app/run_steps.h"
#include "archive/archive_run.h"
#include "archive/checkpoint.h"
#include "archive/commit.h"
#include "archive/scan.h"
#include "archive/spool_recovery.h"
#include "commands/command_record.h"
#include "commands/command_run.h"
#include "core/catalogue.h"
#include "core/category_table.h"
#include "core/diagnostics.h"
#include "core/fixed_texts.h"
#include "core/format.h"
#include "core/host_config.h"
#include "core/run_context.h"
#include "core/services.h"
#include "index/index_line.h"
#include "index/name_lists.h"
#include "index/rebuild.h"
#include "report/owner_reports.h"
#include "report/spool_format.h"
#include "report/spool_writer.h"

namespace voxt {

// The minimum size option: a decimal long the way the 16-bit run time read
// it (leading blanks, a sign, digits; 32-bit, saturating), then its low 16
// bits as a signed value; 0 means the default.
std::int16_t parse_min_size(const std::string& text) {
  std::int32_t value = 0;  // no digit reads as 0: the default
  scan_long(text, value);
  const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
  return low == 0 ? kDefaultMinArchiveSize : low;
}

Stop reserve_working_storage(RunContext& ctx, CommandRun* commands) {
  trace_step(ctx, Trace::kReserveWorkingStorage);
  try {
    trace_step(ctx, Trace::kReserveCommonStorage);
    ctx.report.reserve(static_cast<std::size_t>(kMaxReportLines));
    if (commands != nullptr) commands->reserve();
    if (ctx.debug_mode) trace_free_memory(ctx);
    if (ctx.command_mode) return Stop::kGoOn;
    ctx.name_lists.shares_list_of.fill(kNoSlot);
    for (const CategorySlot c : SlotRange(CategorySlot(1), CategorySlot(kMaxCategories))) {
      ctx.name_lists.names[c].reserve(static_cast<std::size_t>(kMaxNames));
    }
    if (ctx.debug_mode) trace_free_memory(ctx);
  } catch (const std::bad_alloc&) {
    return stop_out_of_memory(ctx);
  }
  return Stop::kGoOn;
}

namespace {

// Two runs at once would write the same names, indexes and checkpoint: each
// run waits for the other before it reads anything it may change.
Stop take_run_lock(RunContext& ctx, int timeout_seconds) {
  Platform& platform = ctx.platform;
  if (platform.lock_run(kLockFile, 0)) return Stop::kGoOn;
  int error = platform.last_error();
  if (error == kErrorNotRegular) return stop_own_file(ctx, kLockFile, kErrorNotRegular);
  long holder = 0;
  if (error == EWOULDBLOCK) {
    holder = platform.lock_holder(kLockFile);
    if (timeout_seconds > 0) {
      tell_lock_waiting(ctx, kLockFile, holder, timeout_seconds);
      if (platform.lock_run(kLockFile, timeout_seconds)) return Stop::kGoOn;
      error = platform.last_error();
      if (error == EWOULDBLOCK) holder = platform.lock_holder(kLockFile);
    }
  }
  show_text(ctx, fixed::kRunLockBusy);
  tell_lock_failed(ctx, kLockFile, error, holder, timeout_seconds);
  return Stop::kFatal;
}

// Each of the server's own files is a regular file or is not there. A link,
// a FIFO or a directory planted under one of the names stops the run before
// anything is read or written through it.
Stop check_own_files(RunContext& ctx) {
  Platform& platform = ctx.platform;
  for (const std::string& name : own_file_names(ctx, ctx.command_mode)) {
    if (!name.empty() && platform.file_exists(name) && !platform.is_plain_file(name)) {
      return stop_own_file(ctx, name, kErrorNotRegular);
    }
  }
  return Stop::kGoOn;
}

}  // namespace

// The command run uses only its record and the import file.
std::vector<std::string> own_file_names(const RunContext& ctx, bool command_run) {
  std::vector<std::string> names = {command_record_path(), ctx.host.import_path};
  if (!command_run) {
    names.insert(names.end(),
                 {std::string(kSpoolFile), spool_temp_path(), std::string(kCheckpointFile),
                  checkpoint_temp_path(), std::string(kPendingIndexFile), pending_temp_path()});
  }
  return names;
}

namespace {

Stop archive_run(RunContext& ctx, int lock_timeout, std::int16_t min_archive_size) {
  ArchiveRun run(ctx);
  run.min_archive_size = min_archive_size;
  if (auto s = take_run_lock(ctx, lock_timeout); s != Stop::kGoOn) return s;
  if (auto s = reserve_working_storage(ctx); s != Stop::kGoOn) return s;
  if (auto s = load_message_catalogue(ctx); s != Stop::kGoOn) return s;
  if (auto s = read_host_configuration(ctx); s != Stop::kGoOn) return s;
  if (auto s = check_own_files(ctx); s != Stop::kGoOn) return s;
  show_format(ctx, ctx.message(Text::kVersion), {kVersion});
  show_format(ctx, fixed::kMinimumSize, {run.min_archive_size});
  if (auto s = load_category_table(ctx); s != Stop::kGoOn) return s;
  tell_user_space_fat(ctx);
  const bool recover = archive_run_unfinished(ctx.platform);
  if (recover) run.found_unfinished = true;
  run.killed = recover;
  // A move of an index rebuild cut short is finished first: the spool's
  // line of it stands when the file is no longer first.
  if (recover) {
    for (const CategorySlot c : ctx.loaded_slots()) {
      if (ctx.category(c).overwrite_mode != OverwriteMode::kDelete) {
        drop_spare_move_copy(ctx, c);
      }
    }
  }
  // What a run left in its spool comes next: its checkpoint, its reports.
  if (auto s = recover_spool(run); s != Stop::kGoOn) return s;
  run.spool.open(ctx.platform, ctx.report);
  // From here on every report line goes on the spool as it comes; the
  // sink goes with the run.
  ctx.report_sink = [&run](const ReportEntry& line) { run.spool.line(line); };
  struct SinkGoes {
    RunContext& ctx;
    ~SinkGoes() { ctx.report_sink = nullptr; }
  } sink_goes{ctx};
  const KilledCommandRun killed = recover_command_run(ctx);
  if (killed.found == RecordFound::kStuck) return stop_own_file(ctx, command_record_path(), 0);
  if (killed.found == RecordFound::kFinished) run.found_unfinished = true;
  note_archive_run(ctx.platform, true);
  if (auto s = scan_host_directory(run, 1); s != Stop::kGoOn) {
    // A stop before anything changed leaves nothing to finish: no reason for
    // the next run to rebuild every index, nor a spool of nothing.
    if (!recover && !run.scan.changed) note_archive_run(ctx.platform, false);
    if (ctx.report.empty() && run.spool.done_messages().empty()) {
      run.spool.drop();
      ctx.platform.delete_file(kSpoolFile).ignore_error();
    }
    return s;
  }
  if (recover) flag_every_index(ctx);
  const Stop finished = finish_archive_run(run);
  // An index the killed run's finish left pending is rebuilt by this run's
  // end, which tells of its own failures: work is left only if one stays.
  if (killed.work_left && ctx.platform.file_exists(kPendingIndexFile)) run.work_left = true;
  tell_all_dropped(ctx, run.writer.tally, run.min_archive_size);
  // The checkpoint is not in force: the run stays unfinished.
  if (finished != Stop::kGoOn) return finished;
  note_archive_run(ctx.platform, false);
  // A temporary failure stopped the scan: what it archived stays, the rest
  // waits for the next run, and the host is told the run did not finish.
  return run.scan.stop.stopped || run.work_left ? Stop::kFatal : Stop::kGoOn;
}

Stop command_run(RunContext& ctx, File& message, const std::string& path, int lock_timeout) {
  ctx.command_mode = true;
  CommandRun run(ctx);
  if (auto s = take_run_lock(ctx, lock_timeout); s != Stop::kGoOn) return s;
  if (auto s = reserve_working_storage(ctx, &run); s != Stop::kGoOn) return s;
  if (auto s = load_message_catalogue(ctx); s != Stop::kGoOn) return s;
  if (auto s = read_host_configuration(ctx); s != Stop::kGoOn) return s;
  if (auto s = check_own_files(ctx); s != Stop::kGoOn) return s;
  if (auto s = load_category_table(ctx); s != Stop::kGoOn) return s;
  tell_user_space_fat(ctx);
  if (run.recover_killed_run() == RecordFound::kStuck) {
    return stop_own_file(ctx, command_record_path(), 0);
  }
  if (run.run_message(message)) return Stop::kGoOn;
  tell_unread_message(ctx, path, message.error_code());
  return Stop::kFatal;
}

// The host starts voxt with no argument, D, F SIZE or a path: anything else
// still runs as it always did, and the sysop is told what was understood.
void tell_arguments_understood(RunContext& ctx, const std::vector<std::string>& args,
                               std::int16_t min_archive_size) {
  std::string given;
  for (const std::string& a : args) given += (given.empty() ? "" : " ") + printable_text(a);
  const std::string defaults =
      "; archive run with the defaults (no trace, minimum size 500); the options are D and F"
      " SIZE, in capitals; see voxt(1)";
  if (args.size() == 2 && args[0] == "F") {
    const std::string understood = std::to_string(min_archive_size);
    if (understood == args[1] && min_archive_size > 0) return;
    std::string what = "'F " + printable_text(args[1]) + "' read as minimum size " + understood;
    if (min_archive_size < 0) {
      what +=
          " (the size is a 16-bit number, -32768 to 32767): no archive is dropped for its"
          " size";
    } else if (understood != args[1]) {
      what += " (a decimal number of 1 to 32767; 0 or no digit gives the default 500)";
    }
    tell(ctx, what + "; see voxt(1)");
  } else if (args.size() == 2) {
    tell(ctx, "'" + given + "' is not an option" + defaults);
  } else if (args.size() > 2) {
    tell(ctx, "'" + given + "': " + std::to_string(args.size()) + " arguments are never an option" +
                  defaults);
  }
}

// The exit code the host reads.
int exit_code(Stop stop) { return stop == Stop::kGoOn ? 0 : 1; }

}  // namespace

int lock_timeout_seconds(const char* text) {
  if (text == nullptr || *text == '\0') return kLockTimeoutSeconds;
  long value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kLockTimeoutSeconds;
    value = value * 10 + (*p - '0');
    if (value >= kLockTimeoutSeconds) return kLockTimeoutSeconds;
  }
  return static_cast<int>(value);
}

int run_server(Platform& platform, const std::vector<std::string>& args, int lock_timeout) {
  RunContext ctx(platform);
  if (args.size() == 1 && args[0] == "D") {
    ctx.debug_mode = true;
    trace_free_memory(ctx);
    return exit_code(archive_run(ctx, lock_timeout, kDefaultMinArchiveSize));
  }
  if (args.size() == 1) {
    std::unique_ptr<File> message = platform.open_file(args[0], "rt");
    if (!message) {
      tell_unopened_message(ctx, args[0]);
      beep_alarm(ctx);
      beep_alarm(ctx);
      return 1;
    }
    return exit_code(command_run(ctx, *message, args[0], lock_timeout));
  }
  std::int16_t min_archive_size = kDefaultMinArchiveSize;
  if (args.size() == 2 && args[0] == "F") min_archive_size = parse_min_size(args[1]);
  tell_arguments_understood(ctx, args, min_archive_size);
  return exit_code(archive_run(ctx, lock_timeout, min_archive_size));
}

int run_voxt(Platform& platform, const std::vector<std::string>& args) {
  return run_server(platform, args, lock_timeout_seconds(std::getenv("VOXT_LOCK_TIMEOUT")));
}

}  // namespace voxt
