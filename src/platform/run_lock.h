// The run lock: an exclusive flock on a regular file of the server's, taken
// once and held until the process ends.
#ifndef VOXT_PLATFORM_RUN_LOCK_H
#define VOXT_PLATFORM_RUN_LOCK_H

#include <functional>
#include <string>

#include "platform/status.h"

namespace voxt {

class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Takes the lock held by the file at path (as the file system has it),
  // waiting at most timeout_seconds; waiting is called before each pause.
  // Done at once when held already. EWOULDBLOCK when the wait ran out.
  Status take(const std::string& path, int timeout_seconds, const std::function<void()>& waiting);

 private:
  int fd_ = -1;
};

}  // namespace voxt

#endif  // VOXT_PLATFORM_RUN_LOCK_H
