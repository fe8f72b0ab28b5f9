#include "index/rebuild.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/diagnostics.h"
#include "core/fixed_texts.h"
#include "core/services.h"
#include "index/index_line.h"
#include "index/index_name.h"
#include "index/name_lists.h"
#include "index/slot_move.h"
#include "platform/text.h"
#include "report/report_table.h"
#include "report/spool_writer.h"

namespace voxt {
namespace {

bool flagged(const Category& cat) { return cat.index_needed; }

// A category that uses the name list of an earlier one shares its directory.
// Whichever of them archived there, the directory's index is rebuilt once:
// by the first of them that was flagged.
bool rebuilt_by_earlier(const RunContext& ctx, CategorySlot category) {
  const CategorySlot owner = name_list_slot(ctx, category);
  if (owner == category) return false;
  for (CategorySlot k = owner; k < category; k = k.next()) {
    if (name_list_slot(ctx, k) == owner && flagged(ctx.category(k))) return true;
  }
  return false;
}

// Directories whose last rebuild failed, one path_dir a line. An empty list
// is what a full disk left: every directory is pending then.
struct Pending {
  bool present = false;
  std::vector<std::string> dirs;
  bool holds(const std::string& dir) const {
    return present && (dirs.empty() || std::find(dirs.begin(), dirs.end(), dir) != dirs.end());
  }
};

}  // namespace

std::string pending_temp_path() { return std::string(kTempPrefix) + "pending"; }

namespace {

Pending read_pending(Platform& platform) {
  Pending pending;
  std::unique_ptr<File> file = platform.open_own_file(kPendingIndexFile, "rt");
  if (!file) return pending;
  pending.present = true;
  std::string line;
  while (file->read_line(line, 256)) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty()) pending.dirs.push_back(line);
  }
  file->close().ignore_error();
  return pending;
}

// Whole or nothing: a temporary name, flushed, then over the old list.
bool write_pending(Platform& platform, const std::vector<std::string>& dirs) {
  if (dirs.empty()) return static_cast<bool>(platform.delete_file(kPendingIndexFile));
  const std::string temp = pending_temp_path();
  std::unique_ptr<File> file = platform.open_own_file(temp, "wt");
  bool ok = file != nullptr;
  for (const std::string& dir : dirs) ok = ok && file->write(dir + "\n");
  ok = ok && file->sync();
  if (file && !file->close()) ok = false;
  if (ok && platform.replace_file(temp, kPendingIndexFile)) return true;
  platform.delete_file(temp).ignore_error();
  return false;
}

// Keeps each directory on the list of pending rebuilds (true), or takes it
// off (false); the list is written once for all of them.
void note_pending(Platform& platform, const std::vector<std::pair<std::string, bool>>& changes) {
  const bool any_pending =
      std::any_of(changes.begin(), changes.end(), [](const auto& change) { return change.second; });
  if (changes.empty() || (!any_pending && !platform.file_exists(kPendingIndexFile))) return;
  Pending list = read_pending(platform);
  if (list.present && list.dirs.empty()) return;  // every directory is pending
  bool changed = false, added = false;
  for (const auto& [dir, pending] : changes) {
    const auto it = std::find(list.dirs.begin(), list.dirs.end(), dir);
    if (pending == (it != list.dirs.end())) continue;
    changed = true;
    if (pending) {
      list.dirs.push_back(dir);
      added = true;
    } else {
      list.dirs.erase(it);
    }
  }
  if (!changed) return;
  // A list that cannot be written (a full disk) is emptied, which needs no
  // room: the next run rebuilds every index.
  if (!write_pending(platform, list.dirs) && added) {
    if (std::unique_ptr<File> all = platform.open_own_file(kPendingIndexFile, "wb"))
      all->close().ignore_error();
  }
}

void note_pending(Platform& platform, const std::string& dir, bool pending) {
  note_pending(platform, {{dir, pending}});
}

// A directory that does not exist has nothing to index: its category's next
// archive creates it.
// True when it stays pending: work left to a later run.
bool leave_pending(RunContext& ctx, const std::string& dir) {
  const bool pending = ctx.platform.file_exists(dir);
  note_pending(ctx.platform, dir, pending);
  return pending;
}

// The index written under a temporary name, then put over the old one.
std::string index_temp_path(const std::string& path_dir) {
  return path_dir + std::string(kTempPrefix) + "index";
}

}  // namespace

bool keep_index_pending(RunContext& ctx, const std::string& dir, int error) {
  return error != ELOOP && leave_pending(ctx, dir);
}

bool leave_index_pending(RunContext& ctx, CategorySlot category, const std::string& dir,
                         const std::string& path, int error) {
  const std::string words = error_words(error);
  add_report_line(ctx, {.name = path,
                        .column = " ",
                        .text = fixed::kIndexNotRebuilt,
                        .detail = format_text(fixed::kIndexRebuiltNextRun, {words}),
                        .category = category});
  show_format(ctx, fixed::kIndexNotRebuiltConsole,
              {printable_text(dir), printable_text(path), printable_text(words)});
  tell_index_pending(ctx, dir, path, error);
  return leave_pending(ctx, dir);
}

