/*
 * Composes the one-line messages that tell the sysop why a run stopped, waited or left work
 * undone. A message is put together from names, reasons and hints and ends in tell(), which alone
 * decides between standard error and the list kept while ctx.checking is set. stop_own_file also
 * writes to the console and returns the stop, and set_aside renames the file before reporting it.
 * Where a function takes no error, its reason is the platform's last error, so it must be called
 * directly after the failure.
 */
#include "core/diagnostics.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/category_table.h"
#include "core/host_config.h"
#include "core/fixed_texts.h"
#include "core/services.h"

namespace voxt {

namespace {

// An error of 0 means that no cause is known and is worded as a missing file; where that would
// mislead, callers use reason_or_io or test for 0 first.
std::string reason_of(int error) {
  if (error == 0) error = ENOENT;
  return std::strerror(error);
}

// What the sysop does about each of the server's own files.
std::string_view hint_for(std::string_view name) {
  if (name == kHostConfigFile) return "voxt runs in the host's system directory; see voxt(1)";
  if (name == kParameterFile) return "it lists the categories; see voxt585.par(5)";
  return "copy the delivered one from share/voxt; see voxt(1)";
}

// The reason of an error that may be unknown (0): an I/O error then.
std::string reason_or_io(int error) { return reason_of(error != 0 ? error : EIO); }

// "NAME (FULL PATH)", as every line names a file of the system directory.
std::string named(RunContext& ctx, std::string_view name) {
  return std::string(name) + " (" + ctx.platform.full_path(name) + ")";
}

// A holder of 0 or less is not known: 412 gives 'process 412', 0 gives 'another run'.
std::string holder_words(long holder) {
  return holder > 0 ? "process " + std::to_string(holder) : "another run";
}

}  // namespace

std::string failure_reason(const Platform& platform) { return reason_of(platform.last_error()); }

void tell(RunContext& ctx, std::string_view text) {
  // A finding is stored bare; the prefix and the newline belong to standard error alone.
  if (ctx.checking) {
    ctx.told.emplace_back(text);
    return;
  }
  ctx.platform.error_write("voxt: " + std::string(text) + "\n");
}

void tell_parameter_line(RunContext& ctx, int line, std::string_view what) {
  tell(ctx, std::string(kParameterFile) + " line " + std::to_string(line) + ": " +
                std::string(what) + "; see voxt585.par(5)");
}

void tell_unopened_message(RunContext& ctx, std::string_view path) {
  tell(ctx, "cannot open '" + std::string(path) + "': " + failure_reason(ctx.platform) +
                "; see voxt(1)");
}

void tell_unread_message(RunContext& ctx, std::string_view path, int error) {
  tell(ctx, "cannot read '" + ctx.platform.full_path(path) + "': " + reason_or_io(error) +
                "; the commands after the failure were not done; see voxt(1)");
}

void tell_unreadable_file(RunContext& ctx, std::string_view name, bool read_failed) {
  // A failed read is worded as an I/O error whatever the last error is; only a failed open takes
  // its reason from the platform.
  const std::string reason = read_failed ? reason_of(EIO) : failure_reason(ctx.platform);
  tell(ctx, std::string("cannot ") + (read_failed ? "read " : "open ") + named(ctx, name) + ": " +
                reason + "; " + std::string(hint_for(name)));
}

void tell_unopened_dirmes(RunContext& ctx) {
  const std::string& path = ctx.host.dirmes_path;
  tell(ctx, "cannot open the host's message directory " + named(ctx, path) + ": " +
                failure_reason(ctx.platform) +
                "; its directory is the first word of counted line 5 of " +
                std::string(kHostConfigFile) + ", ending with '/'; see voxt(1)");
}

void tell_lock_waiting(RunContext& ctx, std::string_view path, long holder, int seconds) {
  tell(ctx, named(ctx, path) + " is held by " + holder_words(holder) + "; waiting up to " +
                std::to_string(seconds) + " seconds for it to end");
}

void tell_lock_failed(RunContext& ctx, std::string_view path, int error, long holder,
                      int seconds) {
  const std::string full = named(ctx, path);
  // EWOULDBLOCK means that the lock stayed held until the wait ran out. With the permission errors
  // and a read-only file system no other run is involved, so the advice is about rights and not
  // about waiting; other errors give the bare reason.
  if (error == EWOULDBLOCK) {
    const std::string who = holder_words(holder);
    tell(ctx, full + " still held by " + who + " after " + std::to_string(seconds) +
                  " seconds; nothing done, the next run takes the work up (VOXT_LOCK_TIMEOUT sets"
                  " the wait); see voxt(1)");
  } else if (error == EACCES || error == EPERM || error == EROFS) {
    tell(ctx, "cannot create or open the run lock " + full + ": " + reason_of(error) +
                  "; no other run holds it: voxt must run as a user that may write the host's"
                  " system directory; see voxt(1)");
  } else {
    tell(ctx, "cannot take the run lock " + full + ": " + reason_of(error) + "; see voxt(1)");
  }
}

void tell_user_space_fat(RunContext& ctx) {
  for (const CategorySlot c : ctx.loaded_slots()) {
    const std::string& dir = ctx.category(c).path_dir;
    bool seen = false;
    // A directory is named for the first slot that has it: with A, B, A the third slot finds its
    // text in slot 1. Paths are compared as written, so two spellings of one directory count as
    // two.
    for (CategorySlot j(1); j < c; j = j.next()) seen = seen || ctx.category(j).path_dir == dir;
    if (seen || ctx.platform.volume_kind(dir) != VolumeKind::kUserSpaceFat) continue;
    tell(ctx, dir + " lies on a FAT volume of a driver in user space (" +
                  ctx.platform.volume_type(dir) +
                  "): its stamps cannot be kept there, so owners could not delete the server's"
                  " files nor the purge find them; mount the volume with the kernel's vfat;"
                  " see voxt(1)");
  }
}

void tell_scan_stopped(RunContext& ctx, std::int32_t number, std::string_view path, int error,
                       std::string_view hint) {
  const std::string n = std::to_string(number);
  // Error 0 is called unknown here, since reason_of would turn it into a missing file.
  std::string line = "stopped at message " + n + ": '" + ctx.platform.full_path(path) +
                     "': " + (error == 0 ? std::string("unknown error") : reason_of(error));
  if (!hint.empty()) line += "; " + std::string(hint);
  tell(ctx, line + "; the next run takes message " + n + " up again");
}

void tell_checkpoint_not_written(RunContext& ctx, std::string_view path, int error) {
  tell(ctx, "cannot write the checkpoint '" + ctx.platform.full_path(path) +
                "': " + reason_or_io(error) +
                "; VOXT.SPL keeps this run's work and reports, which the next run puts in force"
                " and delivers once (make room on the disk, or remove what stands under that"
                " name)");
}

void tell_index_pending(RunContext& ctx, std::string_view dir, std::string_view path, int error) {
  tell(ctx, "the index of '" + ctx.platform.full_path(dir) + "' is not rebuilt: '" +
                ctx.platform.full_path(path) + "': " + reason_or_io(error) +
                "; VOXTIDX.PND keeps it for the next archive run");
}

Stop stop_own_file(RunContext& ctx, std::string_view name, int error) {
  const std::string where = named(ctx, name);
  // This value has its own wording and returns before reason_of is reached; other errors end with
  // the Stop of stop_missing_file.
  if (error == kErrorNotRegular) {
    show_format(ctx, fixed::kNotARegularFile, {printable_text(name)});
    tell(ctx, where +
                  " is not a regular file (a symbolic link, a FIFO, a device or a"
                  " directory); voxt neither follows nor waits on one: remove it, then run"
                  " again");
    return Stop::kFatal;
  }
  tell(ctx, "cannot open or read " + where + ": " + reason_of(error) + "; see voxt(1)");
  return stop_missing_file(ctx, name);
}

std::string set_aside(RunContext& ctx, std::string_view name, std::string_view stem,
                      std::string_view why) {
  std::string kept_as;
  // Tries up to 100 names until a rename succeeds: k = 0 gives BAD, 7 gives B07, 42 gives B42.
  // This relies on rename_file failing with EEXIST when the name is taken; one that replaced files
  // would lose an earlier copy at the first try.
  for (int k = 0; k < 100 && kept_as.empty(); ++k) {
    const std::string suffix = k == 0 ? "BAD" : (k < 10 ? "B0" : "B") + std::to_string(k);
    const std::string aside = std::string(stem) + "." + suffix;
    if (ctx.platform.rename_file(name, aside)) {
      kept_as = aside;
    } else if (ctx.platform.last_error() != EEXIST) {
      break;  // not a name taken: no other name does better
    }
  }
  std::string line =
      named(ctx, name) + " holds what voxt never writes (" + std::string(why) + "); ";
  // Empty means that the 100 names were taken or that a rename failed for another reason; the
  // caller learns from the empty result that the file still has its old name.
  if (kept_as.empty()) {
    line += "it could not be renamed aside and stays where it is, unused";
  } else {
    line += "none of it was acted on, it is kept as " + kept_as;
  }
  tell(ctx, printable_text(line));
  return kept_as;
}

// Gives advice and touches neither entry. The order of the steps matters: both entries name the
// same clusters, so the old one is cut to 0 bytes before it is deleted.
void tell_rename_ghost(RunContext& ctx, std::string_view ghost, std::string_view file) {
  tell(ctx, printable_text("'" + ctx.platform.full_path(ghost) + "' is the old FAT entry of '" +
                           ctx.platform.full_path(file) +
                           "', left by a cut during its rename, and names the same clusters:"
                           " deleting it would free them; run fsck.fat -r on the unmounted"
                           " volume, truncate the old entry to 0 bytes where it asks (the new"
                           " name keeps the file), then delete it"));
}

void tell_all_dropped(RunContext& ctx, const RunTally& tally, std::int16_t min_archive_size) {
  // One archive file is enough to keep this quiet: 2 dropped and 1 archived give no line.
  if (tally.small_dropped == 0 || tally.archived != 0) return;
  const int n = tally.small_dropped;
  tell(ctx, std::to_string(n) + (n == 1 ? " message" : " messages") + " of " +
                std::to_string(min_archive_size) +
                " bytes or less dropped, none archived; option F sets the minimum size, see"
                " voxt(1)");
}

}  // namespace voxt
