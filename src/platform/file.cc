// File: the C run-time stream over a RawFile, with the DOS text-mode
// translation. One read-ahead buffer and one write buffer; never both filled,
// so mixed reading and writing on one handle (DIRMES.SYS rewrites) is safe.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace voxt {

namespace {
// Text files are small and read a line at a time. Binary reads start as
// small (a checkpoint, a spool) and double while a file is walked front to
// back, so a record file (DIRMES.SYS) goes in few large reads.
constexpr std::size_t kReadChunkText = 4096;
constexpr std::size_t kReadChunkBinaryMax = std::size_t{1} << 17;
constexpr std::size_t kWriteChunk = 8192;
constexpr std::size_t kReadAlign = 64;
constexpr char kCtrlZ = 0x1A;
}  // namespace

File::File(std::unique_ptr<RawFile> raw, bool text) : raw_(std::move(raw)), text_(text) {}

File::~File() {
  if (raw_) close().ignore_error();  // a caller that cares closes first
}

bool File::fill() {
  if (!raw_ || eof_) return false;
  if (!wbuf_.empty() && !flush()) return false;
  if (text_ || chunk_ == 0) {
    chunk_ = kReadChunkText;
  } else if (chunk_ < kReadChunkBinaryMax) {
    chunk_ *= 2;
  }
  // What is left unread (a span that two reads share) moves to just before
  // an aligned address, where the read goes: the kernel copies a large read
  // a fifth faster to an aligned buffer than to one a record's odd length in.
  const std::size_t keep = rbuf_.size() - rpos_;
  rbuf_.resize(std::max(rbuf_.size(), keep + chunk_ + kReadAlign));
  const auto at = reinterpret_cast<std::uintptr_t>(rbuf_.data()) + keep;
  const std::size_t pad = (kReadAlign - at % kReadAlign) % kReadAlign;
  if (keep > 0 && rpos_ != pad) std::memmove(rbuf_.data() + pad, rbuf_.data() + rpos_, keep);
  rpos_ = pad;
  const std::int64_t n = raw_->read(rbuf_.data() + pad + keep, chunk_);
  if (n <= 0) {
    if (n < 0) read_failed_ = true;
    rbuf_.resize(pad + keep);
    eof_ = true;
    return false;
  }
  rbuf_.resize(pad + keep + static_cast<std::size_t>(n));
  return true;
}

std::string_view File::read_records(std::size_t size, std::size_t most) {
  if (!raw_ || text_ || size == 0 || most == 0) return {};
  while (rbuf_.size() - rpos_ < size) {
    if (!fill()) return {};
  }
  const std::size_t count = std::min((rbuf_.size() - rpos_) / size, most);
  const std::string_view records(rbuf_.data() + rpos_, count * size);
  rpos_ += records.size();
  return records;
}

// Hands the raw position back to where the reader is, forgetting read-ahead.
static Status drop_read_ahead(RawFile& raw, std::string& rbuf, std::size_t& rpos) {
  Status done = Status::done();
  if (rpos < rbuf.size()) {
    const std::int64_t unread = static_cast<std::int64_t>(rbuf.size() - rpos);
    done = raw.seek(raw.tell() - unread);
  }
  rbuf.clear();
  rpos = 0;
  return done;
}

bool File::read_line(std::string& line, std::size_t limit) {
  line.clear();
  if (!raw_ || limit <= 1) return false;
  while (line.size() < limit - 1) {
    if (rpos_ == rbuf_.size() && !fill()) break;
    // The plain run up to the next byte that needs a look (a line end, and in
    // text mode a CR or a Ctrl-Z) goes in whole.
    const std::size_t room = limit - 1 - line.size();
    const std::size_t end = std::min(rbuf_.size(), rpos_ + room);
    std::size_t stop = rpos_;
    while (stop < end) {
      const char c = rbuf_[stop];
      if (c == '\n' || (text_ && (c == '\r' || c == kCtrlZ))) break;
      ++stop;
    }
    line.append(rbuf_, rpos_, stop - rpos_);
    rpos_ = stop;
    if (stop == end) continue;
    const char c = rbuf_[rpos_];
    if (text_) {
      if (c == '\r') {
        ++rpos_;
        continue;
      }
      if (c == kCtrlZ) {
        eof_ = true;
        break;
      }
    }
    ++rpos_;
    line.push_back(c);
    break;  // the line end
  }
  return !line.empty();
}

