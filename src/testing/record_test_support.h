// Builds DIRMES.SYS images for the archive tests, and a MemoryPlatform whose
// files can be made to fail.
#ifndef VOXT_TESTING_RECORD_TEST_SUPPORT_H
#define VOXT_TESTING_RECORD_TEST_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/host_record.h"
#include "testing/forwarding_raw_file.h"
#include "testing/memory_platform.h"

namespace voxt::test {

struct RecordFields {
  std::int32_t number = 0;
  std::string sender = "F1ABC";
  std::string recipient = "ALL";
  std::string title = "hello";
  char type = 'B';
  char status = 'N';
  std::string origin = "F6KZZ";
};

// A signed 32-bit number as DIRMES.SYS and VOXT.SRV hold it, low byte first.
inline std::string le32(std::int32_t n) {
  const auto u = static_cast<std::uint32_t>(n);
  std::string out(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) out[i] = static_cast<char>((u >> (8 * i)) & 0xFFu);
  return out;
}

inline void put_number(std::string& rec, std::int32_t n) { rec.replace(kOffNumber, 4, le32(n)); }

// Text fields are written up to their width; the uninterpreted bytes carry a
// pattern so a rewrite that disturbs them shows.
inline std::string pack_record(const RecordFields& fields) {
  std::string rec(kRecordSize, '\0');
  for (std::size_t i = 6; i < kOffSender; ++i) rec[i] = static_cast<char>(0x80 + i);
  rec[kOffType] = fields.type;
  rec[kOffStatus] = fields.status;
  put_number(rec, fields.number);
  rec.replace(kOffSender, std::min(fields.sender.size(), kWidthSender), fields.sender, 0,
              kWidthSender);
  rec.replace(kOffRecipient, std::min(fields.recipient.size(), kWidthRecipient), fields.recipient,
              0, kWidthRecipient);
  rec.replace(kOffOrigin, std::min(fields.origin.size(), kWidthOrigin), fields.origin, 0,
              kWidthOrigin);
  rec.replace(kOffTitle, std::min(fields.title.size(), kWidthTitle), fields.title, 0, kWidthTitle);
  return rec;
}

// Record 0 carries the header number; the messages follow.
inline std::string pack_dirmes(std::int32_t header, const std::vector<RecordFields>& records) {
  RecordFields head;
  head.number = header;
  head.sender.clear();
  head.recipient.clear();
  head.title.clear();
  std::string out = pack_record(head);
  for (const RecordFields& r : records) out += pack_record(r);
  return out;
}

// A MemoryPlatform on which the writes, flushes and seeks of one path, and
// sync_all, can be made to fail; the bytes read from that path are counted.
class FaultyPlatform : public MemoryPlatform {
 public:
  std::string fail_path;
  bool fail_write = false;
  int seeks_allowed = -1;  // seeks that succeed before every later one fails; -1: all
  bool fail_sync_all = false;
  int writes_allowed = 0;  // writes that still succeed before failing
  std::uint64_t bytes_read = 0;

  Status sync_all() override { return fail_sync_all ? fail(EIO) : Status::done(); }

 protected:
  class Raw : public ForwardingRawFile {
   public:
    Raw(std::unique_ptr<RawFile> inner, FaultyPlatform& owner)
        : ForwardingRawFile(std::move(inner)), owner_(owner) {}
    Status write(const char* buf, std::size_t n) override {
      if (owner_.fail_write) {
        if (owner_.writes_allowed <= 0) {
          // A short write: part of the bytes reach the file.
          if (n > 1) inner_->write(buf, n / 2).ignore_error();
          return Status::failed();
        }
        --owner_.writes_allowed;
      }
      return inner_->write(buf, n);
    }
    std::int64_t read(char* buf, std::size_t n) override {
      const std::int64_t got = inner_->read(buf, n);
      if (got > 0) owner_.bytes_read += static_cast<std::uint64_t>(got);
      return got;
    }
    Status seek(std::int64_t offset) override {
      if (owner_.seeks_allowed == 0) return Status::failed();
      if (owner_.seeks_allowed > 0) --owner_.seeks_allowed;
      return inner_->seek(offset);
    }

   private:
    FaultyPlatform& owner_;
  };

  std::unique_ptr<RawFile> open_raw(std::string_view path, const OpenFlags& flags) override {
    std::unique_ptr<RawFile> raw = MemoryPlatform::open_raw(path, flags);
    if (!raw || path != fail_path) return raw;
    return std::make_unique<Raw>(std::move(raw), *this);
  }
};

}  // namespace voxt::test

#endif  // VOXT_TESTING_RECORD_TEST_SUPPORT_H
