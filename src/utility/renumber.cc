// Placeholder until the unit lands.
#include "utility/renumber.h"
namespace voxt {
int run_voxt_uti(Platform&, const std::vector<std::string>&) { return 1; }
}  // namespace voxt
