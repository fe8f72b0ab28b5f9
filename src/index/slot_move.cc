#include "index/slot_move.h"

#include <memory>
#include <string>
#include <vector>

#include "core/services.h"
#include "platform/text.h"
#include "report/report_table.h"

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

// While a file lives only as its copy temp.$$$, this note in the directory
// holds its name and stamp, so a run killed in between can give them back.
std::string move_note_path(std::string_view dir) {
  return std::string(dir) + std::string(kTempPrefix) + "move";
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
  in->close().ignore_error();
  if (!out->close() || !copied) {
    platform.delete_file(move.source).ignore_error();
    return false;
  }
  platform.copy_attributes(move.temp, move.source).ignore_error();
  platform.delete_file(move.temp).ignore_error();
  return true;
}

}  // namespace

bool start_move(RunContext& ctx, std::string_view dir, std::string_view name, CategorySlot category,
                PendingMove& move) {
  trace_step(ctx, Trace::kMoveToEnd);
  Platform& platform = ctx.platform;
  move.source = std::string(dir) + std::string(name);
  move.temp = std::string(dir) + std::string(kMoveTemp);
  move.dir = std::string(dir);

  std::unique_ptr<File> in = platform.open_file(move.source, "rb");
  if (!in) {
    report_failure(ctx, move.source, ctx.message(Text::kCannotOpenForCopy), category);
    return false;
  }
  // A copy left by a move that was cut short may be the only one of its file:
  // it is never emptied (nor copied onto itself).
  if (platform.file_exists(move.temp)) {
    report_failure(ctx, move.temp, ctx.message(Text::kCannotOpenForCopy), category);
    in->close().ignore_error();
    return false;
  }
  // A copy that could not take the file's date and time back would pass for
  // another file (or lose the server's stamp): no move without them.
  if (!in->get_stamp(move.date, move.time)) {
    report_failure(ctx, move.source, ctx.message(Text::kCannotOpenForCopy), category);
    in->close().ignore_error();
    return false;
  }
  std::unique_ptr<File> out = platform.open_file(move.temp, "wb");
  if (!out) {
    report_failure(ctx, move.temp, ctx.message(Text::kCannotOpenForCopy), category);
    in->close().ignore_error();
    return false;
  }
  // An incomplete copy must never take the file's place: the source stays.
  const bool copied = copy_bytes(*in, *out);
  in->close().ignore_error();
  const Status closed = out->close();
  if (!copied || !closed) {
    platform.delete_file(move.temp).ignore_error();
    report_failure(ctx, move.temp, ctx.message(Text::kCannotOpenForCopy), category);
    return false;
  }
  // The copy takes the file's place: it keeps who may read and write it.
  platform.copy_attributes(move.source, move.temp).ignore_error();
  const std::string note_path = move_note_path(dir);
  std::unique_ptr<File> note = platform.open_file(note_path, "wb");
  const bool noted = note &&
                     note->write(std::to_string(move.date) + " " + std::to_string(move.time) + " " +
                                 std::string(name)) &&
                     note->close();
  if (!noted || !platform.delete_file(move.source)) {
    platform.delete_file(note_path).ignore_error();
    platform.delete_file(move.temp).ignore_error();
    report_failure(ctx, move.source, ctx.message(Text::kCannotOpenForCopy), category);
    return false;
  }
  return true;
}

bool finish_move(RunContext& ctx, const PendingMove& move, CategorySlot category, bool spooled) {
  Platform& platform = ctx.platform;
  if (!platform.rename_file(move.temp, move.source) && !copy_back(platform, move)) {
    // The contents survive under the temporary name; say where.
    report_failure(ctx, move.temp, ctx.message(Text::kCannotOpenForCopy), category);
    return false;
  }
  // Set after the rename (a rename may give the file a new time) and before
  // the note goes: a run killed in between still finds the stamp to give back.
  std::unique_ptr<File> moved = platform.open_file(move.source, "r+t");
  if (moved) {
    moved->set_stamp(move.date, move.time).ignore_error();
    moved->close().ignore_error();
  }
  platform.delete_file(move_note_path(move.dir)).ignore_error();
  add_report_line(ctx,
                  {.name = move.source,
                   .column = " ",
                   .text = ctx.message(Text::kMovedToEnd),
                   .detail = "\n",
                   .category = category},
                  spooled);
  return true;
}

bool recover_move(RunContext& ctx, std::string_view dir, std::string_view index_path) {
  Platform& platform = ctx.platform;
  const std::string note_path = move_note_path(dir);
  std::unique_ptr<File> note = platform.open_file(note_path, "rb");
  if (!note) return false;
  std::string text;
  note->read_line(text, 256);
  note->close().ignore_error();

  // "date time name", as start_move wrote it.
  unsigned long fields[2] = {0, 0};
  std::size_t pos = 0;
  bool parsed = true;
  for (unsigned long& field : fields) {
    const std::size_t begin = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - begin < 6) {
      field = field * 10 + static_cast<unsigned long>(text[pos] - '0');
      ++pos;
    }
    if (pos == begin || pos >= text.size() || text[pos] != ' ') {
      parsed = false;
      break;
    }
    ++pos;
  }
  const std::string name = parsed ? text.substr(pos) : std::string();
  bool given_back = false;
  if (!name.empty() && name.find_first_of(":/\\") == std::string::npos) {
    const std::string source = std::string(dir) + name;
    const std::string temp = std::string(dir) + std::string(kMoveTemp);
    if (platform.is_plain_file(temp) && !platform.file_exists(source)) {
      // The file is out of its slot: the index takes the slot before the
      // file its name, so that the file is not first again (which would
      // have it moved, and told, a second time).
      if (!index_path.empty() && platform.keeps_slot_order(dir)) {
        platform.delete_file(index_path).ignore_error();
        if (std::unique_ptr<File> claim = platform.open_file(index_path, "w+t"))
          claim->close().ignore_error();
      }
      given_back = static_cast<bool>(platform.rename_file(temp, source));
    }
    // Also when the run was killed after the rename, before the stamp.
    if (given_back || (platform.file_exists(source) && !platform.is_plain_file(temp))) {
      if (std::unique_ptr<File> moved = platform.open_file(source, "r+t")) {
        moved->set_stamp(static_cast<DosDate>(fields[0]), static_cast<DosTime>(fields[1]))
            .ignore_error();
        moved->close().ignore_error();
      }
    }
  }
  platform.delete_file(note_path).ignore_error();
  return given_back;
}

bool move_to_end(RunContext& ctx, std::string_view dir, std::string_view name,
                 CategorySlot category) {
  PendingMove move;
  if (!start_move(ctx, dir, name, category, move)) return false;
  return finish_move(ctx, move, category);
}

}  // namespace voxt
