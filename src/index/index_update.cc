#include "index/index_update.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "core/fixed_texts.h"
#include "core/line_parts.h"
#include "core/services.h"
#include "index/index_line.h"
#include "index/index_name.h"
#include "index/name_lists.h"
#include "index/rebuild.h"
#include "platform/text.h"
#include "report/report_table.h"

namespace voxt {
namespace {

// A hand-edited index may hold lines longer than the server writes. They are
// read in parts, so memory stays bounded, and handled as whole lines: the
// first part decides, and the rest of the line follows it.
constexpr std::size_t kPartLimit = 4096;
std::string_view entry_file(std::string_view name) { return name.substr(entry_dir(name).size()); }

// Only such a name is ever looked up in the directory.
bool plain_name(std::string_view name) {
  if (name.empty()) return false;
  bool dots_only = true;
  for (char ch : name) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == ':' || ch == '/' || ch == '\\') return false;
    if (ch != '.') dots_only = false;
  }
  return !dots_only;
}

std::string upper(std::string_view text) {
  std::string out(text);
  upper_case(out);
  return out;
}

// The file name of an index line, upper-cased, into key: its text up to the
// first blank. Empty for a line that has none (the header, a blank-led line).
// A part holds at most one line end, its last character: the first blank,
// when there is one, comes before it.
void line_key(std::string_view part, std::string& key) {
  const std::size_t end = part.find(' ');
  if (end == 0 || end == std::string_view::npos) {
    key.clear();
    return;
  }
  key.resize(end);
  for (std::size_t i = 0; i < end; ++i) key[i] = ascii_upper(part[i]);
}

// What the journal says of one directory.
struct Changes {
  std::set<std::string> touched;                    // names whose line must be renewed
  std::map<std::string, std::string> renamed_from;  // new name -> old name
};

Changes changes_for(std::span<const JournalEntry> journal, std::string_view dir,
                    std::string_view index) {
  Changes out;
  for (std::size_t i = 0; i < journal.size(); ++i) {
    const JournalEntry& entry = journal[i];
    if (entry.mark == JournalMark::kConsumed) continue;
    if (entry_dir(entry.name) != dir) continue;
    const std::string name = upper(entry_file(entry.name));
    if (!plain_name(name) || is_server_own_name(name, index)) continue;
    out.touched.insert(name);
    if (entry.mark == JournalMark::kRenamedTo && i + 1 < journal.size() &&
        journal[i + 1].mark == JournalMark::kRenamedFrom && entry_dir(journal[i + 1].name) == dir) {
      out.renamed_from[name] = upper(entry_file(journal[i + 1].name));
    }
  }
  return out;
}

// The line a rebuild writes for the file now; nothing when it is gone, or,
// reported, when it is there but cannot be read.
std::optional<std::string> line_now(RunContext& ctx, const std::string& path_dir,
                                    const std::string& name, CategorySlot category) {
  const std::string path = path_dir + name;
  if (!ctx.platform.is_plain_file(path)) return std::nullopt;
  IndexFacts facts;
  int error = 0;
  if (!read_index_facts(ctx.platform, path, facts, &error)) {
    // The next archive run rebuilds the index and puts the line back.
    if (error != ENOENT)
      leave_index_pending(ctx, category, path_dir, path, error);
    else
      report_failure(ctx, path, ctx.message(Text::kIndexedFileMissing), category);
    return std::nullopt;
  }
  return build_index_line(name, facts);
}

// Which of the names asked about have a file line in the index: nothing
// but those names matters to the update. False when the index has fewer
// than the three header lines.
bool listed_names(File& index, const std::set<std::string>& asked, std::set<std::string>& names) {
  LineParts parts(index, kPartLimit);
  std::string_view part;
  std::string key;
  long lines = 0;
  bool at_start = true;
  while (parts.next(part)) {
    const bool starts = at_start;
    at_start = part.back() == '\n';
    if (!starts) continue;
    if (++lines <= 3) continue;
    line_key(part, key);
    if (!key.empty() && asked.count(key) != 0) names.insert(key);
  }
  return lines >= 3;
}

// The index of one directory that the update rewrites.
struct DirectoryIndex {
  std::string path_dir;
  std::string stem;  // the index's name, without its extension
  // How the journal's entries name the directory: "" for the command
  // category's own.
  std::string journal_dir;
  CategorySlot category;        // its reports go under this one
  bool report_missing = false;  // a missing index is told

