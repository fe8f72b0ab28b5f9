// Placeholder until the unit lands.
#include "index/rebuild.h"
namespace voxt {
void rebuild_index(RunContext&, int) {}
int move_to_end(RunContext&, std::string_view, std::string_view, int) { return 1; }
}  // namespace voxt
