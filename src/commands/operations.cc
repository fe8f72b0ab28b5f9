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
  std::string stem = slashed(dir);
  while (!stem.empty() && stem.back() == '/') stem.pop_back();
  stem = stem.substr(stem.find_last_of('/') + 1);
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
    record_.step_line(c_, {RecordedStep::kDelete, name}, done_line(name, Text::kDeletedBy), true);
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

bool Operations::copy_to_temp(std::unique_ptr<File> source, const MoveCopy& copy) {
  Platform& platform = ctx_.platform;
  const std::string& temp_path = copy.temp_path;
  if (platform.file_exists(temp_path)) platform.delete_file(temp_path).ignore_error();
  std::unique_ptr<File> target = platform.open_file(temp_path, "wb");
  if (!target) return false;
  // Where no slot order is kept, the flush of the stamp holds the bytes too.
  const bool copied = copy_all(*source, *target) && ((!copy.fat && copy.stamped) || target->sync());
  source->close().ignore_error();
  source.reset();
  const Status closed = target->close();
  target.reset();
  bool ready = copied && closed;
  if (ready && copy.stamped) {
    // The kernel's vfat keeps a file's time through a rename. On disk with
    // the copy: the source may go before anything else is flushed.
    target = platform.open_file(temp_path, "rb");
    ready = target && target->set_stamp(copy.date, copy.time) && target->sync();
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

  const bool here = same_directory(own_dir(), copy.target_dir);
  const bool left = static_cast<bool>(platform.delete_file(path_of(source_name)));
  if (left) journal_.record(JournalMark::kLeft, source_name, c_);
  journal_.record(JournalMark::kChanged, here ? target_name : copy.target_path, c_);
  if (!left) {
    // Both copies stay, whole; the owner learns the source is still there.
    tell_not_done(source_name, platform.last_error());
    return;
  }
  platform.sync_directory(own_dir()).ignore_error();  // as for a joined source
  record_.step_told(tell_done(source_name, Text::kMovedBy));
}

bool Operations::may_rename(const std::string& old_name, const std::string& new_name) const {
  // The new name is one DOS holds as it is; a refused name, either way,
  // fails as a name that exists.
  return !is_refused_name(ctx_.category(c_), new_name) &&
         !is_refused_name(ctx_.category(c_), old_name) && is_dos_name(new_name) &&
         ctx_.platform.is_plain_file(path_of(old_name));
}

bool Operations::announce_remove(const std::vector<std::string>& names,
                                 std::vector<Announcement>& steps) {
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (maker_of(ctx_, c_, *it) != Maker::kServer) return false;
    steps.push_back({{RecordedStep::kDelete, *it}, done_line(*it, Text::kDeletedBy)});
  }
  return true;
}

bool Operations::announce_rename(const std::vector<std::string>& names,
                                 std::vector<Announcement>& steps) {
  const std::size_t k = names.size();
  if (k < 2) return false;
  const std::string& old_name = names[k - 2];
  const std::string& new_name = names[k - 1];
  // A name that is taken fails the rename, and tells the owner so.
  if (!may_rename(old_name, new_name) || ctx_.platform.file_exists(path_of(new_name))) return false;
  steps.push_back(
      {{RecordedStep::kRename, old_name, new_name}, done_line(old_name, Text::kRenamedBy)});
  return true;
}

bool Operations::announce(char letter, const std::vector<std::string>& names, StepGroup& group) {
  if (ctx_.platform.keeps_slot_order(own_dir())) return false;
  std::vector<Announcement> steps;
  const bool rename = letter == 'R';
  if (!(rename ? announce_rename(names, steps) : letter == 'D' && announce_remove(names, steps)))
    return false;
  // Names no other step of the group takes: each step is then judged on
  // its own names, whichever of the group's steps a cut let through.
  std::vector<std::string> taken;
  for (const Announcement& a : steps) {
    taken.emplace_back(a.step.name);
    if (rename) taken.emplace_back(a.step.second);
  }
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (group.names.contains(taken[i]) ||
        std::find(taken.begin() + static_cast<std::ptrdiff_t>(i) + 1, taken.end(), taken[i]) !=
            taken.end())
      return false;
  }
  // A rename makes two entries, a delete one.
  const std::size_t entries = group.journal_entries + (rename ? 2 : steps.size());
  const auto& refused = journal_.refused();
  const bool told_full = std::find(refused.begin(), refused.end(), "") != refused.end();
  if (!told_full &&
      journal_.entries().size() + entries >= static_cast<std::size_t>(kMaxJournalEntries))
    return false;
  for (const Announcement& a : steps) record_.announce(c_, a.step, a.line);
  group.names.insert(taken.begin(), taken.end());
  group.journal_entries = entries;
  return true;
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
  const bool may = may_rename(old_name, new_name);
  const bool fat = may && ctx_.platform.keeps_slot_order(own_dir());
  if (may) {
    // On disk before the rename, as a delete's.
    record_.step_line(c_, {RecordedStep::kRename, old_name, new_name},
                      done_line(old_name, Text::kRenamedBy), true);
  }
  if (!may || !ctx_.platform.rename_file(old_path, new_path)) {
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
