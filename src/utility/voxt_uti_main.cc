#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "core/services.h"
#include "platform/posix_platform.h"
#include "utility/renumber.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: voxt_uti DIRECTORY INDEXNAME         renumber the files 000100, 000101, ...\n"
    "       voxt_uti DIRECTORY INDEXNAME ROOT    rename them ROOT.0, ROOT.1, ...\n"
    "       voxt_uti --help | --version\n"
    "\n"
    "Renames every file of one archive directory, in name order, and rebuilds\n"
    "its index INDEXNAME.IDX (an index already there keeps its name). Asks for\n"
    "confirmation (o/n) on standard input. Run it by hand, from any directory\n"
    "but the archive directory itself. Exit status 0 when done, 1 otherwise.\n"
    "See voxt_uti(1).\n";

}  // namespace

int main(int argc, char** argv) {
  // Under voxt_uti | head, a renumbering cut half way would leave the index
  // naming files that have moved on: console writes simply fail instead.
  std::signal(SIGPIPE, SIG_IGN);
  voxt::PosixPlatform platform;
  std::vector<std::string> args(argv + 1, argv + argc);
  // One argument is never a run: the words of the help are free.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    platform.console_write(kUsage);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    platform.console_write("voxt_uti " + std::string(voxt::kVersion) + "\n" +
                           std::string(voxt::kVersionNotice));
    return 0;
  }
  return voxt::run_voxt_uti(platform, args);
}
