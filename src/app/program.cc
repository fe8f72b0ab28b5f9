#include "app/program.h"

#include <string>

#include "app/check.h"
#include "app/recovery.h"
#include "app/run.h"
#include "core/host_config.h"
#include "core/services.h"

namespace voxt {

namespace {

constexpr std::string_view kVoxtUsage =
    "Usage: voxt            archive run, in the host's system directory\n"
    "       voxt D          archive run with the trace journal debug.jor\n"
    "       voxt F SIZE     archive run; an archive of SIZE bytes or less is dropped\n"
    "                       (the default minimum is 500)\n"
    "       voxt MESSAGE    command run on a message sent to the server\n"
    "       voxt --check    look over the host in the current directory, change nothing\n"
    "       voxt --help | --version\n"
    "\n"
    "The host starts voxt with its system directory as the current directory,\n"
    "which holds INIT.SRV, VOXT585.PAR and VOXT585.MSG. Exit status: 0 at the\n"
    "normal end, 1 on a fatal stop. See voxt(1), voxt585.par(5), voxt_uti(1);\n"
    "voxt-hosttree(1) writes a trial host to try voxt on.\n";

}  // namespace

bool voxt_help(Platform& platform, const std::vector<std::string>& args) {
  if (args.size() != 1) return false;
  const std::string& word = args[0];
  if (word != "--help" && word != "-h" && word != "--version") return false;
  // The host hands over message paths, never these words: a file of that
  // name is still a message to run.
  if (platform.file_exists(word)) return false;
  if (word == "--version") {
    platform.console_write("voxt " + std::string(kVersion) + "\n" + std::string(kVersionNotice));
  } else {
    platform.console_write(kVoxtUsage);
  }
  return true;
}

int voxt_main(Platform& platform, const std::vector<std::string>& args) {
  if (voxt_help(platform, args)) return 0;
  // As the help: the host never hands over this word, but a file of that
  // name is a message.
  if (args.size() == 1 && args[0] == "--check" && !platform.file_exists(args[0])) {
    return check_host(platform);
  }
  const bool had_lock = platform.file_exists(kLockFile);
  const int rc = run_voxt(platform, args);
  // Outside a host system directory the run stops before anything else: the
  // lock file it made there would be litter.
  if (rc != 0 && !had_lock && !platform.file_exists(kHostConfigFile)) {
    platform.delete_file(kLockFile).ignore_error();
  }
  return rc;
}

}  // namespace voxt
