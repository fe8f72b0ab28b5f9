// Placeholder until the unit lands.
#include "archive/stamp.h"
namespace voxt {
std::string stamp_file(RunContext&, std::string_view) { return "0"; }
}  // namespace voxt
