#include "report/spool_writer.h"

#include "report/spool_format.h"

namespace voxt {
namespace {

// What may wait is written once this much waits, unless it holds lines of
// the message at hand.
constexpr std::size_t kWaitingLimit = 8192;

}  // namespace

// Puts records on the open spool, as far as the system: a kill loses none.
// Records that may wait (a line, a finished message) stay here until the
// next record that must not: whatever a kill loses of them, the next run
// does again, and nothing it told of was done. A message's lines wait for its
// finished record, whatever else waits: written before it, they would be
// told again by the next run, which does the message again.
void SpoolWriter::put(const std::string& records, bool may_wait) {
  if (!file_) return;
  waiting_ += records;
  if (may_wait && (lines_waiting_ || waiting_.size() < kWaitingLimit)) return;
  const bool ok = file_->write(waiting_) && file_->flush();
  waiting_.clear();
  lines_waiting_ = false;
  if (!ok) {
    file_.reset();
    broken_ = true;
  }
}

void SpoolWriter::open(Platform& platform, const std::vector<ReportEntry>& report) {
  std::string records;
  for (const ReportEntry& line : report) records += spool_line_record(line);
  for (const std::int32_t n : done_messages_) records += spool_done_record(n);
  if (records.empty()) {
    file_ = platform.open_own_file(kSpoolFile, "wb");
  } else {
    // What a killed run left is carried over whole or not at all: a run
    // killed in turn while it starts its spool loses none of it. On disk
    // before it takes the name: the renames the old one told of are done,
    // and a journal may commit the name at any instant.
    const std::string temp = spool_temp_path();
    if (write_spool_records(platform, temp, records, "wb") == 0 && platform.sync_file(temp) &&
        platform.replace_file(temp, kSpoolFile)) {
      file_ = platform.open_own_file(kSpoolFile, "ab");
    } else {
      platform.delete_file(temp).ignore_error();
    }
  }
  broken_ = !file_;
}

bool SpoolWriter::close() {
  const bool closed = !file_ || (file_->write(waiting_) && file_->close());
  waiting_.clear();
  file_.reset();
  return closed;
}

void SpoolWriter::drop() {
  // As a closing file would: what waits goes to the system.
  if (file_ && !waiting_.empty()) file_->write(waiting_).ignore_error();
  waiting_.clear();
  file_.reset();
}

void SpoolWriter::line(const ReportEntry& line) {
  if (!file_) return;
  if (past_checkpoint_) {
    put(spool_line_record(line));
    return;
  }
  // What waits before the message's first line is written first when it is
  // much, so that the message's records go together.
  if (!lines_waiting_ && waiting_.size() >= kWaitingLimit) put({});
  lines_waiting_ = true;
  put(spool_line_record(line), true);
}

void SpoolWriter::settle() {
  if (file_ && lines_waiting_) put({});
}

void SpoolWriter::done(std::int32_t number) {
  // A message whose lines are spooled is done with them in one write: the
  // next run neither loses them nor tells them twice. One that left no line
  // may wait: an archive's own record tells it was done.
  if (file_) put(spool_done_record(number), !lines_waiting_);
}

void SpoolWriter::archive(std::int32_t number, const std::string& temp, const std::string& path,
                          bool replace, const ReportEntry* line, bool named_later) {
  if (file_) put(spool_archive_record(number, temp, path, replace, line), named_later);
}

void SpoolWriter::put_waiting() {
  if (file_) put({});
}

void SpoolWriter::mark(std::int32_t number, std::int64_t offset, const ReportEntry* line) {
  if (file_) put(spool_mark_record(number, offset, line));
}

void SpoolWriter::move(const std::string& dir, const std::string& name,
                       const ReportEntry& line) {
  if (file_) put(spool_move_record(dir, name, line));
}

void SpoolWriter::purge(const std::string& path, const ReportEntry& line) {
  if (file_) put(spool_purge_record(path, line));
}

void SpoolWriter::temp(std::int32_t number, const std::string& temp) {
  if (file_) put(spool_temp_record(number, temp));
}

void SpoolWriter::cancel(std::int32_t number) {
  if (file_) put(spool_cancel_record(number));
}

void SpoolWriter::checkpoint(std::int32_t checkpoint) {
  past_checkpoint_ = true;
  if (file_) put(spool_checkpoint_record(checkpoint));
}

}  // namespace voxt
