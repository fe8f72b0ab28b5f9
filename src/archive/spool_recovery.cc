#include "archive/spool_recovery.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/checkpoint.h"
#include "archive/commit.h"
#include "archive/host_record.h"
#include "core/diagnostics.h"
#include "core/format.h"
#include "index/index_name.h"
#include "platform/text.h"
#include "report/import_file.h"
#include "report/owner_reports.h"
#include "report/spool_format.h"

namespace voxt {

namespace {

// The head of a DIRMES.SYS record: type, status, number.
constexpr std::size_t kRecordPeek = kOffNumber + 4;

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
    return ch >= '0' && ch <= '9';
  });
}

// A report line as add_report_line makes it: no control byte but the line
// end that closes it.
bool is_report_text(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::none_of(text.begin(), text.end(), [](char ch) {
    const auto byte = static_cast<unsigned char>(ch);
    return byte < 0x20 || byte == 0x7F;
  });
}

// The category directory an archive of the spool goes to, or nullptr: a
// directory of VOXT585.PAR that archives, followed by a plain file name
// that is none of the server's own.
const Category* archive_directory(const RunContext& ctx, std::string_view path) {
  for (const CategorySlot c : ctx.loaded_slots()) {
    const Category& cat = ctx.category(c);
    const std::string& dir = cat.path_dir;
    if (cat.overwrite_mode == OverwriteMode::kDelete || dir.empty() ||
        path.substr(0, dir.size()) != dir) {
      continue;
    }
    const std::string_view name = path.substr(dir.size());
    if (name.empty() || name.size() > 255 || name.find_first_of("/\\:") != name.npos ||
        name.find_first_not_of('.') == name.npos || !is_report_text(name)) {
      continue;
    }
    // Nor one of the server's own names (a temporary, the directory's index
    // or its update's work file), which the naming never gives.
    std::string stem = dir.substr(0, dir.size() - 1);
    stem = stem.substr(stem.find_last_of("/\\") + 1);
    if (is_server_own_name(name, stem)) continue;
    return &cat;
  }
  return nullptr;
}

// A temporary name the writer gives in dir: the prefix, a process id, a
// dot, a count.
bool is_writer_temp(std::string_view dir, std::string_view temp) {
  if (temp.substr(0, dir.size()) != dir) return false;
  std::string_view name = temp.substr(dir.size());
  if (name.substr(0, kTempPrefix.size()) != kTempPrefix) return false;
  name.remove_prefix(kTempPrefix.size());
  const std::size_t dot = name.find('.');
  return dot != name.npos && all_digits(name.substr(0, dot)) && all_digits(name.substr(dot + 1));
}

// The owners' blocks as the run composed them from the spool's lines: each
// of their lines a line of a block's head or end, or one of the spool's.
bool blocks_of_lines(const RunContext& ctx, const Spool& spool) {
  std::set<std::string, std::less<>> allowed = {"#", "", "/ex"};
  for (const CategorySlot c : ctx.loaded_slots()) {
    allowed.insert(format_text("SP %-6s", {ctx.category(c).owner}));
  }
  std::string heading = ctx.message(Text::kArchiveRunHeading);
  if (!heading.empty() && heading.back() == '\n') heading.pop_back();
  allowed.insert(heading);
  for (const ReportEntry& line : spool.lines) {
    std::string text = line.text;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    allowed.insert(text);
  }
  std::string title = ctx.message(Text::kReportTitle);
  if (!title.empty()) title.pop_back();
  title += ' ';
  std::string_view rest = spool.blocks;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    if (end == rest.npos) return false;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    if (line.find_first_of("\r\n") != line.npos) return false;
    if (allowed.count(line) != 0) continue;
    if (line.substr(0, title.size()) != title) return false;
    std::string_view date = line.substr(title.size());
    const std::size_t a = date.find('-');
    const std::size_t b = date.rfind('-');
    if (a == b || a == date.npos || !all_digits(date.substr(0, a)) ||
        !all_digits(date.substr(a + 1, b - a - 1)) || !all_digits(date.substr(b + 1))) {
      return false;
    }
  }
  return true;
}

