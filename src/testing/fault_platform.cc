/*
 * Injects failures into a wrapped platform by putting a counting check in front of the calls that
 * may fail. should_fail is the one gate: it bumps the counter of the kind, compares it with the
 * armed fault and records the error to report. Opened files and directory walks come back wrapped
 * and hold a reference to the platform, so their calls share its counters and it must outlive
 * them. One flag tells last_error whether to give the injected code or ask the inner platform;
 * forwarded clears it when an inner call fails.
 */
#include "testing/fault_platform.h"

#include <cerrno>

#include "testing/forwarding_raw_file.h"

namespace voxt {

namespace {

// What sync_all gives should_fail for a path.
constexpr std::string_view kAllFiles = "(all files)";

// Used when fail_at is given error 0. The return after the switch covers a value outside the
// enumerators.
int usual_error(FaultKind kind) {
  switch (kind) {
    case FaultKind::kOpen: return EACCES;
    case FaultKind::kWrite: return ENOSPC;
    case FaultKind::kMakeDirectory: return ENOSPC;
    case FaultKind::kDelete: return EACCES;
    case FaultKind::kRead:
    case FaultKind::kRename:
    case FaultKind::kSetStamp:
    case FaultKind::kGetStamp:
    case FaultKind::kList:
    case FaultKind::kSync: return EIO;
  }
  return EIO;
}

// An open file of the inner platform whose calls are counted and may fail.
class FaultRawFile : public ForwardingRawFile {
 public:
  FaultRawFile(std::unique_ptr<RawFile> inner, FaultPlatform& owner, std::string path)
      : ForwardingRawFile(std::move(inner)), owner_(owner), path_(std::move(path)) {}

  std::int64_t read(char* buf, std::size_t n) override {
    if (fail(FaultKind::kRead)) return -1;
    return inner_->read(buf, n);
  }
  Status write(const char* buf, std::size_t n) override {
    // Half is rounded down: of 6 bytes 3 reach the inner file, of 1 byte none, and the inner call
    // is skipped. The inner result is dropped because the caller must see the injected error.
    if (fail(FaultKind::kWrite)) {
      // The disk took what fitted before it filled up.
      if (n > 1) inner_->write(buf, n / 2).ignore_error();
      return Status::failed(injected_);
    }
    return inner_->write(buf, n);
  }
  Status get_stamp(DosDate& date, DosTime& time) override {
    if (fail(FaultKind::kGetStamp)) return Status::failed(injected_);
    return inner_->get_stamp(date, time);
  }
  Status set_stamp(DosDate date, DosTime time) override {
    if (fail(FaultKind::kSetStamp)) return Status::failed(injected_);
    return inner_->set_stamp(date, time);
  }
  Status sync() override {
    if (fail(FaultKind::kSync)) return Status::failed(injected_);
    return inner_->sync();
  }
  // An injected error stays with the file from then on and hides later inner errors.
  int error_code() const override { return injected_ != 0 ? injected_ : inner_->error_code(); }

 private:
  // Copies the code at once, while last_error() still gives the fault just injected; a later call
  // on the platform may change it.
  bool fail(FaultKind kind) {
    if (!owner_.should_fail(kind, path_)) return false;
    injected_ = owner_.last_error();
    return true;
  }
  int injected_ = 0;
  FaultPlatform& owner_;
  // The path given at opening: the filter goes on judging the file by it, even after a rename.
  std::string path_;
};

// A directory walk of the inner platform whose steps are counted and may
// fail, ending the walk with an error.
class FaultSearch : public DirSearch {
 public:
  FaultSearch(std::unique_ptr<DirSearch> inner, FaultPlatform& owner, std::string path)
      : inner_(std::move(inner)), owner_(owner), path_(std::move(path)) {}
  bool next(FoundFile& found) override {
    // A walk that failed stays ended, and further steps are not counted.
    if (error_ != 0) return false;
    // The find_first that began the walk took a kList count too: with the fault at 2 and fresh
    // counts, the first next fails.
    if (owner_.should_fail(FaultKind::kList, path_)) {
      error_ = owner_.last_error();
      return false;
    }
    return inner_->next(found);
  }
  int error_code() const override { return error_ != 0 ? error_ : inner_->error_code(); }

