// One archive run: its state, grouped by the part that uses it, over the
// run context it shares with the command run and the utility. The steps of
// the run take it, or the part they change.
#ifndef VOXT_ARCHIVE_ARCHIVE_RUN_H
#define VOXT_ARCHIVE_ARCHIVE_RUN_H

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "core/diagnostics.h"
#include "core/run_context.h"
#include "core/services.h"
#include "index/index_line.h"
#include "index/name_lists.h"
#include "report/spool_writer.h"

namespace voxt {

// What the writer keeps between archives.
struct ArchiveWriter {
  // The head of this process's temporary names, taken once.
  std::string temp_tag;
  // The free space last seen where archives go, and what the run had
  // written by then: the room left is known without asking each time.
  struct RoomSeen {
    std::string dir;
    std::int64_t free = -1;
    std::int64_t written = 0;
  };
  std::vector<RoomSeen> room_seen;
  std::int64_t bytes_written = 0;  // archives, counted generously
  RunTally tally;
  // The index facts of the archives written, packed per name list
  // (index/index_line.h), which the rebuild takes instead of reading each
  // archive back.
  PerSlot<std::string> written_facts;
  // The next count of a temporary name: none is given twice in a run.
  int next_temp = 0;
  // Where no slot order is kept, a journal may commit a name at any instant
  // but no data that was not flushed: the archives wait under their
  // temporary names, announced on the spool, until one flush has put them
  // and the spool on disk (name_written_archives). A run may name tens of
  // thousands at the end of its scan, so each is kept small: its paths come
  // again from its category's directory, its name and its temporary count,
  // its host file from its number, and its index facts are noted in
  // written_facts at once (withdrawn if it does not take its name).
  static constexpr std::uint32_t kNoFacts = UINT32_MAX;
  struct Waiting {
    std::int32_t number = 0;  // purge: the message it waited for
    std::uint32_t name_at = 0;  // its name in waiting_names
    std::int32_t temp_count = 0;  // its temporary name: temp_tag and this count
    std::uint32_t report_at = 0;  // the report's size before its line
    std::uint32_t facts_at = kNoFacts;  // its note in written_facts
    std::uint16_t name_size = 0;
    std::uint8_t category = 0;  // the slot's number
    bool replace : 1 = false;
    bool reported : 1 = false;  // its line is ctx.report[report_at]
    bool purge : 1 = false;     // its name, expired, is deleted
  };
  // A deque: it grows without copying what it holds.
  std::deque<Waiting> waiting;
  // The names of the waiting, one after the other.
  std::string waiting_names;

  void add_waiting(Waiting w, std::string_view name) {
    // Room for every list's names at once, taken only as written: grown
    // step by step, the last copy would hold the old names and the new.
    constexpr std::size_t kNamesAtOnce = std::size_t{kMaxCategories} * kMaxNames * 12;
    if (waiting_names.capacity() < kNamesAtOnce) waiting_names.reserve(kNamesAtOnce);
    w.name_at = static_cast<std::uint32_t>(waiting_names.size());
    w.name_size = static_cast<std::uint16_t>(name.size());
    waiting_names.append(name);
    waiting.push_back(w);
  }
  std::string_view name_of(const Waiting& w) const {
    return std::string_view(waiting_names).substr(w.name_at, w.name_size);
  }
  // Temporary files a deletion left: tried again after the scan.
  std::vector<std::string> stray_temps;
  // The report lines of marks made, which no later run tells again.
  std::vector<std::size_t> mark_lines;
};

// A temporary failure that stopped the scan at one message: the checkpoint
// stays at that message so the next run takes it again.
struct ScanStop {
  bool stopped = false;
  std::int32_t number = 0;  // the message it stopped at
  int error = 0;            // errno-like
  std::string path;         // the file that failed
};

struct ScanState {
  // A record reached its category: a directory, an archive, a mark may
  // have changed.
  bool changed = false;
  ScanStop stop;
};

// Set once the scan has spooled its lines and prepared the checkpoint that
// passes them; the end of the run puts it in force.
struct CommitState {
  bool pending = false;
  std::int32_t checkpoint = 0;
  bool checkpoint_moves = true;  // false: VOXT.SRV holds it already
};

// The minimum size when F SIZE does not give one.
inline constexpr std::int16_t kDefaultMinArchiveSize = 500;

class ArchiveRun {
 public:
  explicit ArchiveRun(RunContext& shared) : ctx(shared) {}
  ArchiveRun(const ArchiveRun&) = delete;
  ArchiveRun& operator=(const ArchiveRun&) = delete;

  RunContext& ctx;

  // The argument F SIZE: an archive of this size or less is dropped.
  std::int16_t min_archive_size = kDefaultMinArchiveSize;
  // The lock file held the mark of an archive run that did not end, which
  // may have marked records it had no time to report.
  bool killed = false;
  // Set when a step left work to a later run (an index left pending in
  // VOXTIDX.PND): the run did not finish.
  bool work_left = false;
  // Set when the run found what a killed run left (its byte in the lock
  // file, its spool, its command record) and so finishes work of that run.
  bool found_unfinished = false;

  ArchiveWriter writer;
  // The new messages a full name list refused, told at the end of the scan.
  RefusedMessages refused;
  // Set when this run created the category's directory.
  PerSlot<bool> dir_created;
  ScanState scan;
  CommitState commit;
  // The spool, line by line, so that a killed run leaves the line of
  // everything it did.
  SpoolWriter spool;
};

// The archive run after the scan: Text::kUpdatingIndexes, the flagged index
// rebuilds, the owner reports when there are lines (composed, then delivered
// through the spool once the checkpoint is in force), the cursor back. kFatal
// when the run's work could not be put on disk.
Stop finish_archive_run(ArchiveRun& run);

}  // namespace voxt

#endif  // VOXT_ARCHIVE_ARCHIVE_RUN_H
