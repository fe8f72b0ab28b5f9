#include <csignal>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/posix_platform.h"

int main(int argc, char** argv) {
  // A reader that goes away (voxt | head) must not kill the run before its
  // checkpoint: console writes simply fail.
  std::signal(SIGPIPE, SIG_IGN);
  voxt::PosixPlatform platform;
  std::vector<std::string> args(argv + 1, argv + argc);
  return voxt::voxt_main(platform, args);
}
