/*
 * Fills in the run's scan stop, then tells of the failure from the same number, path and error
 * words. scan_host_directory reads the number back as the message to resume from, which becomes
 * the next checkpoint.
 */
#include "archive/scan_stop.h"

#include "core/diagnostics.h"
#include "core/fixed_texts.h"
#include "core/format.h"
#include "core/services.h"
#include "platform/text.h"
#include "report/report_table.h"

namespace voxt {

void stop_scan_at(ArchiveRun& run, const ArchiveWork& work, CategorySlot c, int error,
                  const std::string& path, bool report, std::string_view hint) {
  RunContext& ctx = run.ctx;
  ScanStop& stop = run.scan.stop;
  // Each call overwrites the whole note, so the last failure passed here is the one the run keeps.
  stop.stopped = true;
  stop.number = work.record.msg_number;
  stop.error = error;
  stop.path = path;
  const std::string number = std::to_string(stop.number);
  const std::string words = error_words(error);
  if (report) {
    add_report_line(ctx, {.name = number,
                          .column = " ",
                          .text = fixed::kStoppedOnTemporaryError,
                          .detail = format_text(fixed::kScanTakenUpNextRun, {path, words}),
                          .category = c});
  }
  show_format(ctx, fixed::kScanStopped, {number, printable_text(path), printable_text(words)});
  tell_scan_stopped(ctx, stop.number, path, error, hint);
}

}  // namespace voxt
