#include "report/report_table.h"

#include <string>

#include "core/services.h"
#include "platform/text.h"

namespace voxt {

bool add_report_line(RunContext& ctx, std::string_view name, std::string_view column,
                     std::string_view text, std::string_view detail, int category, bool to_sink) {
  if (ctx.report.size() >= static_cast<std::size_t>(kMaxReportLines)) {
    // As "%s\n" would show it, without formatting each of a flood of lines.
    show_text(ctx, ctx.message(Text::kReportTableFull));
    show_text(ctx, "\n");
    return false;
  }
  std::string line = format_report_line(name, column, text, detail);
  if (ctx.debug_mode) show_text(ctx, line + "\n");
  ctx.report.push_back(ReportEntry{static_cast<std::int16_t>(category), std::move(line)});
  if (to_sink && ctx.report_sink) ctx.report_sink(ctx.report.back());
  return true;
}

std::string format_report_line(std::string_view name, std::string_view column,
                               std::string_view text, std::string_view detail) {
  // The text's line end becomes the blank that leads into the detail. Lines are
  // kept whole however long: the owner reports copy them unchanged.
  // Names and details carry titles, senders and file names: only the line
  // end that closes the line stays a control byte.
  std::string body(text);
  if (!body.empty()) body.back() = ' ';
  body.append(detail);
  const bool line_end = !body.empty() && body.back() == '\n';
  if (line_end) body.pop_back();
  std::string line = format_text(
      "%-27s %-6s  %s", {printable_text(name), printable_text(column), printable_text(body)});
  if (line_end) line.push_back('\n');
  return line;
}

void report_failure(RunContext& ctx, std::string_view name, std::string_view detail, int category) {
  trace_step(ctx, Trace::kReportFailure);
  add_report_line(ctx, name, " ", ctx.message(Text::kFailure), detail, category);
}

void report_in_directory(RunContext& ctx, std::string_view name, int category) {
  trace_step(ctx, Trace::kReportInDirectory);
  std::string detail;
  if (category >= 0 && category < kCategorySlots) {
    detail = ctx.category(category).path_dir;
  }
  detail += "\n";
  add_report_line(ctx, name, " ", ctx.message(Text::kNoFreeNameIn), detail, category);
}

void report_path_without_slash(RunContext& ctx, std::string_view path, int category) {
  add_report_line(ctx, slashed(path), " ", ctx.message(Text::kPathWithoutSlash), "\n", category);
}

}  // namespace voxt
