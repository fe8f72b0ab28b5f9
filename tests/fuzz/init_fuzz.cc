// INIT.SRV belongs to the host: read any bytes as it.
#include <cstdint>
#include <string>

#include "core/host_config.h"
#include "core/run_context.h"
#include "fuzz_support.h"
#include "testing/memory_platform.h"

namespace {

using voxt::fuzz::check;

// An empty string passes, because find_first_of finds nothing in it, so a setting left empty still
// counts as one word.
bool is_word(const std::string& s) { return s.find_first_of(" \t\r\n") == std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  voxt::MemoryPlatform mp;
  mp.add_file(voxt::kHostConfigFile, voxt::fuzz::as_bytes(data, size));
  voxt::RunContext ctx(mp);
  voxt::fuzz::fill_catalogue(ctx);
  const voxt::Stop stop = voxt::read_host_configuration(ctx);
  check(stop == voxt::Stop::kGoOn, "a readable INIT.SRV always loads");
  const voxt::HostConfig& host = ctx.host;
  const std::string suffix = "DIRMES.SYS";
  if (!host.dirmes_path.empty()) {
    // The size test has to come first: with a path shorter than the suffix the subtraction would
    // wrap, and compare would throw std::out_of_range instead of reporting a failed check.
    check(host.dirmes_path.size() >= suffix.size() &&
              host.dirmes_path.compare(host.dirmes_path.size() - suffix.size(), suffix.size(),
                                       suffix) == 0,
          "dirmes_path ends with DIRMES.SYS");
  }
  check(is_word(host.dirmes_path) && is_word(host.mail_dir) && is_word(host.import_path),
        "a value is one word");
  // The bound for dirmes_path is wider because it ends in a file name: 79 characters plus the 10
  // of DIRMES.SYS make 89, still below 90.
  check(host.mail_dir.size() < 80 && host.import_path.size() < 80 && host.dirmes_path.size() < 90,
        "a value comes from one read of 79 characters");
  return 0;
}
