// The spool VOXT.SPL: what an archive run must not lose between its scan
// and the owners' import file. Written in the system directory before the
// checkpoint passes the messages, it holds the run's report lines and the
// checkpoint they belong to; before the owners' blocks go into the import
// file, it gets the blocks and the import file's length. A run that finds
// a spool finishes that run's work first: its checkpoint, then the blocks,
// each owner's exactly once.
//
// Records, each checked as a whole (a record cut or torn by a crash ends the
// spool): a type byte, a 4-byte length, the payload, a 4-byte checksum.
#ifndef VOXT_REPORT_SPOOL_H
#define VOXT_REPORT_SPOOL_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "core/services.h"

namespace voxt {

inline constexpr std::string_view kSpoolFile = "VOXT.SPL";

// The temporary file a spool is written in whole, beside it.
std::string spool_temp_path();

// An archive about to take its name, as the spool tells it.
struct SpooledArchive {
  std::int32_t number = 0;
  bool replace = false;  // OUI: over a file of that name
  std::string temp;
  std::string path;
  bool cancelled = false;  // its rename failed
  bool begun = false;      // only its temporary file was announced
};

// A mark about to be written in DIRMES.SYS, as the spool tells it.
struct SpooledMark {
  std::int32_t number = 0;
  std::int64_t offset = 0;  // of the record
  bool cancelled = false;   // its write failed
};

struct Spool {
  std::vector<ReportEntry> lines;
  // For each line, the archive (an index of archives) or the mark (of
  // marks) it tells of, or -1.
  std::vector<int> line_archive;
  std::vector<int> line_mark;
  std::vector<SpooledArchive> archives;
  std::vector<SpooledMark> marks;
  std::vector<std::int32_t> done;  // messages the run finished

  bool committed = false;  // the checkpoint record is there
  std::int32_t checkpoint = 0;
  bool delivering = false;         // the blocks record is there
  std::int64_t import_length = 0;  // of the import file before the blocks
  std::string blocks;              // as the import file takes them (CR LF)
};

// Starts this run's spool with the lines and finished messages a killed run
// left (already in ctx.report and ctx.done_messages); from then on every
// report line and finished message is added as it comes (nothing flushed).
void open_spool(RunContext& ctx);
// Adds one line, or one finished message, to the open spool.
void spool_line(RunContext& ctx, const ReportEntry& line);
void spool_done(RunContext& ctx, std::int32_t number);
// Puts the lines waiting in the buffer on the spool, after a step the next
// run would not do again (a file deleted): a kill then loses none of them.
void spool_settle(RunContext& ctx);
// Before an archive's temporary file is created.
void spool_temp(RunContext& ctx, std::int32_t number, const std::string& temp);
// Before the archive temp takes its name path: the rename and the line that
// tells of it (or none), in one record, so that a run killed on either side
// of the rename is finished by the next one without archiving it again.
void spool_archive(RunContext& ctx, std::int32_t number, const std::string& temp,
                   const std::string& path, bool replace, const ReportEntry* line);
// Before the mark of number's record at offset in DIRMES.SYS, with its line.
void spool_mark(RunContext& ctx, std::int32_t number, std::int64_t offset, const ReportEntry* line);
// The rename or the mark announced for number failed.
void spool_cancel(RunContext& ctx, std::int32_t number);

// Reads VOXT.SPL up to its first damaged record. False when there is none,
// or when it cannot be opened or read whole.
bool read_spool(Platform& platform, Spool& spool);
// Creates VOXT.SPL with the lines and the checkpoint (nothing flushed).
// 0, or the errno-like code of the failure (the spool is then removed).
int write_spool(Platform& platform, const std::vector<ReportEntry>& lines, std::int32_t checkpoint);
// Adds the blocks record (nothing flushed). 0, or the errno-like code.
int add_spool_blocks(Platform& platform, std::int64_t import_length, std::string_view blocks);
// The record bytes of a spool, for tests.
std::string spool_record(char type, std::string_view payload);

// The end of the scan: spools the run's lines (if any) with next, and
// prepares the checkpoint next beside VOXT.SRV; or stops the run.
Stop prepare_commit(RunContext& ctx, std::int32_t next);
// The end of the archive run, after the index rebuilds: the owners' blocks
// (LF line ends, as compose_owner_reports gives them) join the spool, one
// flush takes archives, marks, indexes and spool to disk, the checkpoint is
// put in force, the blocks go into the import file, a second flush, and the
// spool goes. kFatal when the disk refused a flush or the checkpoint.
Stop commit_archive_run(RunContext& ctx, const std::string& blocks);
// At the start of an archive run: finishes what a run that left a spool did
// not (its checkpoint, its blocks). Lines that cannot be delivered now, and
// those of a run killed before its checkpoint, are taken into this run's
// report, and that run's finished messages into ctx.done_messages; or stops
// the run.
Stop recover_spool(RunContext& ctx);
// The import file's bytes as they will be after blocks go in at at: already
// there (0), or appended now (0); errno-like otherwise, the file as it was.
int deliver_blocks(Platform& platform, const std::string& import_path, std::int64_t at,
                   std::string_view blocks);

}  // namespace voxt

#endif  // VOXT_REPORT_SPOOL_H
