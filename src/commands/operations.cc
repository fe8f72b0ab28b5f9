#include "commands/operations.h"

#include <cerrno>
#include <memory>

#include "commands/command_record.h"
#include "commands/operation_journal.h"
#include "core/services.h"
#include "core/stamp.h"
#include "index/index_name.h"
#include "index/index_update.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "report/report_table.h"

namespace voxt {

namespace {

constexpr std::string_view kBlank = " ";

std::string directory_path(const RunContext& ctx, int c, std::string_view name) {
  return ctx.categories.at(static_cast<std::size_t>(c)).path_dir + std::string(name);
}

// A step the disk refused after the checks passed: the owner is told, with
// the cause, and the file stays as it was.
void report_not_done(RunContext& ctx, const std::string& name, int c, int error) {
  add_report_line(ctx, name, kBlank, ctx.message(Text::kFailure), "(" + error_words(error) + ")\n",
                  c);
}

// A file that did not open is missing only when the disk says so; any
// other failure is told with its cause.
bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

std::string success_detail(std::string_view sender) {
  std::string detail(sender);
  detail += '\n';
  return detail;
}

// A name the server keeps for itself in the directory (its index, the work
// file of the update, the copies of a move), in any case.
bool is_own_name_in(std::string_view dir, std::string_view name) {
  std::string stem = slashed(dir);
  while (!stem.empty() && stem.back() == '/') stem.pop_back();
  stem = stem.substr(stem.find_last_of('/') + 1);
  return is_server_own_name(name, stem);
}

// Opens a file of the category's directory. A refused name, or a path that
// is not a regular file (a symbolic link, a directory), never reaches the
// open: it is taken as a file that is not there. error, when given, gets the
// cause of a failure (ENOENT: not there).
std::unique_ptr<File> open_directory_file(RunContext& ctx, int c, std::string_view name,
                                          std::string_view mode, int* error = nullptr) {
  if (error) *error = ENOENT;
  if (is_refused_name(ctx, c, name)) return nullptr;
  const std::string path = directory_path(ctx, c, name);
  if (!ctx.platform.is_plain_file(path)) return nullptr;
  std::unique_ptr<File> file = ctx.platform.open_file(path, mode);
  if (!file && error) *error = ctx.platform.last_error();
  return file;
}

// The stamp rule: only a time of day of exactly 00:00:00 marks a file the
// server wrote. A stamp that cannot be read proves nothing, so it fails.
bool written_by_server(File& file) {
  DosDate date = 0;
  DosTime time = 1;
  if (!file.get_stamp(date, time)) return false;
  return time == 0;
}

char fold(char ch) {
  ch = slashed(ch);
  if (ch >= 'A' && ch <= 'Z') return static_cast<char>(ch - 'A' + 'a');
  return ch;
}

// Directory paths compared the way the platform matches names.
bool same_directory(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The sender's first category whose directory is dir, as the destination of
// a move was found.
int category_of_directory(const RunContext& ctx, std::string_view dir, std::string_view sender) {
  const int count = ctx.last_slot();
  for (int k = 1; k <= count; ++k) {
    const Category& cat = ctx.category(k);
    if (cat.owner == sender && cat.path_dir == dir) return k;
  }
  return 0;
}

// Puts the stamp back, on disk, when a rename did not keep it.
void keep_stamp(Platform& platform, const std::string& path, DosDate date, DosTime time) {
  std::unique_ptr<File> file = platform.open_file(path, "rb");
  if (!file) return;
  DosDate now_date = 0;
  DosTime now_time = 0;
  if (!file->get_stamp(now_date, now_time) || now_date != date || now_time != time) {
    if (file->set_stamp(date, time)) file->sync().ignore_error();
  }
  file->close().ignore_error();
}

// Copies the rest of 'from' to 'to'. False when a write failed.
bool copy_all(File& from, File& to) {
  char buf[4096];
  for (;;) {
    const std::size_t n = from.read(buf, sizeof buf);
    if (n == 0) return !from.error();
    if (!to.write(std::string_view(buf, n))) return false;
  }
}

}  // namespace

bool is_refused_name(const RunContext& ctx, int c, std::string_view name) {
  return !is_plain_file_name(name) ||
         is_own_name_in(ctx.categories.at(static_cast<std::size_t>(c)).path_dir, name);
}

bool is_dos_name(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;  // DOS drops the dot
  for (const std::string_view part : {base, ext}) {
    for (const char ch : part) {
      const auto byte = static_cast<unsigned char>(ch);
      const bool fits = (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || byte >= 0x80 ||
                        std::string_view("!#$%&'()-@^_`{}~").find(ch) != std::string_view::npos;
      if (!fits) return false;
    }
  }
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const std::string_view device : kDevices) {
    if (base == device) return false;
  }
  const bool port = base.size() == 4 && (base.substr(0, 3) == "COM" || base.substr(0, 3) == "LPT");
  return !(port && base[3] >= '1' && base[3] <= '9');
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name.size() > kMaxCommandName) return false;
  bool dots_only = true;
  for (char ch : name) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || ch == ':' || ch == '/' || ch == '\\') return false;
    if (ch != '.') dots_only = false;
  }
  return !dots_only;
}