  std::string index_path() const { return path_dir + stem + ".IDX"; }
  std::string work_path() const { return path_dir + stem + ".XDI"; }
};

// The index could not be rewritten: told under the category, and left to
// the next archive run's rebuild.
void leave_for_rebuild(RunContext& ctx, const DirectoryIndex& at, const std::string& path,
                       int error) {
  report_failure(ctx, path, " \n", at.category);
  keep_index_pending(ctx, at.path_dir, error);
}

// Which of the names asked about the index lists now. False when it cannot
// be read, or is too short to be one the server wrote (left as it is).
bool read_listed(RunContext& ctx, const DirectoryIndex& at, const std::set<std::string>& asked,
                 std::set<std::string>& listed) {
  Platform& platform = ctx.platform;
  const std::string index_path = at.index_path();
  // An index planted as a link would have its target copied into the
  // directory's new index: only a plain file is read.
  const bool plain = platform.is_plain_file(index_path);
  std::unique_ptr<File> index = plain ? platform.open_file(index_path, "rt") : nullptr;
  if (!index) {
    if (at.report_missing || plain) report_failure(ctx, index_path, " \n", at.category);
    if (plain) keep_index_pending(ctx, at.path_dir, platform.last_error());
    return false;
  }
  if (!listed_names(*index, asked, listed) || index->error()) {
    // One that could not be read is rebuilt by the next archive run.
    if (index->error()) leave_for_rebuild(ctx, at, index_path, index->error_code());
    return false;
  }
  index->close().ignore_error();
  return true;
}

// Each file the journal names with the line it gets, and where that goes:
// in place of its own line; else in place of the line of the name it was
// renamed from, when that one is gone; else where a rebuild puts it
// (descending name order).
struct Placement {
  Changes changes;
  std::map<std::string, std::optional<std::string>> fresh;
  std::map<std::string, std::string> in_place_of;  // old name -> new name
  std::set<std::string, std::greater<>> sorted_in;
};

Placement place_lines(RunContext& ctx, const JournalView& journal, const DirectoryIndex& at,
                      Changes&& changes, const std::set<std::string>& listed) {
  Placement out;
  out.changes = std::move(changes);
  for (const std::string& name : out.changes.touched) {
    out.fresh[name] = line_now(ctx, at.path_dir, name, at.category);
  }
  for (const auto& [name, line] : out.fresh) {
    if (!line || listed.count(name)) continue;
    std::string from = name;
    bool placed = false;
    for (std::size_t step = 0; step < journal.entries.size(); ++step) {
      const auto prev = out.changes.renamed_from.find(from);
      if (prev == out.changes.renamed_from.end()) break;
      from = prev->second;
      const auto gone = out.fresh.find(from);
      if (listed.count(from) && gone != out.fresh.end() && !gone->second &&
          !out.in_place_of.count(from)) {
        out.in_place_of[from] = name;
        placed = true;
        break;
      }
    }
    if (!placed) out.sorted_in.insert(name);
  }
  return out;
}

// The index copied into work, each named file's line renewed, dropped or
// put in place. A failed write of the work file fails its close.
void merge_lines(File& index, File& work, Placement& placement) {
  std::set<std::string> written_names;
  auto write_fresh = [&](const std::string& name) {
    if (!written_names.insert(name).second) return;
    work.write(*placement.fresh.at(name)).ignore_error();
  };
  auto& sorted_in = placement.sorted_in;
  auto write_sorted_above = [&](const std::string& key) {
    while (!sorted_in.empty() && (key.empty() || *sorted_in.begin() > key)) {
      write_fresh(*sorted_in.begin());
      sorted_in.erase(sorted_in.begin());
    }
  };

  LineParts parts(index, kPartLimit);
  std::string_view part;
  std::string key;
  long lines = 0;
  bool at_start = true;   // the next part begins a line
  bool skipping = false;  // the rest of a renewed or dropped line goes too
  while (parts.next(part)) {
    const bool starts = at_start;
    at_start = part.back() == '\n';
    if (starts) ++lines;
    if (lines <= 3) {
      work.write(part).ignore_error();  // the header, unchanged
      continue;
    }
    if (!starts) {
      if (!skipping) work.write(part).ignore_error();
      continue;
    }
    line_key(part, key);
    if (!key.empty()) write_sorted_above(key);
    skipping = !key.empty() && placement.changes.touched.count(key) != 0;
    if (!skipping) {
      work.write(part).ignore_error();
    } else if (written_names.count(key) == 0 && placement.fresh.at(key)) {
      write_fresh(key);
    } else if (const auto moved = placement.in_place_of.find(key);
               moved != placement.in_place_of.end()) {
      write_fresh(moved->second);
      placement.in_place_of.erase(moved);
    }
    // A second line of a renewed name, or the line of a file that is gone,
    // is dropped.
  }
  write_sorted_above({});
}

