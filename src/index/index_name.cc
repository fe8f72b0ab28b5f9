#include "index/index_name.h"

#include "platform/platform.h"
#include "platform/text.h"

namespace voxt {

IndexName index_name(std::string_view path) {
  IndexName index;
  std::string work = slashed(path);
  if (work.empty() || work.back() != '/') {
    index.slash_missing = true;
    return index;
  }
  work.pop_back();
  const std::size_t slash = work.rfind('/');
  if (slash == std::string::npos) return index;
  index.named = true;
  index.name = work.substr(slash + 1);
  return index;
}

bool is_server_own_name(std::string_view file_name, std::string_view index_name) {
  if (same_blind(file_name.substr(0, kTempPrefix.size()), kTempPrefix)) return true;
  if (same_blind(file_name, "TEMP.$$$")) return true;
  // The index's name with .IDX or .XDI, compared in place: this is asked of
  // every name a run looks at.
  if (file_name.size() != index_name.size() + 4 ||
      !same_blind(file_name.substr(0, index_name.size()), index_name))
    return false;
  const std::string_view extension = file_name.substr(index_name.size());
  return same_blind(extension, ".IDX") || same_blind(extension, ".XDI");
}

}  // namespace voxt
