// A killed command run's record read back, and the steps that finish what
// the run left (commands/command_record.h gives the record's lines): the
// record is read whole and judged before anything of it is done.
#ifndef VOXT_COMMANDS_KILLED_RECORD_H
#define VOXT_COMMANDS_KILLED_RECORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/run_context.h"
#include "platform/platform.h"

namespace voxt {

// Lines of the record are short; a longer one was never written by a run.
inline constexpr std::size_t kRecordLineLimit = 256;

// One step of the record, read back.
struct KilledStep {
  char kind = 'I';
  CategorySlot c;
  CategorySlot k;             // M: the destination's category
  std::int64_t length = 0;    // J: the target's length before; G: its lines
  std::string first, second;  // M: source, destination; J: target, source
  FileIdentity first_id, second_id;
};

// The report lines of a killed run, and where their delivery began.
struct RecordedStepOf {
  char step = '-';
  std::string name;
  std::string second;
};
struct RecordedReport {
  std::vector<ReportEntry> lines;
  std::vector<RecordedStepOf> steps;  // of each line
  bool delivering = false;
  std::int64_t at = 0;
};

// A killed run's record as read back.
struct KilledRecord {
  std::vector<KilledStep> steps;
  RecordedReport report;
  bool torn = false;  // the last line is cut: the step before it finished
};

// Reads the record whole before anything is done: a record is a run's, or
// none of it is acted on. Gives why it is none, or nothing.
std::string read_killed_record(const RunContext& ctx, File& file, KilledRecord& record);
// The last step finished or undone when its line is whole, the joins'
// targets stamped, the indexes of the directories touched rebuilt from what
// they hold. True when an index was left pending.
bool finish_killed_steps(RunContext& ctx, const KilledRecord& record);
// The report lines that stand: a line stands when its step was done. From
// the last step back, each one found done is undone in thought, so that an
// earlier step on the same names is judged as the names were after it.
std::vector<ReportEntry> standing_lines(RunContext& ctx, RecordedReport& report);

}  // namespace voxt

#endif  // VOXT_COMMANDS_KILLED_RECORD_H
