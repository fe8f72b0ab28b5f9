#include "report/report_table.h"

#include <string>

#include "core/services.h"
#include "platform/text.h"

namespace voxt {

bool add_report_line(RunContext& ctx, const ReportLine& line, bool to_sink) {
  if (ctx.report.size() >= static_cast<std::size_t>(kMaxReportLines)) {
    // As "%s\n" would show it, without formatting each of a flood of lines.
    show_text(ctx, ctx.message(Text::kReportTableFull));
    show_text(ctx, "\n");
    return false;
  }
  ReportEntry entry = report_entry(line);
  if (ctx.debug_mode) show_text(ctx, entry.text + "\n");
  ctx.report.push_back(std::move(entry));
  if (to_sink && ctx.report_sink) ctx.report_sink(ctx.report.back());
  return true;
}

ReportEntry report_entry(const ReportLine& line) {
  return ReportEntry{static_cast<std::int16_t>(line.category.number()), format_report_line(line)};
}

std::string format_report_line(const ReportLine& line) {
  // The text's line end becomes the blank that leads into the detail. Lines are
  // kept whole however long: the owner reports copy them unchanged.
  // Names and details carry titles, senders and file names: only the line
  // end that closes the line stays a control byte.
  std::string body(line.text);
  if (!body.empty()) body.back() = ' ';
  body.append(line.detail);
  const bool line_end = !body.empty() && body.back() == '\n';
  if (line_end) body.pop_back();
  std::string out =
      format_text("%-27s %-6s  %s",
                  {printable_text(line.name), printable_text(line.column), printable_text(body)});
  if (line_end) out.push_back('\n');
  return out;
}

void report_failure(RunContext& ctx, std::string_view name, std::string_view detail,
                    CategorySlot category) {
  trace_step(ctx, Trace::kReportFailure);
  add_report_line(ctx, {.name = name,
                        .column = " ",
                        .text = ctx.message(Text::kFailure),
                        .detail = detail,
                        .category = category});
}

void report_in_directory(RunContext& ctx, std::string_view name, CategorySlot category) {
  trace_step(ctx, Trace::kReportInDirectory);
  std::string detail;
  if (category.number() >= 0 && category.number() < kCategorySlots) {
    detail = ctx.category(category).path_dir;
  }
  detail += "\n";
  add_report_line(ctx, {.name = name,
                        .column = " ",
                        .text = ctx.message(Text::kNoFreeNameIn),
                        .detail = detail,
                        .category = category});
}

void report_path_without_slash(RunContext& ctx, std::string_view path, CategorySlot category) {
  add_report_line(ctx, {.name = slashed(path),
                        .column = " ",
                        .text = ctx.message(Text::kPathWithoutSlash),
                        .detail = "\n",
                        .category = category});
}

}  // namespace voxt
