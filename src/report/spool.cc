#include "report/spool.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <set>

#include "archive/checkpoint.h"
#include "core/diagnostics.h"
#include "core/services.h"
#include "index/index_name.h"
#include "platform/text.h"
#include "report/owner_reports.h"

namespace voxt {

namespace {

constexpr char kLine = 'L';
constexpr char kDone = 'M';
constexpr char kArchive = 'A';
constexpr char kCancel = 'X';
constexpr char kMark = 'S';
constexpr char kTemp = 'T';
// The head of a DIRMES.SYS record: type, status, number.
constexpr std::size_t kSpoolRecordPeek = 6;
constexpr char kCheckpoint = 'C';
constexpr char kBlocks = 'D';
constexpr char kMove = 'V';
constexpr char kPurge = 'P';
// No record of a run comes near this: 500 lines, 20 blocks of them.
constexpr std::uint32_t kMaxRecord = 16u << 20;

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

std::uint32_t get32(std::string_view in, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

// FNV-1a: enough to tell a whole record from a torn one.
std::uint32_t checksum(std::string_view bytes) {
  std::uint32_t h = 2166136261u;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

int write_records(Platform& platform, std::string_view path, std::string_view records,
                  const char* mode) {
  std::unique_ptr<File> file = platform.open_own_file(path, mode);
  if (!file) return platform.last_error() != 0 ? platform.last_error() : EIO;
  const Status written = file->write(records);
  const bool ok = file->flush() && written;
  const int error = ok ? 0 : (file->error_code() != 0 ? file->error_code() : EIO);
  if (!file->close() && ok) return file->error_code() != 0 ? file->error_code() : EIO;
  return error;
}

}  // namespace

std::string spool_temp_path() { return std::string(kTempPrefix) + std::string(kSpoolFile); }

std::string spool_record(char type, std::string_view payload) {
  std::string rec(1, type);
  put32(rec, static_cast<std::uint32_t>(payload.size()));
  rec.append(payload);
  put32(rec, checksum(rec));
  return rec;
}

bool read_spool(Platform& platform, Spool& spool) {
  spool = Spool{};
  std::unique_ptr<File> file = platform.open_own_file(kSpoolFile, "rb");
  if (!file) return false;
  std::string bytes;
  char buf[8192];
  for (std::size_t got; (got = file->read(buf, sizeof buf)) > 0;) bytes.append(buf, got);
  file->close().ignore_error();
  // Part of it is no spool: what was not read would be lost with it.
  if (file->error()) return false;
  std::size_t pos = 0;
  while (bytes.size() - pos >= 9) {
    const std::uint32_t length = get32(bytes, pos + 1);
    if (length > kMaxRecord || bytes.size() - pos - 9 < length) break;
    const std::string_view whole = std::string_view(bytes).substr(pos, 5 + length);
    if (get32(bytes, pos + 5 + length) != checksum(whole)) break;
    const std::string_view payload = whole.substr(5);
    const char type = whole[0];
    if (type == kDone && payload.size() == 4 && !spool.committed) {
      spool.done.push_back(static_cast<std::int32_t>(get32(payload, 0)));
    } else if (type == kArchive && payload.size() >= 11 && !spool.committed) {
      SpooledArchive a;
      a.number = static_cast<std::int32_t>(get32(payload, 0));
      const auto flags = static_cast<unsigned char>(payload[4]);
      a.replace = (flags & 1u) != 0;
      const std::size_t temp_len =
          static_cast<unsigned char>(payload[5]) |
          (static_cast<std::size_t>(static_cast<unsigned char>(payload[6])) << 8);
      if (payload.size() < 11 + temp_len) break;
      a.temp = std::string(payload.substr(7, temp_len));
      std::size_t at = 7 + temp_len;
      const std::size_t path_len =
          static_cast<unsigned char>(payload[at]) |
          (static_cast<std::size_t>(static_cast<unsigned char>(payload[at + 1])) << 8);
      at += 2;
      if (payload.size() < at + path_len + 2) break;
      a.path = std::string(payload.substr(at, path_len));
      at += path_len;
      spool.archives.push_back(a);
      if ((flags & 2u) != 0) {
        const auto category = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<unsigned char>(payload[at]) |
                                       (static_cast<unsigned char>(payload[at + 1]) << 8)));
        spool.lines.push_back(ReportEntry{category, std::string(payload.substr(at + 2))});
        spool.line_archive.push_back(static_cast<int>(spool.archives.size()) - 1);
        spool.line_mark.push_back(-1);
        spool.line_move.push_back(-1);
        spool.line_purge.push_back(-1);
      }
    } else if (type == kMark && payload.size() >= 14 && !spool.committed) {
      SpooledMark m;
      m.number = static_cast<std::int32_t>(get32(payload, 0));
      const std::uint64_t low = get32(payload, 4), high = get32(payload, 8);
      m.offset = static_cast<std::int64_t>(low | (high << 32));
      spool.marks.push_back(m);
      if (payload.size() > 14) {  // with its line
        const auto category = static_cast<std::int16_t>(
            static_cast<std::uint16_t>(static_cast<unsigned char>(payload[12]) |
                                       (static_cast<unsigned char>(payload[13]) << 8)));
        spool.lines.push_back(ReportEntry{category, std::string(payload.substr(14))});
        spool.line_archive.push_back(-1);
        spool.line_mark.push_back(static_cast<int>(spool.marks.size()) - 1);
        spool.line_move.push_back(-1);
        spool.line_purge.push_back(-1);
      }
    } else if (type == kTemp && payload.size() >= 4 && !spool.committed) {
      SpooledArchive a;
      a.number = static_cast<std::int32_t>(get32(payload, 0));
      a.temp = std::string(payload.substr(4));
      a.begun = true;
      spool.archives.push_back(a);
    } else if (type == kCancel && payload.size() == 4 && !spool.committed) {
      const auto number = static_cast<std::int32_t>(get32(payload, 0));
      for (SpooledArchive& a : spool.archives)
        if (a.number == number) a.cancelled = true;
      for (SpooledMark& m : spool.marks)
        if (m.number == number) m.cancelled = true;
    } else if (type == kLine && payload.size() >= 2 && !spool.delivering) {
      const auto category = static_cast<std::int16_t>(static_cast<std::uint16_t>(
          static_cast<unsigned char>(payload[0]) | (static_cast<unsigned char>(payload[1]) << 8)));
      spool.lines.push_back(ReportEntry{category, std::string(payload.substr(2))});
      spool.line_archive.push_back(-1);
      spool.line_mark.push_back(-1);
      spool.line_move.push_back(-1);
      spool.line_purge.push_back(-1);
    } else if (type == kMove && payload.size() >= 6 && spool.committed && !spool.delivering) {
      // Category, then the directory and the name, each with its length.
      const auto category = static_cast<std::int16_t>(static_cast<std::uint16_t>(
          static_cast<unsigned char>(payload[0]) | (static_cast<unsigned char>(payload[1]) << 8)));
      std::size_t at = 2;
      std::string parts[2];
      bool complete = true;
      for (std::string& part : parts) {
        if (payload.size() < at + 2) {
          complete = false;
          break;
        }
        const std::size_t n =
            static_cast<unsigned char>(payload[at]) |
            (static_cast<std::size_t>(static_cast<unsigned char>(payload[at + 1])) << 8);
        at += 2;
        if (payload.size() < at + n) {
          complete = false;
          break;
        }
        part = std::string(payload.substr(at, n));
        at += n;
      }
      if (!complete) break;
      spool.moves.push_back(SpooledMove{parts[0], parts[1]});
      spool.lines.push_back(ReportEntry{category, std::string(payload.substr(at))});
      spool.line_archive.push_back(-1);
      spool.line_mark.push_back(-1);
      spool.line_move.push_back(static_cast<int>(spool.moves.size()) - 1);
      spool.line_purge.push_back(-1);
    } else if (type == kPurge && payload.size() >= 4 && !spool.committed) {
      // Category, the path with its length, then the line.
      const auto category = static_cast<std::int16_t>(static_cast<std::uint16_t>(
          static_cast<unsigned char>(payload[0]) | (static_cast<unsigned char>(payload[1]) << 8)));
      const std::size_t n = static_cast<unsigned char>(payload[2]) |
                            (static_cast<std::size_t>(static_cast<unsigned char>(payload[3])) << 8);
      if (payload.size() < 4 + n) break;
      spool.purges.emplace_back(payload.substr(4, n));
      spool.lines.push_back(ReportEntry{category, std::string(payload.substr(4 + n))});
      spool.line_archive.push_back(-1);
      spool.line_mark.push_back(-1);
      spool.line_move.push_back(-1);
      spool.line_purge.push_back(static_cast<int>(spool.purges.size()) - 1);
    } else if (type == kCheckpoint && payload.size() == 4 && !spool.committed) {
      spool.committed = true;
      spool.checkpoint = static_cast<std::int32_t>(get32(payload, 0));
    } else if (type == kBlocks && payload.size() >= 8 && spool.committed && !spool.delivering) {
      spool.delivering = true;
      const std::uint64_t low = get32(payload, 0), high = get32(payload, 4);
      spool.import_length = static_cast<std::int64_t>(low | (high << 32));
      spool.blocks = std::string(payload.substr(8));
    } else {
      break;  // out of order: what follows is not to be trusted
    }
    pos += 9 + length;
  }
  return true;
}

namespace {

std::string line_record(const ReportEntry& line) {
  std::string payload;
  const auto category = static_cast<std::uint16_t>(line.category);
  payload.push_back(static_cast<char>(category & 0xFFu));
  payload.push_back(static_cast<char>((category >> 8) & 0xFFu));
  payload += line.text;
  return spool_record(kLine, payload);
}

std::string number_record(char type, std::int32_t number) {
  std::string payload;
  put32(payload, static_cast<std::uint32_t>(number));
  return spool_record(type, payload);
}

// Puts records on the open spool, as far as the system: a kill loses none.
// Records that may wait (a line, a finished message) stay in the buffer
// until the next record that must not: whatever a kill loses of them, the
// next run does again, and nothing it told of was done.
void to_open_spool(RunContext& ctx, const std::string& records, bool may_wait = false) {
  if (!ctx.spool) return;
  bool ok = static_cast<bool>(ctx.spool->write(records));
  if (ok && !may_wait) {
    ok = static_cast<bool>(ctx.spool->flush());
    ctx.spool_lines_waiting = false;
  }
  if (!ok) {
    ctx.spool.reset();
    ctx.spool_broken = true;
  }
}

}  // namespace

void open_spool(RunContext& ctx) {
  std::string records;
  for (const ReportEntry& line : ctx.report) records += line_record(line);
  for (const std::int32_t n : ctx.done_messages) records += number_record(kDone, n);
  if (records.empty()) {
    ctx.spool = ctx.platform.open_own_file(kSpoolFile, "wb");
  } else {
    // What a killed run left is carried over whole or not at all: a run
    // killed in turn while it starts its spool loses none of it.
    const std::string temp = spool_temp_path();
    if (write_records(ctx.platform, temp, records, "wb") == 0 &&
        ctx.platform.replace_file(temp, kSpoolFile)) {
      ctx.spool = ctx.platform.open_own_file(kSpoolFile, "ab");
    } else {
      ctx.platform.delete_file(temp).ignore_error();
    }
  }
  ctx.spool_broken = !ctx.spool;
}

void spool_line(RunContext& ctx, const ReportEntry& line) {
  if (!ctx.spool) return;
  // Past the scan (the checkpoint record is there) no message is done
  // again: a line goes at once.
  const bool may_wait = !ctx.commit_pending;
  to_open_spool(ctx, line_record(line), may_wait);
  ctx.spool_lines_waiting = may_wait;
}

void spool_settle(RunContext& ctx) {
  if (ctx.spool && ctx.spool_lines_waiting) to_open_spool(ctx, {});
}

void spool_done(RunContext& ctx, std::int32_t number) {
  // A message whose lines are spooled is done with them in one write: the
  // next run neither loses them nor tells them twice. One that left no line
  // may wait: an archive's own record tells it was done.
  if (ctx.spool) to_open_spool(ctx, number_record(kDone, number), !ctx.spool_lines_waiting);
}

void spool_archive(RunContext& ctx, std::int32_t number, const std::string& temp,
                   const std::string& path, bool replace, const ReportEntry* line) {
  if (!ctx.spool) {
    if (line) spool_line(ctx, *line);  // no spool: nothing to say, or written whole later
    return;
  }
  std::string payload;
  put32(payload, static_cast<std::uint32_t>(number));
  payload.push_back(static_cast<char>((replace ? 1 : 0) | (line ? 2 : 0)));
  for (const std::string* part : {&temp, &path}) {
    payload.push_back(static_cast<char>(part->size() & 0xFFu));
    payload.push_back(static_cast<char>((part->size() >> 8) & 0xFFu));
    payload += *part;
  }
  const auto category = static_cast<std::uint16_t>(line ? line->category : 0);
  payload.push_back(static_cast<char>(category & 0xFFu));
  payload.push_back(static_cast<char>((category >> 8) & 0xFFu));
  if (line) payload += line->text;
  to_open_spool(ctx, spool_record(kArchive, payload));
}

void spool_mark(RunContext& ctx, std::int32_t number, std::int64_t offset,
                const ReportEntry* line) {
  if (!ctx.spool) return;
  std::string payload;
  put32(payload, static_cast<std::uint32_t>(number));
  const auto at = static_cast<std::uint64_t>(offset);
  put32(payload, static_cast<std::uint32_t>(at & 0xFFFFFFFFu));
  put32(payload, static_cast<std::uint32_t>(at >> 32));
  const auto category = static_cast<std::uint16_t>(line ? line->category : 0);
  payload.push_back(static_cast<char>(category & 0xFFu));
  payload.push_back(static_cast<char>((category >> 8) & 0xFFu));
  if (line) payload += line->text;
  to_open_spool(ctx, spool_record(kMark, payload));
}

void spool_move(RunContext& ctx, const std::string& dir, const std::string& name,
                const ReportEntry& line) {
  if (!ctx.spool) return;
  std::string payload;
  const auto category = static_cast<std::uint16_t>(line.category);
  payload.push_back(static_cast<char>(category & 0xFFu));
  payload.push_back(static_cast<char>((category >> 8) & 0xFFu));
  for (const std::string* part : {&dir, &name}) {
    payload.push_back(static_cast<char>(part->size() & 0xFFu));
    payload.push_back(static_cast<char>((part->size() >> 8) & 0xFFu));
    payload += *part;
  }
  payload += line.text;
  to_open_spool(ctx, spool_record(kMove, payload));
}

void spool_purge(RunContext& ctx, const std::string& path, const ReportEntry& line) {
  if (!ctx.spool) return;
  std::string payload;
  const auto category = static_cast<std::uint16_t>(line.category);
  payload.push_back(static_cast<char>(category & 0xFFu));
  payload.push_back(static_cast<char>((category >> 8) & 0xFFu));
  payload.push_back(static_cast<char>(path.size() & 0xFFu));
  payload.push_back(static_cast<char>((path.size() >> 8) & 0xFFu));
  payload += path;
  payload += line.text;
  to_open_spool(ctx, spool_record(kPurge, payload));
}

void spool_temp(RunContext& ctx, std::int32_t number, const std::string& temp) {
  if (!ctx.spool) return;
  std::string payload;
  put32(payload, static_cast<std::uint32_t>(number));
  payload += temp;
  to_open_spool(ctx, spool_record(kTemp, payload));
}

void spool_cancel(RunContext& ctx, std::int32_t number) {
  if (ctx.spool) to_open_spool(ctx, number_record(kCancel, number));
}

int write_spool(Platform& platform, const std::vector<ReportEntry>& lines,
                std::int32_t checkpoint) {
  std::string records;
  for (const ReportEntry& line : lines) records += line_record(line);
  records += number_record(kCheckpoint, checkpoint);
  // Whole or nothing over a spool a run could not deliver: its lines are
  // among these.
  const std::string temp = spool_temp_path();
  int error = write_records(platform, temp, records, "wb");
  if (error == 0 && !platform.replace_file(temp, kSpoolFile)) {
    error = platform.last_error() != 0 ? platform.last_error() : EIO;
  }
  if (error != 0) platform.delete_file(temp).ignore_error();
  return error;
}

int add_spool_blocks(Platform& platform, std::int64_t import_length, std::string_view blocks) {
  std::string payload;
  const auto length = static_cast<std::uint64_t>(import_length);
  put32(payload, static_cast<std::uint32_t>(length & 0xFFFFFFFFu));
  put32(payload, static_cast<std::uint32_t>(length >> 32));
  payload.append(blocks);
  return write_records(platform, kSpoolFile, spool_record(kBlocks, payload), "ab");
}

namespace {

constexpr char kCtrlZ = 0x1A;

int error_of(Platform& platform) {
  return platform.last_error() != 0 ? platform.last_error() : EIO;
}

void say_not_flushed(RunContext& ctx, int error) {
  show_text(ctx, "VOXT : ecriture sur disque impossible (" + error_words(error) +
                     "), point de reprise non avance ; repris a la prochaine execution\n");
}

// The blocks are in the import file: once they are on disk the spool goes.
// A flush or a removal that fails leaves it for the next run, which finds
// them delivered; the run says so and fails.
Stop remove_delivered_spool(RunContext& ctx) {
  Platform& platform = ctx.platform;
  if (!platform.sync_all()) {
    say_not_flushed(ctx, error_of(platform));
    return Stop::kFatal;
  }
  if (!platform.delete_file(kSpoolFile)) {
    show_text(ctx, "VOXT : VOXT.SPL non efface (" + error_words(error_of(platform)) +
                       ") ; repris a la prochaine execution\n");
    return Stop::kFatal;
  }
  return Stop::kGoOn;
}

// The checkpoint could not be prepared or put in force: the spool, which
// holds it with the run's lines, stays for the next run to finish the work.
Stop stop_checkpoint_not_written(RunContext& ctx, int error) {
  if (error == 0) error = EIO;
  show_text(ctx, "VOXT : point de reprise VOXT.SRV non ecrit (" + error_words(error) +
                     ") ; VOXT.SPL le garde, repris a la prochaine execution\n");
  tell_checkpoint_not_written(ctx, checkpoint_temp_path(), error);
  return Stop::kFatal;
}

}  // namespace

std::string with_crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::int64_t import_end(Platform& platform, const std::string& import_path) {
  std::unique_ptr<File> file = platform.open_own_file(import_path, "rb");
  if (!file) return 0;
  const std::int64_t length = file->length();
  if (length <= 0) return 0;
  char last = 0;
  if (file->seek(length - 1) && file->read(&last, 1) == 1 && last == kCtrlZ) return length - 1;
  return length;
}

int deliver_blocks(Platform& platform, const std::string& import_path, std::int64_t at,
                   std::string_view blocks) {
  // Appending, created when missing: what is there is never written over.
  std::unique_ptr<File> file = platform.open_own_file(import_path, "a+b");
  if (!file) return error_of(platform);
  std::int64_t length = file->length();
  if (length < 0) return error_of(platform);
  const auto size = static_cast<std::int64_t>(blocks.size());
  if (length > at && at >= 0) {
    std::string there(static_cast<std::size_t>(std::min(length - at, size)), '\0');
    if (!file->seek(at) || file->read(there.data(), there.size()) != there.size()) {
      return file->error_code() != 0 ? file->error_code() : EIO;
    }
    if (length >= at + size && there == blocks) return 0;  // a run delivered them
    // A delivery cut short: its part goes, the whole comes again.
    if (blocks.substr(0, there.size()) == there && file->truncate(at)) length = at;
  }
  if (length > 0) {
    char last = 0;
    if (file->seek(length - 1) && file->read(&last, 1) == 1 && last == kCtrlZ &&
        file->truncate(length - 1)) {
      --length;
    }
  }
  const Status written = file->write(blocks);
  if (!(file->flush() && written)) {
    const int error = file->error_code() != 0 ? file->error_code() : EIO;
    file->truncate(length).ignore_error();  // the host may read the file at any time: no cut block
    return error;
  }
  if (!file->close()) return file->error_code() != 0 ? file->error_code() : EIO;
  return 0;
}

Stop prepare_commit(RunContext& ctx, std::int32_t next) {
  Platform& platform = ctx.platform;
  if (ctx.spool) {
    to_open_spool(ctx, number_record(kCheckpoint, next));
  }
  bool kept = ctx.spool != nullptr;  // a spool holds the checkpoint
  if (!ctx.spool && (!ctx.report.empty() || ctx.spool_broken)) {
    if (!ctx.report.empty() && write_spool(platform, ctx.report, next) != 0) {
      return stop_missing_file(ctx, kSpoolFile);
    }
    kept = !ctx.report.empty();
    if (ctx.report.empty()) platform.delete_file(kSpoolFile).ignore_error();
  }
  // A checkpoint that stays where it was is not written again: the file
  // says it already, whenever the run stops.
  ctx.commit_checkpoint_moves = !checkpoint_holds(platform, next);
  int error = 0;
  if (ctx.commit_checkpoint_moves && !prepare_checkpoint(platform, next, &error)) {
    // The spool carries the checkpoint instead: the next run puts it in
    // force before anything else, archives nothing again and delivers the
    // lines once. Even with no line, it says the messages are done.
    ctx.spool.reset();
    if (!kept) kept = write_spool(platform, ctx.report, next) == 0;
    // What it passes goes to disk before this run gives up.
    if (kept) platform.sync_all().ignore_error();
    return stop_checkpoint_not_written(ctx, error);
  }
  ctx.commit_pending = true;
  ctx.commit_checkpoint = next;
  return Stop::kGoOn;
}

namespace {

// Nothing to finish from a killed run, the checkpoint where it was, no line,
// no record reached a category (no archive, no mark) and no index rebuilt:
// what the run wrote is its own bookkeeping, which the next run needs
// neither way.
bool changed_nothing(const RunContext& ctx, const std::string& blocks) {
  if (ctx.found_unfinished || ctx.commit_checkpoint_moves || !blocks.empty() ||
      !ctx.report.empty() || !ctx.done_messages.empty() || ctx.scan_changed) {
    return false;
  }
  for (int c = 0; c <= ctx.last_slot(); ++c) {
    if (ctx.category(c).index_needed) return false;
  }
  return true;
}

}  // namespace

Stop commit_archive_run(RunContext& ctx, const std::string& blocks) {
  if (!ctx.commit_pending) return Stop::kGoOn;
  ctx.commit_pending = false;
  Platform& platform = ctx.platform;
  const bool spooled = ctx.spool != nullptr;
  if (ctx.spool && !ctx.spool->close()) {
    say_not_flushed(ctx, EIO);
    return Stop::kFatal;
  }
  ctx.spool.reset();
  const std::string crlf = with_crlf(blocks);
  const std::int64_t at = crlf.empty() ? 0 : import_end(platform, ctx.host.import_path);
  if (!crlf.empty()) {
    // Lines the index rebuilds added are in the blocks: a spool is needed
    // even when the scan had none.
    int error = spooled || platform.file_exists(kSpoolFile)
                    ? 0
                    : write_spool(platform, ctx.report, ctx.commit_checkpoint);
    if (error == 0) error = add_spool_blocks(platform, at, crlf);
    if (error != 0) {
      say_not_flushed(ctx, error);
      return Stop::kFatal;
    }
  }
  // One flush for all the run wrote; only then does the checkpoint pass it.
  // A run that changed nothing has nothing to put before anything: no
  // flush, which on a busy disk is the longest wait of such a run.
  if (!changed_nothing(ctx, crlf) && !platform.sync_all()) {
    say_not_flushed(ctx, EIO);
    remove_prepared_checkpoint(platform);  // the spool, if any, holds it
    return Stop::kFatal;
  }
  if (ctx.commit_checkpoint_moves && !install_checkpoint(platform)) {
    return stop_checkpoint_not_written(ctx, error_of(platform));
  }
  if (crlf.empty()) {
    platform.delete_file(kSpoolFile).ignore_error();  // no line, or lines for the console only
    return Stop::kGoOn;
  }
  if (deliver_blocks(platform, ctx.host.import_path, at, crlf) != 0) {
    // The spool keeps them: the next run delivers them. Until then the
    // run's work is not done.
    show_format(ctx, ctx.message(Text::kImportFileUnopenable), {});
    return Stop::kFatal;
  }
  // The blocks are on disk before the spool that holds them goes.
  return remove_delivered_spool(ctx);
}

namespace {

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
  for (int c = 1; c <= ctx.last_slot(); ++c) {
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
  for (int c = 1; c <= ctx.last_slot(); ++c) {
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
      for (int c = 1; c <= ctx.last_slot() && !cat; ++c) {
        if (is_writer_temp(ctx.category(c).path_dir, a.temp)) cat = &ctx.category(c);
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
    if (line.category < 0 || line.category > ctx.last_slot()) return "a line of no category";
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

Stop recover_spool(RunContext& ctx) {
  Platform& platform = ctx.platform;
  Spool spool;
  if (!read_spool(platform, spool)) {
    // There, but not to be read: this run would write over it.
    if (platform.file_exists(kSpoolFile)) return stop_own_file(ctx, kSpoolFile, platform.last_error());
    return Stop::kGoOn;
  }
  ctx.found_unfinished = true;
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
      unsigned char rec[kSpoolRecordPeek] = {};
      const std::string_view head(reinterpret_cast<const char*>(rec), sizeof rec);
      marked[i] = spool.committed ||
                  (dirmes && dirmes->seek(m.offset) &&
                   dirmes->read(reinterpret_cast<char*>(rec), sizeof rec) == sizeof rec &&
                   static_cast<std::int32_t>(get32(head, 2)) == m.number && rec[1] == 'A');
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
    // A purge was done when its file is gone: otherwise this run purges it.
    const bool stands = (a < 0 || archived[static_cast<std::size_t>(a)]) &&
                        (m < 0 || marked[static_cast<std::size_t>(m)]) &&
                        (v < 0 || moved[static_cast<std::size_t>(v)]) &&
                        (p < 0 || !platform.file_exists(spool.purges[static_cast<std::size_t>(p)]));
    if (stands) lines.push_back(std::move(spool.lines[i]));
  }
  spool.lines = std::move(lines);
  if (!spool.committed) {
    ctx.report.insert(ctx.report.begin(), spool.lines.begin(), spool.lines.end());
    ctx.done_messages = std::move(spool.done);
    return Stop::kGoOn;
  }
  std::int32_t now = 0;
  if (load_checkpoint(platform, now) != CheckpointRead::kLoaded || now != spool.checkpoint) {
    if (!save_checkpoint(platform, spool.checkpoint)) return stop_checkpoint_not_written(ctx, error_of(platform));
  }
  if (!spool.delivering) {
    std::vector<ReportEntry> run_lines = std::move(ctx.report);
    ctx.report = spool.lines;
    spool.blocks = with_crlf(compose_owner_reports(ctx));
    ctx.report = std::move(run_lines);
    spool.import_length = import_end(platform, ctx.host.import_path);
    if (!spool.blocks.empty()) {
      const int error = add_spool_blocks(platform, spool.import_length, spool.blocks);
      if (error != 0 || !platform.sync_all()) {
        say_not_flushed(ctx, error != 0 ? error : EIO);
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
