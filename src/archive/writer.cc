#include "archive/writer.h"

#include <unistd.h>

#include "archive/archive_steps.h"
#include "archive/naming.h"
#include "archive/purge.h"
#include "archive/stamp.h"
#include "index/index_name.h"
#include "report/report_table.h"
#include "server/name_lists.h"
#include "server/services.h"

namespace voxt {

namespace {

constexpr std::size_t kChunkLimit = 81;

// A free temporary name in dir, unique to this process.
std::string temp_path(RunContext& ctx, const std::string& dir) {
  const std::string stem = dir + std::string(kTempPrefix) + std::to_string(getpid()) + ".";
  for (int k = 0;; ++k) {
    std::string path = stem + std::to_string(k);
    if (!ctx.platform.file_exists(path)) return path;
  }
}

// The name leaves the list unless a file of that name is still there (in OUI
// mode an earlier file survives a replacement that did not happen).
void release_name(RunContext& ctx, const ArchiveWork& work, int c, const std::string& path) {
  if (!ctx.platform.file_exists(path)) {
    drop_directory_name(ctx, work.archive_name, c);
  }
}

void report_not_created(RunContext& ctx, const ArchiveWork& work, int c) {
  add_report_line(ctx, work.archive_name, " ", ctx.message(22), work.message_file_path + "\n",
                  c);
}

// Copies the host text, leaving out the "R:" chunks at its start.
bool copy_text(File& host, File& out) {
  bool skipping = true;
  std::string chunk;
  while (host.read_line(chunk, kChunkLimit)) {
    if (skipping && chunk.size() >= 2 && chunk[0] == 'R' && chunk[1] == ':') continue;
    skipping = false;
    if (!out.write(chunk)) return false;
  }
  // A read error would otherwise archive the message cut short.
  return !host.error();
}

}  // namespace

void build_message_file_path(RunContext& ctx, ArchiveWork& work, int c) {
  trace_step(ctx, 8);
  const std::string& d = ctx.host.mail_dir;
  std::string copy = d;
  for (char& ch : copy) {
    if (ch == '\\') ch = '/';
  }
  std::string s;
  if (!index_name(ctx, copy, 0, s)) {
    s.clear();
  }
  const std::int32_t n = work.record.msg_number;
  const std::string digits = std::to_string(n);
  std::string prefix;
  if (n >= 100000) {
    prefix = "M_";
  } else if (n >= 10000) {
    prefix = "M_0";
  } else if (n >= 1000) {
    prefix = "M_00";
  } else if (n >= 100) {
    prefix = "M_000";
  } else {
    add_report_line(ctx, digits, " ", ctx.message(10), "\n", c);
  }
  work.message_file_path = d + s + digits.back() + "\\" + prefix + digits + ".MES";
}

int archive_message(RunContext& ctx, ArchiveWork& work, int c) {
  trace_step(ctx, 26);
  build_message_file_path(ctx, work, c);
  auto host = ctx.platform.open_file(work.message_file_path, "r+t");
  if (!host) {
    report_failure(ctx, work.message_file_path, ctx.message(39), c);
    return 0;
  }
  if (name_list(ctx, c).empty()) {
    purge_directory(ctx, c);
  }
  if (name_archive(ctx, work, c) == 0) {
    write_archive(ctx, work, c, *host);
  }
  host->close();
  return 1;
}

void write_archive(RunContext& ctx, ArchiveWork& work, int c, File& host) {
  trace_step(ctx, 19);
  const Category& cat = ctx.categories[static_cast<std::size_t>(c)];
  const std::string path = cat.path_dir + work.archive_name;
  // The archive is written under a temporary name and takes its own name only
  // once complete and large enough: a failed or too small archive never
  // stands under an archive name, nor costs an earlier file its content.
  const std::string temp = temp_path(ctx, cat.path_dir);
  auto out = ctx.platform.open_file(temp, "w+t");
  if (!out) {
    report_not_created(ctx, work, c);
    return;
  }
  bool ok = out->write(work.title_copy + "\n");
  ok = ok && out->write("from  " + work.record.origin_id + "  by  " + work.record.sender + "\n");
  ok = ok && copy_text(host, *out);
  // Sized before it takes its name; stamped after, since a rename may give
  // the file a new time (a FAT volume through FUSE does).
  const std::int64_t size = ok ? out->length() : -1;
  ok = out->close() && ok && size >= 0;
  if (!ok) {
    ctx.platform.delete_file(temp);
    release_name(ctx, work, c, path);
    report_not_created(ctx, work, c);
    return;
  }

  if (size <= ctx.min_archive_size) {
    ++ctx.tally.small_dropped;
    ctx.platform.delete_file(temp);
    release_name(ctx, work, c, path);
    return;
  }

  const int moved = cat.overwrite_mode == kModeOui ? ctx.platform.replace_file(temp, path)
                                                   : ctx.platform.rename_file(temp, path);
  if (moved != 0) {
    ctx.platform.delete_file(temp);
    report_not_created(ctx, work, c);
    return;
  }
  stamp_file(ctx, path);
  ++ctx.tally.archived;

  const std::string size_text = std::to_string(size);
  std::string title = work.record.title.substr(0, 38);
  add_report_line(ctx, work.archive_name, size_text, "- > ", title + "\n", c);
}

}  // namespace voxt