std::string allowed_move_destination(const RunContext& ctx, std::string_view destination,
                                     std::string_view sender) {
  if (sender.empty() || destination.size() > kMaxCommandName) return {};
  const std::size_t sep = destination.find_last_of("/\\");
  if (sep == std::string_view::npos) return {};
  const std::string_view dir = destination.substr(0, sep + 1);
  const std::string_view name = destination.substr(sep + 1);
  if (!is_plain_file_name(name)) return {};
  const int count = ctx.last_slot();
  for (int k = 1; k <= count; ++k) {
    const Category& cat = ctx.category(k);
    if (cat.owner != sender || cat.path_dir.empty()) continue;
    if (same_directory(cat.path_dir, dir)) return cat.path_dir + std::string(name);
  }
  return {};
}

void command_delete(RunContext& ctx, const std::vector<std::string>& names, int c,
                    std::string_view sender) {
  bool deleted = false;
  const bool fat = ctx.platform.keeps_slot_order(ctx.category(c).path_dir);
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::string& name = *it;
    int error = 0;
    std::unique_ptr<File> file = open_directory_file(ctx, c, name, "rb", &error);
    if (!file) {
      if (missing(error))
        add_report_line(ctx, name, kBlank, ctx.message(Text::kDeleteTargetMissing), "\n", c);
      else
        report_not_done(ctx, name, c, error);
      continue;
    }
    const bool ours = written_by_server(*file);
    file->close().ignore_error();
    file.reset();
    if (!ours) {
      add_report_line(ctx, name, kBlank, ctx.message(Text::kDeleteRefusedForeign), "\n", c);
      continue;
    }
    // Its line on the record, on disk, before the step, which the next run
    // checks: a journal may commit the name's removal at any instant after.
    record_step_line(
        ctx, c, RecordedStep::kDelete,
        format_report_line(name, kBlank, ctx.message(Text::kDeletedBy), success_detail(sender)),
        true, name);
    if (!ctx.platform.delete_file(directory_path(ctx, c, name))) {
      report_not_done(ctx, name, c, ctx.platform.last_error());
      continue;
    }
    deleted = true;
    journal_record(ctx, JournalMark::kLeft, name, c);
    record_step_told(ctx, add_report_line(ctx, name, kBlank, ctx.message(Text::kDeletedBy),
                                          success_detail(sender), c));
  }
  // FAT frees a deleted file's clusters in its table, which the next flush
  // of any file writes: the entry must not outlive them on disk, or the
  // clusters of a file still listed are given to the next one written.
  if (deleted && fat) ctx.platform.sync_directory(ctx.category(c).path_dir).ignore_error();
}

