/*
 * Tells the operator on standard error why a run failed or archived nothing, answers the help
 * words, and wraps the run as the whole program. voxt_main asks voxt_help first and starts
 * run_voxt only when that returns false; it then decides about the lock file from what it saw
 * before and after the run. Error texts come from reason_of, fed by the platform's last error or a
 * fixed code. That last error is shared state, so failure_reason has to be called before another
 * platform call can replace it.
 */
#include "server/diagnostics.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "server/catalogue.h"
#include "server/category_table.h"
#include "server/host_config.h"
#include "server/run.h"
#include "server/services.h"

namespace voxt {

namespace {

constexpr std::string_view kLockFile = "VOXT.LCK";

std::string reason_of(int error) {
  // With no error recorded, strerror would give a success text inside a line that tells of a
  // failure, so 0 is told as a missing file.
  if (error == 0) error = ENOENT;
  return std::strerror(error);
}

// What the sysop does about each of the server's own files.
std::string_view hint_for(std::string_view name) {
  if (name == kHostConfigFile) return "voxt runs in the host's system directory; see voxt(1)";
  if (name == kParameterFile) return "it lists the categories; see voxt585.par(5)";
  return "copy the delivered one from share/voxt; see voxt(1)";
}

constexpr std::string_view kVoxtUsage =
    "Usage: voxt            archive run, in the host's system directory\n"
    "       voxt D          archive run with the trace journal debug.jor\n"
    "       voxt F SIZE     archive run; an archive of SIZE bytes or less is dropped\n"
    "                       (the default minimum is 500)\n"
    "       voxt MESSAGE    command run on a message sent to the server\n"
    "       voxt --help | --version\n"
    "\n"
    "The host starts voxt with its system directory as the current directory,\n"
    "which holds INIT.SRV, VOXT585.PAR and VOXT585.MSG. Exit status: 0 at the\n"
    "normal end, 1 on a fatal stop. See voxt(1), voxt585.par(5), voxt_uti(1);\n"
    "voxt-hosttree(1) writes a trial host to try voxt on.\n";

}  // namespace

std::string failure_reason(const Platform& platform) { return reason_of(platform.last_error()); }

void tell_unopened_message(RunContext& ctx, std::string_view path) {
  ctx.platform.error_write("voxt: cannot open '" + std::string(path) + "': " +
                           failure_reason(ctx.platform) + "; see voxt(1)\n");
}

void tell_unreadable_file(RunContext& ctx, std::string_view name, bool read_failed) {
  // Worked out before full_path is called below, in case that call changes the last error. A
  // failed read is told as EIO whatever the last error holds.
  const std::string reason = read_failed ? reason_of(EIO) : failure_reason(ctx.platform);
  ctx.platform.error_write(std::string("voxt: cannot ") + (read_failed ? "read " : "open ") +
                           std::string(name) + " (" + ctx.platform.full_path(name) + "): " +
                           reason + "; " + std::string(hint_for(name)) + "\n");
}

void tell_all_dropped(RunContext& ctx) {
  const RunTally& tally = ctx.tally;
  // One archived message is enough to keep this quiet: 3 dropped and 1 archived print nothing, 3
  // dropped and 0 archived print the line.
  if (tally.small_dropped == 0 || tally.archived != 0) return;
  const int n = tally.small_dropped;
  ctx.platform.error_write("voxt: " + std::to_string(n) + (n == 1 ? " message" : " messages") +
                           " of " + std::to_string(ctx.min_archive_size) +
                           " bytes or less dropped, none archived; option F sets the minimum"
                           " size, see voxt(1)\n");
}

bool voxt_help(Platform& platform, const std::vector<std::string>& args) {
  if (args.size() != 1) return false;
  const std::string& word = args[0];
  if (word != "--help" && word != "-h" && word != "--version") return false;
  // The host hands over message paths, never these words: a file of that
  // name is still a message to run.
  if (platform.file_exists(word)) return false;
  if (word == "--version") {
    platform.console_write("voxt " + std::string(kVersion) + "\n");
  } else {
    platform.console_write(kVoxtUsage);
  }
  return true;
}

int voxt_main(Platform& platform, const std::vector<std::string>& args) {
  if (voxt_help(platform, args)) return 0;
  // Asked before the run, since afterwards a lock file that was already there could not be told
  // from one this run made. The earlier one is left in place.
  const bool had_lock = platform.file_exists(kLockFile);
  const int rc = run_voxt(platform, args);
  // Outside a host system directory the run stops before anything else: the
  // lock file it made there would be litter.
  if (rc != 0 && !had_lock && !platform.file_exists(kHostConfigFile)) {
    platform.delete_file(kLockFile);
  }
  return rc;
}

}  // namespace voxt
