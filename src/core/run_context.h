// What a run shares with the other run and the utility: the run values, the
// catalogue, the host configuration, the category table, the name lists and
// the report table. What only the archive run uses is its own
// (archive/archive_run.h), what only the command run uses too
// (commands/command_run.h).
#ifndef VOXT_CORE_RUN_CONTEXT_H
#define VOXT_CORE_RUN_CONTEXT_H

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/catalogue_text.h"
#include "core/category_slot.h"
#include "platform/platform.h"

namespace voxt {

inline constexpr int kCatalogueSize = 57;
inline constexpr int kMaxNames = 500;  // per directory name list
inline constexpr int kMaxReportLines = 500;

// The third word of a category line of VOXT585.PAR.
enum class OverwriteMode : std::int8_t {
  kUnset = 0,
  kReplace = 1,  // OUI: an archive of a name taken replaces the file
  kNewName = 2,  // NON: it takes a free name instead
  kDelete = 3,   // DEL: nothing archived, messages with the keyword marked
};

struct Category {
  std::string to_filter;    // at most 7 characters
  std::string from_filter;  // at most 7
  std::string path_dir;     // at most 25, ends with '/'
  std::string name_rule;    // at most 15
  OverwriteMode overwrite_mode = OverwriteMode::kUnset;
  std::string keep_months;    // at most 2
  std::string owner;          // at most 15
  bool index_needed = false;  // the index must be rebuilt at the end of the run

  // A '$' anywhere in the name rule keeps the index from being rebuilt after
  // a scan.
  bool keeps_index() const { return name_rule.find('$') != std::string::npos; }
  // The fixed root an archive is named after: the rule, less its last
  // character when it holds a '$' (KEPS$ gives KEPS, KE$PS gives KE$P).
  std::string root_name() const {
    return keeps_index() ? name_rule.substr(0, name_rule.size() - 1) : name_rule;
  }
};

struct HostConfig {
  std::string dirmes_path;  // line 5 word + "DIRMES.SYS"
  std::string mail_dir;     // line 6 word
  std::string import_path;  // line 14 word
};

struct ReportEntry {
  std::int16_t category = 0;
  std::string text;  // the finished line, normally ending with "\n"
};

// Told of each line the report table stores (report/report_table.h).
using ReportSink = std::function<void(const ReportEntry&)>;

// The directory name lists, by slot (index/name_lists.h gives access to
// them): the archive run fills them, the index update of both runs rebuilds
// from them and clears them.
struct NameLists {
  // The slot whose list a category uses when that is another one's (the
  // same path_dir, loaded earlier; archive run only); kNoSlot: its own.
  PerSlot<CategorySlot> shares_list_of;
  PerSlot<std::vector<std::string>> names;
  // By the slot of a list: a listing of its directory failed, so the list
  // may lack names; its index is not rebuilt from it but left pending.
  PerSlot<bool> incomplete;
  // A hash of each name of a list, in its order: a name is looked for among
  // the hashes before the names.
  PerSlot<std::vector<std::uint32_t>> hashes;
};

// The run lock; it also holds the mark of an unfinished archive run.
inline constexpr std::string_view kLockFile = "VOXT.LCK";

struct RunContext {
  explicit RunContext(Platform& p) : platform(p) {}

  Platform& platform;

  // Run values, set while the run is chosen.
  bool debug_mode = false;    // the argument "D": debug.jor and the extra console lines
  bool command_mode = false;  // a command message, not the archive run
  std::int16_t category_count = 0;

  // The 57 texts of VOXT585.MSG, each with its line end as read.
  std::array<std::string, kCatalogueSize> catalogue;

  HostConfig host;

  // Slot 0 exists and holds no category.
  PerSlot<Category> categories;

  NameLists name_lists;

  // Report table, at most kMaxReportLines entries, in the order added.
  std::vector<ReportEntry> report;
  // Told of each line as the table stores it, unless its caller hands the
  // line on itself; the archive run installs its spool's. Empty: none.
  ReportSink report_sink;

  // voxt --check: the console stays quiet and the English lines the loaders
  // would put on standard error are kept in told for its report.
  bool checking = false;
  std::vector<std::string> told;

  const std::string& message(Text t) const { return catalogue.at(slot_of(t)); }

  Category& category(CategorySlot slot) { return categories[slot]; }
  const Category& category(CategorySlot slot) const { return categories[slot]; }
  // The slot of the last loaded category: the loaded ones are 1 .. last_slot().
  CategorySlot last_slot() const {
    return CategorySlot(category_count < kMaxCategories ? category_count : kMaxCategories);
  }
  // The slots of the loaded categories, 1 .. last_slot().
  SlotRange loaded_slots() const { return SlotRange(CategorySlot(1), last_slot()); }
};

}  // namespace voxt

#endif  // VOXT_CORE_RUN_CONTEXT_H