void command_join(RunContext& ctx, const std::vector<std::string>& names, int c,
                  std::string_view sender) {
  if (names.empty()) return;
  const std::string& target_name = names.front();
  {
    int error = 0;
    std::unique_ptr<File> probe = open_directory_file(ctx, c, target_name, "rb", &error);
    if (!probe) {
      if (missing(error))
        add_report_line(ctx, target_name, kBlank, ctx.message(Text::kJoinTargetMissing), "\n", c);
      else
        report_not_done(ctx, target_name, c, error);
      return;
    }
    const bool ours = written_by_server(*probe);
    probe->close().ignore_error();
    if (!ours) {
      add_report_line(ctx, target_name, kBlank, ctx.message(Text::kJoinRefusedForeign), "\n", c);
      return;
    }
  }
  const std::string target_path = directory_path(ctx, c, target_name);
  std::unique_ptr<File> target = ctx.platform.open_file(target_path, "a+t");
  if (!target) {
    // The file vanished between the test and the append: nothing was changed.
    add_report_line(ctx, target_name, kBlank, ctx.message(Text::kJoinTargetMissing), "\n", c);
    return;
  }
  add_report_line(ctx, target_name, kBlank, ctx.message(Text::kJoinStart), "\n", c);

  bool changed = false;  // the target's size or date may differ now
  bool stamp_on_disk = false;  // the last append flushed with the target's stamp
  const bool fat = ctx.platform.keeps_slot_order(ctx.category(c).path_dir);
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string& name = names[i];
    // Appending the target to itself and then deleting it would lose it.
    int error = ENOENT;
    std::unique_ptr<File> source =
        name == target_name ? nullptr : open_directory_file(ctx, c, name, "rb", &error);
    if (!source) {
      if (missing(error))
        add_report_line(ctx, name, kBlank, ctx.message(Text::kJoinTargetMissing), "\n", c);
      else
        report_not_done(ctx, name, c, error);
      break;
    }
    const bool ours = written_by_server(*source);
    source->close().ignore_error();
    source.reset();
    if (!ours) {
      add_report_line(ctx, name, kBlank, ctx.message(Text::kJoinRefusedForeign), "\n", c);
      continue;
    }
    const std::string source_path = directory_path(ctx, c, name);
    // Without its record, a join cut short could not be undone.
    // The identities tell the next run which files the record means.
    const std::int64_t before = target->length();
    FileIdentity target_id, source_id;
    if (before < 0 || !ctx.platform.file_identity(target_path, target_id) ||
        !ctx.platform.file_identity(source_path, source_id) || source_id.time != 0) {
      add_report_line(ctx, name, kBlank, ctx.message(Text::kJoinTargetMissing), "\n", c);
      break;
    }
    // The file is there (it was just looked at): a failure now is the
    // disk's, told with its cause. Where no slot order is kept, the
    // record's lines reach the disk in one flush, before the append.
    const std::string joined_line =
        format_report_line(name, kBlank, ctx.message(Text::kJoinedBy), success_detail(sender));
    if (!record_join(ctx, c, before, target_name, name, target_id, source_id, fat)) {
      report_not_done(ctx, name, c, ctx.platform.last_error());
      break;
    }
    if (!fat) {
      record_step_line(ctx, c, RecordedStep::kJoin, joined_line, false, name);
      if (!record_sync(ctx)) {
        report_not_done(ctx, name, c, ctx.platform.last_error());
        break;
      }
    }
    source = ctx.platform.open_file(source_path, "rt");
    if (!source) {
      if (missing(ctx.platform.last_error()))
        add_report_line(ctx, name, kBlank, ctx.message(Text::kJoinTargetMissing), "\n", c);
      else
        report_not_done(ctx, name, c, ctx.platform.last_error());
      break;
    }
    changed = true;
    // On disk before the source goes: a power cut must not lose its text.
    // Where no slot order is kept the target is stamped first, so that the
    // one flush holds its stamp too.
    bool appended = copy_all(*source, *target);
    if (appended && !fat) {
      appended = static_cast<bool>(target->flush());
      if (appended) stamp_file(ctx, target_path);
    }
    appended = appended && target->sync();
    stamp_on_disk = appended && !fat;
    const int append_error = source->error() ? source->error_code() : target->error_code();
    source->close().ignore_error();
    source.reset();
    if (!appended) {
      // The text did not all reach the target: the source must stay, and the
      // target loses what part of it did.
      if (before >= 0) target->truncate(before).ignore_error();
      report_not_done(ctx, name, c, append_error);
      break;
    }
    if (fat) record_step_line(ctx, c, RecordedStep::kJoin, joined_line, true, name);
    if (!ctx.platform.delete_file(source_path)) {
      // The source stays: its text must not stand twice.
      report_not_done(ctx, name, c, ctx.platform.last_error());
      stamp_on_disk = false;
      if (!target->truncate(before) || !target->sync()) break;
      continue;
    }
    // Gone for good before the record names the next source: only the last
    // step recorded may be one that did not finish. The appended text is on
    // disk already: the directory's names are all that is left to flush.
    ctx.platform.sync_directory(ctx.category(c).path_dir).ignore_error();
    journal_record(ctx, JournalMark::kLeft, name, c);
    record_step_told(ctx, add_report_line(ctx, name, kBlank, ctx.message(Text::kJoinedBy),
                                          success_detail(sender), c));
  }

  target->close().ignore_error();
  target.reset();
  // A target whose last append was flushed with its stamp is done.
  if (changed && stamp_on_disk) {
    journal_record(ctx, JournalMark::kChanged, target_name, c);
    return;
  }
  stamp_file(ctx, target_path);
  if (changed) {
    // Its stamp, and a cut-back length, on disk with the rest of it.
    if (std::unique_ptr<File> done = ctx.platform.open_file(target_path, "rb")) {
      done->sync().ignore_error();
      done->close().ignore_error();
    }
    journal_record(ctx, JournalMark::kChanged, target_name, c);
  }
}

