#include "index/rebuild.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "index/index_line.h"
#include "index/index_name.h"
#include "report/report_table.h"
#include "server/name_lists.h"
#include "server/services.h"

namespace voxt {
namespace {

// Copies the whole of one open file to another; false on a read or write error.
bool copy_bytes(File& from, File& to) {
  std::vector<char> buf(16384);
  for (;;) {
    const std::size_t got = from.read(buf.data(), buf.size());
    if (got == 0) return true;
    if (!to.write(std::string_view(buf.data(), got))) return false;
  }
}

}  // namespace

int move_to_end(RunContext& ctx, std::string_view dir, std::string_view name, int category) {
  trace_step(ctx, 15);
  Platform& platform = ctx.platform;
  const std::string source = std::string(dir) + std::string(name);
  const std::string temp = std::string(dir) + "temp.$$$";

  std::unique_ptr<File> in = platform.open_file(source, "rb");
  if (!in) {
    report_failure(ctx, source, ctx.message(14), category);
    return 1;
  }
  DosDate date = 0;
  DosTime time = 0;
  in->get_stamp(date, time);
  std::unique_ptr<File> out = platform.open_file(temp, "wb");
  if (!out) {
    report_failure(ctx, temp, ctx.message(14), category);
    in->close();
    return 1;
  }
  // An incomplete copy must never take the file's place: the source stays.
  const bool copied = copy_bytes(*in, *out);
  in->close();
  const bool closed = out->close();
  if (!copied || !closed) {
    platform.delete_file(temp);
    report_failure(ctx, temp, ctx.message(14), category);
    return 1;
  }

  if (platform.delete_file(source) != 0) {
    platform.delete_file(temp);
    report_failure(ctx, source, ctx.message(14), category);
    return 1;
  }
  if (platform.rename_file(temp, source) != 0) {
    // The contents survive under the temporary name; say where.
    report_failure(ctx, temp, ctx.message(14), category);
    return 1;
  }
  std::unique_ptr<File> moved = platform.open_file(source, "r+t");
  if (moved) {
    moved->set_stamp(date, time);
    moved->close();
  }
  add_report_line(ctx, source, " ", ctx.message(15), "\n", category);
  return 0;
}

void rebuild_index(RunContext& ctx, int category) {
  trace_step(ctx, 17);
  if (name_list_count(ctx, category) < 0) return;
  Platform& platform = ctx.platform;
  const std::string path_dir = ctx.categories[static_cast<std::size_t>(category)].path_dir;

  const std::string pattern = path_dir + "*.*";
  std::string name;
  if (!index_name(ctx, path_dir, category, name)) {
    add_report_line(ctx, "", " ", ctx.message(17), "\n", category);
    return;
  }
  const std::string index_path = path_dir + name + ".IDX";

  // The index must be the first entry a search finds: free the first slot.
  FoundFile first;
  const bool found = platform.find_first(pattern, kAttrArchive, first) != nullptr;
  if (found && first.name.find(".IDX") == std::string::npos) {
    move_to_end(ctx, path_dir, first.name, category);
    platform.delete_file(index_path);
  }

  std::vector<std::string>& names = name_list(ctx, category);
  std::sort(names.begin(), names.end());

  // Written in place, not through a temporary name: the new file must land in
  // the slot freed above.
  std::unique_ptr<File> index = platform.open_file(index_path, "w+t");
  if (!index) {
    report_failure(ctx, index_path, " \n", category);
    return;
  }
  index->write("\n");
  index->write(ctx.message(18) + "\n");
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::string file_path = path_dir + *it;
    IndexFacts facts;
    if (!read_index_facts(platform, file_path, facts)) {
      report_failure(ctx, file_path, ctx.message(19), category);
      continue;
    }
    index->write(build_index_line(*it, facts));
  }
  if (!index->close()) report_failure(ctx, index_path, " \n", category);
}

}  // namespace voxt
