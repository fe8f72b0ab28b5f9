// The console's bytes when standard output is a pipe, as under a host.
#include "platform/posix_console.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace voxt {
namespace {

// What a console of its own writes to standard output while it lives, with
// standard output a pipe.
std::string console_into_pipe(const std::function<void(PosixConsole&)>& write) {
  int fds[2];
  if (::pipe(fds) != 0) return "<no pipe>";
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  ::dup2(fds[1], STDOUT_FILENO);
  {
    PosixConsole console;
    write(console);
  }
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(fds[1]);
  char buf[256];
  const ssize_t n = ::read(fds[0], buf, sizeof buf);
  ::close(fds[0]);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "<nothing>";
}

TEST(PosixConsole, BytesPassUnchangedWhenNotATerminal) {
  EXPECT_EQ(console_into_pipe([](PosixConsole& console) {
              console.write("n\xF8 1\r");
              console.clear_to_eol();
              console.hide_cursor();
              console.beep();
              console.write("\x82t\xE9\n");
            }),
            "n\xF8 1\r\x82t\xE9\n");
}

// The console of a service: VOXT_CONSOLE=utf8 gives UTF-8 lines, each ended
// by LF; any other value leaves the DOS bytes.
TEST(PosixConsole, ForALogWhenAsked) {
  const std::pair<const char*, std::string> rows[] = {
      {"utf8", "n\xC2\xB0 1\nn\xC2\xB0 2\nFin\n\xC3\xA9t\xCE\x98\n"},
      {"UTF8", "n\xF8 1\rn\xF8 2\rFin\r\n\x82t\xE9\n"},
      {"", "n\xF8 1\rn\xF8 2\rFin\r\n\x82t\xE9\n"},
  };
  for (const auto& [value, expected] : rows) {
    SCOPED_TRACE(value);
    ::setenv("VOXT_CONSOLE", value, 1);
    const std::string shown = console_into_pipe([](PosixConsole& console) {
      console.write("n\xF8 1\r");
      console.write("n\xF8 2\rFin\r");
      console.write("\n\x82t\xE9\n");
    });
    ::unsetenv("VOXT_CONSOLE");
    EXPECT_EQ(shown, expected);
  }
}

}  // namespace
}  // namespace voxt