void command_move(RunContext& ctx, const std::vector<std::string>& names, int c,
                  std::string_view sender) {
  if (names.empty()) return;
  const std::size_t k = names.size();
  if (k < 2) {
    add_report_line(ctx, names.front(), kBlank, ctx.message(Text::kMoveWithoutTarget), "\n", c);
    return;
  }
  const std::string& destination = names[k - 1];
  const std::string& source_name = names[k - 2];
  Platform& platform = ctx.platform;

  std::unique_ptr<File> source = open_directory_file(ctx, c, source_name, "rb");
  if (!source) {
    report_failure(ctx, source_name, ctx.message(Text::kCannotOpenForCopy), c);
    return;
  }
  DosDate date = 0;
  DosTime time = 0;
  const Status stamped = source->get_stamp(date, time);

  // Only into an archive directory of the sender's own categories, and never
  // onto a name the server keeps there for itself.
  const std::string target_path = allowed_move_destination(ctx, destination, sender);
  const std::size_t cut = target_path.find_last_of('/') + 1;
  const std::string target_dir = target_path.substr(0, cut);
  const std::string target_name = target_path.substr(cut);
  if (target_path.empty() || is_own_name_in(target_dir, target_name)) {
    report_failure(ctx, destination, ctx.message(Text::kCannotOpenForCopy), c);
    return;
  }
  // A name DOS could not open there is taken, as DOS takes a device's.
  if (!is_dos_name(target_name)) {
    add_report_line(ctx, destination, kBlank, ctx.message(Text::kMoveTargetExists), " \n", c);
    return;
  }
  // Whether the destination itself exists, whatever the case of its name.
  if (platform.file_exists(target_path)) {
    add_report_line(ctx, destination, kBlank, ctx.message(Text::kMoveTargetExists), " \n", c);
    return;
  }

  // The copy is whole and stamped under a temporary name before it takes the
  // destination's name, so a run killed halfway leaves no cut file behind;
  // the record lets the next run finish the move. Where no slot order is
  // kept, the record's lines are flushed once, before the copy is begun.
  const std::string& own_dir = ctx.categories.at(static_cast<std::size_t>(c)).path_dir;
  const bool target_fat = platform.keeps_slot_order(target_dir);
  const bool fat = target_fat || platform.keeps_slot_order(own_dir);
  const std::string moved_line =
      format_report_line(source_name, kBlank, ctx.message(Text::kMovedBy), success_detail(sender));
  FileIdentity source_id;
  if (!platform.file_identity(directory_path(ctx, c, source_name), source_id) ||
      !record_move(ctx, c, category_of_directory(ctx, target_dir, sender), source_name, target_name,
                   source_id, fat)) {
    // Without its record, a move cut short could not be finished.
    report_failure(ctx, destination, ctx.message(Text::kCannotOpenForCopy), c);
    return;
  }
  // On disk before the temporary name is made: a journal commits names
  // (that one, and an earlier step's) with any flush, or on its own.
  if (!fat) {
    record_step_line(ctx, c, RecordedStep::kMove, moved_line, false, source_name);
    if (!record_sync(ctx)) {
      report_failure(ctx, destination, ctx.message(Text::kCannotOpenForCopy), c);
      return;
    }
  }
  // A temporary name is never listed, and the next run that finds it removes it.
  const std::string temp_path = target_dir + std::string(kTempPrefix) + "copy";
  if (platform.file_exists(temp_path)) platform.delete_file(temp_path).ignore_error();
  std::unique_ptr<File> target = platform.open_file(temp_path, "wb");
  if (!target) {
    report_failure(ctx, destination, ctx.message(Text::kCannotOpenForCopy), c);
    return;
  }
  // Where no slot order is kept, the flush of the stamp holds the bytes too.
  const bool copied = copy_all(*source, *target) && ((!fat && stamped) || target->sync());
  source->close().ignore_error();
  source.reset();
  const Status closed = target->close();
  target.reset();
  bool ready = copied && closed;
  if (ready && stamped) {
    // The kernel's vfat keeps a file's time through a rename. On disk with
    // the copy: the source may go before anything else is flushed.
    target = platform.open_file(temp_path, "rb");
    ready = target && target->set_stamp(date, time) && target->sync();
    if (target) target->close().ignore_error();
    target.reset();
  }
  if (!ready) {
    // A short copy must not cost the source.
    platform.delete_file(temp_path).ignore_error();
    report_failure(ctx, destination, ctx.message(Text::kCannotOpenForCopy), c);
    return;
  }
  if (fat) record_step_line(ctx, c, RecordedStep::kMove, moved_line, true, source_name);
  if (!platform.rename_file(temp_path, target_path)) {
    platform.delete_file(temp_path).ignore_error();
    if (platform.file_exists(target_path)) {
      add_report_line(ctx, destination, kBlank, ctx.message(Text::kMoveTargetExists), " \n", c);
    } else {
      report_failure(ctx, destination, ctx.message(Text::kCannotOpenForCopy), c);
    }
    return;
  }
  if (stamped) keep_stamp(platform, target_path, date, time);
  // The destination's name on disk before the source leaves it (its bytes
  // and stamp are there already). On FAT the entry the rename made holds
  // them only once the file is flushed, after its directory: the other way,
  // a cut between the two leaves the copy's old entry sharing its clusters,
  // while this way it leaves an empty destination, which the next run
  // removes, the source being whole.
  platform.sync_directory(target_dir).ignore_error();
  if (target_fat) platform.sync_file(target_path).ignore_error();

  const bool here = same_directory(own_dir, target_dir);
  const bool left = static_cast<bool>(platform.delete_file(directory_path(ctx, c, source_name)));
  if (left) journal_record(ctx, JournalMark::kLeft, source_name, c);
  journal_record(ctx, JournalMark::kChanged, here ? target_name : target_path, c);
  if (!left) {
    // Both copies stay, whole; the owner learns the source is still there.
    report_not_done(ctx, source_name, c, ctx.platform.last_error());
    return;
  }
  platform.sync_directory(own_dir).ignore_error();  // as for a joined source
  record_step_told(ctx, add_report_line(ctx, source_name, kBlank, ctx.message(Text::kMovedBy),
                                        success_detail(sender), c));
}

