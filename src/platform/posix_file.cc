#include "platform/posix_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace voxt {

void pack_stamp(std::time_t t, DosDate& date, DosTime& time) {
  struct tm tm {};
  if (!::localtime_r(&t, &tm)) {
    date = make_dos_date(1980, 1, 1);
    time = 0;
    return;
  }
  if (tm.tm_year > 80 + 127) {
    date = make_dos_date(2107, 12, 31);
    time = make_dos_time(23, 59, 58);
    return;
  }
  // DOS knows no earlier date; the time of day is kept.
  date = tm.tm_year < 80 ? make_dos_date(1980, 1, 1)
                         : make_dos_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  time = make_dos_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

PosixRawFile::PosixRawFile(int fd, const struct stat* st, bool append,
                           std::shared_ptr<StampMemo> memo, std::string fat_dir, bool clock_times)
    : fd_(fd),
      append_(append),
      fat_dir_(std::move(fat_dir)),
      memo_(std::move(memo)),
      clock_times_(clock_times) {
  if (st) {
    st_ = *st;
    stat_valid_ = true;
    size_ = static_cast<std::int64_t>(st->st_size);
  }
}

PosixRawFile::~PosixRawFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t PosixRawFile::read(char* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, buf, n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = errno;
      tracking_ = false;
    } else {
      pos_ += got;
    }
    return got;
  }
}

Status PosixRawFile::write(const char* buf, std::size_t n) {
  stat_valid_ = false;
  wrote_ = true;
  // The kernel stamps a write with its coarse clock, or a finer one: no
  // earlier than the coarse clock before it, no later than the fine one
  // after it.
  written_between_ = false;
  const bool timed =
      clock_times_ && n > 0 && ::clock_gettime(CLOCK_REALTIME_COARSE, &write_from_) == 0;
  while (n > 0) {
    const ssize_t put = ::write(fd_, buf, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      tracking_ = false;
      return fail(errno);
    }
    if (put == 0) {
      tracking_ = false;
      return fail(ENOSPC);
    }
    if (append_) pos_ = size_;  // every write lands at the end
    pos_ += put;
    size_ = std::max(size_, pos_);
    buf += put;
    n -= static_cast<std::size_t>(put);
  }
  written_between_ = timed && ::clock_gettime(CLOCK_REALTIME, &write_to_) == 0;
  return Status::done();
}

Status PosixRawFile::seek(std::int64_t offset) {
  if (offset >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0) {
    pos_ = offset;
    return Status::done();
  }
  tracking_ = false;
  return Status::failed(offset < 0 ? EINVAL : errno);
}

std::int64_t PosixRawFile::tell() { return ::lseek(fd_, 0, SEEK_CUR); }

std::int64_t PosixRawFile::length() {
  if (tracking_) return size_;
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

Status PosixRawFile::truncate(std::int64_t length) {
  stat_valid_ = false;
  written_between_ = false;
  if (length >= 0 && ::ftruncate(fd_, static_cast<off_t>(length)) == 0) {
    size_ = length;
    return Status::done();
  }
  tracking_ = false;
  return fail(length < 0 ? EINVAL : errno);
}

Status PosixRawFile::get_stamp(DosDate& date, DosTime& time) {
  // Written between two readings of the clock in one two-second step of a
  // DOS stamp: that step is the file's stamp, with no look at the file.
  if (!stat_valid_ && written_between_ && write_from_.tv_sec >= 0 &&
      write_from_.tv_sec / 2 == write_to_.tv_sec / 2) {
    DosDate to_date = 0;
    DosTime to_time = 0;
    pack_stamp(write_from_.tv_sec, date, time);
    pack_stamp(write_to_.tv_sec, to_date, to_time);
    if (date == to_date && time == to_time) return Status::done();
  }
  if (!stat_valid_) {
    if (::fstat(fd_, &st_) != 0) return fail(errno);
    stat_valid_ = true;
  }
  pack_stamp(st_.st_mtim.tv_sec, date, time);
  return Status::done();
}

bool PosixRawFile::local_time_of(DosDate date, DosTime time, std::time_t& t) {
  if (memo_ && memo_->valid && memo_->date == date && memo_->time == time) {
    t = memo_->t;
    return true;
  }
  const int month = dos_month(date), day = dos_day(date);
  const int hour = time >> 11, minute = (time >> 5) & 0x3F, second = (time & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return false;
  struct tm tm {};
  tm.tm_year = dos_years(date) + 80;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // the zone decides: midnight stays local midnight
  t = ::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return false;
  if (memo_) *memo_ = StampMemo{true, date, time, t};
  return true;
}

Status PosixRawFile::set_stamp(DosDate date, DosTime time) {
  // What the file system keeps of the new time is its own affair (FAT
  // rounds): read again when asked.
  stat_valid_ = false;
  written_between_ = false;
  std::time_t t = 0;
  if (!local_time_of(date, time, t)) return fail(EINVAL);
  // Both times: a FAT volume under FUSE ignores the write time when the
  // access time is left out.
  struct timespec times[2];
  times[0].tv_sec = t;
  times[0].tv_nsec = 0;
  times[1].tv_sec = t;
  times[1].tv_nsec = 0;
  if (::futimens(fd_, times) == 0) return Status::done();
  return fail(errno);
}

// The kernel's FAT flushes a file's directory entry (its size and first
// cluster) before the FAT: a cut between them leaves an entry naming
// clusters the FAT holds free, and deleting such a file later turns the
// volume read-only. So there, after a write, the data goes first, then the
// FAT, through a flush of the directory, which writes the FAT and not this
// file's entry, and only then the file with its entry. Not without a write:
// the entry a rename made holds its file's size and clusters only once the
// file is flushed, and the directory's flush first would leave it empty.
Status PosixRawFile::sync() {
  if (!fat_dir_.empty() && wrote_) {
    if (::sync_file_range(fd_, 0, 0,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER) != 0)
      return fail(errno);
    const int dir = ::open(fat_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail(errno);
    const int err = ::fsync(dir) == 0 ? 0 : errno;
    ::close(dir);
    if (err != 0) return fail(err);
  }
  if (::fsync(fd_) == 0) {
    wrote_ = false;
    return Status::done();
  }
  return fail(errno);
}

Status PosixRawFile::close() {
  if (fd_ < 0) return Status::failed(EBADF);
  // Linux releases the descriptor whatever close says, and an interrupted
  // close loses no byte written: only another error is a failure.
  const int rc = ::close(fd_) == 0 || errno == EINTR ? 0 : errno;
  fd_ = -1;
  if (rc != 0) return fail(rc);
  return Status::done();
}

}  // namespace voxt
