// The lines of a text file in the parts File::read_line gives (at most
// limit - 1 characters each, ending after the line end when that comes
// sooner), read a block at a time and cut in memory: a line at a time
// through the file costs more than what the readers do with the lines.
#ifndef VOXT_CORE_LINE_PARTS_H
#define VOXT_CORE_LINE_PARTS_H

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace voxt {

class LineParts {
 public:
  // limit as File::read_line takes it, at least 2. The file is read to its
  // end (or to a read error, which its error() tells) as the parts are
  // taken: a reader that stops early may have read a block further.
  LineParts(File& file, std::size_t limit);
  // The next part, valid until the next call; false at the end.
  bool next(std::string_view& part);

 private:
  void refill();

  File& file_;
  std::size_t most_;  // characters a part takes at most
  std::size_t size_;  // of the block
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace voxt

#endif  // VOXT_CORE_LINE_PARTS_H
