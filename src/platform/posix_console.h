// The console of the POSIX platform: standard output as a terminal (code page
// 437 decoded on a UTF-8 one), as a pipe or file written in blocks, or as a
// log of UTF-8 lines (VOXT_CONSOLE=utf8); standard error for the sysop;
// standard input for an answer.
#ifndef VOXT_PLATFORM_POSIX_CONSOLE_H
#define VOXT_PLATFORM_POSIX_CONSOLE_H

#include <cstddef>
#include <string>
#include <string_view>

namespace voxt {

class PosixConsole {
 public:
  PosixConsole();
  ~PosixConsole();  // writes what is pending
  PosixConsole(const PosixConsole&) = delete;
  PosixConsole& operator=(const PosixConsole&) = delete;

  void write(std::string_view bytes);
  // Writes what is pending: before the process waits (for the lock, for an
  // answer), writes to standard error, or ends.
  void flush();
  void clear_to_eol();  // only on a terminal
  void hide_cursor();   // only on a terminal
  void show_cursor();
  void beep();
  void ignore_break();
  bool read_line(std::string& line);
  void error_write(std::string_view text);

 private:
  static constexpr std::size_t kBlock = 32 * 1024;
  // Output not yet written: kept only when standard output is no terminal.
  std::string pending_;
  bool terminal_ = false;  // standard output is a terminal
  bool utf8_ = false;      // ... with a UTF-8 locale
  // VOXT_CONSOLE=utf8: the console as a log, UTF-8 lines ended by LF.
  bool log_ = false;
  bool log_cr_pending_ = false;
};

}  // namespace voxt

#endif  // VOXT_PLATFORM_POSIX_CONSOLE_H
