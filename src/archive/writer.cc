#include "archive/writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <limits>

#include "archive/commit.h"
#include "archive/naming.h"
#include "archive/purge.h"
#include "archive/scan_stop.h"
#include "core/services.h"
#include "index/index_line.h"
#include "index/index_name.h"
#include "index/name_lists.h"
#include "report/report_table.h"
#include "report/spool_writer.h"

namespace voxt {

namespace {

constexpr std::size_t kChunkLimit = 81;

// A free temporary name in dir, unique to this process and never given
// twice in a run: the spool may tell of a file under it that has not yet
// taken its name, and no later archive may then stand under it.
std::string temp_stem(Platform& platform, ArchiveWriter& writer, const std::string& dir) {
  if (writer.temp_tag.empty())
    writer.temp_tag = std::string(kTempPrefix) + std::to_string(platform.process_id()) + ".";
  return dir + writer.temp_tag;
}

std::string temp_path(Platform& platform, ArchiveWriter& writer, const std::string& dir) {
  const std::string stem = temp_stem(platform, writer, dir);
  for (;;) {
    std::string path = stem + std::to_string(writer.next_temp++);
    if (!platform.file_exists(path)) return path;
  }
}

// Where the archives wait for one flush before they take their names.
bool names_wait(Platform& platform, const Category& cat) {
  return !platform.keeps_slot_order(cat.path_dir);
}

// A temporary file no archive needs: one that stays is tried again after
// the scan, so that a run that ends well leaves none.
void delete_temp(ArchiveRun& run, const std::string& temp) {
  if (!temp.empty() && !run.ctx.platform.delete_file(temp)) run.writer.stray_temps.push_back(temp);
}

// The name leaves the list unless a file of that name is still there (in OUI
// mode an earlier file survives a replacement that did not happen).
void release_name(RunContext& ctx, const ArchiveWork& work, CategorySlot c,
                  const std::string& path) {
  if (!ctx.platform.file_exists(path)) {
    drop_directory_name(ctx, work.archive_name, c);
  }
}

void report_not_created(RunContext& ctx, const ArchiveWork& work, CategorySlot c) {
  add_report_line(ctx, {.name = work.archive_name,
                        .column = " ",
                        .text = ctx.message(Text::kCannotCreateArchive),
                        .detail = work.message_file_path + "\n",
                        .category = c});
}

// Copies the host text, leaving out the "R:" chunks at its start. Past them
// the text goes in blocks.
bool copy_text(File& host, File& out) {
  std::string chunk;
  auto put = [&out](std::string_view text) { return static_cast<bool>(out.write(text)); };
  bool skipping = true;
  while (skipping && host.read_line(chunk, kChunkLimit)) {
    if (chunk.size() >= 2 && chunk[0] == 'R' && chunk[1] == ':') continue;
    skipping = false;
    if (!put(chunk)) return false;
  }
  if (!skipping) {
    std::array<char, 16384> block;
    for (std::size_t got; (got = host.read(block.data(), block.size())) > 0;)
      if (!put(std::string_view(block.data(), got))) return false;
  }
  // A read error would otherwise archive the message cut short.
  return !host.error();
}

// mail_dir, its last component mail_name, the last digit of the number, "\",
// the number padded to six digits behind "M_", ".MES": what the host names
// the file of message n.
std::string host_file_path(const std::string& mail_dir, const std::string& mail_name,
                           std::int32_t n) {
  const std::string digits = std::to_string(n);
  const char* prefix = n >= 100000 ? "M_"
                       : n >= 10000 ? "M_0"
                       : n >= 1000  ? "M_00"
                       : n >= 100   ? "M_000"
                                    : "";
  return mail_dir + mail_name + digits.back() + "\\" + prefix + digits + ".MES";
}

}  // namespace

void build_message_file_path(RunContext& ctx, ArchiveWork& work, CategorySlot c) {
  trace_step(ctx, Trace::kBuildMessageFilePath);
  const std::string& d = ctx.host.mail_dir;
  trace_step(ctx, Trace::kIndexName);
  const IndexName mail = index_name(d);
  if (mail.slash_missing) report_path_without_slash(ctx, d, kNoSlot);
  const std::int32_t n = work.record.msg_number;
  if (n < 100) {
    add_report_line(ctx, {.name = std::to_string(n),
                          .column = " ",
                          .text = ctx.message(Text::kMessageNumberTooSmall),
                          .detail = "\n",
                          .category = c});
  }
  work.message_file_path = host_file_path(d, mail.name, n);
}

Archived archive_message(ArchiveRun& run, ArchiveWork& work, CategorySlot c) {
  RunContext& ctx = run.ctx;
  trace_step(ctx, Trace::kArchiveMessage);
  build_message_file_path(ctx, work, c);
  // Only read, and only a regular file: a link or a FIFO planted in the mail
  // tree is no message.
  auto host = ctx.platform.open_regular_file(work.message_file_path, true);
  if (!host) {
    const int error = ctx.platform.last_error();
    const std::string& path = work.message_file_path;
    const std::string dir = path.substr(0, path.find_last_of("/\\") + 1);
    // Only a file missing from a directory that is there was removed by the
    // host (a link or a FIFO planted there is no message either). Anything
    // else (an I/O error, no access, no mail directory) may pass, or is the
    // sysop's to mend: the message waits.
    const bool no_message = error == ELOOP || error == EINVAL;
    if (!no_message && (error != ENOENT || !ctx.platform.directory_exists(dir))) {
      if (error == ENOENT || error == ENOTDIR) {
        stop_scan_at(run, work, c, error, dir, true,
                     "the host's mail directory is missing: check it and line 6 of INIT.SRV");
      } else if (error == EACCES || error == EPERM) {
        stop_scan_at(run, work, c, error, path, true,
                     "the server's user may not read the host's messages: give it read access");
      } else {
        stop_scan_at(run, work, c, error, path);
      }
      // Nothing done: no index to rebuild for it.
      return Archived::kNoHostFile;
    }
    report_failure(ctx, path, ctx.message(Text::kHostMessageFileMissing), c);
    return Archived::kNoHostFile;
  }
  if (name_list(ctx, c).empty()) {
    // Names missing from the list could be taken again: the message waits
    // for a run that can read the directory.
    std::string failed;
    const std::size_t had = run.writer.waiting.size();
    const int error = purge_directory(ctx, run.spool, c, &failed, &run.writer);
    for (std::size_t i = had; i < run.writer.waiting.size(); ++i) {
      run.writer.waiting[i].number = work.record.msg_number;
    }
    if (error != 0) {
      host->close().ignore_error();
      stop_scan_at(run, work, c, error, failed);
      return Archived::kDone;
    }
  }
  if (name_archive(ctx, run.refused, work, c)) write_archive(run, work, c, *host);
  host->close().ignore_error();
  return Archived::kDone;
}

namespace {

// The archive's file while it is written: open with no name yet (unnamed),
// or under the temporary name temp; path is the name it takes. out is null
// until the file is made.
struct ArchiveFile {
  std::unique_ptr<File> out;
  bool unnamed = false;
  std::string temp;
  std::int32_t temp_count = -1;  // temp's count, when it waits for its name
  std::string path;
  bool made = false;  // written whole, closed, waiting for its name
};

// A failed step of the writer: a temporary failure stops the scan at this
// message, any other is reported and the scan goes on.
void archive_failed(ArchiveRun& run, ArchiveWork& work, CategorySlot c, const ArchiveFile& file,
                    Status failure) {
  RunContext& ctx = run.ctx;
  // A file that could not even be created keeps its name in the list,
  // unless that was its temporary file: the name is then free, and an index
  // rebuilt from the list would miss a file.
  if (file.out || file.made) {
    delete_temp(run, file.temp);
    release_name(ctx, work, c, file.path);
  } else if (!file.temp.empty()) {
    release_name(ctx, work, c, file.path);
  }
  const int error = failure.error();
  if (failure.temporary()) {
    stop_scan_at(run, work, c, error, file.path);
    return;
  }
  // A directory that is gone or may not be written takes no message: the
  // sysop mends it, and the message waits.
  const std::string& dir = ctx.category(c).path_dir;
  if (error == ENOENT || error == ENOTDIR) {
    stop_scan_at(run, work, c, error, dir, true,
                 "the archive directory is missing: create it, or correct the category's "
                 "directory in VOXT585.PAR (see voxt585.par(5))");
    return;
  }
  if (error == EACCES || error == EPERM) {
    stop_scan_at(run, work, c, error, dir, true,
                 "the server's user may not write in the archive directory: give it write access");
    return;
  }
  report_not_created(ctx, work, c);
}

// A failure told by a file's error_code(): an I/O error when it gives none.
Status io_failure(int error) { return Status::failed(error != 0 ? error : EIO); }

// The room an archive must leave on its volume, the system directory's and
// the import file's: what the end of the run still writes there (the spool
// and the owners' blocks, each about the size of the report so far, the
// checkpoint, the indexes), with some to spare.
constexpr std::int64_t kSpareRoom = 32 * 1024;

// What an archive is taken to cost its volume: its bytes and a cluster, a
// directory entry and its spool record to spare. The free space is asked
// again only once what the run wrote since could bring it near the limit.
constexpr std::int64_t kArchiveSlack = 64 * 1024;
constexpr std::int64_t kRoomMargin = 16 * 1024 * 1024;

std::int64_t free_space_of(Platform& platform, ArchiveWriter& writer, const std::string& where,
                           std::int64_t needed) {
  auto seen = std::find_if(writer.room_seen.begin(), writer.room_seen.end(),
                           [&where](const ArchiveWriter::RoomSeen& r) { return r.dir == where; });
  if (seen != writer.room_seen.end() && seen->free >= 0) {
    const std::int64_t left = seen->free - (writer.bytes_written - seen->written);
    if (left - needed >= kRoomMargin) return left;
  }
  const std::int64_t free = platform.free_space(where);
  if (seen == writer.room_seen.end()) {
    writer.room_seen.push_back({where, free, writer.bytes_written});
  } else {
    *seen = {where, free, writer.bytes_written};
  }
  return free;
}

bool room_left(RunContext& ctx, ArchiveWriter& writer, const std::string& dir) {
  std::int64_t report = 0;
  for (const ReportEntry& entry : ctx.report)
    report += static_cast<std::int64_t>(entry.text.size()) + 16;
  const std::int64_t needed = kSpareRoom + 2 * report;
  std::string import_dir = ctx.host.import_path;
  const std::size_t cut = import_dir.find_last_of("/\\");
  import_dir = cut == std::string::npos ? std::string() : import_dir.substr(0, cut + 1);
  for (const std::string& where : {dir, std::string(), import_dir}) {
    const std::int64_t free = free_space_of(ctx.platform, writer, where, needed);
    if (free >= 0 && free < needed) return false;
  }
  return true;
}

// The archive is written where no directory lists it and takes its own name
// only once complete, stamped and large enough: a failed or too small
// archive never stands under an archive name, nor costs an earlier file its
// content, and a run killed at any point leaves no archive unstamped. Where
// the file system can, the file has no name at all until then (a killed run
// leaves nothing); otherwise, and over a file of that name (OUI), it has a
// temporary name. A failed open: file.out stays null.
Status open_archive_file(ArchiveRun& run, const ArchiveWork& work, const Category& cat,
                         ArchiveFile& file) {
  Platform& platform = run.ctx.platform;
  const bool oui = cat.overwrite_mode == OverwriteMode::kReplace;
  // A file that waits for its name needs one meanwhile.
  file.out = oui || names_wait(platform, cat) ? nullptr : platform.open_unnamed(cat.path_dir, true);
  file.unnamed = file.out != nullptr;
  if (file.unnamed) return Status::done();
  if (names_wait(platform, cat)) {
    // One that waits for its name keeps the temporary name, never given
    // again: made new under it, which a name taken refuses.
    const std::string stem = temp_stem(platform, run.writer, cat.path_dir);
    for (;;) {
      file.temp_count = run.writer.next_temp++;
      file.temp = stem + std::to_string(file.temp_count);
      file.out = platform.open_file(file.temp, "w+tx");
      if (file.out) return Status::done();
      if (platform.last_error() != EEXIST) return platform.last_failure();
    }
  }
  file.temp = temp_path(platform, run.writer, cat.path_dir);
  // Told to the spool before it exists: a killed run's temporary file is
  // then known for what it is, whichever archive had the name before.
  run.spool.temp(work.record.msg_number, file.temp);
  file.out = platform.open_file(file.temp, "w+t");
  return file.out ? Status::done() : platform.last_failure();
}

// What write_contents wrote: its size, the date it stamped (0: none
// known), and whether the stamp took.
struct Written {
  std::int64_t size = -1;
  DosDate date = 0;
  Status stamped = Status::done();
};

// The title line, the sender line and the host's text, flushed and stamped
// before the file takes its name (a rename keeps the stamp). A failure
// leaves the file closed, unless it is unnamed and a close could not help.
Status write_contents(RunContext& ctx, ArchiveWork& work, File& host, ArchiveFile& file,
                      Written& written) {
  File& out = *file.out;
  bool ok = static_cast<bool>(out.write(work.title_copy + "\n"));
  ok = ok && out.write("from  " + work.record.origin_id + "  by  " + work.record.sender + "\n");
  if (ok && !copy_text(host, out)) {
    // What the host's file could not give is taken again by the next run.
    out.close().ignore_error();
    return io_failure(host.error_code());
  }
  written.size = ok ? out.length() : -1;
  ok = ok && written.size >= 0 && out.flush();
  DosTime time = 0;
  if (ok) {
    trace_step(ctx, Trace::kStampFile);
    if (!out.get_stamp(written.date, time)) {
      show_text(ctx, file.path);
      show_text(ctx, ctx.message(Text::kCannotReadDate));
      // Written just now, so written today: without the server's stamp
      // no purge would ever take it.
      const CalendarDate today = ctx.platform.today();
      written.date = make_dos_date(today.year, today.month, today.day);
    }
    if (!out.set_stamp(written.date, 0)) written.stamped = io_failure(out.error_code());
  }
  if (!ok) {
    const Status failure = io_failure(out.error_code());
    out.close().ignore_error();
    return failure;
  }
  // A file with no name is named while open, then closed.
  if (!file.unnamed && !out.close()) return io_failure(out.error_code());
  const Status& stamped = written.stamped;
  if (!stamped) {
    // Unstamped, it would never be purged nor deleted by its owner: a stamp
    // refused for a cause that may pass, or for want of rights over the
    // directory, stops the scan as a failed write would.
    if (stamped.temporary() || stamped.error() == EACCES || stamped.error() == EPERM) {
      if (file.unnamed) out.close().ignore_error();
      return stamped;
    }
    show_text(ctx, file.path);
    show_text(ctx, ctx.message(Text::kCannotWriteDate));
  }
  return Status::done();
}

// The written file takes its name. The line goes to the spool with the
// rename it tells of, in one record, before the rename: a run killed on
// either side of it is finished by the next one, which neither archives the
// message again nor loses its line.
void name_archive_file(ArchiveRun& run, ArchiveWork& work, CategorySlot c, ArchiveFile& file,
                       const Written& written) {
  RunContext& ctx = run.ctx;
  const bool oui = ctx.category(c).overwrite_mode == OverwriteMode::kReplace;
  const std::string size_text = std::to_string(written.size);
  std::string title = work.record.title.substr(0, 38);
  const std::size_t report_at = ctx.report.size();
  const bool reported = add_report_line(ctx,
                                        {.name = work.archive_name,
                                         .column = size_text,
                                         .text = "- > ",
                                         .detail = title + "\n",
                                         .category = c},
                                        false);
  const bool named_later = names_wait(ctx.platform, ctx.category(c));
  run.spool.archive(work.record.msg_number, file.temp, file.path, oui,
                    reported ? &ctx.report.back() : nullptr, named_later);
  const bool facts_known = written.date != 0 && written.stamped;
  if (named_later) {
    ArchiveWriter::Waiting waiting{.number = work.record.msg_number,
                                   .temp_count = file.temp_count,
                                   .report_at = static_cast<std::uint32_t>(report_at),
                                   .category = static_cast<std::uint8_t>(c.number()),
                                   .replace = oui,
                                   .reported = reported};
    // Noted now, withdrawn if it does not take its name: the notes of a list
    // stay in the order the archives take their names.
    if (facts_known) {
      const std::size_t at =
          note_written_facts(run.writer.written_facts[CategorySlot(name_list_slot(ctx, c))],
                             work.archive_name,
                             written_index_facts(work.title_copy + "\n", written.date, written.size));
      if (at != kFactsNotNoted) waiting.facts_at = static_cast<std::uint32_t>(at);
    }
    run.writer.add_waiting(waiting, work.archive_name);
    return;
  }
  Status moved = Status::failed();
  if (file.unnamed) {
    moved = ctx.platform.name_unnamed(*file.out, file.path);
    // Named, it is the archive: a close that fails now changes nothing of it.
    file.out->close().ignore_error();
  } else {
    moved = oui ? ctx.platform.replace_file(file.temp, file.path)
                : ctx.platform.rename_file(file.temp, file.path);
  }
  if (!moved) {
    if (reported) ctx.report.pop_back();
    run.spool.cancel(work.record.msg_number);
    archive_failed(run, work, c, file, moved);
    return;
  }
  // The index line comes from what was written, unless the stamp is not
  // known to be the one given.
  if (facts_known) {
    note_written_facts(run.writer.written_facts[CategorySlot(name_list_slot(ctx, c))],
                       work.archive_name,
                       written_index_facts(work.title_copy + "\n", written.date, written.size));
  }
  ++run.writer.tally.archived;
}

}  // namespace

Stop name_written_archives(ArchiveRun& run) {
  RunContext& ctx = run.ctx;
  ArchiveWriter& writer = run.writer;
  std::deque<ArchiveWriter::Waiting> waiting = std::move(writer.waiting);
  writer.waiting.clear();
  const std::string names = std::move(writer.waiting_names);
  writer.waiting_names.clear();
  std::vector<std::string> strays = std::move(writer.stray_temps);
  writer.stray_temps.clear();
  // The next run's purge takes any that stays.
  for (const std::string& temp : strays) ctx.platform.delete_file(temp).ignore_error();
  if (waiting.empty()) return Stop::kGoOn;
  // The archives and the spool that announces them on disk before any of
  // them takes its name: a journal that commits a name then commits it with
  // its text, and the next run finds the rest of the renames on the spool.
  run.spool.put_waiting();
  if (const Status synced = ctx.platform.sync_all(); !synced) {
    say_not_flushed(ctx, synced.error() != 0 ? synced.error() : EIO);
    return Stop::kFatal;
  }
  std::vector<std::size_t> dropped;  // report lines of archives not named
  bool stopped = false;
  bool purge_refused = false;  // an expired file stayed
  // The first report line of the message a stop here came at, if any.
  constexpr std::size_t kNoStop = static_cast<std::size_t>(-1);
  std::size_t stop_at = kNoStop;
  const std::size_t scan_lines = ctx.report.size();
  const std::string mail_name = index_name(ctx.host.mail_dir).name;
  std::string path;
  std::string temp;
  // The renames go to the platform some at a time, which may make those of
  // different directories at once. A directory's renames after its first
  // purge or replacement, or after a rename not made, come one by one in
  // the spool's order as they did, each after what comes before it there.
  constexpr std::size_t kNamesAtOnce = 256;
  std::vector<Platform::FreeRename> batch;
  std::string batch_paths;      // from and to of each, one after the other
  std::vector<int> batch_slot;  // of each waiting archive of the batch, or -1
  std::size_t batch_start = 0;
  PerSlot<bool> one_by_one;  // per name list
  auto make_batch = [&](std::size_t start) {
    batch.clear();
    batch_start = start;
    const std::size_t end = std::min(waiting.size(), start + kNamesAtOnce);
    batch_slot.assign(end - start, -1);
    // One block for the paths, large enough: the views into it never move.
    std::size_t room = 0;
    for (std::size_t i = start; i < end; ++i) {
      const ArchiveWriter::Waiting& w = waiting[i];
      room += 2 * ctx.category(CategorySlot(w.category)).path_dir.size() + writer.temp_tag.size() +
              std::numeric_limits<std::int32_t>::digits10 + 2 + w.name_size;
    }
    batch_paths.clear();
    batch_paths.reserve(room);
    for (std::size_t i = start; i < end; ++i) {
      const ArchiveWriter::Waiting& w = waiting[i];
      const CategorySlot c(w.category);
      const CategorySlot list = name_list_slot(ctx, c);
      if (one_by_one[list]) continue;
      if (w.purge || w.replace) {
        one_by_one[list] = true;
        continue;
      }
      const std::string& dir = ctx.category(c).path_dir;
      const std::size_t from = batch_paths.size();
      batch_paths.append(dir).append(writer.temp_tag).append(std::to_string(w.temp_count));
      const std::size_t to = batch_paths.size();
      batch_paths.append(dir).append(std::string_view(names).substr(w.name_at, w.name_size));
      const std::string_view text(batch_paths);
      batch_slot[i - start] = static_cast<int>(batch.size());
      batch.push_back(
          {.from = text.substr(from, to - from), .to = text.substr(to), .group = list.number()});
    }
    ctx.platform.rename_to_free_names(batch);
    for (const Platform::FreeRename& r : batch) {
      if (!r.tried || !r.result) one_by_one[CategorySlot(r.group)] = true;
    }
  };
  for (std::size_t at = 0; at < waiting.size(); ++at) {
    if (at % kNamesAtOnce == 0 && !stopped) make_batch(at);
    const Platform::FreeRename* batched = nullptr;
    if (at - batch_start < batch_slot.size() && batch_slot[at - batch_start] >= 0)
      batched = &batch[static_cast<std::size_t>(batch_slot[at - batch_start])];
    const ArchiveWriter::Waiting& w = waiting[at];
    const CategorySlot c(w.category);
    const std::string_view name = std::string_view(names).substr(w.name_at, w.name_size);
    const std::string& dir = ctx.category(c).path_dir;
    path.assign(dir).append(name);
    // What a failure tells of it, made only then.
    auto work_of = [&] {
      ArchiveWork work;
      work.record.msg_number = w.number;
      work.archive_name = name;
      work.message_file_path = host_file_path(ctx.host.mail_dir, mail_name, w.number);
      return work;
    };
    auto withdraw_facts = [&] {
      if (w.facts_at != ArchiveWriter::kNoFacts)
        withdraw_written_facts(writer.written_facts[CategorySlot(name_list_slot(ctx, c))],
                               w.facts_at);
    };
    if (w.purge) {
      if (stopped) {  // the next run purges again
        if (w.reported) dropped.push_back(w.report_at);
        continue;
      }
      const Status deleted = ctx.platform.delete_file(path);
      if (deleted) continue;
      if (deleted.temporary() || deleted.error() == EACCES) {
        ctx.name_lists.incomplete[name_list_slot(ctx, c)] = true;
        stop_scan_at(run, work_of(), c, deleted.error(), path);
        stopped = true;
        stop_at = w.report_at;
        if (w.reported) dropped.push_back(w.report_at);
        continue;
      }
      // Still there: its name is taken.
      purge_refused = true;
      static_cast<void>(note_directory_name(ctx, name, c));
      add_report_line(ctx, {.name = path,
                            .column = " ",
                            .text = ctx.message(Text::kCannotDeleteExpired),
                            .detail = "\n",
                            .category = c});
      if (w.reported) {
        ctx.report[w.report_at] = std::move(ctx.report.back());
        ctx.report.pop_back();
      }
      continue;
    }
    temp.assign(dir).append(writer.temp_tag).append(std::to_string(w.temp_count));
    if (!stopped) {
      // A new name was checked free in every case by the directory's list,
      // unless an expired file of the pass could not be deleted.
      const Status moved = batched && batched->tried ? batched->result
                           : w.replace               ? ctx.platform.replace_file(temp, path)
                           : purge_refused           ? ctx.platform.rename_file(temp, path)
                                                     : ctx.platform.rename_to_free_name(temp, path);
      if (moved) {
        ++writer.tally.archived;
        continue;
      }
      withdraw_facts();
      run.spool.cancel(w.number);
      ArchiveWork work = work_of();
      ArchiveFile file;
      file.temp = temp;
      file.path = path;
      file.made = true;
      const std::size_t lines = ctx.report.size();
      archive_failed(run, work, c, file, moved);
      stopped = run.scan.stop.stopped && run.scan.stop.number == w.number;
      if (stopped) stop_at = w.report_at;
      // Told, it is finished all the same: the cancel undid its record.
      if (!stopped) run.spool.done(w.number);
      if (w.reported && !stopped && ctx.report.size() == lines + 1) {
        // The line that tells of the failure where the archive's stood.
        ctx.report[w.report_at] = std::move(ctx.report.back());
        ctx.report.pop_back();
      } else if (w.reported) {
        dropped.push_back(w.report_at);
      }
      continue;
    }
    // Past a stop the scan takes these messages again. One the batch named
    // all the same goes first, or the next run would archive it twice (a
    // kill before its cancel leaves its record with neither name). Should
    // it stay, so does the spool that tells it archived: the next run
    // finishes the renames and passes over its message.
    const bool named = batched && batched->tried && batched->result;
    if (named) {
      if (const Status deleted = ctx.platform.delete_file(path); !deleted) {
        say_not_flushed(ctx, deleted.error() != 0 ? deleted.error() : EIO);
        return Stop::kFatal;
      }
    }
    withdraw_facts();
    if (w.reported) dropped.push_back(w.report_at);
    run.spool.cancel(w.number);
    if (!named) ctx.platform.delete_file(temp).ignore_error();
    release_name(ctx, work_of(), c, path);
  }
  if (stop_at != kNoStop) {
    // The scan takes up again every message past the stop: the lines they
    // gave come again, but for those of the marks made, which stay.
    for (std::size_t i = stop_at; i < scan_lines; ++i) {
      if (std::find(run.writer.mark_lines.begin(), run.writer.mark_lines.end(), i) ==
          run.writer.mark_lines.end()) {
        dropped.push_back(i);
      }
    }
    std::sort(dropped.begin(), dropped.end());
    dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
  }
  for (auto at = dropped.rbegin(); at != dropped.rend(); ++at) {
    ctx.report.erase(ctx.report.begin() + static_cast<std::ptrdiff_t>(*at));
  }
  return Stop::kGoOn;
}

void write_archive(ArchiveRun& run, ArchiveWork& work, CategorySlot c, File& host) {
  RunContext& ctx = run.ctx;
  trace_step(ctx, Trace::kWriteArchive);
  const Category& cat = ctx.category(c);
  ArchiveFile file;
  file.path = cat.path_dir + work.archive_name;
  if (const Status opened = open_archive_file(run, work, cat, file); !opened) {
    archive_failed(run, work, c, file, opened);
    return;
  }
  Written written;
  if (const Status done = write_contents(ctx, work, host, file, written); !done) {
    archive_failed(run, work, c, file, done);
    return;
  }

  run.writer.bytes_written += written.size + kArchiveSlack;
  if (written.size <= run.min_archive_size) {
    ++run.writer.tally.small_dropped;
    if (file.unnamed) file.out->close().ignore_error();
    delete_temp(run, file.temp);
    release_name(ctx, work, c, file.path);
    return;
  }
  // A disk about to fill up stops the scan here, while there is still room
  // for what lets the next run go on from this message.
  if (!room_left(ctx, run.writer, cat.path_dir)) {
    if (file.unnamed) file.out->close().ignore_error();
    archive_failed(run, work, c, file, Status::failed(ENOSPC));
    return;
  }
  name_archive_file(run, work, c, file, written);
}

}  // namespace voxt
