// Placeholder until the unit lands.
#include "index/index_name.h"
namespace voxt {
bool index_name(RunContext&, std::string_view, int, std::string&) { return false; }
}  // namespace voxt