void flag_pending_indexes(RunContext& ctx) {
  Platform& platform = ctx.platform;
  const Pending pending = read_pending(platform);
  if (!pending.present) return;
  std::vector<std::string> flagged_dirs;
  for (const CategorySlot c : ctx.loaded_slots()) {
    Category& cat = ctx.category(c);
    if (flagged(cat) || cat.overwrite_mode == OverwriteMode::kDelete || cat.keeps_index() ||
        !pending.holds(cat.path_dir) || rebuilt_by_earlier(ctx, c)) {
      continue;
    }
    // No message of this run went there: the names come from the directory.
    if (name_list(ctx, c).empty()) {
      FoundFile entry;
      auto search = platform.find_first(cat.path_dir + "*.*", kAttrPlain, entry);
      int error = search ? 0 : platform.last_error();
      if (search) {
        do {
          if (!names_an_index(entry.name)) note_directory_name(ctx, entry.name, c);
        } while (platform.find_next(*search, entry));
        error = search->error_code();
      }
      // Not read whole: the rebuild says so and leaves it pending.
      if (error != 0 && error != ENOENT && error != ENOTDIR) {
        ctx.name_lists.incomplete[name_list_slot(ctx, c)] = true;
        cat.index_needed = true;
        continue;
      }
    }
    // A whole list names its directories; after a full disk only those that
    // hold files are rebuilt, as after a run that was cut short.
    if (!pending.dirs.empty() || !name_list(ctx, c).empty()) {
      cat.index_needed = true;
      if (pending.dirs.empty()) flagged_dirs.push_back(cat.path_dir);
    }
  }
  // From "every directory" to the list of those flagged, so that each
  // rebuild that succeeds takes its own off.
  if (pending.dirs.empty()) write_pending(platform, flagged_dirs);
}

namespace {

// On a volume that keeps slot order the index must be the first entry a
// search finds. The first file leaves its slot and the new index claims the
// slot before the file takes its name back: under DOS a rename keeps the
// copy's slot, but a Linux FAT driver puts a renamed entry in the lowest
// free slot.
void move_first_behind_index(RunContext& ctx, CategorySlot category, const std::string& index_path,
                             SpoolWriter* spool) {
  Platform& platform = ctx.platform;
  const std::string& path_dir = ctx.category(category).path_dir;
  FoundFile first;
  const bool found = platform.find_first(path_dir + "*.*", kAttrArchive, first) != nullptr;
  if (!found || names_an_index(first.name)) return;
  PendingMove move;
  const std::string& disk_name = first.disk_name.empty() ? first.name : first.disk_name;
  // Its line on the spool before anything moves: a run killed from here
  // on leaves it to the next run, which keeps it if the move was done.
  const bool spooled = spool != nullptr && spool->is_open();
  if (spooled) {
    const std::string source = path_dir + disk_name;
    spool->move(path_dir, disk_name,
                report_entry({.name = source,
                              .column = " ",
                              .text = ctx.message(Text::kMovedToEnd),
                              .detail = "\n",
                              .category = category}));
  }
  const bool started = start_move(ctx, path_dir, disk_name, category, move);
  platform.delete_file(index_path).ignore_error();
  if (std::unique_ptr<File> claim = platform.open_file(index_path, "w+t"))
    claim->close().ignore_error();
  if (started) finish_move(ctx, move, category, !spooled);
}

// The files left out of an index though they are there: the cause of the
// first (0: none), and whether that left the directory pending.
struct LeftOut {
  int error = 0;
  bool pending = false;
};

// Writes the index of the sorted names into target: false when a write,
// the flush (sync) or the close failed. A file left out leaves the
// directory pending (left_out).
bool write_index_lines(RunContext& ctx, CategorySlot category, File& index, const std::string& stem,
                       const std::string& written_facts, bool sync, LeftOut& left_out) {
  Platform& platform = ctx.platform;
  const std::string& path_dir = ctx.category(category).path_dir;
  std::vector<std::string>& names = name_list(ctx, category);
  std::sort(names.begin(), names.end());
  const auto written_now = unpack_written_facts(written_facts);
  bool written = static_cast<bool>(index.write("\n"));
  written = index.write(ctx.message(Text::kIndexColumnTitles) + "\n") && written;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    // A copy kept from a move cut short is the server's work file, reported
    // by the move; it is no archive file. Nor is a work file of the update.
    if (same_blind(*it, kMoveTemp) || is_server_own_name(*it, stem)) continue;
    const std::string file_path = path_dir + *it;
    IndexFacts facts;
    int error = 0;
    if (const auto known = written_now.find(*it); known != written_now.end()) {
      facts = known->second;
    } else if (!read_index_facts(platform, file_path, facts, &error)) {
      // There but unreadable: its line must come back with the next run.
      if (error != ENOENT && left_out.error == 0) left_out.error = error;
      if (error == ENOENT)
        report_failure(ctx, file_path, ctx.message(Text::kIndexedFileMissing), category);
      else if (leave_index_pending(ctx, category, path_dir, file_path, error))
        left_out.pending = true;
      continue;
    }
    written = index.write(build_index_line(*it, facts)) && written;
  }
  // Taken to disk here, or by the one flush before the installs.
  if (sync) written = index.sync() && written;
  return index.close() && written;
}

}  // namespace

