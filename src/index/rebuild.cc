#include "index/rebuild.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "index/index_line.h"
#include "index/index_name.h"
#include "platform/text.h"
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
    if (got == 0) return !from.error();
    if (!to.write(std::string_view(buf.data(), got))) return false;
  }
}

constexpr std::string_view kMoveTemp = "temp.$$$";

// While a file lives only as its copy temp.$$$, this note in the directory
// holds its name and stamp, so a run killed in between can give them back.
std::string move_note_path(std::string_view dir) {
  return std::string(dir) + std::string(kTempPrefix) + "move";
}

// A file on its way out of its slot: the copy under the temporary name holds
// its bytes, and the file itself is deleted.
struct PendingMove {
  std::string source;
  std::string temp;
  std::string dir;
  DosDate date = 0;
  DosTime time = 0;
};

// Copies the file to the temporary name and deletes it. False, reported, when
// the file stays where it was.
bool start_move(RunContext& ctx, std::string_view dir, std::string_view name, int category,
                PendingMove& move) {
  trace_step(ctx, 15);
  Platform& platform = ctx.platform;
  move.source = std::string(dir) + std::string(name);
  move.temp = std::string(dir) + std::string(kMoveTemp);
  move.dir = std::string(dir);

  std::unique_ptr<File> in = platform.open_file(move.source, "rb");
  if (!in) {
    report_failure(ctx, move.source, ctx.message(14), category);
    return false;
  }
  // A copy left by a move that was cut short may be the only one of its file:
  // it is never emptied (nor copied onto itself).
  if (platform.file_exists(move.temp)) {
    report_failure(ctx, move.temp, ctx.message(14), category);
    in->close();
    return false;
  }
  in->get_stamp(move.date, move.time);
  std::unique_ptr<File> out = platform.open_file(move.temp, "wb");
  if (!out) {
    report_failure(ctx, move.temp, ctx.message(14), category);
    in->close();
    return false;
  }
  // An incomplete copy must never take the file's place: the source stays.
  const bool copied = copy_bytes(*in, *out);
  in->close();
  const bool closed = out->close();
  if (!copied || !closed) {
    platform.delete_file(move.temp);
    report_failure(ctx, move.temp, ctx.message(14), category);
    return false;
  }
  const std::string note_path = move_note_path(dir);
  std::unique_ptr<File> note = platform.open_file(note_path, "wb");
  const bool noted = note &&
                     note->write(std::to_string(move.date) + " " + std::to_string(move.time) +
                                 " " + std::string(name)) &&
                     note->close();
  if (!noted || platform.delete_file(move.source) != 0) {
    platform.delete_file(note_path);
    platform.delete_file(move.temp);
    report_failure(ctx, move.source, ctx.message(14), category);
    return false;
  }
  return true;
}

// When the rename fails the copy is written back under the file's name, so
// the bytes never stay under the temporary name alone.
bool copy_back(Platform& platform, const PendingMove& move) {
  if (platform.file_exists(move.source)) return false;  // never over another file
  std::unique_ptr<File> in = platform.open_file(move.temp, "rb");
  if (!in) return false;
  std::unique_ptr<File> out = platform.open_file(move.source, "wb");
  if (!out) return false;
  const bool copied = copy_bytes(*in, *out);
  in->close();
  if (!out->close() || !copied) {
    platform.delete_file(move.source);
    return false;
  }
  platform.delete_file(move.temp);
  return true;
}

// Gives the copy the file's name and its date and time back.
int finish_move(RunContext& ctx, const PendingMove& move, int category) {
  Platform& platform = ctx.platform;
  if (platform.rename_file(move.temp, move.source) != 0 && !copy_back(platform, move)) {
    // The contents survive under the temporary name; say where.
    report_failure(ctx, move.temp, ctx.message(14), category);
    return 1;
  }
  platform.delete_file(move_note_path(move.dir));
  // Set after the rename: a rename may give the file a new time.
  std::unique_ptr<File> moved = platform.open_file(move.source, "r+t");
  if (moved) {
    moved->set_stamp(move.date, move.time);
    moved->close();
  }
  add_report_line(ctx, move.source, " ", ctx.message(15), "\n", category);
  return 0;
}

}  // namespace

