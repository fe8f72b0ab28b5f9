/*
 * Puts report blocks into a file that another program also reads, so that repeating a delivery
 * leaves them there once. The offset from import_end has to be taken before the first attempt and
 * handed unchanged to each repeat, because deliver_blocks compares the bytes from there on. It
 * works on raw bytes, so the blocks must have been through with_crlf already.
 */
#include "report/import_file.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace voxt {

namespace {

constexpr char kCtrlZ = 0x1A;

}  // namespace

// Meant for LF text, and once only: "a\n" becomes "a\r\n", but a second pass would give "a\r\r\n".
std::string with_crlf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::int64_t import_end(Platform& platform, const std::string& import_path) {
  std::unique_ptr<File> file = platform.open_own_file(import_path, "rb");
  if (!file) return 0;
  const std::int64_t length = file->length();
  if (length <= 0) return 0;
  char last = 0;
  // A seek or read that fails counts as no Ctrl-Z, so the full length stands.
  if (file->seek(length - 1) && file->read(&last, 1) == 1 && last == kCtrlZ) return length - 1;
  return length;
}

int deliver_blocks(Platform& platform, const std::string& import_path, std::int64_t at,
                   std::string_view blocks) {
  // Appending, created when missing: what is there is never written over.
  std::unique_ptr<File> file = platform.open_own_file(import_path, "a+b");
  // 0 means delivered, so a failure without a code becomes EIO.
  if (!file) return platform.last_error() != 0 ? platform.last_error() : EIO;
  std::int64_t length = file->length();
  if (length < 0) return file->error_code() != 0 ? file->error_code() : EIO;
  const auto size = static_cast<std::int64_t>(blocks.size());
  // An offset past the end means the file was emptied or shortened since; the blocks then go at
  // its present end.
  if (length > at && at >= 0) {
    std::string there(static_cast<std::size_t>(std::min(length - at, size)), '\0');
    if (!file->seek(at) || file->read(there.data(), there.size()) != there.size()) {
      return file->error_code() != 0 ? file->error_code() : EIO;
    }
    if (length >= at + size && there == blocks) return 0;  // a run delivered them
    // A delivery cut short: its part goes, the whole comes again.
    if (blocks.substr(0, there.size()) == there && file->truncate(at)) length = at;
  }
  if (length > 0) {
    char last = 0;
    if (file->seek(length - 1) && file->read(&last, 1) == 1 && last == kCtrlZ &&
        file->truncate(length - 1)) {
      --length;
    }
  }
  const Status written = file->write(blocks);
  // The flush comes first in the condition so that it runs even after a failed write.
  if (!(file->flush() && written)) {
    const int error = file->error_code() != 0 ? file->error_code() : EIO;
    file->truncate(length).ignore_error();  // the host may read the file at any time: no cut block
    return error;
  }
  if (!file->close()) return file->error_code() != 0 ? file->error_code() : EIO;
  return 0;
}

}  // namespace voxt
