#include "platform/platform.h"

namespace voxt {

std::unique_ptr<File> Platform::open_file(std::string_view path, std::string_view mode) {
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
      break;
    case 'a':
      flags.write = true;
      flags.read = plus;
      flags.create = true;
      flags.append = true;
      break;
    default:
      return nullptr;
  }
  std::unique_ptr<RawFile> raw = open_raw(path, flags);
  if (!raw) return nullptr;
  return std::make_unique<File>(std::move(raw), text);
}

}  // namespace voxt
