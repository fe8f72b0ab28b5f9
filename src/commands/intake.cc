// Placeholder until the unit lands.
#include "commands/intake.h"
namespace voxt {
void run_command_message(RunContext&, File& message, int) { message.close(); }
int find_command_category(const RunContext&, const std::string&, const std::string&) { return 0; }
}  // namespace voxt
