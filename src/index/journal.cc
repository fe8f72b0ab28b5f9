#include "index/journal.h"

#include <memory>

#include "index/index_line.h"
#include "index/index_name.h"
#include "report/report_table.h"
#include "server/services.h"

namespace voxt {
namespace {

// A hand-edited index may hold lines longer than the server writes. They are
// read in parts, so memory stays bounded, and handled as whole lines: the
// first part decides, and the rest of the line follows it.
constexpr int kPartLimit = 4096;

}  // namespace

void journal_record(RunContext& ctx, std::string_view mark, std::string_view name) {
  trace_step(ctx, 34);
  // A full journal takes no more entries: the operation itself still runs and
  // its index line stays as it was until the next rebuild.
  if (ctx.journal.size() >= static_cast<std::size_t>(kMaxJournalEntries)) return;
  ctx.journal.push_back(JournalEntry{std::string(mark), std::string(name)});
  const int counter = static_cast<int>(ctx.journal.size()) - 1;
  show_format(ctx, "%s  %s  %i\n", {mark, name, counter});
}

void journal_withdraw(RunContext& ctx) {
  // Only the "R2" of a failed rename is ever withdrawn; when that entry was
  // refused by a full journal, the last entry belongs to another operation.
  if (ctx.journal.empty() || ctx.journal.back().mark != "R2") return;
  ctx.journal.back().name = " ";
  ctx.journal.pop_back();
}

std::optional<std::string> update_index_line(RunContext& ctx, std::string_view line, int category) {
  trace_step(ctx, 33);
  const std::size_t end = line.find_first_of(" \n");
  if (end == 0 || end == std::string_view::npos || line[end] != ' ') return std::string(line);
  const std::string_view file_name = line.substr(0, end);

  for (std::size_t i = 0; i < ctx.journal.size(); ++i) {
    JournalEntry& entry = ctx.journal[i];
    if (entry.name.compare(0, file_name.size(), file_name) != 0 ||
        entry.name.size() < file_name.size()) {
      continue;
    }
    if (entry.mark == "R1") {
      entry.mark = "  ";
      if (i == 0) return std::string(line);  // no partner holds the new name
      const std::string& new_name = ctx.journal[i - 1].name;
      const std::string path =
          ctx.categories[static_cast<std::size_t>(category)].path_dir + new_name;
      IndexFacts facts;
      if (!read_index_facts(ctx.platform, path, facts)) {
        report_failure(ctx, path, ctx.message(19), category);
        return std::string(line);
      }
      return build_index_line(new_name, facts);
    }
    if (entry.mark == "R0") {
      entry.mark = "  ";
      return std::nullopt;
    }
    return std::string(line);
  }
  return std::string(line);
}

void update_index(RunContext& ctx, int category) {
  Platform& platform = ctx.platform;
  const std::string path_dir = ctx.categories[static_cast<std::size_t>(category)].path_dir;
  std::string name;
  if (!index_name(ctx, path_dir, category, name)) {
    add_report_line(ctx, "", " ", ctx.message(17), "\n", category);
    return;
  }
  const std::string index_path = path_dir + name + ".IDX";
  const std::string work_path = path_dir + name + ".XDI";

  // An index planted as a link would have its target copied into the
  // directory's new index: only a plain file is read.
  std::unique_ptr<File> index =
      platform.is_plain_file(index_path) ? platform.open_file(index_path, "rt") : nullptr;
  if (!index) {
    report_failure(ctx, index_path, " \n", category);
    return;
  }
  std::unique_ptr<File> work = platform.open_file(work_path, "wt");
  if (!work) {
    report_failure(ctx, work_path, " \n", category);
    return;
  }

  std::string part;
  long lines = 0;
  bool at_start = true;   // the next part begins a line
  bool skipping = false;  // the rest of a dropped or rebuilt line goes too
  while (index->read_line(part, kPartLimit)) {
    const bool starts = at_start;
    at_start = part.back() == '\n';
    if (starts) ++lines;
    if (lines <= 3) {
      work->write(part);  // the header, unchanged
    } else if (!starts) {
      if (!skipping) work->write(part);
    } else {
      const std::optional<std::string> out = update_index_line(ctx, part, category);
      // A rebuilt line ends with its line end, so it differs from any first
      // part of a longer line.
      skipping = !out || *out != part;
      if (out) work->write(*out);
    }
  }
  if (lines < 3) {
    index->close();
    work->close();
    return;
  }
  index->close();

  // The index is replaced only by a complete work file, and in one step, so a
  // failure at any point leaves the old index in place.
  if (index->error()) {
    work->close();
    platform.delete_file(work_path);
    report_failure(ctx, index_path, " \n", category);
    return;
  }
  if (!work->close()) {
    platform.delete_file(work_path);
    report_failure(ctx, work_path, " \n", category);
    return;
  }
  if (platform.replace_file(work_path, index_path) != 0) {
    platform.delete_file(work_path);
    report_failure(ctx, index_path, " \n", category);
  }
}

}  // namespace voxt
