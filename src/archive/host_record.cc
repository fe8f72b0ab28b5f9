#include "archive/host_record.h"

#include <algorithm>
#include <cstring>

namespace voxt {

namespace {

// A text field ends at its NUL, or at its width when the host filled it.
std::string field_text(const unsigned char* bytes, std::size_t offset, std::size_t width) {
  const char* start = reinterpret_cast<const char*>(bytes + offset);
  const void* nul = std::memchr(start, 0, width);
  const std::size_t len =
      nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - start) : width;
  return std::string(start, len);
}

}  // namespace

void decode_record(HostMessageRecord& record) {
  const unsigned char* b = record.bytes.data();
  record.msg_type = static_cast<char>(b[kOffType]);
  record.msg_status = static_cast<char>(b[kOffStatus]);
  record.msg_number = record_number(b);
  record.sender = field_text(b, kOffSender, kWidthSender);
  record.recipient = field_text(b, kOffRecipient, kWidthRecipient);
  record.origin_id = field_text(b, kOffOrigin, kWidthOrigin);
  record.title = field_text(b, kOffTitle, kWidthTitle);
}

void encode_record(HostMessageRecord& record) {
  unsigned char* b = record.bytes.data();
  b[kOffStatus] = static_cast<unsigned char>(record.msg_status);
  // Only the bytes the old title used (up to its NUL) are cleared: what lies
  // past that NUL in the host's record goes back as it was read.
  const std::size_t old_len = field_text(b, kOffTitle, kWidthTitle).size();
  const std::size_t new_len = std::min(record.title.size(), kWidthTitle);
  std::memcpy(b + kOffTitle, record.title.data(), new_len);
  const std::size_t clear_end = std::min(std::max(old_len, new_len) + 1, kWidthTitle);
  for (std::size_t i = new_len; i < clear_end; ++i) b[kOffTitle + i] = 0;
}

}  // namespace voxt
