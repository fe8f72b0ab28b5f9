#include "report/owner_reports.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "server/services.h"

namespace voxt {

namespace {

bool has_lines(const RunContext& ctx, int k) {
  return std::any_of(ctx.report.begin(), ctx.report.end(),
                     [k](const ReportEntry& e) { return e.category == k; });
}

// Lines 1 to 4 of an owner's message.
std::string block_head(RunContext& ctx, const std::string& owner) {
  std::string head = format_text("#\nSP %-6s\n", {owner});
  std::string title = ctx.message(47);
  if (!title.empty()) title.pop_back();  // its line end
  const CalendarDate today = ctx.platform.today();
  head += title + " " + std::to_string(today.day) + "-" + std::to_string(today.month) + "-" +
          std::to_string(today.year) + "\n";
  if (ctx.command_mode == 0) head += ctx.message(48) + "\n";
  return head;
}

// The host may read the import file at any time, so a block goes in whole or
// not at all: a failed write is cut back off the file.
void append_block(RunContext& ctx, std::unique_ptr<File> file, const std::string& block) {
  const std::int64_t before = file->length();
  bool ok = before >= 0;
  if (ok) {
    ok = file->write(block);
    ok = file->flush() && ok;
  }
  if (!ok) {
    if (before >= 0) file->truncate(before);
    file->close();
    show_text(ctx, ctx.message(46));
    return;
  }
  file->close();
}

}  // namespace

void print_category_lines(RunContext& ctx, int k) {
  trace_step(ctx, 30);
  const int count = static_cast<int>(ctx.report.size());
  for (int i = 0; i < count; ++i) {
    trace_number(ctx, i);
    trace_number(ctx, count);
    const ReportEntry& entry = ctx.report[static_cast<std::size_t>(i)];
    if (entry.category == k) show_text(ctx, entry.text);
  }
}

void make_owner_reports(RunContext& ctx, int category_count) {
  trace_step(ctx, 31);
  std::array<bool, kCategorySlots> sent{};
  const int last = std::min(category_count, kMaxCategories);
  // Slot 0 has no owner; its lines (about the mail directory) go to the
  // console after the owners' messages.
  for (int c = 1; c <= last; ++c) {
    const std::string& owner = ctx.categories[static_cast<std::size_t>(c)].owner;
    if (!sent[static_cast<std::size_t>(c)]) {
      ctx.platform.console_clear_to_eol();
      show_text(ctx, owner + "\r");
    }
    const bool on_console = owner.find("VOID") != std::string::npos;
    // The import file is opened at the owner's first line; when it cannot be,
    // that category's lines are lost and the next category tries again.
    std::unique_ptr<File> import;
    std::string block;
    for (int k = c; k <= last; ++k) {
      const auto slot = static_cast<std::size_t>(k);
      if (sent[slot] || ctx.categories[slot].owner != owner) continue;
      sent[slot] = true;
      if (on_console) {
        print_category_lines(ctx, k);
        trace_step(ctx, 311);
        continue;
      }
      for (const ReportEntry& entry : ctx.report) {
        if (entry.category != k) continue;
        if (!import) {
          import = ctx.platform.open_file(ctx.host.import_path, "a+t");
          if (!import) {
            show_text(ctx, ctx.message(46));
            break;
          }
          block = block_head(ctx, owner);
        }
        block += entry.text;
      }
    }
    if (import) append_block(ctx, std::move(import), block + "/ex\n");
  }
  if (has_lines(ctx, 0)) print_category_lines(ctx, 0);
  trace_number(ctx, 312);
}

}  // namespace voxt
