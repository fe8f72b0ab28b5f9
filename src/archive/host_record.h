// The host's 194-byte message record of DIRMES.SYS, and the state the archive
// steps share while one record is worked on.
#ifndef VOXT_ARCHIVE_HOST_RECORD_H
#define VOXT_ARCHIVE_HOST_RECORD_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace voxt {

inline constexpr std::size_t kRecordSize = 194;

// Field offsets and widths within a record; numbers are little-endian.
inline constexpr std::size_t kOffType = 0;
inline constexpr std::size_t kOffStatus = 1;
inline constexpr std::size_t kOffNumber = 2;
inline constexpr std::size_t kOffSender = 62, kWidthSender = 7;
inline constexpr std::size_t kOffRecipient = 69, kWidthRecipient = 7;
inline constexpr std::size_t kOffOrigin = 76, kWidthOrigin = 13;
inline constexpr std::size_t kOffTitle = 89, kWidthTitle = 105;

// The record as read; text fields decoded up to their NUL or their width.
// bytes keeps every byte so a marked record is written back unchanged but for
// its status and title.
struct HostMessageRecord {
  std::array<unsigned char, kRecordSize> bytes{};
  char msg_type = 0;
  char msg_status = 0;
  std::int32_t msg_number = 0;
  std::string sender;
  std::string recipient;
  std::string origin_id;
  std::string title;
};

// Decodes the fields of bytes.
void decode_record(HostMessageRecord& record);
// Puts msg_status and title back into bytes (title cut to its width, NUL
// padded when shorter).
void encode_record(HostMessageRecord& record);
// Inline: the scan reads it from every record of the file.
inline std::int32_t record_number(const unsigned char* bytes) {
  const std::uint32_t value = static_cast<std::uint32_t>(bytes[kOffNumber]) |
                              (static_cast<std::uint32_t>(bytes[kOffNumber + 1]) << 8) |
                              (static_cast<std::uint32_t>(bytes[kOffNumber + 2]) << 16) |
                              (static_cast<std::uint32_t>(bytes[kOffNumber + 3]) << 24);
  return static_cast<std::int32_t>(value);
}

// What the archive steps share for the record being worked on.
struct ArchiveWork {
  HostMessageRecord record;
  std::string title_copy;         // title as read, before any rule changes it
  std::string archive_name;       // the name a naming rule gave
  std::string message_file_path;  // the host's file of the message
};

}  // namespace voxt

#endif  // VOXT_ARCHIVE_HOST_RECORD_H
