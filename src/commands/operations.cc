#include "commands/operations.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>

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

std::string directory_path(const RunContext& ctx, CategorySlot c, std::string_view name) {
  return ctx.category(c).path_dir + std::string(name);
}

// A file that did not open is missing only when the disk says so; any
// other failure is told with its cause.
bool missing(int error) { return error == ENOENT || error == ENOTDIR; }

// A name the server keeps for itself in the directory (its index, the work
// file of the update, the copies of a move), in any case.
bool is_own_name_in(std::string_view dir, std::string_view name) {
  std::string_view stem = dir;
  while (!stem.empty() && slashed(stem.back()) == '/') stem.remove_suffix(1);
  const std::size_t slash = stem.find_last_of("/\\");
  if (slash != std::string_view::npos) stem.remove_prefix(slash + 1);
  return is_server_own_name(name, stem);
}

// Opens a file of the category's directory. A refused name, or a path that
// is not a regular file (a symbolic link, a directory), never reaches the
// open: it is taken as a file that is not there. error, when given, gets the
// cause of a failure (ENOENT: not there).
std::unique_ptr<File> open_directory_file(RunContext& ctx, CategorySlot c, std::string_view name,
                                          std::string_view mode, int* error = nullptr) {
  if (error) *error = ENOENT;
  if (is_refused_name(ctx.category(c), name)) return nullptr;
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

// Who made a file of the category's directory, by the stamp rule: looked
// at through an open that is closed again.
enum class Maker { kUnopened, kForeign, kServer };

Maker maker_of(RunContext& ctx, CategorySlot c, std::string_view name, int* error = nullptr) {
  std::unique_ptr<File> file = open_directory_file(ctx, c, name, "rb", error);
  if (!file) return Maker::kUnopened;
  const bool ours = written_by_server(*file);
  file->close().ignore_error();
  return ours ? Maker::kServer : Maker::kForeign;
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
CategorySlot category_of_directory(const RunContext& ctx, std::string_view dir,
                                   std::string_view sender) {
  for (const CategorySlot k : ctx.loaded_slots()) {
    const Category& cat = ctx.category(k);
    if (cat.owner == sender && cat.path_dir == dir) return k;
  }
  return kNoSlot;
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

bool is_refused_name(const Category& category, std::string_view name) {
  return !is_plain_file_name(name) || is_own_name_in(category.path_dir, name);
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
  for (const CategorySlot k : ctx.loaded_slots()) {
    const Category& cat = ctx.category(k);
    if (cat.owner != sender || cat.path_dir.empty()) continue;
    if (same_directory(cat.path_dir, dir)) return cat.path_dir + std::string(name);
  }
  return {};
}

std::string Operations::path_of(std::string_view name) const {
  return directory_path(ctx_, c_, name);
}

const std::string& Operations::own_dir() const { return ctx_.category(c_).path_dir; }

std::string Operations::sender_detail() const {
  std::string detail(sender_);
  detail += '\n';
  return detail;
}

std::string Operations::done_line(std::string_view name, Text text) const {
  const std::string detail = sender_detail();
  return format_report_line({name, kBlank, ctx_.message(text), detail, c_});
}

bool Operations::tell_done(std::string_view name, Text text) {
  const std::string detail = sender_detail();
  return add_report_line(ctx_, {name, kBlank, ctx_.message(text), detail, c_});
}

std::string Operations::owner_line(std::string_view name, Text text) const {
  return format_report_line({name, kBlank, ctx_.message(text), "\n", c_});
}

bool Operations::tell_owner(std::string_view name, Text text, std::string_view detail) {
  return add_report_line(ctx_, {name, kBlank, ctx_.message(text), detail, c_});
}

void Operations::tell_not_done(const std::string& name, int error) {
  const std::string detail = "(" + error_words(error) + ")\n";
  add_report_line(ctx_, {name, kBlank, ctx_.message(Text::kFailure), detail, c_});
}

void Operations::tell_unopened(const std::string& name, Text missing_text, int error) {
  if (missing(error))
    tell_owner(name, missing_text);
  else
    tell_not_done(name, error);
}

void Operations::remove(const std::vector<std::string>& names) {
  bool deleted = false;
  const bool fat = ctx_.platform.keeps_slot_order(own_dir());
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    const std::string& name = *it;
    int error = 0;
    const Maker maker = maker_of(ctx_, c_, name, &error);
    if (maker == Maker::kUnopened) {
      tell_unopened(name, Text::kDeleteTargetMissing, error);
      continue;
    }
    if (maker == Maker::kForeign) {
      tell_owner(name, Text::kDeleteRefusedForeign);
      continue;
    }
    // Its line on the record, on disk, before the step, which the next run
    // checks: a journal may commit the name's removal at any instant after.
    const StepOfLine step{RecordedStep::kDelete, name};
    if (!names_checked_ || !record_.step_announced(c_, step))
      record_.step_line(c_, step, done_line(name, Text::kDeletedBy), true);
    if (!ctx_.platform.delete_file(path_of(name))) {
      tell_not_done(name, ctx_.platform.last_error());
      continue;
    }
    deleted = true;
    journal_.record(JournalMark::kLeft, name, c_);
    record_.step_told(tell_done(name, Text::kDeletedBy));
  }
  // FAT frees a deleted file's clusters in its table, which the next flush
  // of any file writes: the entry must not outlive them on disk, or the
  // clusters of a file still listed are given to the next one written.
  if (deleted && fat) ctx_.platform.sync_directory(own_dir()).ignore_error();
}

bool Operations::join_target_ready(const std::string& target_name) {
  int error = 0;
  const Maker maker = maker_of(ctx_, c_, target_name, &error);
  if (maker == Maker::kUnopened) {
    tell_unopened(target_name, Text::kJoinTargetMissing, error);
    return false;
  }
  if (maker == Maker::kForeign) {
    tell_owner(target_name, Text::kJoinRefusedForeign);
    return false;
  }
  return true;
}

void Operations::join(const std::vector<std::string>& names) {
  if (names.empty()) return;
  const std::string& target_name = names.front();
  if (!join_target_ready(target_name)) return;
  const std::string target_path = path_of(target_name);
  std::unique_ptr<File> file = ctx_.platform.open_file(target_path, "a+t");
  if (!file) {
    // The file vanished between the test and the append: nothing was changed.
    tell_owner(target_name, Text::kJoinTargetMissing);
    return;
  }
  tell_owner(target_name, Text::kJoinStart);
  JoinTarget target{*file, target_name, target_path, ctx_.platform.keeps_slot_order(own_dir())};
  for (std::size_t i = 1; i < names.size(); ++i) {
    if (!join_source(target, names[i])) break;
  }
  file->close().ignore_error();
  file.reset();
  finish_join_target(target);
}

bool Operations::join_source(JoinTarget& target, const std::string& name) {
  Platform& platform = ctx_.platform;
  const bool fat = target.fat;
  // Appending the target to itself and then deleting it would lose it.
  int error = ENOENT;
  const Maker maker = name == target.name ? Maker::kUnopened : maker_of(ctx_, c_, name, &error);
  if (maker == Maker::kUnopened) {
    tell_unopened(name, Text::kJoinTargetMissing, error);
    return false;
  }
  if (maker == Maker::kForeign) {
    tell_owner(name, Text::kJoinRefusedForeign);
    return true;
  }
  const std::string source_path = path_of(name);
  // Without its record, a join cut short could not be undone.
  // The identities tell the next run which files the record means.
  const std::int64_t before = target.file.length();
  FileIdentity target_id, source_id;
  if (before < 0 || !platform.file_identity(target.path, target_id) ||
      !platform.file_identity(source_path, source_id) || source_id.time != 0) {
    tell_owner(name, Text::kJoinTargetMissing);
    return false;
  }
  // The file is there (it was just looked at): a failure now is the
  // disk's, told with its cause. Where no slot order is kept, the
  // record's lines reach the disk in one flush, before the append.
  const std::string joined_line = done_line(name, Text::kJoinedBy);
  if (!record_.note_join({c_, before, target.name, name, target_id, source_id}, fat)) {
    tell_not_done(name, platform.last_error());
    return false;
  }
  if (!fat) {
    record_.step_line(c_, {RecordedStep::kJoin, name}, joined_line, false);
    if (!record_.sync()) {
      tell_not_done(name, platform.last_error());
      return false;
    }
  }
  if (!append_source(target, name, before)) return false;
  if (fat) record_.step_line(c_, {RecordedStep::kJoin, name}, joined_line, true);
  if (!platform.delete_file(source_path)) {
    // The source stays: its text must not stand twice.
    tell_not_done(name, platform.last_error());
    target.stamp_on_disk = false;
    return target.file.truncate(before) && target.file.sync();
  }
  // Gone for good before the record names the next source: only the last
  // step recorded may be one that did not finish. The appended text is on
  // disk already: the directory's names are all that is left to flush.
  platform.sync_directory(own_dir()).ignore_error();
  journal_.record(JournalMark::kLeft, name, c_);
  record_.step_told(tell_done(name, Text::kJoinedBy));
  return true;
}

bool Operations::append_source(JoinTarget& target, const std::string& name, std::int64_t before) {
  Platform& platform = ctx_.platform;
  std::unique_ptr<File> source = platform.open_file(path_of(name), "rt");
  if (!source) {
    tell_unopened(name, Text::kJoinTargetMissing, platform.last_error());
    return false;
  }
  target.changed = true;
  // On disk before the source goes: a power cut must not lose its text.
  // Where no slot order is kept the target is stamped first, so that the
  // one flush holds its stamp too.
  bool appended = copy_all(*source, target.file);
  if (appended && !target.fat) {
    appended = static_cast<bool>(target.file.flush());
    if (appended) stamp_file(ctx_, target.path);
  }
  appended = appended && target.file.sync();
  target.stamp_on_disk = appended && !target.fat;
  const int append_error = source->error() ? source->error_code() : target.file.error_code();
  source->close().ignore_error();
  source.reset();
  if (!appended) {
    // The text did not all reach the target: the source must stay, and the
    // target loses what part of it did.
    if (before >= 0) target.file.truncate(before).ignore_error();
    tell_not_done(name, append_error);
    return false;
  }
  return true;
}

void Operations::finish_join_target(const JoinTarget& target) {
  // A target whose last append was flushed with its stamp is done.
  if (target.changed && target.stamp_on_disk) {
    journal_.record(JournalMark::kChanged, target.name, c_);
    return;
  }
  stamp_file(ctx_, target.path);
  if (target.changed) {
    // Its stamp, and a cut-back length, on disk with the rest of it.
    if (std::unique_ptr<File> done = ctx_.platform.open_file(target.path, "rb")) {
      done->sync().ignore_error();
      done->close().ignore_error();
    }
    journal_.record(JournalMark::kChanged, target.name, c_);
  }
}

void Operations::move(const std::vector<std::string>& names) {
  if (names.empty()) return;
  const std::size_t k = names.size();
  if (k < 2) {
    tell_owner(names.front(), Text::kMoveWithoutTarget);
    return;
  }
  const std::string& destination = names[k - 1];
  const std::string& source_name = names[k - 2];
  Platform& platform = ctx_.platform;
  const CategorySlot c = c_;

  std::unique_ptr<File> source = open_directory_file(ctx_, c_, source_name, "rb");
  if (!source) {
    report_failure(ctx_, source_name, ctx_.message(Text::kCannotOpenForCopy), c);
    return;
  }
  MoveCopy copy;
  copy.stamped = static_cast<bool>(source->get_stamp(copy.date, copy.time));

  // Only into an archive directory of the sender's own categories, and never
  // onto a name the server keeps there for itself.
  copy.target_path = allowed_move_destination(ctx_, destination, sender_);
  const std::size_t cut = copy.target_path.find_last_of('/') + 1;
  copy.target_dir = copy.target_path.substr(0, cut);
  const std::string target_name = copy.target_path.substr(cut);
  if (copy.target_path.empty() || is_own_name_in(copy.target_dir, target_name)) {
    report_failure(ctx_, destination, ctx_.message(Text::kCannotOpenForCopy), c);
    return;
  }
  // A name DOS could not open there is taken, as DOS takes a device's.
  // Whether the destination itself exists, whatever the case of its name.
  if (!is_dos_name(target_name) || platform.file_exists(copy.target_path)) {
    tell_owner(destination, Text::kMoveTargetExists, " \n");
    return;
  }

  // The copy is whole and stamped under a temporary name before it takes the
  // destination's name, so a run killed halfway leaves no cut file behind;
  // the record lets the next run finish the move. Where no slot order is
  // kept, the record's lines are flushed once, before the copy is begun.
  copy.target_fat = platform.keeps_slot_order(copy.target_dir);
  copy.fat = copy.target_fat || platform.keeps_slot_order(own_dir());
  const std::string moved_line = done_line(source_name, Text::kMovedBy);
  FileIdentity source_id;
  if (!platform.file_identity(path_of(source_name), source_id) ||
      !record_.note_move({c_, category_of_directory(ctx_, copy.target_dir, sender_), source_name,
                          target_name, source_id},
                         copy.fat)) {
    // Without its record, a move cut short could not be finished.
    report_failure(ctx_, destination, ctx_.message(Text::kCannotOpenForCopy), c);
    return;
  }
  // On disk before the temporary name is made: a journal commits names
  // (that one, and an earlier step's) with any flush, or on its own.
  if (!copy.fat) {
    record_.step_line(c_, {RecordedStep::kMove, source_name}, moved_line, false);
    if (!record_.sync()) {
      report_failure(ctx_, destination, ctx_.message(Text::kCannotOpenForCopy), c);
      return;
    }
  }
  // A temporary name is never listed, and the next run that finds it removes it.
  copy.temp_path = copy.target_dir + std::string(kTempPrefix) + "copy";
  if (!copy_to_temp(std::move(source), copy)) {
    report_failure(ctx_, destination, ctx_.message(Text::kCannotOpenForCopy), c);
    return;
  }
  if (copy.fat) record_.step_line(c_, {RecordedStep::kMove, source_name}, moved_line, true);
  if (!platform.rename_file(copy.temp_path, copy.target_path)) {
    platform.delete_file(copy.temp_path).ignore_error();
    if (platform.file_exists(copy.target_path)) {
      tell_owner(destination, Text::kMoveTargetExists, " \n");
    } else {
      report_failure(ctx_, destination, ctx_.message(Text::kCannotOpenForCopy), c);
    }
    return;
  }
  leave_source(copy, source_name, target_name);
}

bool Operations::copy_to_temp(std::unique_ptr<File> source, const MoveCopy& copy, bool flush) {
  Platform& platform = ctx_.platform;
  const std::string& temp_path = copy.temp_path;
  if (platform.file_exists(temp_path)) platform.delete_file(temp_path).ignore_error();
  std::unique_ptr<File> target = platform.open_file(temp_path, "wb");
  if (!target) return false;
  // Where no slot order is kept, the flush of the stamp holds the bytes too.
  const bool copied =
      copy_all(*source, *target) && (!flush || (!copy.fat && copy.stamped) || target->sync());
  source->close().ignore_error();
  source.reset();
  const Status closed = target->close();
  target.reset();
  bool ready = copied && closed;
  if (ready && copy.stamped) {
    // The kernel's vfat keeps a file's time through a rename. On disk with
    // the copy: the source may go before anything else is flushed.
    target = platform.open_file(temp_path, "rb");
    ready = target && target->set_stamp(copy.date, copy.time) && (!flush || target->sync());
    if (target) target->close().ignore_error();
    target.reset();
  }
  // A short copy must not cost the source.
  if (!ready) platform.delete_file(temp_path).ignore_error();
  return ready;
}

void Operations::leave_source(const MoveCopy& copy, const std::string& source_name,
                              const std::string& target_name) {
  Platform& platform = ctx_.platform;
  if (copy.stamped) keep_stamp(platform, copy.target_path, copy.date, copy.time);
  // The destination's name on disk before the source leaves it (its bytes
  // and stamp are there already). On FAT the entry the rename made holds
  // them only once the file is flushed, after its directory: the other way,
  // a cut between the two leaves the copy's old entry sharing its clusters,
  // while this way it leaves an empty destination, which the next run
  // removes, the source being whole.
  platform.sync_directory(copy.target_dir).ignore_error();
  if (copy.target_fat) platform.sync_file(copy.target_path).ignore_error();
  if (drop_source(copy, source_name, target_name)) {
    platform.sync_directory(own_dir()).ignore_error();  // as for a joined source
    record_.step_told(tell_done(source_name, Text::kMovedBy));
  }
}

bool Operations::drop_source(const MoveCopy& copy, const std::string& source_name,
                             const std::string& target_name) {
  Platform& platform = ctx_.platform;
  const bool here = same_directory(own_dir(), copy.target_dir);
  const bool left = static_cast<bool>(platform.delete_file(path_of(source_name)));
  if (left) journal_.record(JournalMark::kLeft, source_name, c_);
  journal_.record(JournalMark::kChanged, here ? target_name : copy.target_path, c_);
  // Both copies stay, whole; the owner learns the source is still there.
  if (!left) tell_not_done(source_name, platform.last_error());
  return left;
}

bool Operations::may_rename(const std::string& old_name, const std::string& new_name) const {
  // The new name is one DOS holds as it is; a refused name, either way,
  // fails as a name that exists.
  return !is_refused_name(ctx_.category(c_), new_name) &&
         !is_refused_name(ctx_.category(c_), old_name) && is_dos_name(new_name) &&
         ctx_.platform.is_plain_file(path_of(old_name));
}

std::string group_copy_path(std::string_view dir, std::string_view source) {
  return std::string(dir) + std::string(kTempPrefix) + "copy." + std::string(source);
}

std::string Operations::group_name(std::string_view path) const {
  std::string name = slashed(path);
  upper_case(name);
  return name;
}

bool Operations::announce_remove(const GroupCommand& command, std::vector<Announcement>& steps,
                                 Taken& taken) {
  for (auto it = command.names.rbegin(); it != command.names.rend(); ++it) {
    if (maker_of(ctx_, c_, *it) != Maker::kServer) return false;
    steps.push_back({{RecordedStep::kDelete, *it}, done_line(*it, Text::kDeletedBy), {}});
    taken.push_back(group_name(path_of(*it)));
  }
  return true;
}

bool Operations::announce_rename(const GroupCommand& command, std::vector<Announcement>& steps,
                                 Taken& taken) {
  const std::size_t k = command.names.size();
  if (k < 2) return false;
  const std::string& old_name = command.names[k - 2];
  const std::string& new_name = command.names[k - 1];
  // A name that is taken fails the rename, and tells the owner so.
  if (!may_rename(old_name, new_name) || ctx_.platform.file_exists(path_of(new_name))) return false;
  steps.push_back(
      {{RecordedStep::kRename, old_name, new_name}, done_line(old_name, Text::kRenamedBy), {}});
  taken.push_back(group_name(path_of(old_name)));
  taken.push_back(group_name(path_of(new_name)));
  return true;
}

bool Operations::announce_move(GroupCommand& command, std::vector<Announcement>& steps,
                               Taken& taken) {
  const std::size_t k = command.names.size();
  if (k < 2) return false;
  Platform& platform = ctx_.platform;
  const std::string& source_name = command.names[k - 2];
  MoveCopy& copy = command.copy;
  std::unique_ptr<File> source = open_directory_file(ctx_, c_, source_name, "rb");
  if (!source) return false;
  copy.stamped = static_cast<bool>(source->get_stamp(copy.date, copy.time));
  source->close().ignore_error();
  source.reset();
  copy.target_path = allowed_move_destination(ctx_, command.names[k - 1], sender_);
  const std::size_t cut = copy.target_path.find_last_of('/') + 1;
  copy.target_dir = copy.target_path.substr(0, cut);
  const std::string target_name = copy.target_path.substr(cut);
  FileIdentity source_id;
  if (copy.target_path.empty() || is_own_name_in(copy.target_dir, target_name) ||
      !is_dos_name(target_name) || platform.file_exists(copy.target_path) ||
      platform.keeps_slot_order(copy.target_dir) ||
      !platform.file_identity(path_of(source_name), source_id)) {
    return false;
  }
  copy.temp_path = group_copy_path(copy.target_dir, source_name);
  const RecordedMove move{c_, category_of_directory(ctx_, copy.target_dir, sender_), source_name,
                          target_name, source_id};
  steps.push_back({{RecordedStep::kMove, source_name},
                   done_line(source_name, Text::kMovedBy),
                   move_record_line(move)});
  taken.push_back(group_name(path_of(source_name)));
  taken.push_back(group_name(copy.target_path));
  return true;
}

namespace {

// The bytes an append of the file in text mode adds: a CR before each line
// end, nothing from a Ctrl-Z on.
bool text_append_length(Platform& platform, const std::string& path, std::int64_t& length) {
  std::unique_ptr<File> file = platform.open_file(path, "rt");
  if (!file) return false;
  length = 0;
  char buf[4096];
  for (;;) {
    const std::size_t n = file->read(buf, sizeof buf);
    if (n == 0) break;
    length +=
        static_cast<std::int64_t>(n + static_cast<std::size_t>(std::count(buf, buf + n, '\n')));
  }
  const bool read = !file->error();
  file->close().ignore_error();
  return read;
}

// A join's target back to a length it had, its appends after it gone.
void cut_back(Platform& platform, const std::string& path, std::int64_t length) {
  if (std::unique_ptr<File> target = platform.open_file(path, "r+b")) {
    target->truncate(length).ignore_error();
    target->close().ignore_error();
  }
}

}  // namespace

bool Operations::announce_join(GroupCommand& command, std::vector<Announcement>& steps,
                               Taken& taken) {
  const std::vector<std::string>& names = command.names;
  if (names.size() < 2) return false;
  Platform& platform = ctx_.platform;
  const std::string& target_name = names.front();
  const std::string target_path = path_of(target_name);
  FileIdentity target_id;
  if (maker_of(ctx_, c_, target_name) != Maker::kServer ||
      !platform.file_identity(target_path, target_id))
    return false;
  taken.push_back(group_name(target_path));
  steps.push_back({{RecordedStep::kNone, "-"}, owner_line(target_name, Text::kJoinStart), {}});
  std::int64_t length = target_id.size;
  for (std::size_t i = 1; i < names.size(); ++i) {
    const std::string& name = names[i];
    const std::string source_path = path_of(name);
    FileIdentity source_id;
    std::int64_t added = 0;
    if (name == target_name || maker_of(ctx_, c_, name) != Maker::kServer ||
        !platform.file_identity(source_path, source_id) || source_id.time != 0 ||
        !text_append_length(platform, source_path, added)) {
      return false;
    }
    command.lengths.push_back(length);
    steps.push_back({{RecordedStep::kJoin, name},
                     done_line(name, Text::kJoinedBy),
                     join_record_line({c_, length, target_name, name, target_id, source_id})});
    taken.push_back(group_name(source_path));
    length += added;
  }
  return true;
}

bool Operations::announce(char letter, const std::vector<std::string>& names, StepGroup& group) {
  if (ctx_.platform.keeps_slot_order(own_dir())) return false;
  GroupCommand command;
  command.letter = letter;
  command.names = names;
  std::vector<Announcement> steps;
  Taken taken;
  bool ready = false;
  switch (letter) {
    case 'D': ready = announce_remove(command, steps, taken); break;
    case 'R': ready = announce_rename(command, steps, taken); break;
    case 'M': ready = announce_move(command, steps, taken); break;
    case 'F': ready = announce_join(command, steps, taken); break;
    default: break;
  }
  if (!ready) return false;
  // Names no other step of the group takes: each step is then judged on
  // its own names, whichever of the group's steps a cut let through.
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (group.names.contains(taken[i]) ||
        std::find(taken.begin() + static_cast<std::ptrdiff_t>(i) + 1, taken.end(), taken[i]) !=
            taken.end())
      return false;
  }
  // A delete makes an entry per name, a rename and a move two, a join one
  // per source and one for its target.
  const std::size_t entries =
      group.journal_entries + (letter == 'R' || letter == 'M' ? 2 : names.size());
  const auto& refused = journal_.refused();
  const bool told_full = std::find(refused.begin(), refused.end(), "") != refused.end();
  if (!told_full &&
      journal_.entries().size() + entries >= static_cast<std::size_t>(kMaxJournalEntries))
    return false;
  for (const Announcement& a : steps) {
    if (!a.record_line.empty()) record_.announce_step(c_, a.record_line);
    record_.announce(c_, a.step, a.line);
  }
  group.names.insert(taken.begin(), taken.end());
  group.journal_entries = entries;
  group.commands.push_back(std::move(command));
  return true;
}

bool Operations::run(char letter, const std::vector<std::string>& names) {
  switch (letter) {
    case 'D': remove(names); return true;
    case 'F': join(names); return true;
    case 'M': move(names); return true;
    case 'R': rename(names); return true;
    default: return false;
  }
}

void Operations::run_group(StepGroup& group) {
  if (group.commands.empty()) return;
  // Its renames' new names were found free just now, and no step of the
  // group takes them.
  names_checked_ = true;
  // Without the group's lines on disk each step flushes its own.
  if (record_.flush_announced() && group.copies()) {
    run_phases(group);
  } else {
    for (const GroupCommand& command : group.commands) {
      static_cast<void>(run(command.letter, command.names));
      record_.report_lines();
    }
  }
  names_checked_ = false;
  record_.end_group();
  group = StepGroup{};
}

void Operations::run_phases(StepGroup& group) {
  Platform& platform = ctx_.platform;
  for (GroupCommand& command : group.commands) {
    if (command.letter == 'M') copy_for_group(command);
    if (command.letter == 'F') append_for_group(command);
  }
  // Every copy and append whole on disk, with its stamp, before a name
  // changes: a journal may commit names at any instant, data only flushed.
  if (!platform.sync_all()) {
    const int error = platform.last_error();
    for (GroupCommand& command : group.commands) undo_for_group(command, error);
  }
  // Then the names change in the order of the commands, with no flush of
  // one file or directory among them: a journal commits them in that order,
  // so a cut leaves the first steps done, which the record finishes, and
  // the others as they were.
  bool changed = false;
  for (GroupCommand& command : group.commands) {
    if (command.letter == 'M') {
      changed = leave_for_group(command) || changed;
    } else if (command.letter == 'F') {
      changed = join_for_group(command) || changed;
    } else {
      static_cast<void>(run(command.letter, command.names));
      changed = true;
    }
    record_.report_lines();
  }
  // Durable before a later step names the same files, all at once.
  if (changed) platform.sync_all().ignore_error();
}

void Operations::copy_for_group(GroupCommand& command) {
  const std::string& source_name = command.names[command.names.size() - 2];
  std::unique_ptr<File> source = open_directory_file(ctx_, c_, source_name, "rb");
  command.unopened = !source;
  command.failed = !source || !copy_to_temp(std::move(source), command.copy, false);
}

void Operations::append_for_group(GroupCommand& command) {
  Platform& platform = ctx_.platform;
  const std::string target_path = path_of(command.names.front());
  std::unique_ptr<File> target = platform.open_file(target_path, "a+t");
  if (!target) {
    command.failed = true;
    return;
  }
  for (std::size_t i = 1; i < command.names.size(); ++i) {
    const std::int64_t before = target->length();
    // The record tells the next run this length: a target some other
    // writer changed since is appended to no more.
    if (before != command.lengths[i - 1]) {
      command.error = EBUSY;
      break;
    }
    std::unique_ptr<File> source = platform.open_file(path_of(command.names[i]), "rt");
    if (!source) {
      command.unopened = true;
      command.error = platform.last_error();
      break;
    }
    command.changed = true;
    const bool appended = copy_all(*source, *target) && target->flush();
    command.error = source->error() ? source->error_code() : target->error_code();
    source->close().ignore_error();
    if (!appended) {
      target->truncate(before).ignore_error();
      break;
    }
    command.error = 0;
    ++command.appended;
  }
  target->close().ignore_error();
  if (command.changed) stamp_file(ctx_, target_path);
}

void Operations::undo_for_group(GroupCommand& command, int error) {
  if (command.letter == 'M' && !command.failed) {
    ctx_.platform.delete_file(command.copy.temp_path).ignore_error();
    command.failed = true;
  }
  if (command.letter == 'F' && command.appended > 0) {
    cut_back(ctx_.platform, path_of(command.names.front()), command.lengths.front());
    command.appended = 0;
    command.unopened = false;
    command.error = error;
    command.stamp_lost = true;
  }
}

bool Operations::place_copy(GroupCommand& command) {
  if (command.failed) return false;
  Platform& platform = ctx_.platform;
  const MoveCopy& copy = command.copy;
  // The copy is this run's, under the name it was made with; the check
  // found the destination free.
  if (!platform.rename_to_free_name(copy.temp_path, copy.target_path)) {
    platform.delete_file(copy.temp_path).ignore_error();
    command.taken = platform.file_exists(copy.target_path);
    command.failed = true;
    return false;
  }
  if (copy.stamped) keep_stamp(platform, copy.target_path, copy.date, copy.time);
  return true;
}

bool Operations::leave_for_group(GroupCommand& command) {
  const std::size_t k = command.names.size();
  const std::string& source_name = command.names[k - 2];
  const std::string& destination = command.names[k - 1];
  place_copy(command);
  if (command.taken) {
    tell_owner(destination, Text::kMoveTargetExists, " \n");
    return false;
  }
  if (command.failed) {
    report_failure(ctx_, command.unopened ? source_name : destination,
                   ctx_.message(Text::kCannotOpenForCopy), c_);
    return false;
  }
  record_.step_line(c_, {RecordedStep::kMove, source_name}, done_line(source_name, Text::kMovedBy),
                    false);
  const MoveCopy& copy = command.copy;
  if (drop_source(copy, source_name, copy.target_path.substr(copy.target_dir.size())))
    record_.step_told(tell_done(source_name, Text::kMovedBy));
  return true;
}

bool Operations::join_for_group(const GroupCommand& command) {
  Platform& platform = ctx_.platform;
  const std::string& target_name = command.names.front();
  const std::string target_path = path_of(target_name);
  // As announced: the record holds it, and a killed run's report tells it.
  const std::string start = owner_line(target_name, Text::kJoinStart);
  record_.step_line(c_, {RecordedStep::kNone, "-"}, start, false);
  record_.step_told(tell_owner(target_name, Text::kJoinStart));
  if (command.failed) {
    // The file vanished between the test and the append: nothing was changed.
    tell_owner(target_name, Text::kJoinTargetMissing);
    return false;
  }
  bool left = false;
  bool stamp_lost = command.stamp_lost;
  std::size_t i = 0;
  for (; i < command.appended; ++i) {
    const std::string& name = command.names[i + 1];
    record_.step_line(c_, {RecordedStep::kJoin, name}, done_line(name, Text::kJoinedBy), false);
    if (!platform.delete_file(path_of(name))) {
      // The source stays: its text must not stand twice, nor that of the
      // sources appended after it, which stay too.
      tell_not_done(name, platform.last_error());
      cut_back(platform, target_path, command.lengths[i]);
      stamp_lost = true;
      break;
    }
    left = true;
    journal_.record(JournalMark::kLeft, name, c_);
    record_.step_told(tell_done(name, Text::kJoinedBy));
  }
  if (i == command.appended && i + 1 < command.names.size() && command.error != 0) {
    if (command.unopened)
      tell_unopened(command.names[i + 1], Text::kJoinTargetMissing, command.error);
    else
      tell_not_done(command.names[i + 1], command.error);
  }
  if (!command.changed || stamp_lost) {
    stamp_file(ctx_, target_path);
    if (command.changed) platform.sync_file(target_path).ignore_error();
  }
  if (command.changed) journal_.record(JournalMark::kChanged, target_name, c_);
  return left;
}

void Operations::rename(const std::vector<std::string>& names) {
  if (names.empty()) return;
  const std::size_t k = names.size();
  if (k < 2) {
    tell_owner(names.front(), Text::kRenameWithoutName);
    return;
  }
  const std::string& new_name = names[k - 1];
  const std::string& old_name = names[k - 2];
  const std::string new_path = path_of(new_name);
  journal_.record(JournalMark::kRenamedTo, new_name, c_);
  const std::string old_path = path_of(old_name);
  // In a group the checks passed just before, on names no other step takes.
  const bool may = names_checked_ || may_rename(old_name, new_name);
  const bool fat = may && ctx_.platform.keeps_slot_order(own_dir());
  if (may) {
    // On disk before the rename, as a delete's.
    const StepOfLine step{RecordedStep::kRename, old_name, new_name};
    if (!names_checked_ || !record_.step_announced(c_, step))
      record_.step_line(c_, step, done_line(old_name, Text::kRenamedBy), true);
  }
  const auto renamed = [&] {
    return names_checked_ ? ctx_.platform.rename_to_free_name(old_path, new_path)
                          : ctx_.platform.rename_file(old_path, new_path);
  };
  if (!may || !renamed()) {
    journal_.withdraw();
    tell_owner(old_name, Text::kRenameFailed);
    return;
  }
  // A FAT entry made by a rename holds no size nor cluster on disk until
  // its file is flushed: a flush of the directory alone would leave an
  // empty file under the new name.
  if (fat) {
    ctx_.platform.sync_file(new_path).ignore_error();
    ctx_.platform.sync_directory(own_dir()).ignore_error();
  }
  journal_.record(JournalMark::kRenamedFrom, old_name, c_);
  record_.step_told(tell_done(old_name, Text::kRenamedBy));
}

}  // namespace voxt
