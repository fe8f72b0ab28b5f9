#include "core/diagnostics.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/category_table.h"
#include "core/host_config.h"
#include "core/services.h"

namespace voxt {

namespace {

std::string reason_of(int error) {
  if (error == 0) error = ENOENT;
  return std::strerror(error);
}

// What the sysop does about each of the server's own files.
std::string_view hint_for(std::string_view name) {
  if (name == kHostConfigFile) return "voxt runs in the host's system directory; see voxt(1)";
  if (name == kParameterFile) return "it lists the categories; see voxt585.par(5)";
  return "copy the delivered one from share/voxt; see voxt(1)";
}

}  // namespace

std::string failure_reason(const Platform& platform) { return reason_of(platform.last_error()); }

void tell_unopened_message(RunContext& ctx, std::string_view path) {
  ctx.platform.error_write("voxt: cannot open '" + std::string(path) +
                           "': " + failure_reason(ctx.platform) + "; see voxt(1)\n");
}

void tell_unreadable_file(RunContext& ctx, std::string_view name, bool read_failed) {
  const std::string reason = read_failed ? reason_of(EIO) : failure_reason(ctx.platform);
  ctx.platform.error_write(std::string("voxt: cannot ") + (read_failed ? "read " : "open ") +
                           std::string(name) + " (" + ctx.platform.full_path(name) +
                           "): " + reason + "; " + std::string(hint_for(name)) + "\n");
}

Stop stop_own_file(RunContext& ctx, std::string_view name, int error) {
  const std::string where = std::string(name) + " (" + ctx.platform.full_path(name) + ")";
  if (error == kErrorNotRegular) {
    show_text(ctx, "VOXT : " + printable_text(name) + " n'est pas un fichier ordinaire, abandon\n");
    ctx.platform.error_write("voxt: " + where +
                             " is not a regular file (a symbolic link, a FIFO, a device or a"
                             " directory); voxt neither follows nor waits on one: remove it,"
                             " then run again\n");
    return Stop::kFatal;
  }
  ctx.platform.error_write("voxt: cannot open or read " + where + ": " + reason_of(error) +
                           "; see voxt(1)\n");
  return stop_missing_file(ctx, name);
}

std::string set_aside(RunContext& ctx, std::string_view name, std::string_view stem,
                      std::string_view why) {
  std::string kept_as;
  for (int k = 0; k < 100 && kept_as.empty(); ++k) {
    const std::string suffix = k == 0 ? "BAD" : (k < 10 ? "B0" : "B") + std::to_string(k);
    const std::string aside = std::string(stem) + "." + suffix;
    if (ctx.platform.rename_file(name, aside)) {
      kept_as = aside;
    } else if (ctx.platform.last_error() != EEXIST) {
      break;  // not a name taken: no other name does better
    }
  }
  std::string line = "voxt: " + std::string(name) + " (" + ctx.platform.full_path(name) +
                     ") holds what voxt never writes (" + std::string(why) + "); ";
  if (kept_as.empty()) {
    line += "it could not be renamed aside and stays where it is, unused";
  } else {
    line += "none of it was acted on, it is kept as " + kept_as;
  }
  ctx.platform.error_write(printable_text(line) + "\n");
  return kept_as;
}

void tell_all_dropped(RunContext& ctx) {
  const RunTally& tally = ctx.tally;
  if (tally.small_dropped == 0 || tally.archived != 0) return;
  const int n = tally.small_dropped;
  ctx.platform.error_write("voxt: " + std::to_string(n) + (n == 1 ? " message" : " messages") +
                           " of " + std::to_string(ctx.min_archive_size) +
                           " bytes or less dropped, none archived; option F sets the minimum"
                           " size, see voxt(1)\n");
}

}  // namespace voxt
