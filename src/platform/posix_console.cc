#include "platform/posix_console.h"

#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace voxt {

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

PosixConsole::PosixConsole() {
  const char* console = std::getenv("VOXT_CONSOLE");
  log_ = console != nullptr && std::strcmp(console, "utf8") == 0;
  terminal_ = ::isatty(STDOUT_FILENO) == 1;
  if (terminal_) {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = ::nl_langinfo(CODESET);
    utf8_ = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
}

PosixConsole::~PosixConsole() { flush(); }

void PosixConsole::write(std::string_view bytes) {
  std::string converted;
  if (log_) {
    converted = cp437_to_log_lines(bytes, log_cr_pending_);
    bytes = converted;
  } else if (terminal_ && utf8_) {
    converted = cp437_to_utf8(bytes);
    bytes = converted;
  }
  if (terminal_) {
    std::fflush(stdout);  // keep order with anything written through stdio
    write_all(STDOUT_FILENO, bytes);
    return;
  }
  // A pipe or a file: a host reads the lines as they come in blocks, and one
  // write per line costs a run with many lines a good part of its time.
  if (pending_.size() + bytes.size() > kBlock) flush();
  if (bytes.size() >= kBlock) {
    write_all(STDOUT_FILENO, bytes);
    return;
  }
  if (pending_.capacity() < kBlock) pending_.reserve(kBlock);
  pending_.append(bytes);
}

void PosixConsole::flush() {
  std::fflush(stdout);
  if (pending_.empty()) return;
  write_all(STDOUT_FILENO, pending_);
  pending_.clear();
}

void PosixConsole::clear_to_eol() {
  if (terminal_) write_all(STDOUT_FILENO, "\x1b[K");
}

void PosixConsole::hide_cursor() {
  if (terminal_) write_all(STDOUT_FILENO, "\x1b[?25l");
}

void PosixConsole::show_cursor() {
  if (terminal_) write_all(STDOUT_FILENO, "\x1b[?25h");
}

void PosixConsole::beep() {
  // No speaker to tune: the terminal bell stands in.
  if (terminal_) write_all(STDOUT_FILENO, "\a");
}

void PosixConsole::ignore_break() { std::signal(SIGINT, SIG_IGN); }

void PosixConsole::error_write(std::string_view text) {
  flush();
  write_all(STDERR_FILENO, text);
}

bool PosixConsole::read_line(std::string& line) {
  flush();  // the question is on the screen before the answer is awaited
  line.clear();
  bool any = false;
  for (;;) {
    char c;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

}  // namespace voxt
