// VOXT585.MSG is operator input: load any bytes as the catalogue, then use
// every loaded text, and the raw bytes themselves, as a format against
// arguments of each kind.
#include <cstdint>
#include <limits>
#include <string>

#include "core/catalogue.h"
#include "core/format.h"
#include "core/run_context.h"
#include "fuzz_support.h"
#include "testing/memory_platform.h"

namespace {

using voxt::fuzz::check;

// Nothing a conversion writes may grow without bound: a field is at most a
// few thousand characters, a string argument at most its own length.
void check_size(std::string_view format, const std::string& out, std::size_t longest_arg) {
  std::size_t percents = 0;
  for (char c : format) percents += c == '%';
  check(out.size() <= format.size() + percents * (4200 + longest_arg), "format output size");
  if (percents == 0) check(out == format, "a text without '%' is printed unchanged");
}

void format_all(std::string_view f) {
  const std::string long_arg(300, 'L');
  using Limits64 = std::numeric_limits<long long>;
  check_size(f, voxt::format_text(f, {}), 0);
  check_size(f, voxt::format_text(f, {"ZQ0XW"}), 5);
  check_size(f, voxt::format_text(f, {static_cast<short>(-1), static_cast<short>(56)}), 0);
  check_size(f, voxt::format_text(f, {123456789L}), 0);
  check_size(f, voxt::format_text(f, {4000000000u, 'x', 'y'}), 0);
  check_size(f, voxt::format_text(f, {Limits64::min(), Limits64::max(), 0ULL, ~0ULL}), 0);
  check_size(f, voxt::format_text(f, {-7, 7u, "s", '\0', "", long_arg, 65536, -32769}), 300);
  check_size(f, voxt::format_text(f, {long_arg, long_arg, long_arg}), 300);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = voxt::fuzz::as_bytes(data, size);
  voxt::MemoryPlatform mp;
  mp.add_file(voxt::kMessageFile, bytes);
  voxt::RunContext ctx(mp);
  const voxt::Stop stop = voxt::load_message_catalogue(ctx);
  check(stop == voxt::Stop::kGoOn || stop == voxt::Stop::kFatal, "load goes on or stops");

  for (const std::string& text : ctx.catalogue) {
    // A text is one read of at most 81 characters of a text-mode file.
    check(text.size() <= 81, "text longer than one read");
    const std::size_t lf = text.find('\n');
    check(lf == std::string::npos || lf + 1 == text.size(), "line end inside a text");
    check(text.find('\r') == std::string::npos, "CR kept in text mode");
    check(text.find('\x1A') == std::string::npos, "text read past end of file mark");
    if (stop == voxt::Stop::kGoOn)
      check(text.empty() || text[0] != '#', "comment stored as a text");
    format_all(text);
  }
  format_all(bytes);
  return 0;
}