bool rebuild_index(RunContext& ctx, CategorySlot category, std::vector<RebuiltIndex>* later,
                   const RebuildHelp& help) {
  trace_step(ctx, Trace::kRebuildIndex);
  if (rebuilt_by_earlier(ctx, category)) return false;
  Platform& platform = ctx.platform;
  const std::string path_dir = ctx.category(category).path_dir;

  trace_step(ctx, Trace::kIndexName);
  const IndexName stem = index_name(path_dir);
  if (stem.slash_missing) report_path_without_slash(ctx, path_dir, category);
  if (!stem.named) {
    add_report_line(ctx, {.name = "",
                          .column = " ",
                          .text = ctx.message(Text::kNoIndexName),
                          .detail = "\n",
                          .category = category});
    return false;
  }
  const std::string& name = stem.name;
  const std::string index_path = path_dir + name + ".IDX";
  const CategorySlot owner = name_list_slot(ctx, category);
  // A name list that lacks names would make an index that lacks lines.
  if (ctx.name_lists.incomplete[owner]) {
    return leave_index_pending(ctx, category, path_dir, path_dir, EIO);
  }
  // The work file of a command run killed while it rewrote the index.
  const std::string work_path = path_dir + name + ".XDI";
  if (platform.is_plain_file(work_path)) platform.delete_file(work_path).ignore_error();

  // Only a FAT directory lists in slot order; anywhere else no move can make
  // the index come first, and every file stays as it is.
  const bool ordered = platform.keeps_slot_order(path_dir);
  if (ordered) move_first_behind_index(ctx, category, index_path, help.spool);

  // On FAT written in place, not through a temporary name: the file must keep
  // the slot claimed above (emptying a file keeps its slot). Elsewhere whole
  // or nothing: the old index stays until the new one is complete.
  const std::string target = ordered ? index_path : index_temp_path(path_dir);
  std::unique_ptr<File> index = platform.open_file(target, ordered ? "w+t" : "wt");
  if (!index) {
    report_failure(ctx, index_path, " \n", category);
    return leave_pending(ctx, path_dir);
  }
  static const std::string kNoFacts;
  const std::string& facts =
      help.written_facts != nullptr ? (*help.written_facts)[owner] : kNoFacts;
  LeftOut left_out;
  bool written =
      write_index_lines(ctx, category, *index, name, facts, !ordered && !later, left_out);
  if (left_out.error != 0) {
    // Pending already; elsewhere than on FAT the old index stays meanwhile.
    if (!ordered) platform.delete_file(target).ignore_error();
    return left_out.pending;
  }
  if (written && !ordered && later) {
    later->push_back({category, target, index_path, path_dir});
    return false;
  }
  if (written && !ordered) written = static_cast<bool>(platform.replace_file(target, index_path));
  // A cut index would pass for the whole directory: none is better (on FAT;
  // elsewhere the old one stays), and the next run rebuilds it.
  if (!written) {
    platform.delete_file(target).ignore_error();
    report_failure(ctx, index_path, " \n", category);
    return leave_pending(ctx, path_dir);
  }
  note_pending(platform, path_dir, false);
  return false;
}

bool install_rebuilt_indexes(RunContext& ctx, const std::vector<RebuiltIndex>& rebuilt) {
  if (rebuilt.empty()) return false;
  Platform& platform = ctx.platform;
  // The new indexes on disk before any takes its name: a cut leaves each
  // directory the old index or the new one, whole.
  const bool flushed = static_cast<bool>(platform.sync_all());
  std::vector<std::pair<std::string, bool>> changes;
  bool work_left = false;
  for (const RebuiltIndex& index : rebuilt) {
    if (flushed && platform.replace_file(index.temp, index.index_path)) {
      changes.emplace_back(index.path_dir, false);
      continue;
    }
    platform.delete_file(index.temp).ignore_error();  // a leftover goes with the next run
    report_failure(ctx, index.index_path, " \n", index.category);
    const bool pending = platform.file_exists(index.path_dir);
    if (pending) work_left = true;
    changes.emplace_back(index.path_dir, pending);
  }
  note_pending(platform, changes);
  return work_left;
}

}  // namespace voxt
