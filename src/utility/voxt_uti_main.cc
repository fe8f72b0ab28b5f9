#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "utility/renumber.h"

int main(int argc, char** argv) {
  voxt::PosixPlatform platform;
  std::vector<std::string> args(argv + 1, argv + argc);
  return voxt::run_voxt_uti(platform, args);
}
