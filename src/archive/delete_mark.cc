#include "archive/delete_mark.h"

#include <cstdint>
#include <string>

#include "report/report_table.h"
#include "server/services.h"
#include "platform/text.h"

namespace voxt {

int mark_host_record(RunContext& ctx, ArchiveWork& work, File& dirmes, int c) {
  trace_step(ctx, 9);
  HostMessageRecord& record = work.record;
  if (record.msg_status == 'A') return 0;
  record.msg_status = 'A';
  encode_record(record);

  const std::int64_t end = dirmes.tell();
  const auto size = static_cast<std::int64_t>(kRecordSize);
  // A record that cannot be put back stops the run like a failed seek: the
  // checkpoint then stays, and the next run marks the record again.
  bool ok = end >= size && dirmes.seek(end - size);
  if (ok) {
    ok = dirmes.write(std::string_view(reinterpret_cast<const char*>(record.bytes.data()),
                                       record.bytes.size()));
    ok = dirmes.flush() && ok;
    ok = dirmes.seek(end) && ok;
  }
  if (!ok) {
    add_report_line(ctx, ctx.host.dirmes_path, " ", ctx.message(12), "\n", c);
    return 1;
  }
  add_report_line(ctx, std::to_string(record.msg_number), " ", ctx.message(11), "\n", c);
  return 0;
}

int delete_by_keyword(RunContext& ctx, ArchiveWork& work, File& dirmes, int c) {
  trace_step(ctx, 10);
  const std::string& keyword = ctx.categories[static_cast<std::size_t>(c)].name_rule;
  if (!keyword.empty() && keyword.front() == '*') return mark_host_record(ctx, work, dirmes, c);
  std::string& title = work.record.title;
  upper_case(title);
  if (title.find(keyword) == std::string::npos) return 0;
  return mark_host_record(ctx, work, dirmes, c);
}

}  // namespace voxt
