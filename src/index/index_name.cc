#include "index/index_name.h"

#include "platform/platform.h"
#include "platform/text.h"

#include "core/services.h"
#include "report/report_table.h"

namespace voxt {

bool index_name(RunContext& ctx, std::string_view path, int category, std::string& name) {
  trace_step(ctx, Trace::kIndexName);
  std::string work(path);
  for (char& ch : work) {
    if (ch == '\\') ch = '/';
  }
  if (work.empty() || work.back() != '/') {
    add_report_line(ctx, work, " ", ctx.message(Text::kPathWithoutSlash), "\n", category);
    return false;
  }
  work.pop_back();
  const std::size_t slash = work.rfind('/');
  if (slash == std::string::npos) return false;
  name = work.substr(slash + 1);
  return true;
}

bool is_server_own_name(std::string_view file_name, std::string_view index_name) {
  if (same_blind(file_name.substr(0, kTempPrefix.size()), kTempPrefix)) return true;
  const std::string index(index_name);
  return same_blind(file_name, "TEMP.$$$") || same_blind(file_name, index + ".IDX") ||
         same_blind(file_name, index + ".XDI");
}

}  // namespace voxt