 private:
  std::unique_ptr<DirSearch> inner_;
  FaultPlatform& owner_;
  std::string path_;
  int error_ = 0;
};

}  // namespace

const char* fault_kind_name(FaultKind kind) {
  switch (kind) {
    case FaultKind::kOpen: return "open";
    case FaultKind::kRead: return "read";
    case FaultKind::kWrite: return "write";
    case FaultKind::kRename: return "rename";
    case FaultKind::kDelete: return "delete";
    case FaultKind::kSetStamp: return "set_stamp";
    case FaultKind::kGetStamp: return "get_stamp";
    case FaultKind::kMakeDirectory: return "make_directory";
    case FaultKind::kSync: return "sync";
    case FaultKind::kList: return "list";
  }
  return "?";
}

FaultPlatform::FaultPlatform(Platform& inner) : ForwardingPlatform(inner) {}
FaultPlatform::~FaultPlatform() = default;

// Replaces the kind's earlier fault but leaves its count alone. After 3 calls, nth 4 hits the next
// one, while a non-persistent nth 2 hits nothing until reset_counts.
void FaultPlatform::fail_at(FaultKind kind, long nth, bool persistent, int error) {
  faults_[index(kind)] = Fault{nth, persistent, error != 0 ? error : usual_error(kind)};
}

// Every nth becomes 0, which should_fail takes as no fault; counts, log and last error stay.
void FaultPlatform::clear_faults() { faults_ = {}; }

// Armed faults and the filter stay, so a fault at 2 strikes again on the second call after the
// reset.
void FaultPlatform::reset_counts() {
  counts_ = {};
  path_log_.clear();
  failures_ = 0;
  first_failure_.clear();
}

bool FaultPlatform::should_fail(FaultKind kind, std::string_view path) {
  // This must come before the increment, or calls on filtered-out paths would shift which call is
  // the Nth.
  if (filter_ && path != kAllFiles && !filter_(path)) return false;
  const long n = ++counts_[index(kind)];
  const Fault& fault = faults_[index(kind)];
  // With nth 2, calls 1 and 3 pass and 2 fails; when persistent, 3 and later fail as well.
  const bool fail = fault.nth > 0 && (n == fault.nth || (fault.persistent && n > fault.nth));
  if (!fail) return false;
  // Only the first failure since the reset is described; later ones just add to the count.
  if (failures_++ == 0) {
    first_failure_ =
        std::string(fault_kind_name(kind)) + " #" + std::to_string(n) + " on " + std::string(path);
  }
  injected_error_ = fault.error;
  last_was_injected_ = true;
  return true;
}

// Valid only right after should_fail returned true, which sets the code used here.
Status FaultPlatform::injected() const { return Status::failed(injected_error_); }

// A success leaves the flag alone, so last_error() still gives an earlier injected code after
// calls that worked.
Status FaultPlatform::forwarded(Status result) {
  if (!result) last_was_injected_ = false;
  return result;
}

int FaultPlatform::last_error() const {
  return last_was_injected_ ? injected_error_ : inner_.last_error();
}

Status FaultPlatform::delete_file(std::string_view path) {
  // Logged before the check, so the log also holds deletes that the filter skips or a fault stops.
  path_log_.push_back("delete " + std::string(path));
  if (should_fail(FaultKind::kDelete, path)) return injected();
  return forwarded(inner_.delete_file(path));
}

Status FaultPlatform::rename_file(std::string_view from, std::string_view to) {
  path_log_.push_back("rename " + std::string(from) + " " + std::string(to));
  // The filter and first_failure see only the source path; the target is just logged.
  if (should_fail(FaultKind::kRename, from)) return injected();
  return forwarded(inner_.rename_file(from, to));
}

Status FaultPlatform::rename_to_free_name(std::string_view from, std::string_view to) {
  path_log_.push_back("rename " + std::string(from) + " " + std::string(to));
  if (should_fail(FaultKind::kRename, from)) return injected();
  return forwarded(inner_.rename_to_free_name(from, to));
}

// Shares the rename counter and log word with rename_file and rename_to_free_name, so an Nth
// rename is counted across all of them.
Status FaultPlatform::replace_file(std::string_view from, std::string_view to) {
  path_log_.push_back("rename " + std::string(from) + " " + std::string(to));
  if (should_fail(FaultKind::kRename, from)) return injected();
  return forwarded(inner_.replace_file(from, to));
}

Status FaultPlatform::make_directory(std::string_view path) {
  path_log_.push_back("mkdir " + std::string(path));
  if (should_fail(FaultKind::kMakeDirectory, path)) return injected();
  return forwarded(inner_.make_directory(path));
}

Status FaultPlatform::sync_all() {
  // The marker passes the filter and shows in first_failure as "sync #1 on (all files)".
  if (should_fail(FaultKind::kSync, kAllFiles)) return injected();
  return inner_.sync_all();
}

Status FaultPlatform::sync_directory(std::string_view dir) {
  if (should_fail(FaultKind::kSync, dir)) return injected();
  return inner_.sync_directory(dir);
}

std::unique_ptr<DirSearch> FaultPlatform::search(std::unique_ptr<DirSearch> inner,
                                                 std::string_view pattern) {
  // There is no walk to wrap, so last_error() must answer from the inner platform and not with an
  // older injected code.
  if (!inner) {
    last_was_injected_ = false;
    return nullptr;
  }
  return std::make_unique<FaultSearch>(std::move(inner), *this, std::string(pattern));
}

std::unique_ptr<DirSearch> FaultPlatform::find_first(std::string_view pattern, int attributes,
                                                     FoundFile& first) {
  // Checked before the inner search starts, so an injected failure leaves first untouched.
  if (should_fail(FaultKind::kList, pattern)) return nullptr;
  return search(inner_.find_first(pattern, attributes, first), pattern);
}

std::unique_ptr<DirSearch> FaultPlatform::find_first_name(std::string_view pattern,
                                                          int attributes, FoundFile& first) {
  if (should_fail(FaultKind::kList, pattern)) return nullptr;
  return search(inner_.find_first_name(pattern, attributes, first), pattern);
}

Status FaultPlatform::name_unnamed(File& file, std::string_view path) {
  path_log_.push_back("name " + std::string(path));
  // Counted as a rename under the new name, since the file had none before.
  if (should_fail(FaultKind::kRename, path)) return injected();
  return forwarded(inner_.name_unnamed(file, path));
}

std::unique_ptr<RawFile> FaultPlatform::open_unnamed_raw(std::string_view dir) {
  // The directory comes first, so a filter on a path prefix works for unnamed files too.
  const std::string path = std::string(dir) + "(unnamed)";
  // Where the inner platform has no unnamed files there is no open to count.
  std::unique_ptr<RawFile> raw = open_unnamed_raw_in(inner_, dir);
  if (!raw) {
    last_was_injected_ = false;
    return nullptr;
  }
  // The inner file is already open here; returning destroys raw and so gives it up.
  if (should_fail(FaultKind::kOpen, path)) {
    path_log_.push_back("failed-open " + path);
    return nullptr;
  }
  path_log_.push_back("open " + path);
  return std::make_unique<FaultRawFile>(std::move(raw), *this, path);
}

std::unique_ptr<RawFile> FaultPlatform::open_raw(std::string_view path, const OpenFlags& flags) {
  // Checked before the inner open, so an injected failure can neither create nor truncate the
  // file.
  if (should_fail(FaultKind::kOpen, path)) {
    path_log_.push_back("failed-open " + std::string(path));
    return nullptr;
  }
  std::unique_ptr<RawFile> raw = open_raw_in(inner_, path, flags);
  if (!raw) {
    path_log_.push_back("failed-open " + std::string(path));
    // Both kinds of failed open look alike in the log; this flag is what tells their errors apart.
    last_was_injected_ = false;
    return nullptr;
  }
  path_log_.push_back("open " + std::string(path));
  return std::make_unique<FaultRawFile>(std::move(raw), *this, std::string(path));
}

}  // namespace voxt
