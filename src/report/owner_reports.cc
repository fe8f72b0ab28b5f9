// Placeholder until the unit lands.
#include "report/owner_reports.h"
namespace voxt {
void make_owner_reports(RunContext&, int) {}
void print_category_lines(RunContext&, int) {}
}  // namespace voxt