// The work file written whole and closed. False, told, when it is not: it
// is gone then, and the index stays as it was.
bool write_work_file(RunContext& ctx, const DirectoryIndex& at, Placement& placement) {
  Platform& platform = ctx.platform;
  const std::string index_path = at.index_path();
  const std::string work_path = at.work_path();
  std::unique_ptr<File> index = platform.open_file(index_path, "rt");
  if (!index) {
    report_failure(ctx, index_path, " \n", at.category);
    keep_index_pending(ctx, at.path_dir, platform.last_error());
    return false;
  }
  std::unique_ptr<File> work = platform.open_file(work_path, "wt");
  if (!work) {
    report_failure(ctx, work_path, " \n", at.category);
    keep_index_pending(ctx, at.path_dir, platform.last_error());
    return false;
  }
  merge_lines(*index, *work, placement);
  index->close().ignore_error();
  if (index->error()) {
    work->close().ignore_error();
    platform.delete_file(work_path).ignore_error();
    leave_for_rebuild(ctx, at, index_path, index->error_code());
    return false;
  }
  if (!work->close()) {
    platform.delete_file(work_path).ignore_error();
    leave_for_rebuild(ctx, at, work_path, work->error_code());
    return false;
  }
  return true;
}

// The work file over the index, in one step.
bool install_work_file(RunContext& ctx, const DirectoryIndex& at) {
  Platform& platform = ctx.platform;
  const std::string index_path = at.index_path();
  const std::string work_path = at.work_path();
  if (!platform.replace_file(work_path, index_path)) {
    const int error = platform.last_error();
    platform.delete_file(work_path).ignore_error();
    leave_for_rebuild(ctx, at, index_path, error);
    return false;
  }
  // On FAT the replace frees the old index's clusters in the table, which
  // the next flush of any file writes, while the index's entry on disk
  // still names them until the new index is flushed: the file first (its
  // entry, then the table), then the names.
  const std::string dir = index_path.substr(0, index_path.find_last_of('/') + 1);
  if (platform.keeps_slot_order(dir)) {
    platform.sync_file(index_path).ignore_error();
    platform.sync_directory(dir).ignore_error();
  }
  return true;
}

// Rewrites the directory's index through its work file. The index is
// replaced only by a complete work file, and in one step, so a failure at
// any point leaves the old index in place. True when the work file went
// over the index: none is left then.
bool update_directory(RunContext& ctx, const JournalView& journal, const DirectoryIndex& at) {
  Changes changes = changes_for(journal.entries, at.journal_dir, at.stem);
  std::set<std::string> listed;
  if (!read_listed(ctx, at, changes.touched, listed)) return false;
  Placement placement = place_lines(ctx, journal, at, std::move(changes), listed);
  return write_work_file(ctx, at, placement) && install_work_file(ctx, at);
}

bool refused(const JournalView& journal, std::string_view dir) {
  return std::find(journal.refused.begin(), journal.refused.end(), dir) != journal.refused.end();
}

}  // namespace

std::string_view entry_dir(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash + 1);
}

void report_rebuilt_whole(RunContext& ctx, std::string_view dir, CategorySlot category) {
  if (category.is_none() || category.number() < 0 || category.number() >= kCategorySlots) return;
  const std::string path_dir = dir.empty() ? ctx.category(category).path_dir : std::string(dir);
  const std::string index_path = path_dir + index_name(path_dir).name + ".IDX";
  add_report_line(ctx, {index_path, " ", fixed::kRebuiltWhole, "\n", category});
}

void update_index(RunContext& ctx, const JournalView& journal, CategorySlot category) {
  const std::string path_dir = ctx.category(category).path_dir;
  trace_step(ctx, Trace::kIndexName);
  const IndexName found = index_name(path_dir);
  if (found.slash_missing) report_path_without_slash(ctx, path_dir, category);
  if (!found.named) {
    add_report_line(ctx, {"", " ", ctx.message(Text::kNoIndexName), "\n", category});
    return;
  }
  const std::string& name = found.name;
  if (update_directory(ctx, journal, {path_dir, name, {}, category, true})) return;
  // A work file left by a short index, or by a run killed while it wrote
  // one, would be listed as an archive by the next rebuild.
  const std::string work_path = path_dir + name + ".XDI";
  if (ctx.platform.is_plain_file(work_path)) ctx.platform.delete_file(work_path).ignore_error();
}

