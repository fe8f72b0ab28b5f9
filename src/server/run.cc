// Placeholder until the unit lands.
#include "server/run.h"
namespace voxt {
int run_voxt(Platform&, const std::vector<std::string>&) { return 0; }
}  // namespace voxt
