#include "index/name_lists.h"

#include <cstddef>
#include <cstdint>

#include "core/diagnostics.h"
#include "core/fixed_texts.h"
#include "core/services.h"
#include "report/report_table.h"

namespace voxt {

CategorySlot name_list_slot(const RunContext& ctx, CategorySlot c) {
  const CategorySlot shared = ctx.name_lists.shares_list_of[c];
  return shared.is_none() ? c : shared;
}

std::vector<std::string>& name_list(RunContext& ctx, CategorySlot c) {
  return ctx.name_lists.names[name_list_slot(ctx, c)];
}

bool shares_name_list(const RunContext& ctx, CategorySlot c) {
  return !ctx.name_lists.shares_list_of[c].is_none();
}

bool name_list_full(RunContext& ctx, CategorySlot c) {
  return name_list(ctx, c).size() >= static_cast<std::size_t>(kMaxNames);
}

namespace {

constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

std::uint32_t name_hash(std::string_view name) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (const char ch : name) {
    h ^= static_cast<unsigned char>(ch);
    h *= 16777619u;
  }
  return h;
}

// The hashes of the list category c uses, in its order. A list put in
// another order shows on the first name found at a hash not its own; the
// hashes are then computed again.
std::vector<std::uint32_t>& list_hashes(RunContext& ctx, CategorySlot c, bool recompute) {
  const std::vector<std::string>& list = name_list(ctx, c);
  std::vector<std::uint32_t>& hashes = ctx.name_lists.hashes[name_list_slot(ctx, c)];
  if (recompute || hashes.size() != list.size()) {
    hashes.clear();
    hashes.reserve(list.capacity());
    for (const std::string& held : list) hashes.push_back(name_hash(held));
  }
  return hashes;
}

// Where the list category c uses holds name first, or kNotFound: what a walk
// of the list comparing each name would find.
std::size_t find_name(RunContext& ctx, std::string_view name, CategorySlot c) {
  const std::vector<std::string>& list = name_list(ctx, c);
  const std::uint32_t key = name_hash(name);
  for (bool recompute : {false, true}) {
    const std::vector<std::uint32_t>& hashes = list_hashes(ctx, c, recompute);
    bool stale = false;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      if (hashes[i] != key) continue;
      if (list[i] == name) return i;
      // Two names of one hash, or a list put in another order since.
      if (name_hash(list[i]) != key) {
        stale = true;
        break;
      }
    }
    if (!stale) return kNotFound;
  }
  return kNotFound;
}

}  // namespace

bool note_directory_name(RunContext& ctx, std::string_view name, CategorySlot c) {
  trace_step(ctx, Trace::kNoteDirectoryName);
  std::vector<std::string>& list = name_list(ctx, c);
  // A full list refuses every name, held or not: no search needed.
  if (name_list_full(ctx, c)) return false;
  if (find_name(ctx, name, c) != kNotFound) return false;
  std::vector<std::uint32_t>& hashes = list_hashes(ctx, c, false);
  list.emplace_back(name);
  hashes.push_back(name_hash(name));
  return true;
}

void drop_directory_name(RunContext& ctx, std::string_view name, CategorySlot c) {
  const std::size_t at = find_name(ctx, name, c);
  if (at == kNotFound) return;
  std::vector<std::string>& list = name_list(ctx, c);
  std::vector<std::uint32_t>& hashes = list_hashes(ctx, c, false);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
  hashes.erase(hashes.begin() + static_cast<std::ptrdiff_t>(at));
}

void clear_directory_names(RunContext& ctx, CategorySlot c) {
  name_list(ctx, c).clear();
  ctx.name_lists.hashes[name_list_slot(ctx, c)].clear();
}

void report_message_refused(RunContext& ctx, RefusedMessages& refused,
                            std::string_view message_path, CategorySlot c) {
  if (!name_list_full(ctx, c)) {
    report_in_directory(ctx, message_path, c);
    return;
  }
  const CategorySlot slot = name_list_slot(ctx, c);
  if (refused.last_message[slot] != message_path) {
    refused.last_message[slot] = message_path;
    if (refused.count[slot]++ == 0) refused.first_category[slot] = c;
  }
  if (refused.count[slot] <= kRefusalsTold) report_in_directory(ctx, message_path, c);
}

void report_refused_messages(RunContext& ctx, const RefusedMessages& refused) {
  for (const CategorySlot slot : SlotRange(CategorySlot(1), CategorySlot(kMaxCategories))) {
    const int all = refused.count[slot];
    const CategorySlot c = refused.first_category[slot];
    if (all <= kRefusalsTold) continue;
    report_in_directory(ctx, format_text(fixed::kOtherMessages, {all - kRefusalsTold}), c);
    tell(ctx, std::to_string(all) + " new messages for " +
                  printable_text(ctx.category(c).path_dir) + " not archived: it holds the " +
                  std::to_string(kMaxNames) + " names voxt lists for a directory");
  }
}

void show_directory_names(RunContext& ctx, CategorySlot c) {
  // The list of slot c itself: a sharing slot shows the line end alone.
  const std::vector<std::string>& list = ctx.name_lists.names[c];
  const int count = shares_name_list(ctx, c) ? 0 : static_cast<int>(list.size());
  for (int i = 0; i < count; ++i) {
    show_format(ctx, "%i -  %s  ", {i, list[static_cast<std::size_t>(i)]});
  }
  show_text(ctx, "\n");
}

}  // namespace voxt