int recover_move(RunContext& ctx, std::string_view dir) {
  Platform& platform = ctx.platform;
  const std::string note_path = move_note_path(dir);
  std::unique_ptr<File> note = platform.open_file(note_path, "rb");
  if (!note) return 0;
  std::string text;
  note->read_line(text, 256);
  note->close();
  platform.delete_file(note_path);

  // "date time name", as start_move wrote it.
  unsigned long fields[2] = {0, 0};
  std::size_t pos = 0;
  for (unsigned long& field : fields) {
    const std::size_t begin = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - begin < 6) {
      field = field * 10 + static_cast<unsigned long>(text[pos] - '0');
      ++pos;
    }
    if (pos == begin || pos >= text.size() || text[pos] != ' ') return 0;
    ++pos;
  }
  const auto date = static_cast<DosDate>(fields[0]);
  const auto time = static_cast<DosTime>(fields[1]);
  const std::string name = text.substr(pos);
  const std::string source = std::string(dir) + name;
  const std::string temp = std::string(dir) + std::string(kMoveTemp);
  if (name.empty() || name.find_first_of(":/\\") != std::string::npos ||
      !platform.is_plain_file(temp) || platform.file_exists(source) ||
      platform.rename_file(temp, source) != 0) {
    return 0;
  }
  if (std::unique_ptr<File> moved = platform.open_file(source, "r+t")) {
    moved->set_stamp(date, time);
    moved->close();
  }
  return 1;
}

int move_to_end(RunContext& ctx, std::string_view dir, std::string_view name, int category) {
  PendingMove move;
  if (!start_move(ctx, dir, name, category, move)) return 1;
  return finish_move(ctx, move, category);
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

  // The index must be the first entry a search finds. The first file leaves
  // its slot and the new index claims the slot before the file takes its
  // name back: under DOS a rename keeps the copy's slot, but a Linux FAT
  // driver puts a renamed entry in the lowest free slot.
  FoundFile first;
  const bool found = platform.find_first(pattern, kAttrArchive, first) != nullptr;
  if (found && first.name.find(".IDX") == std::string::npos) {
    PendingMove move;
    const bool started = start_move(ctx, path_dir, first.name, category, move);
    platform.delete_file(index_path);
    if (std::unique_ptr<File> claim = platform.open_file(index_path, "w+t")) claim->close();
    if (started) finish_move(ctx, move, category);
  }

  std::vector<std::string>& names = name_list(ctx, category);
  std::sort(names.begin(), names.end());

  // Written in place, not through a temporary name: the file must keep the
  // slot claimed above (emptying a file keeps its slot).
  std::unique_ptr<File> index = platform.open_file(index_path, "w+t");
  if (!index) {
    report_failure(ctx, index_path, " \n", category);
    return;
  }
  bool written = index->write("\n");
  written = index->write(ctx.message(18) + "\n") && written;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    // A copy kept from a move cut short is the server's work file, reported
    // by the move; it is no archive file.
    if (same_blind(*it, kMoveTemp)) continue;
    const std::string file_path = path_dir + *it;
    IndexFacts facts;
    if (!read_index_facts(platform, file_path, facts)) {
      report_failure(ctx, file_path, ctx.message(19), category);
      continue;
    }
    written = index->write(build_index_line(*it, facts)) && written;
  }
  // A cut index would pass for the whole directory: none is better, and the
  // next rebuild writes it again.
  if (!index->close() || !written) {
    platform.delete_file(index_path);
    report_failure(ctx, index_path, " \n", category);
  }
}

}  // namespace voxt
