// VOXT585.PAR is operator input. The first byte chooses the run (bit 0:
// command run) and debug mode (bit 1); the rest is the parameter file.
#include <cstdint>
#include <string>

#include "core/category_table.h"
#include "core/run_context.h"
#include "fuzz_support.h"
#include "testing/memory_platform.h"

namespace {

using voxt::fuzz::check;

bool has_lower(const std::string& s) {
  for (char c : s) {
    if (c >= 'a' && c <= 'z') return true;
  }
  return false;
}

bool has_blank(const std::string& s) { return s.find_first_of(" \t\r\n\v\f") != std::string::npos; }

// Holds for a table that loaded with kGoOn. Slots run from 1 to category_count, and command_mode
// must still have the value the load saw, since the sharing rule depends on it.
void check_table(const voxt::RunContext& ctx) {
  const int n = ctx.category_count;
  check(n >= 1 && n <= voxt::kMaxCategories, "category count in 1..20");
  for (int c = 1; c <= n; ++c) {
    const voxt::Category& cat = ctx.categories[voxt::CategorySlot(c)];
    check(!cat.to_filter.empty() && cat.to_filter.size() <= 7, "to_filter width");
    check(!cat.from_filter.empty() && cat.from_filter.size() <= 7, "from_filter width");
    check(!cat.path_dir.empty() && cat.path_dir.size() <= 25, "path_dir width");
    check(!cat.name_rule.empty() && cat.name_rule.size() <= 15, "name_rule width");
    check(!cat.keep_months.empty() && cat.keep_months.size() <= 2, "keep_months width");
    check(!cat.owner.empty() && cat.owner.size() <= 15, "owner width");
    check(cat.overwrite_mode != voxt::OverwriteMode::kUnset, "mode");
    check(cat.keep_months[0] >= '0' && cat.keep_months[0] <= '9', "retention begins with a digit");
    // Only the first characters count, so "*AB" beside "*" fails here just as two plain stars do.
    check(!(cat.to_filter[0] == '*' && cat.from_filter[0] == '*'), "both filters '*'");
    check(cat.path_dir.find('.') == std::string::npos, "'.' in path_dir");
    check(!cat.index_needed, "index_needed loads as \"0\"");
    for (const std::string* f : {&cat.to_filter, &cat.from_filter, &cat.path_dir, &cat.name_rule,
                                 &cat.keep_months, &cat.owner}) {
      check(!has_lower(*f), "field not upper-cased");
      check(!has_blank(*f), "blank inside a word");
    }
    const voxt::CategorySlot shared = ctx.name_lists.shares_list_of[voxt::CategorySlot(c)];
    if (ctx.command_mode) {
      check(shared.is_none(), "sharing in the command run");
      continue;
    }
    // Works out the expected slot independently of the loader; 0 stays when no earlier category
    // has this path_dir.
    int first = 0;
    for (int j = 1; j < c; ++j) {
      if (ctx.categories[voxt::CategorySlot(j)].path_dir == cat.path_dir) {
        first = j;
        // Stopping at the first match matters with three or more equal directories: if 1, 3 and 4
        // share a path_dir, both 3 and 4 must point to 1, not 4 to 3.
        break;
      }
    }
    check(shared == voxt::CategorySlot(first), "a shared list is the first of the same path_dir");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The control byte must exist before data[0] is read and size - 1 is taken. Returning -1 tells
  // libFuzzer to keep the input out of the corpus.
  if (size == 0) return -1;
  voxt::MemoryPlatform mp;
  mp.add_file(voxt::kParameterFile, voxt::fuzz::as_bytes(data + 1, size - 1));
  voxt::RunContext ctx(mp);
  voxt::fuzz::fill_catalogue(ctx);
  // Both modes are set before the load. A first byte of 2 gives an archive run in debug mode, 3 a
  // command run in debug mode.
  ctx.command_mode = (data[0] & 1) != 0;
  ctx.debug_mode = ((data[0] >> 1) & 1) != 0;
  const voxt::Stop stop = voxt::load_category_table(ctx);
  check(stop == voxt::Stop::kGoOn || stop == voxt::Stop::kFatal, "load goes on or stops");
  // A fatal stop is an accepted answer to a bad file, so the table's rules are checked only when
  // the load goes on.
  if (stop == voxt::Stop::kGoOn) check_table(ctx);
  return 0;
}
