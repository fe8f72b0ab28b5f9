/*
 * Keeps the names of each archive directory in a list of at most kMaxNames and reports the
 * messages a full list turns away. Categories with one directory are mapped to one slot, so names
 * and refusal counts gather there whichever category is at work. Refusals are told one by one up
 * to kRefusalsTold and only counted after that; report_refused_messages gives the rest as a total,
 * so it belongs after the last message.
 */
#include "archive/name_lists.h"

#include <algorithm>

#include "core/diagnostics.h"
#include "core/services.h"
#include "report/report_table.h"

namespace voxt {

int name_list_slot(const RunContext& ctx, int c) {
  return ctx.shares_list_of[static_cast<std::size_t>(c)].value_or(c);
}

std::vector<std::string>& name_list(RunContext& ctx, int c) {
  return ctx.name_lists[static_cast<std::size_t>(name_list_slot(ctx, c))];
}

bool shares_name_list(const RunContext& ctx, int c) {
  return ctx.shares_list_of[static_cast<std::size_t>(c)].has_value();
}

bool name_list_full(RunContext& ctx, int c) {
  return name_list(ctx, c).size() >= static_cast<std::size_t>(kMaxNames);
}

bool note_directory_name(RunContext& ctx, std::string_view name, int c) {
  trace_step(ctx, Trace::kNoteDirectoryName);
  std::vector<std::string>& list = name_list(ctx, c);
  // A full list refuses every name, held or not: no search needed.
  if (name_list_full(ctx, c)) return false;
  if (std::find(list.begin(), list.end(), name) != list.end()) return false;
  list.emplace_back(name);
  return true;
}

void drop_directory_name(RunContext& ctx, std::string_view name, int c) {
  std::vector<std::string>& list = name_list(ctx, c);
  const auto found = std::find(list.begin(), list.end(), name);
  if (found != list.end()) list.erase(found);
}

void report_message_refused(RunContext& ctx, std::string_view message_path, int c) {
  if (!name_list_full(ctx, c)) {
    report_in_directory(ctx, message_path, c);
    return;
  }
  const auto slot = static_cast<std::size_t>(name_list_slot(ctx, c));
  // One message can be refused several times in a row as the naming rules are tried, so it counts
  // again only when its path differs from the last one refused.
  if (ctx.last_refused_message[slot] != message_path) {
    ctx.last_refused_message[slot] = message_path;
    // The first refusal fixes the category under which the slot's total is told later.
    if (ctx.messages_refused[slot]++ == 0) ctx.messages_refused_category[slot] = c;
  }
  if (ctx.messages_refused[slot] <= kRefusalsTold) report_in_directory(ctx, message_path, c);
}

void report_refused_messages(RunContext& ctx) {
  for (int slot = 1; slot < kCategorySlots; ++slot) {
    const int all = ctx.messages_refused[static_cast<std::size_t>(slot)];
    const int c = ctx.messages_refused_category[static_cast<std::size_t>(slot)];
    // With kRefusalsTold + 3 refusals the line below gives 3, those not told singly; at the limit
    // or under it nothing is left to add.
    if (all <= kRefusalsTold) continue;
    report_in_directory(ctx, std::to_string(all - kRefusalsTold) + " autres messages", c);
    tell(ctx, std::to_string(all) + " new messages for " + printable_text(ctx.category(c).path_dir) +
                  " not archived: it holds the " + std::to_string(kMaxNames) +
                  " names voxt lists for a directory");
  }
}

void show_directory_names(RunContext& ctx, int c) {
  // The list of slot c itself: a sharing slot shows the line end alone.
  const std::vector<std::string>& list = ctx.name_lists[static_cast<std::size_t>(c)];
  const int count = shares_name_list(ctx, c) ? 0 : static_cast<int>(list.size());
  for (int i = 0; i < count; ++i) {
    show_format(ctx, "%i -  %s  ", {i, list[static_cast<std::size_t>(i)]});
  }
  show_text(ctx, "\n");
}

}  // namespace voxt
