// The archive run's spool VOXT.SPL as the run writes it, line by line, so
// that a killed run leaves the line of everything it did. A run that finds
// a spool finishes that run's work first (archive/spool_recovery.h): its
// checkpoint, then the blocks, each owner's exactly once.
#ifndef VOXT_REPORT_SPOOL_WRITER_H
#define VOXT_REPORT_SPOOL_WRITER_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/run_context.h"

namespace voxt {

// The spool of one archive run while it is written. Every call but open()
// is a no-op on a spool that is not open: the run then writes it whole at
// the end (archive/commit).
class SpoolWriter {
 public:
  // Starts this run's spool with the lines and finished messages a killed
  // run left (report, and carry_over()); from then on every report line and
  // finished message is added as it comes (nothing flushed).
  void open(Platform& platform, const std::vector<ReportEntry>& report);
  // The messages a killed run finished, which this run passes over.
  void carry_over(std::vector<std::int32_t> done) { done_messages_ = std::move(done); }
  const std::vector<std::int32_t>& done_messages() const { return done_messages_; }

  bool is_open() const { return file_ != nullptr; }
  // A write to it failed, or it never opened: written whole at the end.
  bool broken() const { return broken_; }
  // Closes the open spool; false when the close failed. Closed either way.
  bool close();
  // Lets the spool go unclosed: the end of the run writes it whole, or a
  // stop leaves it as it is on disk.
  void drop();

  // Adds one line, or one finished message.
  void line(const ReportEntry& line);
  void done(std::int32_t number);
  // Puts the lines waiting in the buffer on the spool, after a step the next
  // run would not do again (a file deleted): a kill then loses none of them.
  void settle();
  // Before an archive's temporary file is created.
  void temp(std::int32_t number, const std::string& temp);
  // Before the archive temp takes its name path: the rename and the line
  // that tells of it (or none), in one record, so that a run killed on
  // either side of the rename is finished by the next one without archiving
  // it again. named_later: the rename waits for the end of the scan, after
  // put_waiting(); till then the record may wait in the buffer (a kill that
  // loses it leaves a temporary file the next run deletes, and the message
  // to archive again).
  void archive(std::int32_t number, const std::string& temp, const std::string& path,
               bool replace, const ReportEntry* line, bool named_later = false);
  // Puts every record waiting in the buffer on the spool: before the flush
  // that makes the archives they announce durable, ahead of their renames.
  void put_waiting();
  // Before the mark of number's record at offset in DIRMES.SYS, with its line.
  void mark(std::int32_t number, std::int64_t offset, const ReportEntry* line);
  // Before the index rebuild moves name (as dir's listing gives it) behind
  // the index, with the line that tells of it: the next run keeps the line
  // when it finds the file no longer first.
  void move(const std::string& dir, const std::string& name, const ReportEntry& line);
  // Before the purge deletes path, with the line that tells of it: the next
  // run keeps the line when it finds the file gone.
  void purge(const std::string& path, const ReportEntry& line);
  // The rename or the mark announced for number failed.
  void cancel(std::int32_t number);
  // The end of the scan: the checkpoint that passes the spooled messages.
  // Every line after it goes at once: no message is done again past it.
  void checkpoint(std::int32_t checkpoint);

 private:
  void put(const std::string& records, bool may_wait = false);

  std::unique_ptr<File> file_;
  bool broken_ = false;
  // Records not yet written; among them, lines of the message at hand.
  std::string waiting_;
  bool lines_waiting_ = false;
  bool past_checkpoint_ = false;
  std::vector<std::int32_t> done_messages_;
};

}  // namespace voxt

#endif  // VOXT_REPORT_SPOOL_WRITER_H
