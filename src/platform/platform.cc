#include "platform/platform.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace voxt {

std::unique_ptr<File> Platform::open_file(std::string_view path, std::string_view mode) {
  return open_with(path, mode, false);
}

std::unique_ptr<File> Platform::open_own_file(std::string_view path, std::string_view mode) {
  return open_with(path, mode, true);
}

std::unique_ptr<File> Platform::open_with(std::string_view path, std::string_view mode,
                                          bool regular_only) {
  if (mode.empty()) return nullptr;
  OpenFlags flags;
  const bool plus = mode.find('+') != std::string_view::npos;
  // Text unless 'b' is given, as with the DOS run time's default text mode.
  const bool text = mode.find('b') == std::string_view::npos;
  switch (mode[0]) {
    case 'r':
      flags.read = true;
      flags.write = plus;
      break;
    case 'w':
      flags.write = true;
      flags.read = plus;
      flags.create = true;
      flags.truncate = true;
      flags.exclusive = mode.find('x') != std::string_view::npos;
      break;
    case 'a':
      flags.write = true;
      flags.read = plus;
      flags.create = true;
      flags.append = true;
      break;
    default: return nullptr;
  }
  flags.regular_only = regular_only;
  // Appending text to a file that ends in Ctrl-Z takes the mark away first,
  // which needs a look at the last byte.
  const bool strip_eof = text && flags.append;
  std::unique_ptr<RawFile> raw;
  if (strip_eof && !flags.read) {
    OpenFlags reading = flags;
    reading.read = true;
    raw = open_raw(path, reading);
  }
  if (!raw) raw = open_raw(path, flags);
  if (!raw) return nullptr;
  auto file = std::make_unique<File>(std::move(raw), text);
  if (strip_eof) file->drop_end_mark();
  return file;
}

std::unique_ptr<File> Platform::open_regular_file(std::string_view path, bool text) {
  OpenFlags flags;
  flags.read = true;
  flags.regular_only = true;
  std::unique_ptr<RawFile> raw = open_raw(path, flags);
  if (!raw) return nullptr;
  return std::make_unique<File>(std::move(raw), text);
}

Status Platform::sync_file(std::string_view path) {
  std::unique_ptr<File> file = open_file(path, "rb");
  if (!file) return Status::failed();
  const Status synced = file->sync();
  file->close().ignore_error();
  return synced;
}

std::unique_ptr<File> Platform::open_unnamed(std::string_view dir, bool text) {
  std::unique_ptr<RawFile> raw = open_unnamed_raw(dir);
  if (!raw) return nullptr;
  return std::make_unique<File>(std::move(raw), text);
}

void Platform::rename_to_free_names(std::span<FreeRename> renames) {
  // In the list's order, going on past another group's failure: the worst
  // order a caller must take.
  std::vector<int> stopped;
  for (FreeRename& r : renames) {
    if (std::find(stopped.begin(), stopped.end(), r.group) != stopped.end()) continue;
    r.result = rename_to_free_name(r.from, r.to);
    r.tried = true;
    if (!r.result) stopped.push_back(r.group);
  }
}

long Platform::current_process_id() { return static_cast<long>(::getpid()); }

}  // namespace voxt
