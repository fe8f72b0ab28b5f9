#include "index/index_name.h"

#include "report/report_table.h"
#include "server/services.h"

namespace voxt {

bool index_name(RunContext& ctx, std::string_view path, int category, std::string& name) {
  trace_step(ctx, 16);
  std::string work(path);
  for (char& ch : work) {
    if (ch == '\\') ch = '/';
  }
  if (work.empty() || work.back() != '/') {
    add_report_line(ctx, work, " ", ctx.message(16), "\n", category);
    return false;
  }
  work.pop_back();
  const std::size_t slash = work.rfind('/');
  if (slash == std::string::npos) return false;
  name = work.substr(slash + 1);
  return true;
}

}  // namespace voxt
