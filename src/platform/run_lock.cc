#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/platform.h"

namespace voxt {

namespace {

// The error of an open that refused a link or a FIFO: for a regular file
// only, the one error that says so.
int open_error(int error) {
  return error == ELOOP || error == ENXIO || error == EISDIR ? kErrorNotRegular : error;
}

long long elapsed_ms(const struct timespec& start) {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
}

}  // namespace

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

Status RunLock::take(const std::string& path, int timeout_seconds,
                     const std::function<void()>& waiting) {
  if (fd_ >= 0) return Status::done();
  // The lock is a regular file of the server's: a link planted there is not
  // followed, a FIFO not waited for.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
  if (fd < 0) return Status::failed(open_error(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Status::failed(kErrorNotRegular);
  }
  struct timespec start;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;  // held until the process ends
      return Status::done();
    }
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) {
      ::close(fd);
      return Status::failed(err);
    }
    if (waiting) waiting();
    if (elapsed_ms(start) >= timeout_seconds * 1000LL) {
      ::close(fd);
      return Status::failed(EWOULDBLOCK);
    }
    const struct timespec pause = {0, 100 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace voxt