// Why the spool is not one a run of this server wrote with these categories,
// or empty when it is.
std::string untrusted_spool(RunContext& ctx, const Spool& spool) {
  for (const SpooledArchive& a : spool.archives) {
    if (a.begun) {
      const Category* cat = nullptr;
      for (const CategorySlot c : ctx.loaded_slots()) {
        if (is_writer_temp(ctx.category(c).path_dir, a.temp)) {
          cat = &ctx.category(c);
          break;
        }
      }
      if (!cat) return "a temporary file outside the archive directories";
      continue;
    }
    const Category* cat = archive_directory(ctx, a.path);
    if (!cat) return "an archive outside the archive directories";
    // Empty: a file that had no name until it took its own.
    if (!a.temp.empty() && !is_writer_temp(cat->path_dir, a.temp)) {
      return "a temporary file that is not the writer's";
    }
  }
  for (const ReportEntry& line : spool.lines) {
    if (line.category < 0 || line.category > ctx.last_slot().number())
      return "a line of no category";
    if (!is_report_text(line.text)) return "a line holding a control byte";
  }
  for (const SpooledMark& m : spool.marks) {
    if (m.offset < 0) return "a mark before the host's directory";
  }
  if (spool.delivering && (spool.import_length < 0 || !blocks_of_lines(ctx, spool))) {
    return "blocks not made of its lines";
  }
  return {};
}

}  // namespace

