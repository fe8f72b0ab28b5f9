/*
 * Runs voxt_main on the POSIX platform and returns its result as exit status.
 */
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "server/diagnostics.h"

int main(int argc, char** argv) {
  voxt::PosixPlatform platform;
  std::vector<std::string> args(argv + 1, argv + argc);
  return voxt::voxt_main(platform, args);
}
