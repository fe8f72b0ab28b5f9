// The console's bytes when standard output is a pipe, as under a host.
#include "platform/posix_console.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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

// Into a pipe the lines wait in a block, but a host that answers a question
// or reads standard error has seen every line before: what is pending is
// written before the console waits for an answer or writes to standard error.
TEST(PosixConsole, PendingLinesGoOutBeforeAnAnswerOrAnErrorLine) {
  const std::vector<std::pair<const char*, std::function<void(PosixConsole&)>>> waits = {
      {"answer", [](PosixConsole& console) {
         std::string line;
         EXPECT_TRUE(console.read_line(line));
         EXPECT_EQ(line, "o");
       }},
      {"error line", [](PosixConsole& console) { console.error_write("to the sysop\n"); }},
  };
  for (const auto& [what, wait] : waits) {
    int out[2], in[2], err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(err), 0);
    ASSERT_EQ(::write(in[1], "o\r\n", 3), 3);
    std::fflush(stdout);
    const int saved_out = ::dup(STDOUT_FILENO), saved_in = ::dup(STDIN_FILENO),
              saved_err = ::dup(STDERR_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ASSERT_EQ(::fcntl(out[0], F_SETFL, O_NONBLOCK), 0);
    char buf[64];
    ssize_t before = 0, after = 0;
    {
      PosixConsole console;
      console.write("a line\r\n");
      before = ::read(out[0], buf, sizeof buf);
      wait(console);
      after = ::read(out[0], buf, sizeof buf);
    }
    ::dup2(saved_out, STDOUT_FILENO);
    ::dup2(saved_in, STDIN_FILENO);
    ::dup2(saved_err, STDERR_FILENO);
    for (const int fd : {saved_out, saved_in, saved_err, out[0], out[1], in[0], in[1], err[0], err[1]})
      ::close(fd);
    EXPECT_EQ(before, -1) << what << ": one write per line";
    EXPECT_EQ(std::string(buf, after > 0 ? static_cast<std::size_t>(after) : 0), "a line\r\n")
        << what;
  }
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
