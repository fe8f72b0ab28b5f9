#include "app/recovery.h"

#include <memory>
#include <string>

#include "core/services.h"
#include "index/index_line.h"
#include "index/index_name.h"
#include "index/name_lists.h"
#include "index/rebuild.h"
#include "index/slot_move.h"
#include "report/report_table.h"

namespace voxt {

namespace {

// The names of a directory no message of this run went to, as the purge
// would note them, without the purge.
void load_directory_names(RunContext& ctx, CategorySlot c) {
  const std::string& dir = ctx.category(c).path_dir;
  ctx.platform.remove_temp_files(dir);
  FoundFile entry;
  auto search = ctx.platform.find_first(dir + "*.*", kAttrPlain, entry);
  if (!search) return;
  do {
    if (!names_an_index(entry.name)) note_directory_name(ctx, entry.name, c);
  } while (ctx.platform.find_next(*search, entry));
}

std::string read_whole(Platform& platform, const std::string& path) {
  std::string out;
  std::unique_ptr<File> file = platform.open_file(path, "rb");
  if (!file) return out;
  char buf[4096];
  for (std::size_t got; (got = file->read(buf, sizeof buf)) > 0;) out.append(buf, got);
  return out;
}

}  // namespace

// The lock file also tells whether the last archive run got to its end: it
// holds a byte from the start of the scan to the end of the reports.
bool archive_run_unfinished(Platform& platform) {
  std::unique_ptr<File> file = platform.open_own_file(kLockFile, "rb");
  if (!file) return false;
  char byte = 0;
  return file->read(&byte, 1) == 1;
}

// One call either way, never two: a run killed in between would leave the
// byte of a run that was killed unfinished gone. The byte is made by
// lengthening the file, not by writing it: no data block is taken and given
// back by every run (on a disk that discards freed blocks, a wait each time).
void note_archive_run(Platform& platform, bool running) {
  std::unique_ptr<File> file = platform.open_own_file(kLockFile, "r+b");
  if (!file) file = platform.open_own_file(kLockFile, "wb");
  if (!file) return;
  const std::int64_t length = file->length();
  if (running && length < 1) {
    file->truncate(1).ignore_error();
  } else if (!running && length > 0) {
    file->truncate(0).ignore_error();
  }
  file->close().ignore_error();
}

// The copy a killed index rebuild was moving to the end of its directory.
// While its source is still there it is a spare (whole or cut) copy of it and
// goes. A copy whose source had gone already is the file's only content: its
// name is lost, and the next move would write over temp.$$$, so it takes the
// first free name TEMP.1, TEMP.2, ...
void drop_spare_move_copy(RunContext& ctx, CategorySlot c) {
  Platform& platform = ctx.platform;
  const std::string& dir = ctx.category(c).path_dir;
  trace_step(ctx, Trace::kIndexName);
  const IndexName found = index_name(dir);
  if (found.slash_missing) report_path_without_slash(ctx, dir, c);
  recover_move(ctx, dir, found.named ? dir + found.name + ".IDX" : std::string());
  const std::string temp = dir + "temp.$$$";
  if (!platform.is_plain_file(temp)) return;
  const std::string copy = read_whole(platform, temp);
  FoundFile entry;
  auto search = platform.find_first(dir + "*.*", kAttrPlain, entry);
  if (!search) return;
  do {
    if (entry.name == "TEMP.$$$" || entry.size < copy.size()) continue;
    if (read_whole(platform, dir + entry.name).compare(0, copy.size(), copy) == 0) {
      platform.delete_file(temp).ignore_error();
      return;
    }
  } while (platform.find_next(*search, entry));
  for (int k = 1; k <= kMaxNames; ++k) {
    if (platform.rename_file(temp, dir + "TEMP." + std::to_string(k))) return;
  }
}

// A run that died after saving its checkpoint may have left an index half
// written, and no later run would flag that directory again: after such a
// run every directory that holds archives gets its index rebuilt.
void flag_every_index(RunContext& ctx) {
  for (const CategorySlot c : ctx.loaded_slots()) {
    Category& cat = ctx.category(c);
    if (cat.overwrite_mode == OverwriteMode::kDelete || cat.keeps_index() || cat.index_needed ||
        shares_name_list(ctx, c)) {
      continue;
    }
    if (name_list(ctx, c).empty()) load_directory_names(ctx, c);
    if (!name_list(ctx, c).empty()) cat.index_needed = true;
  }
}

}  // namespace voxt
