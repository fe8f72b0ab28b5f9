// The bytes of the spool VOXT.SPL: what an archive run must not lose between
// its scan and the owners' import file. Written in the system directory
// before the checkpoint passes the messages, it holds the run's report lines
// and the checkpoint they belong to; before the owners' blocks go into the
// import file, it gets the blocks and the import file's length.
//
// Records, each checked as a whole (a record cut or torn by a crash ends the
// spool): a type byte, a 4-byte length, the payload, a 4-byte checksum.
#ifndef VOXT_REPORT_SPOOL_FORMAT_H
#define VOXT_REPORT_SPOOL_FORMAT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_context.h"
#include "platform/platform.h"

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

// A file the index rebuild moves behind the index, as the spool tells it.
struct SpooledMove {
  std::string dir;
  std::string name;
};

struct Spool {
  std::vector<ReportEntry> lines;
  // For each line, the move (of moves) it tells of, or -1; the same for the
  // purge of a file (the paths of purges).
  std::vector<int> line_move;
  std::vector<SpooledMove> moves;
  std::vector<int> line_purge;
  std::vector<std::string> purges;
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

// Reads VOXT.SPL up to its first damaged record. False when there is none,
// or when it cannot be opened or read whole.
bool read_spool(Platform& platform, Spool& spool);
// Creates VOXT.SPL with the lines and the checkpoint (nothing flushed).
// 0, or the errno-like code of the failure (the spool is then removed).
int write_spool(Platform& platform, const std::vector<ReportEntry>& lines, std::int32_t checkpoint);
// Adds the blocks record (nothing flushed). 0, or the errno-like code.
int add_spool_blocks(Platform& platform, std::int64_t import_length, std::string_view blocks);
// Writes records to path opened with mode, and closes it (nothing flushed).
// 0, or the errno-like code.
int write_spool_records(Platform& platform, std::string_view path, std::string_view records,
                        const char* mode);

// The record bytes of a spool, for tests.
std::string spool_record(char type, std::string_view payload);
// The records of each thing a run tells its spool; line is nullptr when
// none goes with it.
std::string spool_line_record(const ReportEntry& line);
std::string spool_done_record(std::int32_t number);
std::string spool_cancel_record(std::int32_t number);
std::string spool_checkpoint_record(std::int32_t checkpoint);
std::string spool_temp_record(std::int32_t number, const std::string& temp);
std::string spool_archive_record(std::int32_t number, const std::string& temp,
                                 const std::string& path, bool replace, const ReportEntry* line);
std::string spool_mark_record(std::int32_t number, std::int64_t offset, const ReportEntry* line);
std::string spool_move_record(const std::string& dir, const std::string& name,
                              const ReportEntry& line);
std::string spool_purge_record(const std::string& path, const ReportEntry& line);

}  // namespace voxt

#endif  // VOXT_REPORT_SPOOL_FORMAT_H
