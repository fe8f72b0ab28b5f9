#include "archive/checkpoint.h"

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace voxt {

namespace {

// One fixed name, so a run killed between the write and the replace leaves
// one stray file that the next save overwrites, never a growing heap.
const std::string kCheckpointTemp = std::string(kTempPrefix) + "VOXT.SRV";

// A checkpoint is 4 bytes, 8 at most in the old text form; anything past
// this is not a checkpoint's content and is not read.
constexpr std::size_t kReadLimit = 64;

std::string raw_bytes(std::int32_t number) {
  const auto value = static_cast<std::uint32_t>(number);
  std::string bytes(4, '\0');
  for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFFu);
  return bytes;
}

}  // namespace

std::string checkpoint_temp_path() { return kCheckpointTemp; }

CheckpointRead load_checkpoint(Platform& platform, std::int32_t& start) {
  std::unique_ptr<File> file = platform.open_own_file(kCheckpointFile, "rb");
  if (!file) {
    return platform.file_exists(kCheckpointFile) ? CheckpointRead::kUnreadable
                                                 : CheckpointRead::kMissing;
  }
  std::string bytes(kReadLimit, '\0');
  bytes.resize(file->read(bytes.data(), bytes.size()));
  file->close().ignore_error();
  if (file->error()) return CheckpointRead::kUnreadable;

  if (bytes.size() > 4) {
    // Undo the text-mode writing of older runs: every 0x0A went out as 0x0D 0x0A.
    std::string plain;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
      plain.push_back(bytes[i]);
    }
    bytes = std::move(plain);
  }

  // The bytes read go over the low bytes of start; the rest of start stays.
  std::uint32_t value = static_cast<std::uint32_t>(start);
  for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) {
    const unsigned shift = static_cast<unsigned>(8 * i);
    value &= ~(0xFFu << shift);
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << shift;
  }
  start = static_cast<std::int32_t>(value);
  return CheckpointRead::kLoaded;
}

bool checkpoint_holds(Platform& platform, std::int32_t value) {
  std::unique_ptr<File> file = platform.open_own_file(kCheckpointFile, "rb");
  if (!file) return false;
  char bytes[5];
  const std::size_t got = file->read(bytes, sizeof bytes);
  return !file->error() && std::string_view(bytes, got) == raw_bytes(value);
}

namespace {

Status prepare_checkpoint_file(Platform& platform, std::int32_t next, int& error) {
  std::unique_ptr<File> file = platform.open_own_file(kCheckpointTemp, "wb");
  if (!file) {
    error = platform.last_error() != 0 ? platform.last_error() : EIO;
    return Status::failed(error);
  }
  const Status written = file->write(raw_bytes(next));
  if (file->close() && written) return Status::done();
  error = file->error_code() != 0 ? file->error_code() : EIO;
  platform.delete_file(kCheckpointTemp).ignore_error();
  return Status::failed(error);
}

}  // namespace

Status prepare_checkpoint(Platform& platform, std::int32_t next, int* error) {
  int failure = 0;
  const Status done = prepare_checkpoint_file(platform, next, failure);
  if (error) *error = failure;
  return done;
}

Status install_checkpoint(Platform& platform) {
  const Status replaced = platform.replace_file(kCheckpointTemp, kCheckpointFile);
  if (!replaced) platform.delete_file(kCheckpointTemp).ignore_error();
  return replaced;
}

void remove_prepared_checkpoint(Platform& platform) {
  platform.delete_file(kCheckpointTemp).ignore_error();
}

Status save_checkpoint(Platform& platform, std::int32_t next) {
  if (const Status prepared = prepare_checkpoint(platform, next); !prepared) return prepared;
  // The 4 bytes are on disk before the name is theirs: a rename that lands
  // first would leave an empty checkpoint, and a run from message 1.
  if (const Status synced = platform.sync_all(); !synced) {
    platform.delete_file(kCheckpointTemp).ignore_error();
    return synced;
  }
  return install_checkpoint(platform);
}

}  // namespace voxt
