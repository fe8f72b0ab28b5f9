#ifndef VOXT_REPORT_OWNER_REPORTS_H
#define VOXT_REPORT_OWNER_REPORTS_H

#include <string>

#include "core/run_context.h"

namespace voxt {

// Trace::kMakeOwnerReports. One block per owner appended to the import file, or
// the lines on the console for an owner containing "VOID".
void make_owner_reports(RunContext& ctx);
// The same walk, but the owners' blocks are given back, one after the other
// as the import file takes them (LF line ends), instead of appended.
std::string compose_owner_reports(RunContext& ctx);
// Trace::kPrintCategoryLines. The lines of category k on the console.
void print_category_lines(RunContext& ctx, CategorySlot k);

}  // namespace voxt

#endif  // VOXT_REPORT_OWNER_REPORTS_H
