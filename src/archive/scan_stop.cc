#include "archive/scan_stop.h"

#include "core/diagnostics.h"
#include "core/services.h"
#include "platform/text.h"
#include "report/report_table.h"

namespace voxt {

void stop_scan_at(RunContext& ctx, const ArchiveWork& work, int c, int error,
                  const std::string& path, bool report, std::string_view hint) {
  ScanStop& stop = ctx.scan_stop;
  stop.stopped = true;
  stop.number = work.record.msg_number;
  stop.error = error;
  stop.path = path;
  const std::string number = std::to_string(stop.number);
  const std::string words = error_words(error);
  if (report) {
    add_report_line(ctx, number, " ", "Arret sur erreur temporaire\n",
                    path + " (" + words + "), repris a la prochaine execution\n", c);
  }
  show_text(ctx, printable_text("VOXT : arret au message n\xF8 " + number + ", " + path + " : " +
                                words + " ; repris a la prochaine execution") +
                     "\n");
  tell_scan_stopped(ctx, stop.number, path, error, hint);
}

}  // namespace voxt
