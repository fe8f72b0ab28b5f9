// Placeholder until the unit lands.
#include "archive/scan.h"
namespace voxt {
int scan_host_directory(RunContext&, std::int32_t, int) { return 0; }
}  // namespace voxt
