// Placeholder until the unit lands.
#include "index/index_line.h"
namespace voxt {
bool read_index_facts(Platform&, std::string_view, IndexFacts&) { return false; }
std::string build_index_line(std::string_view name, const IndexFacts&) { return std::string(name) + "\n"; }
}  // namespace voxt