bool rebuild_from_directory(RunContext& ctx, CategorySlot k) {
  Platform& platform = ctx.platform;
  // Categories that share a directory share its list, held by the first.
  const CategorySlot owner = name_list_slot(ctx, k);
  const std::string& path_dir = ctx.category(owner).path_dir;
  const std::string stem = index_name(path_dir).name;
  if (!stem.empty() && platform.is_plain_file(path_dir + stem + ".XDI")) {
    platform.delete_file(path_dir + stem + ".XDI").ignore_error();
  }
  clear_directory_names(ctx, owner);
  FoundFile entry;
  auto search = platform.find_first_name(path_dir + "*.*", kAttrPlain, entry);
  int error = search ? 0 : platform.last_error();
  if (search) {
    do {
      if (names_an_index(entry.name) || is_server_own_name(entry.name, stem)) {
        continue;
      }
      note_directory_name(ctx, entry.name, owner);
      // A full list takes no more names: the rest of a large directory is
      // read only for the trace lines of debug mode.
      if (!ctx.debug_mode && name_list_full(ctx, owner)) break;
    } while (platform.find_next(*search, entry));
    error = search->error_code();
  }
  // A list the directory could not give whole makes no index.
  if (error != 0 && error != ENOENT && error != ENOTDIR) ctx.name_lists.incomplete[owner] = true;
  return rebuild_index(ctx, owner);
}

bool flush_command_changes(RunContext& ctx, const JournalView& journal, CategorySlot category) {
  Platform& platform = ctx.platform;
  const std::string& own = ctx.category(category).path_dir;
  std::vector<std::string> dirs{own};
  auto add_dir = [&dirs](std::string_view dir) {
    if (!dir.empty() && std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) {
      dirs.emplace_back(dir);
    }
  };
  for (const JournalEntry& entry : journal.entries) add_dir(entry_dir(entry.name));
  for (const std::string& dir : journal.refused) {
    // A whole rebuild where slot order is kept moves files about.
    if (platform.keeps_slot_order(dir.empty() ? own : dir)) return false;
    add_dir(dir);
  }
  bool flushed = true;
  for (const std::string& dir : dirs) {
    const std::string stem = index_name(dir).name;
    const std::string index = dir + stem + ".IDX";
    if (stem.empty() || !platform.is_plain_file(index)) continue;
    std::unique_ptr<File> file = platform.open_file(index, "rb");
    if (!file || !file->sync()) flushed = false;
    if (file) file->close().ignore_error();
  }
  for (const std::string& dir : dirs) {
    if (!platform.sync_directory(dir)) flushed = false;
  }
  // A whole rebuild may have changed the list of pending rebuilds, which
  // lies in the system directory (its bytes flushed as it was written).
  if (!journal.refused.empty() && !platform.sync_directory("")) flushed = false;
  return flushed;
}

void update_indexes(RunContext& ctx, const JournalView& journal, CategorySlot category) {
  if (refused(journal, {})) {
    rebuild_from_directory(ctx, category);
  } else {
    update_index(ctx, journal, category);
  }
  // The other directories, in the order the journal first names them.
  std::vector<std::string> dirs;
  auto add_dir = [&](std::string_view dir) {
    if (!dir.empty() && std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) {
      dirs.emplace_back(dir);
    }
  };
  for (const JournalEntry& entry : journal.entries) add_dir(entry_dir(entry.name));
  for (const std::string& dir : journal.refused) add_dir(dir);

  for (const std::string& dir : dirs) {
    CategorySlot k = kNoSlot;
    for (const CategorySlot i : ctx.loaded_slots()) {
      if (ctx.category(i).path_dir == dir) {
        k = i;
        break;
      }
    }
    if (k.is_none()) continue;
    if (refused(journal, dir)) {
      rebuild_from_directory(ctx, k);
      continue;
    }
    const std::string stem = index_name(dir).name;
    // A directory without an index has none to keep true; the next archive
    // into it builds one.
    if (stem.empty()) continue;
    if (update_directory(ctx, journal, {dir, stem, dir, category, false})) continue;
    const std::string work_path = dir + stem + ".XDI";
    if (ctx.platform.is_plain_file(work_path)) ctx.platform.delete_file(work_path).ignore_error();
  }
}

}  // namespace voxt