Stop recover_spool(ArchiveRun& run) {
  RunContext& ctx = run.ctx;
  SpoolWriter& writer = run.spool;
  Platform& platform = ctx.platform;
  Spool spool;
  if (!read_spool(platform, spool)) {
    // There, but not to be read: this run would write over it.
    if (platform.file_exists(kSpoolFile)) return stop_own_file(ctx, kSpoolFile, platform.last_error());
    return Stop::kGoOn;
  }
  run.found_unfinished = true;
  // Only what a run writes is acted on. Anything else is kept aside as it
  // is, and the checkpoint stays where it was: the scan takes up again every
  // message the spool told of, none lost.
  if (const std::string why = untrusted_spool(ctx, spool); !why.empty()) {
    const std::string kept_as = set_aside(ctx, kSpoolFile, "VOXTSPL", why);
    if (kept_as.empty()) return stop_own_file(ctx, kSpoolFile, 0);
    tell(ctx, spool.committed ? "its report lines are not delivered; " + kept_as + " holds them"
                              : std::string("the checkpoint stays where it was; this run takes up"
                                            " again every message it told of"));
    return Stop::kGoOn;
  }
  // A run killed before its checkpoint: this run's scan starts where that one
  // did, passes over the messages it finished and reports what it did.
  // An archive announced and not cancelled took its name, or is given it now
  // (the run was killed just before); its line stands.
  // A purge announced was done, or is done now: the spool may tell its
  // message finished, which this run passes over. One whose name a later
  // archive has taken already was done before it.
  std::vector<bool> purged(spool.purges.size(), false);
  for (std::size_t i = 0; i < spool.purges.size(); ++i) {
    const std::string& path = spool.purges[i];
    bool taken = false;
    for (const SpooledArchive& a : spool.archives) {
      taken = taken || (a.path == path && !a.cancelled && !a.begun && !a.temp.empty() &&
                        !platform.file_exists(a.temp));
    }
    if (!taken && !spool.committed && archive_directory(ctx, path) &&
        platform.is_plain_file(path)) {
      platform.delete_file(path).ignore_error();
    }
    purged[i] = taken || !platform.file_exists(path);
  }
  std::vector<bool> archived(spool.archives.size(), false);
  for (std::size_t i = 0; i < spool.archives.size(); ++i) {
    const SpooledArchive& a = spool.archives[i];
    if (a.cancelled || a.begun) continue;
    // A temporary name taken again later was renamed away before.
    bool reused = false;
    for (std::size_t j = i + 1; j < spool.archives.size(); ++j)
      reused = reused || spool.archives[j].temp == a.temp;
    if (!spool.committed && !reused && platform.is_plain_file(a.temp)) {
      archived[i] = static_cast<bool>(a.replace ? platform.replace_file(a.temp, a.path)
                                                : platform.rename_file(a.temp, a.path));
    } else {
      archived[i] = spool.committed || platform.file_exists(a.path);
    }
    if (archived[i] && !spool.committed) spool.done.push_back(a.number);
  }
  // A mark announced and not cancelled was made when its record says 'A'.
  std::vector<bool> marked(spool.marks.size(), false);
  if (!spool.marks.empty()) {
    std::unique_ptr<File> dirmes =
        spool.committed ? nullptr : platform.open_file(ctx.host.dirmes_path, "rb");
    for (std::size_t i = 0; i < spool.marks.size(); ++i) {
      const SpooledMark& m = spool.marks[i];
      if (m.cancelled) continue;
      unsigned char rec[kRecordPeek] = {};
      marked[i] = spool.committed ||
                  (dirmes && dirmes->seek(m.offset) &&
                   dirmes->read(reinterpret_cast<char*>(rec), sizeof rec) == sizeof rec &&
                   record_number(rec) == m.number && rec[kOffStatus] == 'A');
      if (marked[i] && !spool.committed) spool.done.push_back(m.number);
    }
  }
  // A move was done when its file is no longer the first of its directory
  // (a move cut short was finished before this): otherwise this run's
  // rebuild moves it, and tells it.
  std::vector<bool> moved(spool.moves.size(), false);
  for (std::size_t i = 0; i < spool.moves.size(); ++i) {
    FoundFile first;
    moved[i] =
        !platform.find_first(spool.moves[i].dir + "*.*", kAttrArchive, first) ||
        !same_blind(first.disk_name.empty() ? first.name : first.disk_name, spool.moves[i].name);
  }
  std::vector<ReportEntry> lines;
  for (std::size_t i = 0; i < spool.lines.size(); ++i) {
    const int a = spool.line_archive[i];
    const int m = spool.line_mark[i];
    const int v = spool.line_move[i];
    const int p = spool.line_purge[i];
    const bool stands = (a < 0 || archived[static_cast<std::size_t>(a)]) &&
                        (m < 0 || marked[static_cast<std::size_t>(m)]) &&
                        (v < 0 || moved[static_cast<std::size_t>(v)]) &&
                        (p < 0 || purged[static_cast<std::size_t>(p)]);
    if (stands) lines.push_back(std::move(spool.lines[i]));
  }
  spool.lines = std::move(lines);
  if (!spool.committed) {
    ctx.report.insert(ctx.report.begin(), spool.lines.begin(), spool.lines.end());
    writer.carry_over(std::move(spool.done));
    return Stop::kGoOn;
  }
  std::int32_t now = 0;
  if (load_checkpoint(platform, now) != CheckpointRead::kLoaded || now != spool.checkpoint) {
    if (const Status saved = save_checkpoint(platform, spool.checkpoint); !saved) {
      return stop_checkpoint_not_written(ctx, saved.error());
    }
  }
  if (!spool.delivering) {
    spool.blocks =
        with_crlf(compose_owner_reports(ctx, {.lines = spool.lines, .of_command_run = false}));
    spool.import_length = import_end(platform, ctx.host.import_path);
    if (!spool.blocks.empty()) {
      int error = add_spool_blocks(platform, spool.import_length, spool.blocks);
      if (error == 0) {
        const Status synced = platform.sync_all();
        if (!synced) error = synced.error() != 0 ? synced.error() : EIO;
      }
      if (error != 0) {
        say_not_flushed(ctx, error);
        return Stop::kFatal;
      }
    }
  }
  if (!spool.blocks.empty() &&
      deliver_blocks(platform, ctx.host.import_path, spool.import_length, spool.blocks) != 0) {
    // Not now: this run's report takes them, and its spool replaces this one.
    show_format(ctx, ctx.message(Text::kImportFileUnopenable), {});
    ctx.report.insert(ctx.report.begin(), spool.lines.begin(), spool.lines.end());
    return Stop::kGoOn;
  }
  // This run's own spool replaces it if it stays.
  if (platform.sync_all()) platform.delete_file(kSpoolFile).ignore_error();
  return Stop::kGoOn;
}

}  // namespace voxt
