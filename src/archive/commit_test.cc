#include "archive/commit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/fixed_texts.h"
#include "core/format.h"
#include "archive/archive_run.h"
#include "core/run_context.h"
#include "core/services.h"
#include "report/report_table.h"
#include "testing/forwarding_platform.h"
#include "testing/memory_platform.h"
#include "testing/support.h"

namespace voxt {
namespace {

// A disk whose nth sync_all fails with its cause in the result only: the
// platform's last error says nothing of it.
class SyncFailsOnce : public ForwardingPlatform {
 public:
  SyncFailsOnce(Platform& inner, int nth, int error)
      : ForwardingPlatform(inner), nth_(nth), error_(error) {}
  Status sync_all() override {
    if (++calls_ == nth_) return Status::failed(error_);
    return ForwardingPlatform::sync_all();
  }

 private:
  int nth_;
  int error_;
  int calls_ = 0;
};

std::string ends_with(const std::string& console, const std::string& said) {
  return console.size() >= said.size() ? console.substr(console.size() - said.size()) : console;
}

// An archive run with one report line, ready to commit, over a disk whose
// nth sync_all fails for want of space.
struct FailingCommit {
  MemoryPlatform mem;
  SyncFailsOnce disk;
  RunContext ctx{disk};
  ArchiveRun run{ctx};
  explicit FailingCommit(int nth) : disk(mem, nth, ENOSPC) {
    test::fill_catalogue(ctx);
    ctx.host.import_path = "BBS/IMPORT.TXT";
    mem.add_directory("BBS");
  }
  // The run's report line, and the commit prepared.
  void prepare() {
    ASSERT_TRUE(add_report_line(ctx, {"1", " ", "x", "y", CategorySlot(1)}));
    ASSERT_EQ(prepare_commit(run, 2), Stop::kGoOn);
  }
};

// After the blocks are delivered, the flush that lets the spool go fails:
// the console says the cause the flush gave, not an earlier one.
TEST(CommitTest, FailedFlushAfterDeliverySaysItsOwnCause) {
  FailingCommit bed(2);
  MemoryPlatform& mem = bed.mem;
  ASSERT_NO_FATAL_FAILURE(bed.prepare());
  EXPECT_EQ(commit_archive_run(bed.run, "SP F1OWN\nblock\n/EX\n"), Stop::kFatal);
  EXPECT_TRUE(mem.has_file("BBS/IMPORT.TXT"));
  EXPECT_TRUE(mem.has_file("VOXT.SPL"));  // the next run finds the blocks delivered
  const std::string said = format_text(fixed::kNotFlushed, {error_words(ENOSPC)});
  EXPECT_EQ(ends_with(mem.console(), said), said);
}

// The one flush before the checkpoint passes the run's work fails: nothing
// is delivered, the checkpoint stays, and the console says the flush's own
// cause.
TEST(CommitTest, FailedMainFlushSaysItsOwnCause) {
  FailingCommit bed(1);
  MemoryPlatform& mem = bed.mem;
  mem.add_file("VOXT.SRV", std::string("\x01\0\0\0", 4));
  ASSERT_NO_FATAL_FAILURE(bed.prepare());
  EXPECT_EQ(commit_archive_run(bed.run, "SP F1OWN\nblock\n/EX\n"), Stop::kFatal);
  EXPECT_FALSE(mem.has_file("BBS/IMPORT.TXT"));
  EXPECT_TRUE(mem.has_file("VOXT.SPL"));
  EXPECT_EQ(mem.contents("VOXT.SRV"), std::string("\x01\0\0\0", 4));
  const std::string said = format_text(fixed::kNotFlushed, {error_words(ENOSPC)});
  EXPECT_EQ(ends_with(mem.console(), said), said);
}

}  // namespace
}  // namespace voxt
