#include "core/line_parts.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace voxt {
namespace {

// Two parts' worth, and never less than a page: a larger block only costs
// fresh pages.
constexpr std::size_t kMinBlock = 4096;

}  // namespace

LineParts::LineParts(File& file, std::size_t limit)
    : file_(file),
      most_(limit > 1 ? limit - 1 : 1),
      size_(std::max(kMinBlock, 2 * most_)),
      buf_(std::make_unique_for_overwrite<char[]>(size_)) {}

bool LineParts::next(std::string_view& part) {
  if (end_ - pos_ < most_ && !ended_) refill();
  if (pos_ == end_) return false;
  const std::size_t most = std::min(end_ - pos_, most_);
  const char* from = buf_.get() + pos_;
  const void* lf = std::memchr(from, '\n', most);
  const std::size_t size =
      lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - from) + 1 : most;
  part = std::string_view(from, size);
  pos_ += size;
  return true;
}

void LineParts::refill() {
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  const std::size_t want = size_ - end_;
  const std::size_t got = file_.read(buf_.get() + end_, want);
  end_ += got;
  // A short read is the end of the text (or a read error, in error()).
  if (got < want) ended_ = true;
}

}  // namespace voxt