std::size_t File::read(char* buf, std::size_t n) {
  if (!raw_) return 0;
  std::size_t got = 0;
  while (got < n) {
    if (rpos_ == rbuf_.size() && !fill()) break;
    if (!text_) {
      const std::size_t take = std::min(n - got, rbuf_.size() - rpos_);
      std::memcpy(buf + got, rbuf_.data() + rpos_, take);
      got += take;
      rpos_ += take;
      continue;
    }
    // Text: the run up to the next CR or Ctrl-Z at once.
    const char* from = rbuf_.data() + rpos_;
    const std::size_t avail = std::min(n - got, rbuf_.size() - rpos_);
    const void* cr = std::memchr(from, '\r', avail);
    std::size_t run = avail;
    if (cr) run = static_cast<std::size_t>(static_cast<const char*>(cr) - from);
    // Looked for only before the CR: a line at a time, not the rest of the
    // buffer each time.
    if (const void* mark = std::memchr(from, kCtrlZ, run))
      run = static_cast<std::size_t>(static_cast<const char*>(mark) - from);
    std::memcpy(buf + got, from, run);
    got += run;
    rpos_ += run;
    if (run == avail) continue;
    if (from[run] == kCtrlZ) {
      eof_ = true;
      break;
    }
    ++rpos_;  // a CR
  }
  return got;
}

Status File::write(std::string_view bytes) {
  if (!raw_) return not_open();
  if (!write_failure_) return write_failure_;
  if (!rbuf_.empty()) {
    if (const Status dropped = drop_read_ahead(*raw_, rbuf_, rpos_); !dropped) {
      write_failure_ = dropped;
      return dropped;
    }
  }
  eof_ = false;
  if (text_) {
    // Whole runs between line ends at a time.
    while (!bytes.empty()) {
      const std::size_t lf = bytes.find('\n');
      if (lf == std::string_view::npos) {
        wbuf_.append(bytes);
        break;
      }
      wbuf_.append(bytes.substr(0, lf));
      wbuf_.append("\r\n");
      bytes.remove_prefix(lf + 1);
    }
  } else {
    wbuf_.append(bytes);
  }
  if (wbuf_.size() >= kWriteChunk) return flush();
  return Status::done();
}

Status File::flush() {
  if (!raw_) return not_open();
  if (wbuf_.empty() || !write_failure_) return write_failure_;
  const Status written = raw_->write(wbuf_.data(), wbuf_.size());
  wbuf_.clear();
  if (!written) write_failure_ = written;
  return written;
}

// A write failure found here stays in write_failure_, which the next write, flush and
// close report.
void File::flush_pending() {
  if (!wbuf_.empty()) flush().ignore_error();
}

Status File::seek(std::int64_t offset) {
  if (!raw_) return not_open();
  flush_pending();
  rbuf_.clear();
  rpos_ = 0;
  // Reads after a jump start small again: a record read back to be marked
  // takes a few bytes, not a whole read-ahead.
  chunk_ = 0;
  eof_ = false;
  return raw_->seek(offset);
}

std::int64_t File::tell() {
  if (!raw_) return -1;
  flush_pending();
  const std::int64_t pos = raw_->tell();
  if (pos < 0) return pos;
  return pos - static_cast<std::int64_t>(rbuf_.size() - rpos_);
}

std::int64_t File::length() {
  if (!raw_) return -1;
  flush_pending();
  return raw_->length();
}

Status File::truncate(std::int64_t length) {
  if (!raw_) return not_open();
  flush_pending();
  // The truncate puts the position where it must be whatever the seek did.
  drop_read_ahead(*raw_, rbuf_, rpos_).ignore_error();
  eof_ = false;
  return raw_->truncate(length);
}

Status File::get_stamp(DosDate& date, DosTime& time) {
  if (!raw_) return not_open();
  return raw_->get_stamp(date, time);
}

Status File::set_stamp(DosDate date, DosTime time) {
  if (!raw_) return not_open();
  flush_pending();
  return raw_->set_stamp(date, time);
}

Status File::sync() {
  if (!raw_) return not_open();
  const Status flushed = flush();
  const Status synced = raw_->sync();
  return synced ? flushed : synced;
}

void File::drop_end_mark() {
  if (!raw_) return;
  const std::int64_t length = raw_->length();
  if (length <= 0) return;
  const std::int64_t pos = raw_->tell();
  char last = 0;
  // A file that cannot be read (opened for writing only) keeps its bytes.
  // A mark that cannot be cut shows as a failed write later, if at all.
  if (raw_->seek(length - 1) && raw_->read(&last, 1) == 1 && last == kCtrlZ)
    raw_->truncate(length - 1).ignore_error();
  if (pos >= 0) raw_->seek(pos).ignore_error();
}

Status File::close() {
  if (!raw_) return not_open();
  flush_pending();
  const Status closed = raw_->close();
  closed_error_ = raw_->error_code();
  raw_.reset();
  rbuf_.clear();
  rpos_ = 0;
  return closed ? write_failure_ : closed;
}

Status File::not_open() const { return Status::failed(closed_error_); }

}  // namespace voxt