void command_rename(RunContext& ctx, const std::vector<std::string>& names, int c,
                    std::string_view sender) {
  if (names.empty()) return;
  const std::size_t k = names.size();
  if (k < 2) {
    add_report_line(ctx, names.front(), kBlank, ctx.message(Text::kRenameWithoutName), "\n", c);
    return;
  }
  const std::string& new_name = names[k - 1];
  const std::string& old_name = names[k - 2];
  const std::string new_path = directory_path(ctx, c, new_name);
  journal_record(ctx, JournalMark::kRenamedTo, new_name, c);
  const std::string old_path = directory_path(ctx, c, old_name);
  const std::string& own_dir = ctx.categories.at(static_cast<std::size_t>(c)).path_dir;
  // The new name is one DOS holds as it is; a refused name, either way,
  // fails as a name that exists.
  const bool may = !is_refused_name(ctx, c, new_name) && !is_refused_name(ctx, c, old_name) &&
                   is_dos_name(new_name) && ctx.platform.is_plain_file(old_path);
  const bool fat = may && ctx.platform.keeps_slot_order(own_dir);
  if (may) {
    // On disk before the rename, as a delete's.
    record_step_line(
        ctx, c, RecordedStep::kRename,
        format_report_line(old_name, kBlank, ctx.message(Text::kRenamedBy), success_detail(sender)),
        true, old_name, new_name);
  }
  if (!may || !ctx.platform.rename_file(old_path, new_path)) {
    journal_withdraw(ctx);
    add_report_line(ctx, old_name, kBlank, ctx.message(Text::kRenameFailed), "\n", c);
    return;
  }
  // A FAT entry made by a rename holds no size nor cluster on disk until
  // its file is flushed: a flush of the directory alone would leave an
  // empty file under the new name.
  if (fat) {
    ctx.platform.sync_file(new_path).ignore_error();
    ctx.platform.sync_directory(own_dir).ignore_error();
  }
  journal_record(ctx, JournalMark::kRenamedFrom, old_name, c);
  record_step_told(ctx, add_report_line(ctx, old_name, kBlank, ctx.message(Text::kRenamedBy),
                                        success_detail(sender), c));
}

}  // namespace voxt
