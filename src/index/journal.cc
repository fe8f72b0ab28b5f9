// Placeholder until the unit lands.
#include "index/journal.h"
namespace voxt {
void journal_record(RunContext&, std::string_view, std::string_view) {}
void journal_withdraw(RunContext&) {}
void update_index(RunContext&, int) {}
std::optional<std::string> update_index_line(RunContext&, std::string_view line, int) { return std::string(line); }
}  // namespace voxt
