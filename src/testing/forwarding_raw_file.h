// A RawFile that hands every call to the file it wraps, for test doubles that
// change only a few of them.
#ifndef VOXT_TESTING_FORWARDING_RAW_FILE_H
#define VOXT_TESTING_FORWARDING_RAW_FILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/platform.h"

namespace voxt {

// Keeps no position, error or open state of its own: each result comes straight from the wrapped
// file, and no method here calls another, so overriding one leaves the rest unchanged.
class ForwardingRawFile : public RawFile {
 public:
  // Takes ownership; inner must not be null, since every method dereferences it unchecked.
  explicit ForwardingRawFile(std::unique_ptr<RawFile> inner) : inner_(std::move(inner)) {}
  std::int64_t read(char* buf, std::size_t n) override { return inner_->read(buf, n); }
  Status write(const char* buf, std::size_t n) override { return inner_->write(buf, n); }
  Status seek(std::int64_t offset) override { return inner_->seek(offset); }
  std::int64_t tell() override { return inner_->tell(); }
  std::int64_t length() override { return inner_->length(); }
  Status truncate(std::int64_t length) override { return inner_->truncate(length); }
  Status get_stamp(DosDate& date, DosTime& time) override { return inner_->get_stamp(date, time); }
  Status set_stamp(DosDate date, DosTime time) override { return inner_->set_stamp(date, time); }
  Status sync() override { return inner_->sync(); }
  // The wrapped object outlives the close, so later calls still reach it and get its own answer.
  Status close() override { return inner_->close(); }
  // An override that fails a call without reaching inner_ leaves this code unchanged, so it must
  // override this too if callers read it.
  int error_code() const override { return inner_->error_code(); }
  int native_handle() const override { return inner_->native_handle(); }

 protected:
  std::unique_ptr<RawFile> inner_;
};

}  // namespace voxt

#endif  // VOXT_TESTING_FORWARDING_RAW_FILE_H
