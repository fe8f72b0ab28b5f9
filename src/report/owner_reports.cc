#include "report/owner_reports.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "core/services.h"

namespace voxt {

namespace {

bool has_lines(const std::vector<ReportEntry>& lines, CategorySlot k) {
  return std::any_of(lines.begin(), lines.end(),
                     [k](const ReportEntry& e) { return e.category == k.number(); });
}

ReportLines table_of(const RunContext& ctx) { return {ctx.report, ctx.command_mode}; }

// Lines 1 to 4 of an owner's message.
std::string block_head(RunContext& ctx, const std::string& owner, bool of_command_run) {
  std::string head = format_text("#\nSP %-6s\n", {owner});
  std::string title = ctx.message(Text::kReportTitle);
  if (!title.empty()) title.pop_back();  // its line end
  const CalendarDate today = ctx.platform.today();
  head += title + " " + std::to_string(today.day) + "-" + std::to_string(today.month) + "-" +
          std::to_string(today.year) + "\n";
  if (!of_command_run) head += ctx.message(Text::kArchiveRunHeading) + "\n";
  return head;
}

// The host may read the import file at any time, so a block goes in whole or
// not at all: a failed write is cut back off the file.
void append_block(RunContext& ctx, std::unique_ptr<File> file, const std::string& block) {
  const std::int64_t before = file->length();
  bool ok = before >= 0;
  if (ok) {
    const Status written = file->write(block);
    ok = file->flush() && written;
  }
  if (!ok) {
    if (before >= 0) file->truncate(before).ignore_error();
    file->close().ignore_error();
    show_format(ctx, ctx.message(Text::kImportFileUnopenable), {});
    return;
  }
  file->close().ignore_error();
}

}  // namespace

// The number debug.jor ends the owners' reports with.
constexpr int kOwnerReportsDone = 312;

namespace {

void print_lines(RunContext& ctx, const std::vector<ReportEntry>& lines, CategorySlot k) {
  trace_step(ctx, Trace::kPrintCategoryLines);
  const int count = static_cast<int>(lines.size());
  for (int i = 0; i < count; ++i) {
    trace_number(ctx, i);
    trace_number(ctx, count);
    const ReportEntry& entry = lines[static_cast<std::size_t>(i)];
    if (entry.category == k.number()) show_text(ctx, entry.text);
  }
}

}  // namespace

void print_category_lines(RunContext& ctx, CategorySlot k) { print_lines(ctx, ctx.report, k); }

namespace {

// Where the blocks of the owners go: appended one by one to the import file,
// or gathered for the archive run's spool.
class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // Called at an owner's first line; false when the block cannot be started
  // (that category's lines are then lost, the next category tries again).
  virtual bool start() = 0;
  virtual void finish(const std::string& block) = 0;
};

class ImportSink : public BlockSink {
 public:
  explicit ImportSink(RunContext& ctx) : ctx_(ctx) {}
  bool start() override {
    file_ = ctx_.platform.open_own_file(ctx_.host.import_path, "a+t");
    if (!file_) show_format(ctx_, ctx_.message(Text::kImportFileUnopenable), {});
    return file_ != nullptr;
  }
  void finish(const std::string& block) override { append_block(ctx_, std::move(file_), block); }

 private:
  RunContext& ctx_;
  std::unique_ptr<File> file_;
};

class GatherSink : public BlockSink {
 public:
  bool start() override { return true; }
  void finish(const std::string& block) override { text += block; }
  std::string text;
};

void report_owners(RunContext& ctx, const ReportLines& report, BlockSink& sink) {
  trace_step(ctx, Trace::kMakeOwnerReports);
  PerSlot<bool> sent;
  const CategorySlot last(ctx.last_slot());
  // Slot 0 has no owner: it shows its (empty) progress like every slot, and
  // its lines (about the mail directory) go to the console after the owners'
  // messages.
  ctx.platform.console_clear_to_eol();
  show_text(ctx, "\r");
  sent[kNoSlot] = true;
  for (const CategorySlot c : ctx.loaded_slots()) {
    const std::string& owner = ctx.category(c).owner;
    if (!sent[c]) {
      ctx.platform.console_clear_to_eol();
      show_text(ctx, printable_text(owner) + "\r");
    }
    const bool on_console = owner.find("VOID") != std::string::npos;
    bool started = false;
    std::string block;
    for (const CategorySlot k : SlotRange(c, last)) {
      if (sent[k] || ctx.category(k).owner != owner) continue;
      sent[k] = true;
      if (on_console) {
        print_lines(ctx, report.lines, k);
        trace_step(ctx, Trace::kOwnerShownOnConsole);
        continue;
      }
      for (const ReportEntry& entry : report.lines) {
        if (entry.category != k.number()) continue;
        if (!started) {
          if (!sink.start()) break;
          started = true;
          block = block_head(ctx, owner, report.of_command_run);
        }
        block += entry.text;
      }
    }
    if (started) sink.finish(block + "/ex\n");
  }
  if (has_lines(report.lines, kNoSlot)) print_lines(ctx, report.lines, kNoSlot);
  trace_number(ctx, kOwnerReportsDone);
}

}  // namespace

void make_owner_reports(RunContext& ctx) {
  ImportSink sink(ctx);
  report_owners(ctx, table_of(ctx), sink);
}

std::string compose_owner_reports(RunContext& ctx) {
  return compose_owner_reports(ctx, table_of(ctx));
}

std::string compose_owner_reports(RunContext& ctx, const ReportLines& report) {
  GatherSink sink;
  report_owners(ctx, report, sink);
  return std::move(sink.text);
}

}  // namespace voxt
