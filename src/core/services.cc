/*
 * Writes the debug trace, prints to the console and turns fatal conditions into a Stop value.
 * Trace lines go through append_trace, which opens the file anew for each of them, while the show
 * functions and the beep stay silent as long as ctx.checking is set. The stop functions build on
 * both: they print, some of them trace, and they return Stop::kFatal for the caller to pass on.
 */
#include "core/services.h"

#include <cerrno>
#include <memory>
#include <string>

#include "core/fixed_texts.h"

namespace voxt {

namespace {

// One trace line: open, append, close, so the trace survives any later
// stop. A trace file that does not open is no reason to stop the run.
void append_trace(RunContext& ctx, const std::string& line) {
  std::unique_ptr<File> trace = ctx.platform.open_file(kTraceFile, "at");
  if (!trace) return;
  trace->write(line).ignore_error();
  trace->close().ignore_error();
}

}  // namespace

void trace_step(RunContext& ctx, Trace code) {
  if (!ctx.debug_mode) return;
  // The free memory is read while the line is formatted, before append_trace opens the file, so
  // what the open takes is not in the figure.
  append_trace(
      ctx, format_text("%i- %lu\n", {static_cast<int>(code),
                                     static_cast<unsigned long>(ctx.platform.free_memory())}));
}

void trace_number(RunContext& ctx, int number) {
  if (!ctx.debug_mode) return;
  append_trace(ctx, format_text("%i\n", {number}));
}

void trace_free_memory(RunContext& ctx) {
  append_trace(ctx, format_text(fixed::kFreeMemoryTrace,
                                  {static_cast<unsigned long>(ctx.platform.free_memory())}));
}

std::string printable_text(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    // Where char is signed, a byte from 0x80 up is negative and would pass for one below 0x20; the
    // cast keeps accented letters from turning into dots.
    const auto u = static_cast<unsigned char>(ch);
    if (u < 0x20 || u == 0x7F) ch = '.';
  }
  return out;
}

std::string error_words(int error) {
  switch (error) {
    case ENOSPC: return std::string(fixed::kErrorDiskFull);
    case EDQUOT: return std::string(fixed::kErrorQuota);
    case EIO: return std::string(fixed::kErrorInputOutput);
    case EROFS: return std::string(fixed::kErrorReadOnly);
    case ENOENT: return std::string(fixed::kErrorNotFound);
    case ENOTDIR: return std::string(fixed::kErrorNotADirectory);
    case EACCES:
    case EPERM: return std::string(fixed::kErrorAccessDenied);
    case ENOMEM: return std::string(fixed::kErrorOutOfMemory);
    case 0: return std::string(fixed::kErrorUnknown);
    default: return format_text(fixed::kErrorSystem, {error});
  }
}

void beep_alarm(RunContext& ctx) {
  if (!ctx.checking) ctx.platform.console_beep(600, 100);
}

void show_text(RunContext& ctx, std::string_view text) {
  if (!ctx.checking) ctx.platform.console_write(text);
}

void show_format(RunContext& ctx, std::string_view format, std::initializer_list<FormatArg> args) {
  if (!ctx.checking) ctx.platform.console_write(format_text(format, args));
}

void show_banner(RunContext& ctx) {
  trace_step(ctx, Trace::kShowBanner);
  show_format(ctx, ctx.message(Text::kBanner), {kSignature});
}

Stop stop_out_of_memory(RunContext& ctx) {
  show_text(ctx, fixed::kOutOfMemory);
  // This line is written even when ctx.checking has silenced the text above.
  trace_free_memory(ctx);
  return Stop::kFatal;
}

Stop stop_bad_category_line(RunContext& ctx, int n, std::string_view line) {
  show_format(ctx, ctx.message(Text::kIncompleteCategoryLine), {static_cast<short>(n)});
  // The line is data, so it is printed as text: a percent sign in it must not be read as a format.
  show_text(ctx, line);
  show_text(ctx, "\n");
  return Stop::kFatal;
}

Stop stop_missing_file(RunContext& ctx, std::string_view name) {
  // Traced before the banner, which adds its own code: debug.jor shows 2, then 1.
  trace_step(ctx, Trace::kStopMissingFile);
  show_banner(ctx);
  show_format(ctx, ctx.message(Text::kFileNotFound), {name});
  return Stop::kFatal;
}

}  // namespace voxt
