#ifndef VOXT_REPORT_OWNER_REPORTS_H
#define VOXT_REPORT_OWNER_REPORTS_H

#include <string>
#include <vector>

#include "core/run_context.h"

namespace voxt {

// What the owners' reports are made of: report lines, and whether a command
// run made them (the blocks of an archive run carry its heading).
struct ReportLines {
  const std::vector<ReportEntry>& lines;
  bool of_command_run = false;
};

// Trace::kMakeOwnerReports. One block per owner of the report table's lines
// appended to the import file, or the lines on the console for an owner
// containing "VOID".
void make_owner_reports(RunContext& ctx);
// The same walk, but the owners' blocks are given back, one after the other
// as the import file takes them (LF line ends), instead of appended. Without
// report: the report table's lines, of the run ctx is.
std::string compose_owner_reports(RunContext& ctx);
std::string compose_owner_reports(RunContext& ctx, const ReportLines& report);
// Trace::kPrintCategoryLines. The lines of category k on the console.
void print_category_lines(RunContext& ctx, CategorySlot k);

}  // namespace voxt

#endif  // VOXT_REPORT_OWNER_REPORTS_H
