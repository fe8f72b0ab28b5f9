// The kernel's tables of locks and mounts, read as any bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/proc_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = voxt::fuzz::as_bytes(data, size);
  const long holder = voxt::flock_holder_in(text, 8, 1, 4242);
  voxt::fuzz::check(holder >= 0, "a holder is a process id or 0");
  // The text need not mention this directory at all; an empty type passes both checks below.
  const std::string type = voxt::mount_type_in(text, "/srv/bbs/ARCH");
  voxt::fuzz::check(type.size() <= text.size(), "a type comes from the table");
  voxt::fuzz::check(type.find('\n') == std::string::npos, "a type is one field");
  // The answer is dropped: the call is made only to run it on whatever type string the fuzzed
  // table produced.
  voxt::is_user_space_fat_type(type);
  return 0;
}
