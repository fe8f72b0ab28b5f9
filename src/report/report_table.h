// The report table: one finished line per event, tagged with its category,
// delivered to the owners at the end of the run.
#ifndef VOXT_REPORT_REPORT_TABLE_H
#define VOXT_REPORT_REPORT_TABLE_H

#include <string_view>

#include "core/run_context.h"

namespace voxt {

// One line of the report, for the owner of category: "%-27s %-6s  %s" of
// name, column and (text with its last character made a blank, then
// detail).
struct ReportLine {
  std::string_view name;
  std::string_view column;
  std::string_view text;
  std::string_view detail;
  CategorySlot category;
};

// The finished line, as add_report_line stores it.
std::string format_report_line(const ReportLine& line);
// The entry add_report_line stores of the line: its category as the number
// the spool and the owners' reports keep.
ReportEntry report_entry(const ReportLine& line);
// Adds the line. A full table prints Text::kReportTableFull instead. True
// when stored. ctx.report_sink is told of the line too, unless the caller
// hands it on itself (to_sink false).
bool add_report_line(RunContext& ctx, const ReportLine& line, bool to_sink = true);

// Trace::kReportFailure; the line with column " " and Text::kFailure.
void report_failure(RunContext& ctx, std::string_view name, std::string_view detail,
                    CategorySlot category);
// Trace::kReportInDirectory; the line with column " ", Text::kNoFreeNameIn and
// the category's path_dir + "\n".
void report_in_directory(RunContext& ctx, std::string_view name, CategorySlot category);
// The line with column " " and Text::kPathWithoutSlash of a directory path
// that names no index for want of its final '/', shown with '/' for '\'.
void report_path_without_slash(RunContext& ctx, std::string_view path, CategorySlot category);

}  // namespace voxt

#endif  // VOXT_REPORT_REPORT_TABLE_H
