// What a platform action gives: done, or failed with its errno-like cause and
// whether the failure may go away by itself.
#ifndef VOXT_PLATFORM_STATUS_H
#define VOXT_PLATFORM_STATUS_H

#include <cerrno>

namespace voxt {

// A cause that may pass with time or with the sysop's help elsewhere (a full
// disk, an I/O error, a volume remounted read-only, memory or descriptors
// short): the work must be taken up again later, never passed over. 0 (cause
// not known) counts as one.
constexpr bool is_temporary_cause(int error) {
  switch (error) {
    case 0:
    case ENOSPC:
    case EDQUOT:
    case EIO:
    case EROFS:
    case EAGAIN:
    case ENOMEM:
    case EINTR:
    case EBUSY:
    case ETXTBSY:
    case ENFILE:
    case EMFILE:
    case ENOLCK:
    case ETIMEDOUT:
    case ESTALE:
    case ENOBUFS: return true;
    default: return false;
  }
}

// Every action (delete, rename, make a directory, write, seek, sync, close,
// stamp, lock, ...) gives a Status. A failure carries its cause, set where it
// arose; temporary() says whether a later try may succeed.
class [[nodiscard]] Status {
 public:
  static constexpr Status done() { return Status(true, 0, false); }
  // error: errno-like, 0 when not known.
  static constexpr Status failed(int error = 0) { return Status(false, error, is_temporary_cause(error)); }
  // Explicit only: a Status never compares with a number.
  constexpr explicit operator bool() const { return done_; }
  // The cause of a failure; 0 when done or not known.
  constexpr int error() const { return error_; }
  // A failure that may pass: the work waits for a later run.
  constexpr bool temporary() const { return temporary_; }
  // For a caller whose next step does not hang on it: the cleanup of a
  // temporary file the next run removes anyway, the close of a file only
  // read, a write whose failure the close reports.
  constexpr void ignore_error() const {}

 private:
  constexpr Status(bool done, int error, bool temporary)
      : done_(done), temporary_(temporary), error_(error) {}
  bool done_;
  bool temporary_;
  int error_;
};

}  // namespace voxt

#endif  // VOXT_PLATFORM_STATUS_H
