// One open file of the POSIX platform: a descriptor, its DOS stamps in local
// time, and the length and place it keeps track of while every call succeeds.
#ifndef VOXT_PLATFORM_POSIX_FILE_H
#define VOXT_PLATFORM_POSIX_FILE_H

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace voxt {

// The last local time a stamp was turned into: mktime looks for a new time
// zone on every call, and a run stamps with one date and time over and over.
struct StampMemo {
  bool valid = false;
  DosDate date = 0;
  DosTime time = 0;
  std::time_t t = 0;
};

// A time as DOS stamps it in local time: before 1980 the date is 1 January
// 1980 (the time of day kept), after 2107 the last stamp DOS has.
void pack_stamp(std::time_t t, DosDate& date, DosTime& time);

class PosixRawFile : public RawFile {
 public:
  // st: the file as the open found it, if it was looked at; otherwise the
  // file was created or emptied by the open. memo: shared by the files of one
  // platform. fat_dir: the directory of a file written on the kernel's FAT,
  // empty elsewhere. clock_times: its file system stamps a write with the
  // system's clock, as it reads then (a local disk, no FAT).
  PosixRawFile(int fd, const struct stat* st, bool append, std::shared_ptr<StampMemo> memo,
               std::string fat_dir = {}, bool clock_times = false);
  ~PosixRawFile() override;
  PosixRawFile(const PosixRawFile&) = delete;
  PosixRawFile& operator=(const PosixRawFile&) = delete;

  std::int64_t read(char* buf, std::size_t n) override;
  Status write(const char* buf, std::size_t n) override;
  Status seek(std::int64_t offset) override;
  std::int64_t tell() override;
  std::int64_t length() override;
  Status truncate(std::int64_t length) override;
  Status get_stamp(DosDate& date, DosTime& time) override;
  Status set_stamp(DosDate date, DosTime time) override;
  Status sync() override;
  Status close() override;
  int error_code() const override { return error_; }
  int native_handle() const override { return fd_; }

 private:
  Status fail(int error) {
    error_ = error;
    return Status::failed(error);
  }
  // The time a DOS stamp stands for; false when it is no date and time.
  bool local_time_of(DosDate date, DosTime time, std::time_t& t);

  int fd_;
  bool append_;
  std::string fat_dir_;
  bool wrote_ = false;  // since the last flush
  std::shared_ptr<StampMemo> memo_;
  // The file's stat while nothing was written since it was taken, and its
  // length and this handle's place in it while every call succeeded.
  struct stat st_ {};
  bool stat_valid_ = false;
  // With clock_times, the clock just before the last write and just after
  // it, between which the file's time lies; valid while nothing else moved
  // that time.
  bool clock_times_ = false;
  bool written_between_ = false;
  struct timespec write_from_ {};
  struct timespec write_to_ {};
  bool tracking_ = true;
  std::int64_t size_ = 0;
  std::int64_t pos_ = 0;
  int error_ = 0;
};

}  // namespace voxt

#endif  // VOXT_PLATFORM_POSIX_FILE_H
